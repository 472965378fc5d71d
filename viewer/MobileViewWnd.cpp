/*
 * Draws the device's picture, or shows the page when there is none, and turns keys and mouse
 * events into messages for the notify target. Changes of zoom or scale mode go through
 * UpdateScrollBars before the repaint. Painting and HitTest both rely on LayoutOffsets and
 * DrawnSize, so a click lands on the pixel that is seen there. Input enters through event and
 * FilterInput, which takes out the host key before anything is forwarded. The view keeps a pointer
 * to the picture, not a copy, so the image must stay alive until another one is shown or
 * ClearPicture is called.
 */
#include "viewer/MobileViewWnd.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include "platform/imagekit/Image.h"
#include "viewer/FileDrop.h"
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
    ID_ZOOM_IN, ID_ZOOM_OUT,          ID_ORIGINAL_SIZE,    ID_FIT_TO_WINDOW,
    0,          ID_FULL_SCREEN,       ID_KEYBOARD_CAPTURE, ID_ALWAYS_ON_TOP,
    0,          ID_COPY_TO_CLIPBOARD, ID_QUICK_CAPTURE,    ID_SAVE_IMAGE_AS,
    0,          ID_ROTATE_CW,         ID_ROTATE_CCW,
};

// Tells whether Qt's native key codes are XKB keycodes here. The prefix test also covers platform
// names such as "wayland-egl".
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
    // The black background is what fills the margins around the picture; paintEvent draws no
    // margins itself.
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
    setMinimumSize(0, 0);
    setAcceptDrops(true);
    for (QScrollBar** bar : {&m_pHScroll, &m_pVScroll}) {
        *bar = new QScrollBar(bar == &m_pHScroll ? Qt::Horizontal : Qt::Vertical, this);
        (*bar)->hide();
        // The bars move the picture; the keys stay the device's.
        (*bar)->setFocusPolicy(Qt::NoFocus);
        // Scrolling shifts the whole picture, so the whole view is redrawn.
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

// A null target is ignored, so a target once set can be replaced but not removed.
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

// The full path, for a first picture or a changed size or zoom. An image that is invalid or not 24
// bits deep is refused and the earlier picture stays. A factor outside 1 to 3 keeps the current
// zoom.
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

// The quick path for a few changed rectangles. It holds just while size and zoom match what was
// last painted; otherwise the scroll bars and margins may change too, and the full path takes
// over.
void CMobileViewWnd::ShowPicture(const imagekit::Image& image, int factor, const QRegion& changed) {
    if (!HasPicture() || !image.IsValid() || image.GetBpp() != 24 || factor != m_nZoom ||
        QSize(image.GetWidth(), image.GetHeight()) != m_lastDrawnSize) {
        ShowPicture(image, factor);
        return;
    }
    m_pPicture = &image;
    if (m_bFitToWindow) {
        // A scaled (and perhaps smoothed) part reaches past its own pixels.
        repaint();
        return;
    }
    const QPoint origin = ClientOrigin() + LayoutOffsets();
    QRegion region;
    for (const QRect& r : changed) {
        // Picture pixels become view pixels: at zoom 2, a 4 by 3 rectangle at (10, 5) repaints 8
        // by 6 pixels at (20, 10) from the picture's origin.
        region += QRect(origin + r.topLeft() * m_nZoom, r.size() * m_nZoom);
    }
    repaint(region);
}

// The pointer is cleared first, because UpdateScrollBars and LayoutPage both ask HasPicture: the
// bars then go and the page comes back.
void CMobileViewWnd::ClearPicture() {
    m_pPicture = nullptr;
    UpdateScrollBars();
    update();
    LayoutPage();
}

// The area left beside the bars, in client coordinates starting at (0, 0); painting code must add
// ClientOrigin. isVisibleTo is used because isVisible would be false for the bars while the view
// itself is hidden.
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

// The QImage borrows the picture's memory, so it must not outlive the image. Its rows are still
// bottom row first; Picture and DrawZoomedImage each turn them over.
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

void CMobileViewWnd::SetScaleMode(bool fitToWindow, bool smooth) {
    if (fitToWindow == m_bFitToWindow && smooth == m_bSmooth) {
        return;
    }
    m_bFitToWindow = fitToWindow;
    m_bSmooth = smooth;
    UpdateScrollBars();
    update();
}

QSize CMobileViewWnd::DrawnSize() const {
    if (!HasPicture()) {
        return {0, 0};
    }
    // UpdateScrollBars hides the bars in this mode, so the viewport is the full client area and
    // its size does not depend on the result.
    if (m_bFitToWindow) {
        return FitPictureSize(ViewportRect().size(), PictureSize());
    }
    return PictureSize() * m_nZoom;
}

// The place of the content's top left corner in client coordinates. The content is the picture as
// drawn, else the page, else nothing; a visible bar then moves it left or up by its value.
QPoint CMobileViewWnd::LayoutOffsets() const {
    const QSize page = m_pPage ? m_pPage->size() : QSize();
    const QSize content = HasPicture()   ? DrawnSize()
                          : m_bPageShown ? LayoutContentSize(false, QSize(), m_nZoom, true, page)
                                         : QSize(0, 0);
    QPoint offsets = ::LayoutOffsets(ViewportRect().size(), content);
    if (m_pHScroll->isVisibleTo(this)) {
        offsets.rx() -= m_pHScroll->value();
    }
    if (m_pVScroll->isVisibleTo(this)) {
        offsets.ry() -= m_pVScroll->value();
    }
    return offsets;
}

// Must run after each change of picture, zoom, scale mode or window size, since ViewportRect and
// LayoutOffsets read the state of the bars.
void CMobileViewWnd::UpdateScrollBars() {
    // A fitted picture always fits: no bars.
    const QSize content = HasPicture() && !m_bFitToWindow ? PictureSize() * m_nZoom : QSize(0, 0);
    const QRect client = contentsRect();
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    bool horizontal = content.width() > client.width();
    bool vertical = content.height() > client.height();
    // One bar takes room from the other direction.
    vertical = vertical || (horizontal && content.height() > client.height() - extent);
    // Say the bars are 16 wide, the client is 320 by 320 and the content 310 by 400. The height
    // needs a vertical bar, which leaves a width of 304, less than 310, so a horizontal bar
    // follows. The ranges become 0 to 6 and 0 to 96. No further round is needed: a horizontal bar
    // added here means the vertical one is already there.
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
        // A hidden bar goes back to 0, so the picture does not start scrolled when the bar
        // returns.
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

// Takes client coordinates, so callers with widget coordinates subtract ClientOrigin first.
// Without a picture nothing is hit.
bool CMobileViewWnd::HitTest(QPoint clientPoint, QPoint* picturePoint) const {
    if (!HasPicture()) {
        return false;
    }
    return HitTestScaledPicture(clientPoint, LayoutOffsets(), PictureSize(), DrawnSize(),
                                picturePoint);
}

// Does nothing while a picture is shown; paintEvent hides the page then, and ClearPicture calls
// this to bring it back.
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
    if (m_bFitToWindow) {
        update();
    }
}

void CMobileViewWnd::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (HasPicture()) {
        // A view that shows a picture takes the focus when it paints, so that key presses reach
        // it.
        if (!hasFocus()) {
            setFocus(Qt::OtherFocusReason);
        }
        if (m_bPageShown && m_pPage->isVisible()) {
            m_pPage->hide();
        }
        // Keeps the picture off the frame and the scroll bars. The clip is lifted again before the
        // frame is drawn.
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
    const QSize drawn = DrawnSize();
    const int width = drawn.width();
    const int height = drawn.height();
    ViewerTrace("CMobileViewWnd::DrawZoomedImage %d %d\n", width, height);
    // This is the size of the unscaled picture. The quick ShowPicture compares with it, so that
    // path opens only after a paint at the same size.
    if (picture.size() != m_lastDrawnSize) {
        // Margins left by a larger earlier picture go black on the next paint.
        m_lastDrawnSize = picture.size();
        update();
    }
    if (picture.isNull() || drawn.isEmpty()) {
        return;
    }
    const QPoint origin = ClientOrigin() + offsets;
    // Whole zoom steps are always crisp; a fitted picture as the user chose.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_bFitToWindow && m_bSmooth);
    // The rows lie bottom row first: drawn mirrored vertically into the
    // scaled rectangle, straight from the image's memory.
    painter.save();
    // The origin moves to the lower edge and y runs upwards. For a 240 by 320 picture at zoom 2,
    // the first row in memory lands on y 638 to 640 and the last on 0 to 2.
    painter.translate(origin.x(), origin.y() + height);
    painter.scale(static_cast<qreal>(width) / picture.width(),
                  -static_cast<qreal>(height) / picture.height());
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
    // An alpha of 170 out of 255 covers two thirds with black, which leaves a third of the
    // picture's brightness.
    painter.fillRect(viewport, QColor(0, 0, 0, 170));
    painter.setPen(Qt::white);
    painter.drawText(viewport, Qt::AlignCenter | Qt::TextWordWrap, m_strWaiting);
}

bool CMobileViewWnd::event(QEvent* event) {
    // Qt asks with ShortcutOverride before it tries shortcuts; accepting makes it deliver the key
    // as an ordinary press, which then passes through FilterInput.
    if (event->type() == QEvent::ShortcutOverride && m_bKeyboardCapture) {
        // The key is the device's: no accelerator or menu key of the frame
        // takes it, it arrives here as a key press.
        event->accept();
        return true;
    }
    // The input is looked at first but not swallowed: QFrame still dispatches the event, so the
    // handlers below, such as the one for double-clicks, run too.
    FilterInput(*event);
    return QFrame::event(event);
}

// Decides what the device gets. The host key is sorted out first, then the event is translated;
// keys are forwarded as they are, while mouse points are first converted to picture pixels.
void CMobileViewWnd::FilterInput(const QEvent& event) {
    if (!m_pNotifyTarget) {
        return;
    }
    if (event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease) {
        const auto& key = static_cast<const QKeyEvent&>(event);
        // Other keys are passed in too, so the gesture can tell the host key pressed alone from
        // one used with something else.
        const CHostKeyGesture::Outcome host = m_hostKey.OnKey(
            IsHostKey(key, m_bNativeIsXkb), event.type() == QEvent::KeyPress, key.isAutoRepeat());
        if (host == CHostKeyGesture::Outcome::kToggle) {
            if (QAction* command = m_pNotifyTarget->FindCommand(ID_KEYBOARD_CAPTURE)) {
                // Goes through the command rather than setting the flag here, so the toggle takes
                // the same way as the menu item.
                command->trigger();
            }
        }
        if (host != CHostKeyGesture::Outcome::kPassOn) {
            return;  // the host key is never the device's
        }
    } else if (event.type() == QEvent::MouseButtonPress) {
        m_hostKey.OnButtonPress();
        if (m_hostKey.IsHeld()) {
            return;  // the host key's clicks are the viewer's (the popup)
        }
    }
    const std::optional<DesktopMessage> message =
        TranslateInputEvent(event, ClientOrigin(), m_bNativeIsXkb,
                            m_bKeyboardCapture ? KeyCapture::kOn : KeyCapture::kOff);
    if (!message) {
        return;
    }
    if (message->message == WM_KEYDOWN_MSG || message->message == WM_KEYUP_MSG) {
        m_pNotifyTarget->ForwardInput(message->message, message->wParam, message->lParam);
        return;
    }
    // The low 16 bits hold x and the high 16 bits y: 3276900 is 50 * 65536 + 100, so x = 100 and y
    // = 50.
    const QPoint point(static_cast<int>(message->lParam & 0xFFFF),
                       static_cast<int>(message->lParam >> 16));
    QPoint picturePoint;
    // A point beside the picture has no place on the device's screen, so the event ends here.
    if (!HitTest(point, &picturePoint)) {
        return;
    }
    const std::uint32_t lParam = MakeMouseLParam(picturePoint.x(), picturePoint.y());
    // A double-click is a second press, as the device sees it.
    std::uint32_t pressOfDoubleClick = 0;
    switch (message->message) {
        case WM_LBUTTONDBLCLK_MSG:
            pressOfDoubleClick = WM_LBUTTONDOWN_MSG;
            break;
        case WM_RBUTTONDBLCLK_MSG:
            pressOfDoubleClick = WM_RBUTTONDOWN_MSG;
            break;
        case WM_MBUTTONDBLCLK_MSG:
            pressOfDoubleClick = WM_MBUTTONDOWN_MSG;
            break;
        default:
            break;
    }
    if (pressOfDoubleClick != 0) {
        m_pNotifyTarget->ForwardInput(pressOfDoubleClick, message->wParam, lParam);
        m_pNotifyTarget->ForwardInput(pressOfDoubleClick, message->wParam, lParam);
    } else {
        m_pNotifyTarget->ForwardInput(message->message, message->wParam, lParam);
    }
}

void CMobileViewWnd::SetKeyboardCapture(bool capture) {
    m_bKeyboardCapture = capture;
    UpdateKeyboardGrab();
}

// Brings the grab in line with the flag, visibility and focus. m_bKeyboardGrabbed makes each grab
// meet one release, however often this is called.
void CMobileViewWnd::UpdateKeyboardGrab() {
    const bool want = m_bKeyboardCapture && isVisible() && hasFocus();
    if (want && !m_bKeyboardGrabbed) {
        grabKeyboard();
        m_bKeyboardGrabbed = true;
    } else if (!want && m_bKeyboardGrabbed) {
        releaseKeyboard();
        m_bKeyboardGrabbed = false;
    }
}

void CMobileViewWnd::focusInEvent(QFocusEvent* event) {
    QFrame::focusInEvent(event);
    UpdateKeyboardGrab();
}

void CMobileViewWnd::focusOutEvent(QFocusEvent* event) {
    QFrame::focusOutEvent(event);
    // The host key's release may go to another window, so a half-finished gesture is dropped;
    // otherwise the key would still count as held.
    m_hostKey.Reset();
    UpdateKeyboardGrab();
}

void CMobileViewWnd::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    UpdateKeyboardGrab();
}

