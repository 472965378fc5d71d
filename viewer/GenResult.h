// What the GIF generator reports about the file it composed.
#pragma once

#include <cstdint>

// Room of GenResult::szFileName, terminator included.
inline constexpr int kGenFileNameSize = 260;

// GenResult::nWriteError when the picture data could not be encoded.
inline constexpr std::int32_t kGenEncodeFailed = -1;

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
    // Why the file was not written: 0 written, an errno value when it could
    // not be created or written, kGenEncodeFailed when the encoder failed.
    std::int32_t nWriteError = 0;
};
