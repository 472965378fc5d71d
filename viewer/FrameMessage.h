// The main frame's private window messages (0x0470 connection closed, 0x0472
// toggle full screen, 0x047A generator progress) as posted Qt events.
//
// Each message number m travels as the event type QEvent::User + m, so the
// number stays readable in the type (0x0470 is type 1000 + 1136 = 2136); the
// event also carries m itself and the two message parameters. The types are
// reserved with QEvent::registerEventType so that no other part of the
// program is handed the same numbers.
#pragma once

#include <cstdint>

#include <QEvent>

class QObject;

class CFrameMessageEvent : public QEvent {
public:
    CFrameMessageEvent(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

    std::uint32_t Message() const { return m_message; }
    std::uintptr_t WParam() const { return m_wParam; }
    std::intptr_t LParam() const { return m_lParam; }

    // The event type that carries message.
    static QEvent::Type TypeFor(std::uint32_t message);
    // The message number an event type carries, or 0 for other types.
    static std::uint32_t MessageOf(QEvent::Type type);
    // Reserves the types of the frame's messages; called once by the frame.
    static void RegisterTypes();

private:
    std::uint32_t m_message;
    std::uintptr_t m_wParam;
    std::intptr_t m_lParam;
};

// Message 0x0470 with wParam 3 as the live link's connection-ended callback
// posts it: lParam and Connection() name the connection whose end the UI
// thread hands back to the link (CLiveLink::OnConnectionEnded).
class CConnectionEndedEvent : public CFrameMessageEvent {
public:
    explicit CConnectionEndedEvent(std::uint32_t id);
    std::uint32_t Connection() const { return m_dwConnection; }

private:
    std::uint32_t m_dwConnection;
};

// Posts message to receiver's thread (any thread may call it).
void PostFrameMessage(QObject* receiver, std::uint32_t message, std::uintptr_t wParam,
                      std::intptr_t lParam);
