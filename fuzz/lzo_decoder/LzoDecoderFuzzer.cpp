// libFuzzer: DecodeLzo1x against liblzo2's lzo1x_decompress_safe on the same
// stream and capacity (LzoFuzzInput.h). Any difference in the result code,
// the output length or any byte of the output buffer aborts. Each output
// buffer is its own allocation of exactly capacity bytes, so a read or write
// outside it is caught by AddressSanitizer. Each input runs twice: into
// buffers of a fill pattern, and with a dirty span into buffers that are zero
// outside it.
#include <lzo/lzo1x.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/lzo_decoder/LzoFuzzInput.h"
#include "session/LzoDecoder.h"

namespace {
constexpr std::uint8_t kUntouched = 0xA5;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kFuzzCapacityBytes) {
        return 0;
    }
    const std::size_t capacity = FuzzCapacity(data);
    const std::uint8_t* stream = data + kFuzzCapacityBytes;
    const std::size_t length = size - kFuzzCapacityBytes;

    std::unique_ptr<std::uint8_t[]> ours(new std::uint8_t[capacity]);
    std::unique_ptr<std::uint8_t[]> theirs(new std::uint8_t[capacity]);
    std::memset(ours.get(), kUntouched, capacity);
    std::memset(theirs.get(), kUntouched, capacity);

    std::size_t produced = 0;
    const LzoResult result = DecodeLzo1x(stream, length, ours.get(), capacity, &produced);
    lzo_uint theirProduced = capacity;
    const int theirResult =
        lzo1x_decompress_safe(stream, length, theirs.get(), &theirProduced, nullptr);

    if (static_cast<int>(result) != theirResult || produced != theirProduced ||
        std::memcmp(ours.get(), theirs.get(), capacity) != 0) {
        std::abort();
    }

    // Again into buffers that are zero outside a dirty span (a band chosen
    // from the stream's length): the result must not change, and the span
    // returned must cover every nonzero byte, and so must the made spans.
    const std::size_t dirtyFirst = length * 7 % (capacity + 1);
    ByteSpan dirty{dirtyFirst, dirtyFirst + length * 13 % (capacity / 2 + 1)};
    std::memset(ours.get(), 0, capacity);
    for (std::size_t i = dirty.first; i < dirty.end && i < capacity; ++i) {
        ours[i] = static_cast<std::uint8_t>(i | 1);
    }
    std::memcpy(theirs.get(), ours.get(), capacity);
    LzoMadeSpans made;
    const LzoResult tracked =
        DecodeLzo1x(stream, length, ours.get(), capacity, &produced, &dirty, &made);
    theirProduced = capacity;
    lzo1x_decompress_safe(stream, length, theirs.get(), &theirProduced, nullptr);
    if (tracked != result || produced != theirProduced ||
        std::memcmp(ours.get(), theirs.get(), capacity) != 0) {
        std::abort();
    }
    for (std::size_t i = 0; i < capacity; ++i) {
        if (ours[i] != 0 && (i < dirty.first || i >= dirty.end)) {
            std::abort();
        }
    }
    // The made spans, in order and apart, lie inside the dirty span and hold
    // every nonzero byte.
    if (made.nCount > LzoMadeSpans::kMaxSpans) {
        std::abort();
    }
    std::size_t covered = 0;
    for (std::size_t s = 0; s < made.nCount; ++s) {
        const ByteSpan& span = made.spans[s];
        if (span.first < covered || span.first < dirty.first || span.end > dirty.end) {
            std::abort();
        }
        for (std::size_t i = covered; i < span.first; ++i) {
            if (ours[i] != 0) {
                std::abort();
            }
        }
        covered = span.end;
    }
    for (std::size_t i = covered; i < capacity; ++i) {
        if (ours[i] != 0) {
            std::abort();
        }
    }
    return 0;
}
