#include "viewer/IconStatusBar.h"

#include <QLabel>
#include <QPainter>

#include "viewer/Artwork.h"
#include "viewer/CommandRules.h"
#include "viewer/ResourceIds.h"
#include "viewer/Strings.h"

namespace {

constexpr int kIconPaneWidth = 16;
constexpr int kMessagePaneWidth = 100;

// Pane 61204: draws the bar's state icon at its top-left corner.
class IconPane : public QWidget {
public:
    explicit IconPane(CIconStatusBar* bar) : QWidget(bar), m_bar(bar) {
        setFixedSize(kIconPaneWidth, kIconPaneWidth);
        setAccessibleName(LoadString(IDS_CONNECTION_STATUS));
        setObjectName(QStringLiteral("pane61204"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_bar->StateIcon());
    }

private:
    CIconStatusBar* m_bar;
};

}  // namespace

CIconStatusBar::CIconStatusBar(QWidget* parent)
    : QStatusBar(parent),
      m_connectedIcon(LoadIconPixmap(IDI_CONNECTED, kIconPaneWidth)),
      m_notConnectedIcon(LoadIconPixmap(IDI_NOT_CONNECTED, kIconPaneWidth)) {
    setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
    m_pIdleLabel = new QLabel(LoadString(AFX_IDS_IDLEMESSAGE), this);
    m_pIdleLabel->setMinimumWidth(kMessagePaneWidth);
    addWidget(m_pIdleLabel, 1);
    m_pLinkLabel = new QLabel(this);
    m_pLinkLabel->setObjectName(QStringLiteral("paneLink"));
    m_pLinkLabel->setTextFormat(Qt::PlainText);
    // A long text is cut in a narrow frame; it never widens the frame.
    m_pLinkLabel->setMinimumWidth(1);
    m_pLinkLabel->hide();
    addPermanentWidget(m_pLinkLabel);
    m_pVideoLabel = new QLabel(this);
    m_pVideoLabel->setObjectName(QStringLiteral("paneVideo"));
    m_pVideoLabel->setTextFormat(Qt::PlainText);
    m_pVideoLabel->setStyleSheet(QStringLiteral("color: #d00000; font-weight: bold;"));
    m_pVideoLabel->hide();
    addPermanentWidget(m_pVideoLabel);
    m_pKeyboardLabel = new QLabel(this);
    m_pKeyboardLabel->setObjectName(QStringLiteral("paneKeyboard"));
    m_pKeyboardLabel->setTextFormat(Qt::PlainText);
    m_pKeyboardLabel->setMinimumWidth(1);
    m_pKeyboardLabel->hide();
    addPermanentWidget(m_pKeyboardLabel);
    m_pIconPane = new IconPane(this);
    addPermanentWidget(m_pIconPane);
}

const QPixmap& CIconStatusBar::StateIcon() const {
    return GetState() == kStateConnected ? m_connectedIcon : m_notConnectedIcon;
}

void CIconStatusBar::SetLinkText(const QString& text) {
    m_pLinkLabel->setText(text);
    m_pLinkLabel->setVisible(!text.isEmpty());
}

QString CIconStatusBar::LinkText() const {
    return m_pLinkLabel->text();
}

void CIconStatusBar::SetKeyboardText(const QString& text) {
    m_pKeyboardLabel->setText(text);
    m_pKeyboardLabel->setVisible(!text.isEmpty());
}

QString CIconStatusBar::KeyboardText() const {
    return m_pKeyboardLabel->text();
}

void CIconStatusBar::SetVideoText(const QString& text) {
    m_pVideoLabel->setText(text);
    m_pVideoLabel->setVisible(!text.isEmpty());
}

QString CIconStatusBar::VideoText() const {
    return m_pVideoLabel->text();
}

QRect CIconStatusBar::IconPaneRect() const {
    return m_pIconPane->geometry();
}

QString CIconStatusBar::MessageText() const {
    const QString message = currentMessage();
    return message.isEmpty() ? m_pIdleLabel->text() : message;
}
