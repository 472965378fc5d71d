// The viewer's rectangle-message parser and decoder on arbitrary bodies. The
// decoder persists from one input to the next, as it does over a session, so
// inputs build on each other's frames; a message of another frame size makes
// the buffers anew (as the screen message before it would).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "session/FrameDecoder.h"
#include "session/RectMessage.h"
#include "session/RectPieces.h"

namespace {

// Frames above this size are only parsed, to keep the fuzzer fast.
constexpr std::int64_t kDecodeLimit = 256 * 1024;

CFrameDecoder g_decoder;
std::vector<std::uint8_t> g_snapshot;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RectMessageInfo info;
    if (ParseRectMessage(data, size, &info) != RectParseResult::kOk) {
        return 0;
    }
    // What the parser vouches for.
    std::size_t pixels = 0;
    for (std::size_t i = 0; i < info.nRects; ++i) {
        const RectEntry& r = info.rects[i];
        if (r.width <= 0 || r.height <= 0 || r.x < 0 || r.row < 0 || r.x + r.width > info.nWidth ||
            r.row + r.height > info.nHeight || r.pPayload < data ||
            r.pPayload + r.dwDataSize > data + size) {
            std::abort();
        }
        const std::size_t bytes = static_cast<std::size_t>(r.width) * r.height * 2;
        const bool formOk =
            (r.method == kRectStored && r.dwDataSize == bytes) ||
            (r.method == kRectLzo && r.dwDataSize > 0) ||
            (r.method == kRectSolid && r.dwDataSize == kRectSolidSize) ||
            (r.method == kRectPieces &&
             ExpandRectPieces(r.pPayload, r.dwDataSize, r.width, r.height, nullptr));
        if (!formOk) {
            std::abort();
        }
        pixels += bytes;
    }
    const std::int64_t frameSize = static_cast<std::int64_t>(info.nWidth) * info.nHeight * 2;
    if (pixels != info.nPixelBytes || static_cast<std::int64_t>(pixels) > frameSize) {
        std::abort();
    }
    if (frameSize > kDecodeLimit) {
        return 0;
    }
    if (!g_decoder.EnsureBuffers(static_cast<std::int32_t>(frameSize))) {
        return 0;
    }
    g_snapshot.assign(g_decoder.Reconstruction(), g_decoder.Reconstruction() + frameSize);
    Rect changed;
    const FrameDecodeResult result = g_decoder.ApplyRects(info, &changed);
    if (result == FrameDecodeResult::kOk) {
        if (changed.Empty() || changed.x.first < 0 || changed.y.first < 0 ||
            changed.x.end > info.nWidth || changed.y.end > info.nHeight) {
            std::abort();
        }
        // Nothing outside the changed rectangle moved.
        const std::size_t rowBytes = static_cast<std::size_t>(info.nWidth) * 2;
        for (std::int32_t row = 0; row < info.nHeight; ++row) {
            for (std::int32_t x = 0; x < info.nWidth; ++x) {
                const bool inside = row >= changed.y.first && row < changed.y.end &&
                                    x >= changed.x.first && x < changed.x.end;
                const std::size_t at =
                    static_cast<std::size_t>(row) * rowBytes + static_cast<std::size_t>(x) * 2;
                if (!inside &&
                    std::memcmp(g_snapshot.data() + at, g_decoder.Reconstruction() + at, 2) != 0) {
                    std::abort();
                }
            }
        }
    } else if (std::memcmp(g_snapshot.data(), g_decoder.Reconstruction(),
                           static_cast<std::size_t>(frameSize)) != 0) {
        // A rejection (or no change) leaves the reconstruction as it was.
        std::abort();
    }
    return 0;
}
