// The agent's private window messages, as Qt events posted to its main
// window. The type numbers are the message numbers.
#pragma once

#include <QEvent>
#include <cstdint>

#include "agent/SessionParams.h"
#include "session/InputEvent.h"
#include "session/WindowMessages.h"

// Pointer message of a left-button release, the value that shows the window.
inline constexpr std::uint32_t kTrayLeftButtonUp = WM_LBUTTONUP_MSG;

inline constexpr QEvent::Type kTrayNotifyEventType = static_cast<QEvent::Type>(WM_TRAY_NOTIFY);
inline constexpr QEvent::Type kSessionStatusEventType =
    static_cast<QEvent::Type>(WM_SESSION_STATUS);

class CTrayNotifyEvent : public QEvent {
public:
    explicit CTrayNotifyEvent(std::uint32_t pointerMessage)
        : QEvent(kTrayNotifyEventType), m_uPointerMessage(pointerMessage) {}
    std::uint32_t PointerMessage() const { return m_uPointerMessage; }

private:
    std::uint32_t m_uPointerMessage;
};

class CSessionStatusEvent : public QEvent {
public:
    CSessionStatusEvent(std::uint32_t code, std::int32_t value)
        : QEvent(kSessionStatusEventType), m_uCode(code), m_nValue(value) {}
    std::uint32_t Code() const { return m_uCode; }
    std::int32_t Value() const { return m_nValue; }

private:
    std::uint32_t m_uCode;
    std::int32_t m_nValue;
};
