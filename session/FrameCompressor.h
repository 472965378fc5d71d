// LZO1X compression of frame differences (EncodeLzo1x), with one static work
// memory.
//
// The work memory is kLzoEncoderWorkMemory bytes (32 KiB: the encoder's
// dictionary of 16384 positions), held in static storage and shared by all
// compressions of the process; calls from several threads are serialised on
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "session/FrameDifference.h"
#include "session/LzoEncoder.h"

class CFrameCompressor {
public:
    // The start-up step of the designed sequence (where liblzo2 was
    // initialised, its result ignored). Both directions of the codec are our
    // own and need no set-up, so it does nothing; kept so the frame source
    // keeps its order of steps.
    void Init();

    // Compresses size bytes of source into destination and returns the
    // compressed length. source and destination must not be null and must
    // not overlap; size must not be 0; destination must hold at least
    // MaxCompressedSize(size) bytes. Cannot fail for such input.
    std::uint32_t Compress(const std::uint8_t* source, std::size_t size, std::uint8_t* destination);

    // The same, when the caller knows that source is 0 outside the bytes
    // nonzero: only those are read and searched, and the result is the same
    // bytes as Compress of the whole gives.
    std::uint32_t Compress(const std::uint8_t* source, std::size_t size, ByteSpan nonzero,
                           std::uint8_t* destination);

    // The same for a source that is 0 outside the spans nonzero[0, count)
    // (increasing, not overlapping): EncodeLzo1x of several bands.
    std::uint32_t Compress(const std::uint8_t* source, std::size_t size, const ByteSpan* nonzero,
                           std::size_t count, std::uint8_t* destination);

    // Init, then Compress of all of data (not empty) into a vector of exactly
    // the compressed length; for tools and tests.
    std::vector<std::uint8_t> CompressToVector(const std::vector<std::uint8_t>& data);

    // The worst-case output for size input bytes: size + size/16 + 67, as for
    // LZO1X-1.
    static constexpr std::size_t MaxCompressedSize(std::size_t size) {
        return MaxLzo1xStreamSize(size);
    }
};
