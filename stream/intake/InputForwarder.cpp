#include "stream/intake/InputForwarder.h"

#include "core/Geometry.h"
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

DevicePoint TurnPointBack(std::int32_t rotation, std::int32_t width, std::int32_t height,
                          std::int32_t x, std::int32_t y) {
    const Point device = UnturnPoint(TurnOfRotation(rotation), Point{x, y}, Size{width, height});
    return {device.x, device.y};
}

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
                                 const TraceSink& trace, std::uint32_t waitLimitMs,
                                 InputFlowProc flow)
    : m_pfnGeometry(geometry),
      m_pGeometryUser(geometryUser),
      m_trace(trace),
      m_dwWaitLimitMs(waitLimitMs),
      m_pfnFlow(flow) {}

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
            // Points are pixel corners: the picture's first column maps one
            // pixel beyond the opposite edge of the device screen.
            const Point device = UnturnPoint(TurnOfRotation(rotation), Point{x, y},
                                             Size{geometry.nWidth, geometry.nHeight});
            TraceLine(m_trace, "trans: rot:%d : %d %d - %d %d\n", rotation, x, y, device.x,
                      device.y);
            l = ((static_cast<std::uint32_t>(device.y) & 0xFFFF) << 16) |
                (static_cast<std::uint32_t>(device.x) & 0xFFFF);
        }
    }
    InputEvent event;
    BuildInputEvent(m, w, l, &event);
    const bool packet = event.wType == kInputKey && event.bVirtualKey == kVirtualKeyPacket;
    if (packet && m == WM_KEYUP_MSG) {
        // The press has sent its own release already.
        return true;
    }

    const std::uint32_t id = m_dwConnection.load();
    if (id == 0) {
        return true;
    }
    if (m_owedRelease.id != 0) {
        // A release owed to another connection is nobody's now.
        if (m_owedRelease.id == id && !Send(id, m_owedRelease.event)) {
            return true;  // still owed; the event is dropped (and counted)
        }
        m_owedRelease = {};
    }
    if (!Send(id, event) || !packet || m != WM_KEYDOWN_MSG) {
        return true;
    }
    // A character's press types it whole on our agent; an agent that replays
    // key events as they come must see the key go up again.
    InputEvent release;
    BuildInputEvent(WM_KEYUP_MSG, w, l | kKeyReleaseBits, &release);
    if (m_gate.IsOutstanding(id) || !Send(id, release)) {
        // The press outlived the wait: the release goes once it has drained.
        m_owedRelease = {id, release};
    }
    return true;
}

bool CInputForwarder::Send(std::uint32_t id, const InputEvent& event) {
    if (m_gate.IsOutstanding(id)) {
        // A send to this connection outlived its wait: do not wait again.
        m_nDropped.fetch_add(1);
        SetHeldBack(true);
        CheckDrained();
        return false;
    }
    Record* record = nullptr;
    for (Record& candidate : m_records) {
        if (!m_gate.IsHeld(candidate.bytes.data())) {
            record = &candidate;
            break;
        }
    }
    if (record == nullptr) {
        // Every record is still held by a send that outlived its wait.
        m_nDropped.fetch_add(1);
        return false;
    }
    WriteInputEvent(event, record->bytes.data());
    const CSendGate::Outcome outcome = m_gate.SendAndWait(
        id, record->bytes.data(), static_cast<std::int32_t>(record->bytes.size()), m_dwWaitLimitMs);
    if (outcome == CSendGate::Outcome::kTimedOut) {
        SetHeldBack(true);
    }
    CheckDrained();
    return outcome != CSendGate::Outcome::kHeld && outcome != CSendGate::Outcome::kRefused;
}

void CInputForwarder::SetHeldBack(bool held) {
    if (m_bHeldBack.exchange(held) != held && m_pfnFlow != nullptr) {
        m_pfnFlow(m_pGeometryUser, held ? InputFlow::kHeldBack : InputFlow::kFlowing);
    }
}

void CInputForwarder::CheckDrained() {
    if (m_bHeldBack.load() && !m_gate.IsOutstanding(m_dwConnection.load())) {
        SetHeldBack(false);
    }
}

void CInputForwarder::OnSent(std::uint32_t id, const void* data) {
    m_gate.OnSent(id, data);
    CheckDrained();
}

void CInputForwarder::OnClosed(std::uint32_t id) {
    m_gate.OnClosed(id);
    CheckDrained();
}
