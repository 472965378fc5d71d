// The viewer's screen-message decoder on arbitrary bodies. The decoder and
// the picture persist from one input to the next, as they do over a session,
// so inputs build chains on each other's frames.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "session/FrameDecoder.h"
#include "session/PixelConversion.h"

namespace {

// Frames above this size are only checked, to keep the fuzzer fast.
constexpr std::int32_t kDecodeLimit = 1024 * 1024;
// Frames up to this size are compared before and after a rejection.
constexpr std::int32_t kSnapshotLimit = 64 * 1024;

CFrameDecoder g_decoder;
std::vector<std::uint8_t> g_picture;
std::vector<std::uint8_t> g_snapshot;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ScreenMessageInfo info;
    FrameDecodeResult checked = CheckScreenMessage(data, size, &info);
    if (checked == FrameDecodeResult::kOk && info.nFrameSize > kDecodeLimit) {
        return 0;
    }

    const std::int32_t sizeBefore = g_decoder.FrameSize();
    const bool snapshot = sizeBefore > 0 && sizeBefore <= kSnapshotLimit;
    if (snapshot) {
        g_snapshot.assign(g_decoder.Reconstruction(), g_decoder.Reconstruction() + sizeBefore);
    }

    Rect rows;
    FrameDecodeResult result = g_decoder.Decode(data, size, &info, &rows);
    if (result != FrameDecodeResult::kOk && result != FrameDecodeResult::kUnchanged) {
        // A rejection leaves the decoder exactly as it was.
        if (g_decoder.FrameSize() != sizeBefore) {
            std::abort();
        }
        if (snapshot && std::memcmp(g_snapshot.data(), g_decoder.Reconstruction(),
                                    static_cast<std::size_t>(sizeBefore)) != 0) {
            std::abort();
        }
        return 0;
    }
    if (result == FrameDecodeResult::kOk) {
        const std::int32_t width = info.header.nWidth;
        const std::int32_t height = info.header.nHeight;
        const std::size_t stride = PaddedRowBytes24(width);
        if (rows.y.first < 0 || rows.Empty() || rows.y.end > height || rows.x.first < 0 ||
            rows.x.end > width) {
            std::abort();
        }
        g_picture.resize(stride * static_cast<std::size_t>(height));
        const std::size_t first = static_cast<std::size_t>(rows.y.first);
        ConvertRows(info.header.dwPixelFormat != kPixelFormat555,
                    g_decoder.Reconstruction() + first * static_cast<std::size_t>(width) * 2, width,
                    rows.Height(), g_picture.data() + first * stride,
                    static_cast<std::ptrdiff_t>(stride));
    }
    return 0;
}
