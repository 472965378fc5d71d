// Reassembles the frames of one connection's incoming byte stream. This is the
// receive step of a connection's service thread, kept apart from the socket so
// that tests and the fuzzer drive exactly the same code.
//
// One frame:
//
//   offset  size  field
//   0       4     N, unsigned 32-bit body length, least significant byte first
//   4       N     body
//
// A frame whose N is 0 or above the receiver's maximum (kMaxMessageSize for a
// connection) is a protocol violation: the receiver asks for the connection to
// be closed and allocates nothing. So does a body it cannot allocate, or one
// that does not fit its receive budget (when it has one).
//
// Not thread-safe: one thread (the service thread) owns a receiver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "transport/ReceiveBudget.h"
#include "transport/Transport.h"

class CFrameReceiver {
public:
    enum class Status {
        kIdle,     // nothing complete yet; call Step again at the next readable report
        kMessage,  // a whole body is ready: Body(), BodySize()
        kClose,    // the stream has ended or broke the framing: close the connection
    };

    // Reads at most size bytes into buffer. Returns the count read (1..size),
    // 0 when the peer has closed the stream, or a negative value when nothing
    // can be read now (which changes nothing; the next Step tries again).
    using ReceiveFn = long (*)(void* context, void* buffer, std::size_t size);

    // budget (may be null, then unbounded; must outlive the receiver) is
    // charged with each body from its prefix until it is released.
    explicit CFrameReceiver(std::uint32_t maxBody = kMaxMessageSize,
                            CReceiveBudget* budget = nullptr);
    ~CFrameReceiver();
    CFrameReceiver(const CFrameReceiver&) = delete;
    CFrameReceiver& operator=(const CFrameReceiver&) = delete;

    // One receive step: one receive call for the missing bytes of the length
    // prefix (phase 0) and, once the prefix is whole, at once one call for the
    // missing body bytes (phase 1). Never asks for more bytes than the current
    // frame still needs, so a following frame stays in the stream for the next
    // step. A body from an earlier kMessage is released first. After kClose
    // every later call returns kClose without reading; a partial body is freed
    // at once.
    Status Step(ReceiveFn receive, void* context);

    // The body of the last kMessage, owned by the receiver; valid until
    // ReleaseBody() or the next Step().
    const std::uint8_t* Body() const { return m_pBody.get(); }
    std::uint32_t BodySize() const { return m_nBodySize; }
    void ReleaseBody();

    // 0 while reading a length prefix, 1 while reading a body, 2 once closed.
    int Phase() const { return m_nPhase; }
    // Bytes of the current body received so far.
    std::uint32_t BodyReceived() const { return m_nCount; }

private:
    Status Close();

    const std::uint32_t m_nMaxBody;
    CReceiveBudget* const m_pBudget;
    std::uint32_t m_nReserved = 0;  // charged to m_pBudget
    int m_nPhase = 0;
    bool m_bComplete = false;  // m_pBody holds a delivered message
    std::uint8_t m_lengthField[4] = {};
    std::size_t m_nLengthPos = 0;
    std::unique_ptr<std::uint8_t[]> m_pBody;
    std::uint32_t m_nBodySize = 0;
    std::uint32_t m_nCount = 0;  // body bytes received so far
};
