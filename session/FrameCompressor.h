// LZO1X-1 compression of frame differences, with one static work memory.
//
// The work memory is LZO1X_1_MEM_COMPRESS bytes as the linked liblzo2 defines
// it (16384 dictionary entries of one pointer each: 128 KiB on a 64-bit
// build), held in static storage and shared by all compressions of the
// process; calls from several threads are serialised on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CFrameCompressor {
public:
    // Initialises the LZO library; the result is ignored, as the library
    // works without it on every supported configuration.
    void Init();

    // Compresses size bytes of source into destination and returns the
    // compressed length. source and destination must not be null and must
    // not overlap; size must not be 0; destination must hold at least
    // MaxCompressedSize(size) bytes. Cannot fail for such input.
    std::uint32_t Compress(const std::uint8_t* source, std::size_t size, std::uint8_t* destination);

    // Init, then Compress of all of data (not empty) into a vector of exactly
    // the compressed length; for tools and tests.
    std::vector<std::uint8_t> CompressToVector(const std::vector<std::uint8_t>& data);

    // LZO1X-1's worst-case output for size input bytes: size + size/16 + 67.
    static constexpr std::size_t MaxCompressedSize(std::size_t size) {
        return size + size / 16 + 67;
    }
};
