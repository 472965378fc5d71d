// libFuzzer: EncodeLzo1x of arbitrary bytes between runs of zeros, told a
// span around them; the stream must decode (liblzo2's lzo1x_decompress_safe
// and DecodeLzo1x) to exactly the input, fit the worst case and be the same
// bytes as for the whole input (LzoEncoderFault).
//
// The fuzz input:
//
//   offset  size  field
//   0       2     zeros before the data, in units of 4 bytes (little-endian)
//   2       2     zeros after the data, in units of 4 bytes
//   4       2     gap: when not 0, the data appears a second time, this many
//                 zeros after its first copy (matches far back, past M4's reach)
//   6       1     how far the span told reaches before the data's first byte
//   7       1     how far it reaches past the last copy's last byte
//   8       n     the data
//
// The span is clipped to the buffer; an input shorter than 8 bytes is the
// data alone, with no zeros around it and the whole buffer as the span.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/LittleEndian.h"
#include "tests/session/LzoEncoderCheck.h"

namespace {

constexpr std::size_t kHeader = 8;
constexpr std::size_t kZeroUnit = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t length) {
    std::vector<std::uint8_t> buffer;
    ByteSpan span;
    if (length < kHeader) {
        buffer.assign(input, input + length);
        span = ByteSpan{0, length};
    } else {
        const std::size_t before = LoadLE16(input) * kZeroUnit;
        const std::size_t after = LoadLE16(input + 2) * kZeroUnit;
        const std::size_t gap = LoadLE16(input + 4);
        const std::uint8_t* data = input + kHeader;
        const std::size_t n = length - kHeader;
        buffer.assign(before, 0);
        buffer.insert(buffer.end(), data, data + n);
        if (gap != 0) {
            buffer.resize(buffer.size() + gap, 0);
            buffer.insert(buffer.end(), data, data + n);
        }
        const std::size_t last = buffer.size();
        buffer.resize(last + after, 0);
        const std::size_t first = before - std::min<std::size_t>(before, input[6]);
        span = ByteSpan{first, last + input[7]};
    }
    const std::string fault = LzoEncoderFault(buffer, span);
    if (!fault.empty()) {
        std::fprintf(stderr, "EncodeLzo1x of %zu bytes, span %zu..%zu: %s\n", buffer.size(),
                     span.first, span.end, fault.c_str());
        std::abort();
    }
    return 0;
}
