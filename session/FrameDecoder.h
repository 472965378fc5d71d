// The viewer's side of the frame codec: checks a received screen message,
// restores the frame difference from its payload and applies it to the
// reconstruction buffer.
//
// A screen message is checked completely before any buffer is touched
// (CheckScreenMessage); a rejected message changes nothing and the result
// code says why. The payload is restored into the difference buffer only, so
// a payload that fails to decode leaves the reconstruction as it was.
//
// Typical use, one message (the intake's DisplayFrame):
//
//   ScreenMessageInfo info;
//   FrameDecodeResult r = CheckScreenMessage(body, length, &info);  // drop if not kOk
//   decoder.EnsureBuffers(info.nFrameSize);                        // kNoBuffers if false
//   Rect changed;
//   r = decoder.Apply(info, &changed);     // kOk: changed.y rows changed; kUnchanged; or a
//   rejection ConvertRows(info.header.dwPixelFormat != kPixelFormat555,
//               decoder.Reconstruction() + changed.y.first * info.header.nWidth * 2,
//               info.header.nWidth, changed.Height(), image + changed.y.first * stride, stride);
//
// or CFrameDecoder::Decode, which runs the first three steps in one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Geometry.h"
#include "session/LzoDecoder.h"
#include "session/RectMessage.h"
#include "session/ScreenFrameHeader.h"

// Why a screen message was or was not applied. Every code other than kOk and
// kUnchanged is a rejection: the message was not applied and the buffers
// (size and content) are as they were before it, except that after
// kDecompressFailed the difference buffer holds garbage.
enum class FrameDecodeResult : std::int32_t {
    // CheckScreenMessage: the message is valid. Apply / Decode: it was
    // applied and changed the frame.
    kOk = 0,
    // Applied; the difference is all zero, the frame did not change.
    kUnchanged = 1,

    // Rejections found by CheckScreenMessage (the header's own checks). The
    // message is dropped as a whole.
    kShortBody = 2,         // body null or shorter than the 1110-byte header
    kPayloadPastBody = 3,   // 1110 + dwDataSize is longer than the body
    kUnsupportedDepth = 4,  // wBitCount is not 16
    kBadDimensions = 5,     // nWidth or nHeight is 0 or negative
    kFrameTooLarge = 6,     // raw frame size S above kMaxFrameBytes
    kStoredTooLarge = 7,    // stored payload (dwCompressed not 1) longer than K: dropped

    // The payload cannot be restored into exactly S bytes of difference. The
    // sender has already moved its reference on, so the reconstruction no
    // longer follows the sender's frames: the chain is out of step and only
    // a restart of both sides from zeros (a new session) repairs it.
    kStoredTooShort = 8,    // stored payload shorter than S
    kDecompressFailed = 9,  // compressed payload empty, or the decompressor failed
                            // or did not produce exactly S bytes

    // CFrameDecoder had no buffers for the message's frame size (allocation
    // failed); the next message tries again.
    kNoBuffers = 10,

    // A rectangle message (RectMessage.h) that is malformed, belongs to
    // another frame size than the decoder's, or whose payload does not
    // restore: the chain is out of step.
    kBadRectMessage = 11,
};

// True for the results after which the reconstruction is out of step with the
// sender (kStoredTooShort, kDecompressFailed).
constexpr bool IsChainOutOfStep(FrameDecodeResult result) {
    return result == FrameDecodeResult::kStoredTooShort ||
           result == FrameDecodeResult::kDecompressFailed ||
           result == FrameDecodeResult::kBadRectMessage;
}

// Short stable name of a result ("ok", "decompress-failed", ...) for traces.
const char* FrameDecodeResultName(FrameDecodeResult result);

// Largest raw frame accepted: 32 MiB, a 4096 x 4096 screen at 16 bits.
inline constexpr std::int64_t kMaxFrameBytes = 32 * 1024 * 1024;

// Capacity K of each decoder buffer for a raw frame of S bytes:
// S + S / 64 + 1024.
constexpr std::int32_t FrameBufferCapacity(std::int32_t frameSize) {
    return frameSize + frameSize / 64 + 1024;
}

// What CheckScreenMessage learnt about a valid message.
struct ScreenMessageInfo {
    ScreenFrameHeader header;
    std::int32_t nFrameSize = 0;             // S = nWidth * nHeight * 2
    std::int32_t nCapacity = 0;              // K = FrameBufferCapacity(S)
    const std::uint8_t* pPayload = nullptr;  // dwDataSize bytes inside the body
};

// Checks, in this order: body not null and at least 1110 bytes; the payload
// (1110 + dwDataSize) inside the body; wBitCount 16; nWidth and nHeight
// positive; S at most kMaxFrameBytes; then for a stored payload
// S <= dwDataSize <= K, and for a compressed one dwDataSize > 0. Bytes of the
// body after the payload are ignored. On kOk fills *info (pPayload points
// into body, so info is valid only as long as body); otherwise leaves *info
// untouched. Reads only the body.
FrameDecodeResult CheckScreenMessage(const void* body, std::size_t length, ScreenMessageInfo* info);

