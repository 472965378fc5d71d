// The agent's frame source: owns the encoder's buffers and produces the next
// screen message, or nothing when the screen has not changed.
//
// A derived class supplies the capture (CaptureScreen, QueryScreen); this base
// holds the buffers, forms the difference, compresses it and keeps the running
// header. Used by one thread only (the agent's session thread); no locks.
//
// The message buffer: the header, room for LZO1X-1's worst-case payload
// (W = S + S/16 + 67, CFrameCompressor::MaxCompressedSize), then the
// difference area, 2*S + S/16 + 1177 bytes in all:
//
//   0      1110           1110 + W                1110 + W + S
//   | header | payload ->     | difference (S bytes)  |
//
// A frame's difference is written into the difference area, which is kept 0
// outside the changed spans, and compressed from there into the payload; no
// payload can reach the area. Finding the spans only reads the two frames
// where the capture says they may differ, only those spans of the reference
// are brought up to date, and the compressor is told the spans and reads only
// them (the zeros around them go out without being read), so a small change
// costs little more than its own bytes, whatever the screen size and however
// far apart the changes lie (within the places a capture reports changed). A change over more than
// half the frame is formed in place in the reference instead, which is then
// restored from the capture. The current frame is never written, so it still
// holds the last capture when the next one starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Geometry.h"
#include "session/FrameCompressor.h"
#include "session/FrameDifference.h"
#include "session/LinkToken.h"
#include "session/RectMessage.h"
#include "session/RectPieces.h"

class CFrameSource {
public:
    CFrameSource() = default;
    CFrameSource(const CFrameSource&) = delete;
    CFrameSource& operator=(const CFrameSource&) = delete;
    virtual ~CFrameSource();  // runs StopCapture

    // Stops, queries the screen and allocates the current, reference and
    // message buffers (S, S and 2*S + S/16 + 1177 bytes), all cleared; the
    // numbering and the difference chain start afresh. False when S is
    // negative or an allocation fails (the source then stays stopped).
    virtual bool StartCapture();

    // Releases the buffers if active; a later NextFrame returns false.
    virtual void StopCapture();

    // Captures and encodes one frame. True when the screen changed: *message
    // (when not null) points into the source's message buffer and *length
    // (when not null) is 1110 + dwDataSize. The message must stay unchanged,
    // and stays valid, until the next NextFrame, StartCapture or StopCapture.
    // False when nothing changed or the source is not active; the out
    // parameters are then left untouched.
    virtual bool NextFrame(const std::uint8_t** message, std::int32_t* length);

    // Waits at most timeoutMs until the screen may have changed since the
    // last frame. True when it may have (the next NextFrame captures), false
    // when the time passed without a change. This base cannot tell and
    // returns true at once: the caller then captures on every cycle.
    virtual bool WaitForChange(std::uint32_t timeoutMs);

    // Value written into nRotation; always 0.
    virtual std::int32_t GetRotation() { return 0; }

    // The link token the following messages present (LinkToken.h); none
    // (the default) leaves those header bytes 0.
    void SetLinkToken(const LinkToken& token);

    // The rectangle stream (RectMessage.h). With offer on, the screen
    // messages numbered below kRectOfferFrameLimit carry the offer. With
    // rect messages on, a frame that continues the chain (any but the first
    // after StartCapture) goes out as a rectangle message of the places that
    // changed; the first of a chain is always a screen message. Both off by
    // default; StartCapture keeps them as they are (the owner sets them for
    // each connection).
    void SetRectOffer(bool offer) { m_bRectOffer = offer; }
    void SetRectMessages(bool on) { m_bRectMessages = on; }
    bool RectMessages() const { return m_bRectMessages; }
    // The number of the last message NextFrame produced (0 before the
    // first of a chain).
    std::uint32_t LastFrameNo() const { return m_nLastFrameNo; }

    bool IsActive() const { return m_bActive; }
    std::int32_t FrameSize() const { return m_nFrameSize; }
    // Bytes of the message buffer while active, else 0.
    std::size_t MessageBufferSize() const { return m_nMessageSize; }

protected:
    // Captures the whole screen into CurrentFrame() (at most FrameSize()
    // bytes) and fills the picture fields of the header. Returns true, also
    // when a step failed (the buffer then keeps the previous capture).
    virtual bool CaptureScreen() = 0;

