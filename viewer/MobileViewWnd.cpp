#include "viewer/MobileViewWnd.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include "platform/imagekit/Image.h"
#include "viewer/InputTranslation.h"
#include "viewer/QuickCapturePage.h"
#include "viewer/ResourceIds.h"
#include "viewer/Strings.h"
#include "viewer/Trace.h"
#include "viewer/ViewLayout.h"
#include "viewer/ViewNotifyTarget.h"

namespace {

// Popup menu 138, its first submenu; 0 is a separator.
constexpr int kPopupItems[] = {
    ID_ZOOM_IN,
    ID_ZOOM_OUT,
    ID_ORIGINAL_SIZE,
    0,
    ID_FULL_SCREEN,
    ID_ALWAYS_ON_TOP,
    0,
    ID_COPY_TO_CLIPBOARD,
    ID_QUICK_CAPTURE,
    ID_SAVE_IMAGE_AS,
    0,
    ID_ROTATE_CW,
    ID_ROTATE_CCW,
};

bool PlatformReportsXkbKeycodes() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

}  // namespace

CMobileViewWnd::CMobileViewWnd(SettingsStore* settings, bool fullScreen, QWidget* parent)
    : QFrame(parent),
      m_pSettings(settings),
      m_bFullScreen(fullScreen),
      m_bNativeIsXkb(PlatformReportsXkbKeycodes()) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
    setMinimumSize(0, 0);
    for (QScrollBar** bar : {&m_pHScroll, &m_pVScroll}) {
        *bar = new QScrollBar(bar == &m_pHScroll ? Qt::Horizontal : Qt::Vertical, this);
        (*bar)->hide();
        // The bars move the picture; the keys stay the device's.
        (*bar)->setFocusPolicy(Qt::NoFocus);
        connect(*bar, &QScrollBar::valueChanged, this, [this] { update(); });
    }
}

CMobileViewWnd::~CMobileViewWnd() = default;

void CMobileViewWnd::OnCreate() {
    if (!m_pPage) {
        m_pPage = new CQuickCapturePage(m_pSettings, this);
    }
    m_bPageShown = m_pPage != nullptr;
    LayoutPage();
}

void CMobileViewWnd::OnDestroy() {
    if (m_bPageShown) {
        delete m_pPage;
        m_bPageShown = false;
    }
}

void CMobileViewWnd::SetNotifyTarget(CViewNotifyTarget* target) {
    if (target) {
        m_pNotifyTarget = target;
    }
}

void CMobileViewWnd::SetZoom(int factor) {
    m_nZoom = factor;
    UpdateScrollBars();
    update();
}

void CMobileViewWnd::ShowPicture(const imagekit::Image& image, int factor) {
    if (!image.IsValid() || image.GetBpp() != 24) {
        return;
    }
    m_pPicture = &image;
    if (factor >= 1 && factor <= 3) {
        m_nZoom = factor;
    }
    UpdateScrollBars();
    repaint();
}

void CMobileViewWnd::ShowPicture(const imagekit::Image& image, int factor, const QRect& changed) {
    if (!HasPicture() || !image.IsValid() || image.GetBpp() != 24 || factor != m_nZoom ||
        QSize(image.GetWidth(), image.GetHeight()) != m_lastDrawnSize) {
        ShowPicture(image, factor);
        return;
    }
    m_pPicture = &image;
    const QPoint origin = ClientOrigin() + LayoutOffsets();
    repaint(QRect(origin + changed.topLeft() * m_nZoom, changed.size() * m_nZoom));
}

void CMobileViewWnd::ClearPicture() {
    m_pPicture = nullptr;
    UpdateScrollBars();
    update();
    LayoutPage();
}

QRect CMobileViewWnd::ViewportRect() const {
    QSize size = ClientSize();
    if (m_pVScroll->isVisibleTo(this)) {
        size.rwidth() -= m_pVScroll->width();
    }
    if (m_pHScroll->isVisibleTo(this)) {
        size.rheight() -= m_pHScroll->height();
    }
    return QRect(QPoint(0, 0), size.expandedTo(QSize(0, 0)));
}