// Payload step: restores the difference of a message that passed
// CheckScreenMessage into difference (capacity info.nCapacity bytes). A
// compressed payload goes through the safe LZO1X decoder (DecodeLzo1x), output
// limited to K, and must decode without error to exactly S bytes; a stored payload is
// copied (dwDataSize bytes). Returns kOk or kDecompressFailed; only
// difference is written. With dirty (may be null), difference is zero outside
// *dirty before the call (zeros need not be written again there) and outside
// the updated *dirty after it, whatever the result. With dirty and made (may
// be null), after kOk difference is zero outside the spans of *made too.
FrameDecodeResult RestoreDifference(const ScreenMessageInfo& info, std::uint8_t* difference,
                                    ByteSpan* dirty = nullptr, LzoMadeSpans* made = nullptr);

// The decoder state of one viewer: the reconstruction buffer (the last
// restored raw frame) and the difference buffer, K bytes each, both cleared
// when made. Used by one thread at a time (the connection's service thread);
// no locks.
class CFrameDecoder {
public:
    CFrameDecoder() = default;
    CFrameDecoder(const CFrameDecoder&) = delete;
    CFrameDecoder& operator=(const CFrameDecoder&) = delete;

    // Keeps the buffers and their content when frameSize is the current S;
    // otherwise releases them (the previous frame is gone) and makes both
    // anew for frameSize, cleared to zero. False when frameSize is negative or above
    // kMaxFrameBytes, or when an allocation fails; the decoder then holds no buffers (S = 0).
    bool EnsureBuffers(std::int32_t frameSize);

    // Releases both buffers (S = 0); the next frame starts from zeros.
    void ReleaseBuffers();

    // Payload and reconstruction steps for a message that passed
    // CheckScreenMessage: kOk (frame changed; *changed, when not null, holds
    // every pixel that changed: raw-frame rows y, row 0 the first row in
    // memory, and pixel columns x), kUnchanged (*changed = {}), kDecompressFailed,
    // or kNoBuffers when the buffers are not made for info.nFrameSize.
    // On any result other than kOk and kUnchanged the reconstruction is
    // unchanged.
    FrameDecodeResult Apply(const ScreenMessageInfo& info, Rect* changed);

    // CheckScreenMessage, EnsureBuffers and Apply in one call; *info (when
    // not null) is filled once the check passes, *changed as Apply fills it.
    // Unlike EnsureBuffers followed by Apply, a message of a new frame size
    // whose payload fails to decode keeps the previous buffers and content:
    // every rejection leaves the decoder exactly as it was.
    FrameDecodeResult Decode(const void* body, std::size_t length, ScreenMessageInfo* info,
                             Rect* changed);

    // Decode for a message that already passed CheckScreenMessage (checked is
    // what the check filled): the same results and the same guarantees,
    // without parsing the header again.
    FrameDecodeResult DecodeChecked(const ScreenMessageInfo& checked, Rect* changed);

    // Payload and reconstruction steps of a rectangle message that passed
    // ParseRectMessage: every rectangle is restored first (into the
    // difference buffer), and only when all restore to exactly their pixels
    // are they applied, in order, to the reconstruction. kOk (*changed, when
    // not null, the smallest rectangle holding every changed pixel, rows and
    // columns as Apply gives them), kUnchanged, or kBadRectMessage (the
    // message is not for a frame of the decoder's size, or a payload fails;
    // the reconstruction is unchanged).
    FrameDecodeResult ApplyRects(const RectMessageInfo& info, Rect* changed);

    // Current raw frame size S (0 = no buffers) and capacity K.
    std::int32_t FrameSize() const { return m_nFrameSize; }
    std::int32_t Capacity() const { return m_nCapacity; }

    // The reconstruction buffer: S bytes of frame (K bytes held); null when
    // there are no buffers. Valid until the next EnsureBuffers with another
    // size or ReleaseBuffers.
    const std::uint8_t* Reconstruction() const { return m_pReconstruction.get(); }

private:
    // Reconstruction step with the difference already restored.
    FrameDecodeResult Reconstruct(const ScreenMessageInfo& info, Rect* changed);
    // After a rectangle message that used the first used bytes of the
    // difference buffer: gives the pages past them that an earlier message
    // dirtied back to the system, when there are many.
    void TrimDifference(std::size_t used);

    std::int32_t m_nFrameSize = 0;
    std::int32_t m_nCapacity = 0;
    std::unique_ptr<std::uint8_t[]> m_pReconstruction;
    std::unique_ptr<std::uint8_t[]> m_pDifference;
    // Where the difference buffer may be nonzero; zero everywhere else, and
    // after a restore also outside the spans of m_differenceMade.
    ByteSpan m_differenceDirty;
    LzoMadeSpans m_differenceMade;
};