void CMobileViewWnd::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Not visible yet while the hide runs: the grab goes now.
    if (m_bKeyboardGrabbed) {
        // UpdateKeyboardGrab could still find the view visible at this point and keep the grab, so
        // the release is done directly.
        releaseKeyboard();
        m_bKeyboardGrabbed = false;
    }
    m_hostKey.Reset();
}

// A left double-click beside the picture, or anywhere when there is none, asks for the full-screen
// toggle. On the picture it belongs to the device.
void CMobileViewWnd::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_pNotifyTarget &&
        !HitTest(event->position().toPoint() - ClientOrigin(), nullptr)) {
        m_pNotifyTarget->PostMessage(WM_TOGGLE_FULL_SCREEN, 0, 0);
    }
    QFrame::mouseDoubleClickEvent(event);
}

// The items are new actions that copy the commands' state at this moment, so the menu must be
// built afresh each time it opens. A command that is not found leaves its item disabled.
void CMobileViewWnd::BuildPopupMenu(QMenu* menu) {
    for (int id : kPopupItems) {
        if (id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* command = m_pNotifyTarget ? m_pNotifyTarget->FindCommand(id) : nullptr;
        QAction* item = menu->addAction(MenuItemText(id));
        item->setData(id);
        item->setStatusTip(CommandStatusTip(id));
        item->setEnabled(command && command->isEnabled());
        // Full screen has a tick just in the full-screen view, where it is set by definition.
        if (id == ID_FULL_SCREEN) {
            item->setCheckable(m_bFullScreen);
            item->setChecked(m_bFullScreen);
        } else if (command && command->isCheckable()) {
            item->setCheckable(true);
            item->setChecked(command->isChecked());
        }
        if (command) {
            // The item passes the click on, and the command flips its own tick.
            connect(item, &QAction::triggered, command, [command] { command->trigger(); });
        }
    }
}

void CMobileViewWnd::contextMenuEvent(QContextMenuEvent* event) {
    // A right click on the picture is the device's, and so is the menu key;
    // beside the picture, or with the host key held, the menu is the view's.
    if (HasPicture() && !m_hostKey.IsHeld() &&
        (event->reason() != QContextMenuEvent::Mouse ||
         HitTest(event->pos() - ClientOrigin(), nullptr))) {
        return;
    }
    QMenu menu(this);
    BuildPopupMenu(&menu);
    menu.exec(event->globalPos());
}

void CMobileViewWnd::dragEnterEvent(QDragEnterEvent* event) {
    AcceptFileDrag(event);
}

void CMobileViewWnd::dragMoveEvent(QDragMoveEvent* event) {
    AcceptFileDrag(event);
}

void CMobileViewWnd::dropEvent(QDropEvent* event) {
    const QStringList paths = DroppedFiles(event);
    // An empty list or a missing target ends the drop without a message.
    if (!paths.isEmpty() && m_pNotifyTarget != nullptr) {
        m_pNotifyTarget->DropFiles(paths);
    }
}
