#include "viewer/IconStatusBar.h"

#include <algorithm>

#include <QLabel>
#include <QLayout>
#include <QPainter>

#include "viewer/Artwork.h"
#include "viewer/CommandRules.h"
#include "viewer/ResourceIds.h"
#include "viewer/Strings.h"

namespace {

constexpr int kIconPaneWidth = 16;
constexpr int kMessagePaneWidth = 100;
// QStatusBar draws its messages from x = 6 up to 2 pixels before the first
// permanent pane, over the idle label (which starts 2 pixels in) and the
// stretch and 6-pixel gap after it: room for a few pixels more than the
// text keeps it whole.
constexpr int kMessageSlack = 12;
// The recording pane's dot: its diameter and the gap before the text.
constexpr int kDotSize = 10;
constexpr int kDotGap = 4;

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

// The width a label needs to show text whole on one line.
int LabelWidthFor(const QLabel* label, const QString& text) {
    const QMargins margins = label->contentsMargins();
    return label->fontMetrics().size(Qt::TextSingleLine, text).width() + margins.left() +
           margins.right() + 2 * label->margin() + std::max(label->indent(), 0);
}

// Keeps room in label for its text and for reserve, whichever is wider.
void FitLabel(QLabel* label, const QString& reserve) {
    label->setMinimumWidth(
        std::max(LabelWidthFor(label, label->text()), LabelWidthFor(label, reserve)));
}

}  // namespace

// A red dot and the text beside it: an animation is being recorded.
class CRecordingPane : public QLabel {
public:
    explicit CRecordingPane(QWidget* parent) : QLabel(parent) {
        setObjectName(QStringLiteral("paneRecording"));
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setIndent(kDotSize + kDotGap);
        setMinimumHeight(kDotSize);
    }
    // The dot's rectangle in the pane.
    QRect DotRect() const {
        const QRect area = contentsRect();
        return QRect(area.left(), area.top() + (area.height() - kDotSize) / 2, kDotSize, kDotSize);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xD0, 0x10, 0x10));
        painter.drawEllipse(DotRect());
    }
};

CIconStatusBar::CIconStatusBar(QWidget* parent)
    : QStatusBar(parent),
      m_connectedIcon(LoadIconPixmap(IDI_CONNECTED, kIconPaneWidth)),
      m_notConnectedIcon(LoadIconPixmap(IDI_NOT_CONNECTED, kIconPaneWidth)) {
    setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
    // The fields' room is the frame's to give (CMainFrame keeps it at
    // WholeWidth as far as the work area allows); the bar itself does not
    // push the frame beyond the screen.
    setMinimumWidth(1);
    m_pIdleLabel = new QLabel(LoadString(AFX_IDS_IDLEMESSAGE), this);
    m_pIdleLabel->setObjectName(QStringLiteral("paneMessage"));
    m_pIdleLabel->setMinimumWidth(kMessagePaneWidth);
    addWidget(m_pIdleLabel, 1);
    m_pLinkLabel = new QLabel(this);
    m_pLinkLabel->setObjectName(QStringLiteral("paneLink"));
    m_pLinkLabel->setTextFormat(Qt::PlainText);
    m_pLinkLabel->hide();
    addPermanentWidget(m_pLinkLabel);
    m_pRecordingPane = new CRecordingPane(this);
    m_pRecordingPane->hide();
    addPermanentWidget(m_pRecordingPane);
    m_pVideoLabel = new QLabel(this);
    m_pVideoLabel->setObjectName(QStringLiteral("paneVideo"));
    m_pVideoLabel->setTextFormat(Qt::PlainText);
    m_pVideoLabel->setStyleSheet(QStringLiteral("color: #d00000; font-weight: bold;"));
    m_pVideoLabel->hide();
    addPermanentWidget(m_pVideoLabel);
    m_pKeyboardLabel = new QLabel(this);
    m_pKeyboardLabel->setObjectName(QStringLiteral("paneKeyboard"));
    m_pKeyboardLabel->setTextFormat(Qt::PlainText);
    m_pKeyboardLabel->hide();
    addPermanentWidget(m_pKeyboardLabel);
    m_pIconPane = new IconPane(this);
    addPermanentWidget(m_pIconPane);
}

const QPixmap& CIconStatusBar::StateIcon() const {
    return GetState() == kStateConnected ? m_connectedIcon : m_notConnectedIcon;
}

void CIconStatusBar::SetMessageReserve(const QString& reserve) {
    // Messages are drawn over the idle label and the stretch after it, a
    // little narrower than both.
    m_pIdleLabel->setMinimumWidth(
        std::max({kMessagePaneWidth, LabelWidthFor(m_pIdleLabel, m_pIdleLabel->text()),
                  LabelWidthFor(m_pIdleLabel, reserve) + kMessageSlack}));
    emit FieldsChanged();
}

void CIconStatusBar::SetLinkText(const QString& text, const QString& reserve) {
    m_pLinkLabel->setText(text);
    FitLabel(m_pLinkLabel, reserve);
    m_pLinkLabel->setVisible(!text.isEmpty());
    emit FieldsChanged();
}

QString CIconStatusBar::LinkText() const {
    return m_pLinkLabel->text();
}

void CIconStatusBar::SetRecordingText(const QString& text, const QString& reserve) {
    m_pRecordingPane->setText(text);
    FitLabel(m_pRecordingPane, reserve);
    m_pRecordingPane->setVisible(!text.isEmpty());
    emit FieldsChanged();
}

QString CIconStatusBar::RecordingText() const {
    return m_pRecordingPane->text();
}

void CIconStatusBar::SetKeyboardText(const QString& text, const QString& reserve) {
    if (text == m_pKeyboardLabel->text() &&
        m_pKeyboardLabel->isVisibleTo(this) == !text.isEmpty()) {
        return;
    }
    m_pKeyboardLabel->setText(text);
    FitLabel(m_pKeyboardLabel, reserve);
    m_pKeyboardLabel->setVisible(!text.isEmpty());
    emit FieldsChanged();
}

QString CIconStatusBar::KeyboardText() const {
    return m_pKeyboardLabel->text();
}

void CIconStatusBar::SetVideoText(const QString& text) {
    const bool wasShown = m_pVideoLabel->isVisibleTo(this);
    const int oldWidth = m_pVideoLabel->minimumWidth();
    m_pVideoLabel->setText(text);
    // Room for the widest time of the same length, so the pane never jumps
    // nor is cut while the seconds count.
    QString widest = text;
    for (QChar& c : widest) {
        if (c.isDigit()) {
            c = QLatin1Char('8');
        }
    }
    FitLabel(m_pVideoLabel, widest);
    m_pVideoLabel->setVisible(!text.isEmpty());
    if (wasShown != !text.isEmpty() || oldWidth != m_pVideoLabel->minimumWidth()) {
        emit FieldsChanged();
    }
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

int CIconStatusBar::WholeWidth() const {
    if (layout() == nullptr) {
        return minimumSizeHint().width();
    }
    return layout()->totalMinimumSize().width();
}
