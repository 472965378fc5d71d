/*
 * Carries numbered messages with two parameters through Qt's event queue by mapping each number to
 * an event type and back. RegisterTypes reserves the types, and PostFrameMessage wraps a message
 * in an event and queues it.
 */
#include "viewer/FrameMessage.h"

#include <QCoreApplication>

#include "transport/Transport.h"
#include "viewer/ResourceIds.h"

namespace {
// The private range of the frame's messages.
constexpr std::uint32_t kFirstMessage = WM_USER_BASE;
constexpr std::uint32_t kLastMessage = 0x7FFF;
}  // namespace

CFrameMessageEvent::CFrameMessageEvent(std::uint32_t message, std::uintptr_t wParam,
                                       std::intptr_t lParam)
    : QEvent(TypeFor(message)), m_message(message), m_wParam(wParam), m_lParam(lParam) {}

QEvent::Type CFrameMessageEvent::TypeFor(std::uint32_t message) {
    return static_cast<QEvent::Type>(QEvent::User + static_cast<int>(message));
}

std::uint32_t CFrameMessageEvent::MessageOf(QEvent::Type type) {
    // Signed, because built-in types lie below QEvent::User and give a negative offset: type 12
    // gives -988 and so 0.
    const int offset = static_cast<int>(type) - QEvent::User;
    if (offset < static_cast<int>(kFirstMessage) || offset > static_cast<int>(kLastMessage)) {
        return 0;
    }
    return static_cast<std::uint32_t>(offset);
}

void CFrameMessageEvent::RegisterTypes() {
    // The static runs this once per process; a repeated registration would be handed other
    // numbers, as these are taken.
    static const bool registered = [] {
        for (std::uint32_t message :
             {WM_CONNECTION_CLOSED, WM_TOGGLE_FULL_SCREEN, WM_FILEGEN_NOTIFY}) {
            QEvent::registerEventType(TypeFor(message));
        }
        return true;
    }();
    (void)registered;
}

CConnectionEndedEvent::CConnectionEndedEvent(std::uint32_t id)
    : CFrameMessageEvent(WM_CONNECTION_CLOSED, RCE_CLOSED, static_cast<std::intptr_t>(id)),
      m_dwConnection(id) {}

void PostFrameMessage(QObject* receiver, std::uint32_t message, std::uintptr_t wParam,
                      std::intptr_t lParam) {
    // The event must come from new: the queue takes ownership and deletes it after delivery.
    QCoreApplication::postEvent(receiver, new CFrameMessageEvent(message, wParam, lParam));
}
