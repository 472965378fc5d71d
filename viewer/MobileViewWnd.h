// The window that shows the device screen: the frame's display image centred
// on black at zoom 1, 2 or 3 (each picture pixel a zoom x zoom block, never
// smoothed) or, in "Fit to Window", scaled to the view with its aspect ratio
// kept (crisp, or smoothed when asked), the preferences page in its middle
// while there is no picture, the input filter that turns button, wheel and
// key input on the picture into desktop messages for the notify target, a
// double-click beside the picture asking the target for full screen
// (0x0472), and the view popup menu (138): a right click beside the
// picture, or anywhere with the host key held (HostKey.h); a right click on
// the picture goes to the device.
//
// Keyboard capture: every key goes to the device, the frame's accelerators
// and menu keys included (the view takes each ShortcutOverride), and while
// the view is shown and has the focus it grabs the keyboard (released when
// it loses the focus, is hidden or closed, and when capture ends). The host
// key is never sent: pressed and released alone it triggers the target's
// "Keyboard Capture" command (ID_KEYBOARD_CAPTURE), in either mode.
//
// A zoomed picture larger than the view scrolls: scroll bars appear inside
// the edge, and the picture is drawn shifted by their positions (the layout
// offsets turn negative).
//
// Client coordinates are the widget's inside its edge (contentsRect()). UI
// thread only.
#pragma once

#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QRegion>

#include "viewer/HostKey.h"
#include "viewer/QuickCapturePage.h"

namespace imagekit {
class Image;
}
class CViewNotifyTarget;
class QMenu;
class QScrollBar;
class SettingsStore;

class CMobileViewWnd : public QFrame {
    Q_OBJECT
public:
    // settings: handed to the preferences page (may be null). fullScreen: the
    // full-screen view. The window contents (the page) are made by OnCreate.
    CMobileViewWnd(SettingsStore* settings, bool fullScreen, QWidget* parent);
    ~CMobileViewWnd() override;

    // Stores the target; null leaves the stored one unchanged.
    void SetNotifyTarget(CViewNotifyTarget* target);
    CViewNotifyTarget* NotifyTarget() const { return m_pNotifyTarget; }

    // Stores the zoom factor and repaints everything later.
    void SetZoom(int factor);
    int GetZoom() const { return m_nZoom; }

    // The refresh path: shows image, a valid 24-bit image of the kit
    // (bottom-up blue-green-red rows); stores factor when it is 1 to 3, and
    // paints at once. Nothing is copied: the view paints straight from the
    // image's pixels, so image must stay alive until ClearPicture or the next
    // ShowPicture, and whoever changes it (on the UI thread) calls
    // ShowPicture again. Does nothing for an invalid image or another depth.
    void ShowPicture(const imagekit::Image& image, int factor);
    // ShowPicture for a picture of which only changed (picture pixels, top
    // row first; a few rectangles) differs from what the view painted last:
    // repaints just those rectangles when the picture keeps its size and the
    // zoom stays, else all.
    void ShowPicture(const imagekit::Image& image, int factor, const QRegion& changed);
    // Drops the picture, repaints, and shows the page again.
    void ClearPicture();
    bool HasPicture() const;
    // A text over the picture, which is drawn dimmed while the text is set
    // (the frame's "Waiting for <device>..."); empty: the picture as it is.
    // Plain text. UI thread.
    void SetWaitingText(const QString& text);
    const QString& WaitingText() const { return m_strWaiting; }
    QSize PictureSize() const;
    // A top-down copy of what the view paints, for inspection.
    QImage Picture() const;

    // "Fit to Window" on or off, and whether a scaled picture is drawn
    // smoothed; repaints when either changes.
    void SetScaleMode(bool fitToWindow, bool smooth);
    bool IsFitToWindow() const { return m_bFitToWindow; }
    bool IsSmooth() const { return m_bSmooth; }
    // The size the picture is drawn at: its size times the zoom, or in Fit
    // to Window the fitted size (ViewLayout.h, FitPictureSize); 0 x 0
    // without a picture.
    QSize DrawnSize() const;

    // Keyboard capture on or off (the frame's mode; see above).
    void SetKeyboardCapture(bool capture);
    bool IsKeyboardCapture() const { return m_bKeyboardCapture; }
    // Whether the view holds the keyboard grab now.
    bool IsKeyboardGrabbed() const { return m_bKeyboardGrabbed; }

    // True when clientPoint lies on the picture; *picturePoint (if not null)
    // then receives it in picture pixels (HitTestScaledPicture).
    bool HitTest(QPoint clientPoint, QPoint* picturePoint) const;
    // Offsets of the picture (or the page) in the client area; negative by
    // the scroll positions while the picture is larger than the viewport.
    QPoint LayoutOffsets() const;
    // The whole client area inside the edge (scroll bars included).
    QSize ClientSize() const { return contentsRect().size(); }
    // The part of the client area the picture is drawn in: the client area
    // without the scroll bars shown (client coordinates).
    QRect ViewportRect() const;
    QScrollBar* HorizontalScrollBar() const { return m_pHScroll; }
    QScrollBar* VerticalScrollBar() const { return m_pVScroll; }
    QPoint ClientOrigin() const { return contentsRect().topLeft(); }

    bool IsFullScreenView() const { return m_bFullScreen; }
    bool IsPageShown() const { return m_bPageShown; }
    CQuickCapturePage* Page() const { return m_pPage; }

    // Fills menu with the items of popup 138, each issuing the notify
    // target's command of the same id with its enabled and checked state;
    // in the full-screen view "&Full Screen" carries a check mark.
    void BuildPopupMenu(QMenu* menu);

protected:
    // Window creation and destruction: make and drop the preferences page.
    void OnCreate();
    void OnDestroy();

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Files dropped onto the view go to the notify target (FileDrop.h).
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Tab goes to the device, not to the next widget.
    bool focusNextPrevChild(bool) override { return false; }

private:
    // The dimming and the waiting text, over the drawn picture.
    void DrawWaitingText(QPainter& painter);
    void FilterInput(const QEvent& event);
    // Grabs or releases the keyboard as capture, visibility and focus ask.
    void UpdateKeyboardGrab();
    void DrawZoomedImage(QPainter& painter);
    void LayoutPage();
    // Shows, hides and places the scroll bars for the picture at the zoom.
    void UpdateScrollBars();
    // The shown image's pixels as a QImage, rows in memory order (so upside
    // down); null when there is no picture.
    QImage WrapPicture() const;

    const imagekit::Image* m_pPicture = nullptr;
    int m_nZoom = 1;
    CViewNotifyTarget* m_pNotifyTarget = nullptr;
    QPointer<CQuickCapturePage> m_pPage;
    SettingsStore* m_pSettings;
    bool m_bFullScreen;
    bool m_bPageShown = false;
    QSize m_lastDrawnSize{0, 0};
    QString m_strWaiting;
    QScrollBar* m_pHScroll = nullptr;
    QScrollBar* m_pVScroll = nullptr;
    bool m_bNativeIsXkb;
    bool m_bFitToWindow = false;
    bool m_bSmooth = false;
    bool m_bKeyboardCapture = false;
    bool m_bKeyboardGrabbed = false;
    CHostKeyGesture m_hostKey;
};
