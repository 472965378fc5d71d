#include "session/intake/InputForwarder.h"

#include <chrono>
#include <thread>

#include "transport/Transport.h"

namespace {

constexpr std::uint32_t kFirstPointerMessage = 0x0200;
constexpr std::uint32_t kLastPointerMessage = 0x0209;
constexpr std::uint32_t kKeyReleaseBits = 0xC0000000;  // bit 31 release, bit 30 previous state
constexpr std::uint32_t kKeyFlagRelease = 2;

bool IsPointerMessage(std::uint32_t m) {
    return (m >= kFirstPointerMessage && m <= kLastPointerMessage) || m == WM_MOUSEWHEEL_MSG;
}

}  // namespace

bool BuildInputEvent(std::uint32_t m, std::uint32_t w, std::uint32_t l, InputEvent* record) {
    *record = InputEvent{};
    if (IsPointerMessage(m)) {
        record->uMsg = m;
        record->wType = kInputPointer;
        record->dwSize = kInputEventSize;
        record->dwX = l & 0xFFFF;
        record->dwY = l >> 16;
        if (m == WM_MOUSEWHEEL_MSG) {
            const auto delta = static_cast<std::int16_t>(w >> 16);
            record->dwExtended = static_cast<std::uint32_t>(std::int32_t{delta});
        }
    } else if (m == WM_KEYDOWN_MSG || m == WM_KEYUP_MSG) {
        record->uMsg = m;
        record->wType = kInputKey;
        record->dwSize = kInputEventSize;
        record->bScanCode = static_cast<std::uint8_t>((l >> 16) & 0xFF);
        record->dwKeyFlags = (l & kKeyReleaseBits) != 0 ? kKeyFlagRelease : 0;
        record->bVirtualKey = static_cast<std::uint8_t>(w & 0xFF);
        record->dwExtraInfo = 0;
        if (record->bVirtualKey == kVirtualKeyPacket) {
            record->dwExtended = w >> 8;
        }
    }
    return true;
}

CInputForwarder::CInputForwarder(InputGeometryProc geometry, void* geometryUser,
                                 const TraceSink& trace, std::uint32_t waitLimitMs)
    : m_pfnGeometry(geometry),
      m_pGeometryUser(geometryUser),
      m_trace(trace),
      m_dwWaitLimitMs(waitLimitMs) {}

bool CInputForwarder::ForwardInput(std::uint32_t m, std::uint32_t w, std::uint32_t l) {
    if (IsPointerMessage(m)) {
        InputGeometry geometry;
        if (m_pfnGeometry != nullptr) {
            geometry = m_pfnGeometry(m_pGeometryUser);
        }
        const std::int32_t rotation = geometry.nRotation;
        if (rotation != 0) {
            const std::int32_t x = static_cast<std::int32_t>(l & 0xFFFF);
            const std::int32_t y = static_cast<std::int32_t>(l >> 16);
            const std::int32_t width = geometry.nWidth;
            const std::int32_t height = geometry.nHeight;
            std::int32_t turnedX = x;
            std::int32_t turnedY = y;
            if (rotation == 90) {
                turnedX = y;
                turnedY = width - x;
            } else if (rotation == 180) {
                turnedX = width - x;
                turnedY = height - y;
            } else if (rotation == 270) {
                turnedX = height - y;
                turnedY = x;
            }
            TraceLine(m_trace, "trans: rot:%d : %d %d - %d %d\n", rotation, x, y, turnedX, turnedY);
            l = ((static_cast<std::uint32_t>(turnedY) & 0xFFFF) << 16) |
                (static_cast<std::uint32_t>(turnedX) & 0xFFFF);
        }
    }
    InputEvent event;
    BuildInputEvent(m, w, l, &event);

    const std::uint32_t id = m_dwConnection.load();
    if (id == 0) {
        return true;
    }
    Record* record = nullptr;
    for (Record& candidate : m_records) {
        if (candidate.dwHolder.load() == 0) {
            record = &candidate;
            break;
        }
    }
    if (record == nullptr) {
        // Every record is still held by a send that outlived its wait.
        return true;
    }
    WriteInputEvent(event, record->bytes.data());
    // Marked before RCSend: its RCE_SENT may arrive before RCSend returns.
    record->dwHolder.store(id);
    m_bSendWait.store(true);
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(m_dwWaitLimitMs);
    int result = RCSend(id, record->bytes.data(), static_cast<std::int32_t>(record->bytes.size()));
    // The transport clears a finished request only after its RCE_SENT
    // callback has returned, so a send right after the previous event's
    // RCE_SENT can meet a brief "busy". With none of our other records held,
    // that is all it can be: try again instead of dropping the event.
    while (result == RC_ERR_SEND_BUSY && !OtherRecordHeld(record) &&
           std::chrono::steady_clock::now() - start <= limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        result = RCSend(id, record->bytes.data(), static_cast<std::int32_t>(record->bytes.size()));
    }
    if (result != RC_OK) {
        // Refused: no RCE_SENT will name this record.
        record->dwHolder.store(0);
        if (result == RC_ERR_NO_SUCH_CONNECTION) {
            // The connection has ended and its RCE_CLOSED is past; nothing
            // would clear the flag before the limit.
            m_bSendWait.store(false);
            return true;
        }
    }
    while (m_bSendWait.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        if (std::chrono::steady_clock::now() - start > limit) {
            break;
        }
    }
    return true;
}

bool CInputForwarder::OtherRecordHeld(const Record* record) const {
    for (const Record& candidate : m_records) {
        if (&candidate != record && candidate.dwHolder.load() != 0) {
            return true;
        }
    }
    return false;
}

void CInputForwarder::OnSent(std::uint32_t id, const void* data) {
    for (Record& record : m_records) {
        if (record.bytes.data() == data) {
            std::uint32_t holder = id;
            record.dwHolder.compare_exchange_strong(holder, 0);
        }
    }
    m_bSendWait.store(false);
}

void CInputForwarder::OnClosed(std::uint32_t id) {
    for (Record& record : m_records) {
        std::uint32_t holder = id;
        record.dwHolder.compare_exchange_strong(holder, 0);
    }
    m_bSendWait.store(false);
}