bool CMobileViewWnd::HasPicture() const {
    return m_pPicture != nullptr && m_pPicture->IsValid() && m_pPicture->GetBpp() == 24;
}

QSize CMobileViewWnd::PictureSize() const {
    return HasPicture() ? QSize(m_pPicture->GetWidth(), m_pPicture->GetHeight()) : QSize();
}

QImage CMobileViewWnd::WrapPicture() const {
    if (!HasPicture()) {
        return {};
    }
    // The kit's rows are blue, green, red, padded to 4 bytes: Qt's BGR888
    // with the image's own stride, read in place.
    return QImage(m_pPicture->GetBits(), m_pPicture->GetWidth(), m_pPicture->GetHeight(),
                  static_cast<qsizetype>(m_pPicture->GetEffWidth()), QImage::Format_BGR888);
}

QImage CMobileViewWnd::Picture() const {
    return WrapPicture().mirrored(false, true);
}

QPoint CMobileViewWnd::LayoutOffsets() const {
    const QSize page = m_pPage ? m_pPage->size() : QSize();
    QPoint offsets = ::LayoutOffsets(
        ViewportRect().size(),
        LayoutContentSize(HasPicture(), PictureSize(), m_nZoom, m_bPageShown, page));
    if (m_pHScroll->isVisibleTo(this)) {
        offsets.rx() -= m_pHScroll->value();
    }
    if (m_pVScroll->isVisibleTo(this)) {
        offsets.ry() -= m_pVScroll->value();
    }
    return offsets;
}

void CMobileViewWnd::UpdateScrollBars() {
    const QSize content = HasPicture() ? PictureSize() * m_nZoom : QSize(0, 0);
    const QRect client = contentsRect();
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    bool horizontal = content.width() > client.width();
    bool vertical = content.height() > client.height();
    // One bar takes room from the other direction.
    vertical = vertical || (horizontal && content.height() > client.height() - extent);
    horizontal = horizontal || (vertical && content.width() > client.width() - extent);
    const int width = client.width() - (vertical ? extent : 0);
    const int height = client.height() - (horizontal ? extent : 0);
    m_pHScroll->setVisible(horizontal);
    m_pVScroll->setVisible(vertical);
    if (horizontal) {
        m_pHScroll->setGeometry(client.left(), client.top() + height, width, extent);
        m_pHScroll->setRange(0, content.width() - width);
        m_pHScroll->setPageStep(width);
        m_pHScroll->setSingleStep(16);
    } else {
        m_pHScroll->setValue(0);
    }
    if (vertical) {
        m_pVScroll->setGeometry(client.left() + width, client.top(), extent, height);
        m_pVScroll->setRange(0, content.height() - height);
        m_pVScroll->setPageStep(height);
        m_pVScroll->setSingleStep(16);
    } else {
        m_pVScroll->setValue(0);
    }
}

bool CMobileViewWnd::HitTest(QPoint clientPoint, QPoint* picturePoint) const {
    if (!HasPicture()) {
        return false;
    }
    return HitTestPicture(clientPoint, LayoutOffsets(), PictureSize(), m_nZoom, picturePoint);
}

void CMobileViewWnd::LayoutPage() {
    if (HasPicture() || !m_bPageShown) {
        return;
    }
    m_pPage->move(ClientOrigin() + LayoutOffsets());
    m_pPage->show();
}

void CMobileViewWnd::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    UpdateScrollBars();
    LayoutPage();
}

void CMobileViewWnd::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (HasPicture()) {
        if (!hasFocus()) {
            setFocus(Qt::OtherFocusReason);
        }
        if (m_bPageShown && m_pPage->isVisible()) {
            m_pPage->hide();
        }
        painter.setClipRect(ViewportRect().translated(ClientOrigin()) & event->rect());
        DrawZoomedImage(painter);
        if (!m_strWaiting.isEmpty()) {
            DrawWaitingText(painter);
        }
        painter.setClipping(false);
    }
    drawFrame(&painter);
}

