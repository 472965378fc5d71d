/*
 * Encodes the input, decodes the stream with two separate decoders, then encodes again with a
 * different span, and returns at the first step that fails. Encode turns an overrun into an empty
 * stream, so LzoEncoderFault can rule that out before it hands the bytes to a decoder. The two
 * encodings start from work memory filled with 0xA5 and with 0x00, so the last comparison covers
 * both the span and leftover memory content.
 */
#include "tests/session/LzoEncoderCheck.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <memory>

#include "session/LzoDecoder.h"
#include "session/LzoEncoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kGuardByte = 0xCC;

Bytes Encode(const Bytes& data, ByteSpan nonzero, std::uint8_t workFill) {
    // The size constant counts bytes, hence the division by 2 for 16-bit elements.
    std::unique_ptr<std::uint16_t[]> work(new std::uint16_t[kLzoEncoderWorkMemory / 2]);
    std::fill_n(reinterpret_cast<std::uint8_t*>(work.get()), kLzoEncoderWorkMemory, workFill);
    Bytes out(MaxLzo1xStreamSize(data.size()) + kGuard, kGuardByte);
    const std::size_t n = EncodeLzo1x(data.data(), data.size(), nonzero, out.data(), work.get());
    // The returned length cannot reveal a stray write behind the stream, so the guard bytes are
    // checked as well.
    if (n > MaxLzo1xStreamSize(data.size()) ||
        !std::all_of(out.end() - kGuard, out.end(),
                     [](std::uint8_t b) { return b == kGuardByte; })) {
        return {};  // the caller reports an empty stream: never a valid one
    }
    out.resize(n);
    return out;
}

}  // namespace

std::string LzoEncoderFault(const Bytes& data, ByteSpan nonzero, Bytes* stream) {
    const Bytes told = Encode(data, nonzero, 0xA5);
    // Copied before the checks, so the caller also gets a stream that fails one of them.
    if (stream != nullptr) {
        *stream = told;
    }
    if (told.empty()) {
        return "the stream outgrows the worst case";
    }
    Bytes theirs(data.size() + 1, 0x5A);
    // Capacity on input, decoded length on output; leaving out the extra byte makes that byte a
    // sentinel against overrun.
    lzo_uint produced = data.size();
    if (lzo1x_decompress_safe(told.data(), told.size(), theirs.data(), &produced, nullptr) !=
            LZO_E_OK ||
        produced != data.size() || !std::equal(data.begin(), data.end(), theirs.begin()) ||
        theirs[data.size()] != 0x5A) {
        return "lzo1x_decompress_safe does not give back the input";
    }
    Bytes ours(data.size());
    std::size_t decoded = 0;
    if (DecodeLzo1x(told.data(), told.size(), ours.data(), ours.size(), &decoded) !=
            LzoResult::kOk ||
        decoded != data.size() || ours != data) {
        return "DecodeLzo1x does not give back the input";
    }
    if (Encode(data, ByteSpan{0, data.size()}, 0x00) != told) {
        return "the stream for the whole input differs";
    }
    return "";
}
