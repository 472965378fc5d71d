// What the GIF generator reports about the file it composed.
#pragma once

#include <cstdint>

// Room of GenResult::szFileName, terminator included.
inline constexpr int kGenFileNameSize = 260;

struct GenResult {
    // The output file's name without its folder, cut to 259 bytes.
    char szFileName[kGenFileNameSize] = {};
    // Bytes of the written file; 0 when it cannot be opened afterwards.
    std::int32_t nFileSize = 0;
    // Frames composed x the uncompressed size of the first composed frame
    // (bits per pixel x width x height / 8, before the colour reduction).
    std::int32_t nRawSize = 0;
    std::int32_t nFramesComposed = 0;
    // Entries among the first MAX_ANIMATION_FRAMES that were not composed.
    std::int32_t nFramesSkipped = 0;
};