    // Reads the screen metrics into m_nWidth, m_nHeight and m_nBitsPerPixel
    // and returns S = (bits / 8) * width * height.
    virtual std::int32_t QueryScreen() = 0;

    // Encodes the frame in CurrentFrame(), which the caller has captured:
    // steps 3 to 9 of NextFrame, with the same message, result and out
    // parameters. The caller promises that the capture equals the reference
    // outside bytes [first, first + count), so only those are compared.
    bool EncodeFrame(std::size_t first, std::size_t count, const std::uint8_t** message,
                     std::int32_t* length);

    // The same for a capture that equals the reference outside the byte
    // spans spans[0, count) of the frame (increasing, not overlapping; for a
    // picture, rows times column ranges). Only those bytes are compared, only
    // what changed in them is written into the difference, and the
    // compressor is told those places, so the cost follows the spans' bytes
    // and not the distance between them. The message decodes to the same
    // frame as a difference of the whole frame would.
    bool EncodeSpans(const ByteSpan* spans, std::size_t count, const std::uint8_t** message,
                     std::int32_t* length);

    // With rect messages on and the chain under way: a rectangle message of
    // the places rects[0, count) (pixel columns x, raw-frame rows y as
    // stored; inside the frame, not overlapping), outside which the capture
    // equals the reference. Each is compared, the rows and columns in it
    // that did not change are cut off, and the rest goes out as its
    // difference. False when nothing changed. Otherwise (rect messages off,
    // the first frame of a chain) the same as EncodeSpans over the rows
    // and columns of rects.
    bool EncodeRects(const Rect* rects, std::size_t count, const std::uint8_t** message,
                     std::int32_t* length);

    std::uint8_t* CurrentFrame() { return m_pCurrent.get(); }
    // The header inside the message buffer (first 1110 bytes).
    std::uint8_t* MessageBuffer() { return m_pMessage.get(); }

    // Picture fields of the header (wBitCount, dwPixelFormat, nWidth, nHeight,
    // bFlip), written byte by byte (little-endian). Only while active.
    void SetPictureFields(std::int16_t width, std::int16_t height, std::int16_t bitCount,
                          std::uint32_t pixelFormat, std::uint8_t flip);

    std::int32_t m_nWidth = 0;
    std::int32_t m_nHeight = 0;
    std::int32_t m_nBitsPerPixel = 0;

private:
    // The message buffer's difference area, just past the worst-case payload.
    std::uint8_t* DifferenceArea();

    // Writes the shortest form of a rectangle's difference (entry's width x
    // height pixels) into payload (room for the LZO1X-1 worst case) and
    // sets entry's method and dwDataSize: the smallest of stored, LZO1X-1,
    // solid and pieces.
    void ChooseRectMethod(const std::uint8_t* difference, RectEntry* entry, std::uint8_t* payload);

    bool m_bActive = false;
    LinkToken m_linkToken;
    std::int32_t m_nFrameSize = 0;
    std::unique_ptr<std::uint8_t[]> m_pCurrent;
    std::unique_ptr<std::uint8_t[]> m_pReference;
    std::unique_ptr<std::uint8_t[]> m_pMessage;
    std::size_t m_nMessageSize = 0;
    // The only bytes of the difference area that may not be 0: the changed
    // spans of the last message encoded through the area.
    std::vector<ByteSpan> m_lastSpans;
    // The changed spans of the frame being encoded (kept for its capacity).
    std::vector<ByteSpan> m_changed;
    CFrameCompressor m_compressor;

    bool m_bRectOffer = false;
    bool m_bRectMessages = false;
    // A message of the current chain has been produced.
    bool m_bChainStarted = false;
    std::uint32_t m_nLastFrameNo = 0;
    // The rectangle message being built and one rectangle's difference (kept
    // for their capacity).
    std::vector<std::uint8_t> m_rectMessage;
    std::vector<std::uint8_t> m_rectDifference;
    std::vector<ByteSpan> m_rectSpans;
    // One rectangle's pieces payload and the lists that find them.
    std::vector<std::uint8_t> m_rectPieces;
    RectPieceScratch m_pieceScratch;
};