void CMobileViewWnd::DrawZoomedImage(QPainter& painter) {
    const QPoint offsets = LayoutOffsets();
    const QImage picture = WrapPicture();
    const int width = picture.width() * m_nZoom;
    const int height = picture.height() * m_nZoom;
    ViewerTrace("CMobileViewWnd::DrawZoomedImage %d %d\n", width, height);
    if (picture.size() != m_lastDrawnSize) {
        // Margins left by a larger earlier picture go black on the next paint.
        m_lastDrawnSize = picture.size();
        update();
    }
    const QPoint origin = ClientOrigin() + offsets;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The rows lie bottom row first: drawn mirrored vertically into the
    // zoomed rectangle, straight from the image's memory.
    painter.save();
    painter.translate(origin.x(), origin.y() + height);
    painter.scale(m_nZoom, -m_nZoom);
    painter.drawImage(QPoint(0, 0), picture);
    painter.restore();
}

void CMobileViewWnd::SetWaitingText(const QString& text) {
    if (text == m_strWaiting) {
        return;
    }
    m_strWaiting = text;
    update();
}

void CMobileViewWnd::DrawWaitingText(QPainter& painter) {
    // The kept picture dimmed to a third, the text in the visible middle.
    const QRect viewport = ViewportRect().translated(ClientOrigin());
    painter.fillRect(viewport, QColor(0, 0, 0, 170));
    painter.setPen(Qt::white);
    painter.drawText(viewport, Qt::AlignCenter | Qt::TextWordWrap, m_strWaiting);
}

bool CMobileViewWnd::event(QEvent* event) {
    FilterInput(*event);
    return QFrame::event(event);
}

void CMobileViewWnd::FilterInput(const QEvent& event) {
    if (!m_pNotifyTarget) {
        return;
    }
    const std::optional<DesktopMessage> message =
        TranslateInputEvent(event, ClientOrigin(), m_bNativeIsXkb);
    if (!message) {
        return;
    }
    if (message->message == WM_KEYDOWN_MSG || message->message == WM_KEYUP_MSG) {
        m_pNotifyTarget->ForwardInput(message->message, message->wParam, message->lParam);
        return;
    }
    const QPoint point(static_cast<int>(message->lParam & 0xFFFF),
                       static_cast<int>(message->lParam >> 16));
    QPoint picturePoint;
    if (!HitTest(point, &picturePoint)) {
        return;
    }
    const std::uint32_t lParam = MakeMouseLParam(picturePoint.x(), picturePoint.y());
    if (message->message == WM_LBUTTONDBLCLK_MSG) {
        m_pNotifyTarget->ForwardInput(WM_LBUTTONDOWN_MSG, message->wParam, lParam);
        m_pNotifyTarget->ForwardInput(WM_LBUTTONDOWN_MSG, message->wParam, lParam);
    } else {
        m_pNotifyTarget->ForwardInput(message->message, message->wParam, lParam);
    }
}

void CMobileViewWnd::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_pNotifyTarget &&
        !HitTest(event->position().toPoint() - ClientOrigin(), nullptr)) {
        m_pNotifyTarget->PostMessage(WM_TOGGLE_FULL_SCREEN, 0, 0);
    }
    QFrame::mouseDoubleClickEvent(event);
}

void CMobileViewWnd::BuildPopupMenu(QMenu* menu) {
    for (int id : kPopupItems) {
        if (id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* command = m_pNotifyTarget ? m_pNotifyTarget->FindCommand(id) : nullptr;
        QAction* item = menu->addAction(QString::fromUtf8(MenuText(id)));
        item->setData(id);
        item->setStatusTip(CommandStatusTip(id));
        item->setEnabled(command && command->isEnabled());
        if (id == ID_FULL_SCREEN) {
            item->setCheckable(m_bFullScreen);
            item->setChecked(m_bFullScreen);
        } else if (command && command->isCheckable()) {
            item->setCheckable(true);
            item->setChecked(command->isChecked());
        }
        if (command) {
            connect(item, &QAction::triggered, command, [command] { command->trigger(); });
        }
    }
}

void CMobileViewWnd::contextMenuEvent(QContextMenuEvent* event) {
    // Offered anywhere in the view, on the picture too: right-button input
    // is never forwarded to the device, and a view fitted to the picture
    // would otherwise have no place for it.
    QMenu menu(this);
    BuildPopupMenu(&menu);
    menu.exec(event->globalPos());
}
