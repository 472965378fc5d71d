/*
 * Rebuilds length-prefixed messages from a byte stream, over as many Step calls as the bytes need.
 * Phase 0 gathers the length, phase 1 the body, and phase 2 is a final closed state. A finished
 * body stays with the receiver until ReleaseBody or the next Step.
 */
#include "transport/FrameReceiver.h"

#include <new>

#include "core/LittleEndian.h"

CFrameReceiver::CFrameReceiver(std::uint32_t maxBody, CReceiveBudget* budget)
    : m_nMaxBody(maxBody), m_pBudget(budget) {}

CFrameReceiver::~CFrameReceiver() {
    ReleaseBody();
}

void CFrameReceiver::ReleaseBody() {
    m_pBody.reset();
    // Non-zero only after a successful Reserve, so a null budget is never used.
    if (m_nReserved != 0) {
        m_pBudget->Release(m_nReserved);
        m_nReserved = 0;
    }
    m_nBodySize = 0;
    m_nCount = 0;
    m_bComplete = false;
}

CFrameReceiver::Status CFrameReceiver::Close() {
    ReleaseBody();
    m_nPhase = 2;
    return Status::kClose;
}

CFrameReceiver::Status CFrameReceiver::Step(ReceiveFn receive, void* context) {
    if (m_bComplete) {
        ReleaseBody();
    }
    if (m_nPhase == 2) {
        return Status::kClose;
    }

    if (m_nPhase == 0) {
        const std::size_t wanted = sizeof(m_lengthField) - m_nLengthPos;
        const long got = receive(context, m_lengthField + m_nLengthPos, wanted);
        if (got == 0 || got > static_cast<long>(wanted)) {
            return Close();
        }
        if (got < 0) {
            return Status::kIdle;
        }
        m_nLengthPos += static_cast<std::size_t>(got);
        if (m_nLengthPos < sizeof(m_lengthField)) {
            return Status::kIdle;
        }
        const std::uint32_t length = LoadLE32(m_lengthField);
        m_nLengthPos = 0;
        for (std::uint8_t& b : m_lengthField) {
            b = 0;
        }
        // Checked before anything is reserved or allocated, so the peer cannot ask for more than
        // the limit.
        if (length == 0 || length > m_nMaxBody) {
            return Close();
        }
        if (m_pBudget != nullptr) {
            if (!m_pBudget->Reserve(length)) {
                return Close();
            }
            // Noted before the allocation, so that Close gives the amount back if memory runs out.
            m_nReserved = length;
        }
        m_pBody.reset(new (std::nothrow) std::uint8_t[length]);
        if (!m_pBody) {
            return Close();
        }
        m_nBodySize = length;
        m_nCount = 0;
        m_nPhase = 1;
    }

    // Also reached directly after the length: with 100 of 300 bytes held, it asks for 200.
    const std::size_t wanted = m_nBodySize - m_nCount;
    const long got = receive(context, m_pBody.get() + m_nCount, wanted);
    if (got == 0 || got > static_cast<long>(wanted)) {
        return Close();
    }
    if (got < 0) {
        return Status::kIdle;
    }
    m_nCount += static_cast<std::uint32_t>(got);
    if (m_nCount < m_nBodySize) {
        return Status::kIdle;
    }
    m_nPhase = 0;
    m_bComplete = true;
    return Status::kMessage;
}
