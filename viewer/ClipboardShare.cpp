/*
 * Passes clipboard text between desktop and device; the link holds the on/off switch, and m_last
 * keeps a text from bouncing back to where it came from.
 */
#include "viewer/ClipboardShare.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QString>

#include "stream/link/LiveLink.h"

CClipboardShare::CClipboardShare(CLiveLink* link, QObject* parent)
    : QObject(parent), m_pLink(link), m_pClipboard(QGuiApplication::clipboard()) {
    if (m_pClipboard != nullptr) {
        connect(m_pClipboard, &QClipboard::dataChanged, this, [this] { OnDesktopChanged(); });
    }
}

void CClipboardShare::SetEnabled(bool on) {
    m_pLink->SetShareClipboard(on);
}

bool CClipboardShare::IsEnabled() const {
    return m_pLink->ShareClipboard();
}

void CClipboardShare::OnDeviceText(const std::string& text) {
    // The text is captured by value, since the caller's string may be gone when the queued call
    // runs. The switch is therefore tested at that later moment.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            if (!m_pLink->ShareClipboard() || m_pClipboard == nullptr) {
                return;
            }
            // Set before setText, whose change notice leads to OnDesktopChanged and must find the
            // text already known.
            m_last = text;
            m_pClipboard->setText(
                QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                QClipboard::Clipboard);
        },
        Qt::QueuedConnection);
}

void CClipboardShare::OnDesktopChanged() {
    if (!m_pLink->ShareClipboard() || m_pClipboard == nullptr) {
        return;
    }
    const QByteArray utf8 = m_pClipboard->text(QClipboard::Clipboard).toUtf8();
    std::string text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (text.empty() || text == m_last) {
        return;
    }
    // A text that was not sent is not remembered, so the next change notice can try it again.
    if (m_pLink->SendClipboardText(text)) {
        m_last = std::move(text);
    }
}
