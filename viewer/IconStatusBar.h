// The frame's status bar: pane 0 is the message pane ("Ready", or the prompt
// of the menu item or button pointed at); pane 1 (61204, "Connection
// Status") is a borderless 16-pixel pane that shows only the connection
// state as an icon: 133 when connected (state 2), 134 otherwise. Between
// them, a text pane tells how the link goes (frames per second, kilobytes
// per second, compression, or a port that is taken), the recording pane (a
// red dot and the frames recorded, while an animation is recorded), the video
// pane (red: a video recording runs, and for how long), and the keyboard
// pane: whether keys go to the device (keyboard capture) and the host key
// that changes it.
//
// Every field keeps room for the widest text it may show (its reserve, or
// its text when that is wider), so that no field is ever cut: WholeWidth is
// the width the bar needs for that, and FieldsChanged tells when it may have
// changed. The frame never gets narrower than that.
#pragma once

#include <atomic>
#include <cstdint>

#include <QPixmap>
#include <QStatusBar>

class QLabel;
class CRecordingPane;

class CIconStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit CIconStatusBar(QWidget* parent = nullptr);

    // Stores the state the icon pane shows. Any thread; the caller repaints
    // the bar (update()) on the UI thread.
    void SetState(std::uint32_t state) { m_dwState.store(state); }
    std::uint32_t GetState() const { return m_dwState.load(); }

    // The icon of the current state, at its own size (16 x 16).
    const QPixmap& StateIcon() const;
    // Pane 1's rectangle in the bar's coordinates.
    QRect IconPaneRect() const;
    // The text pane 0 shows now.
    QString MessageText() const;
    // Pane 0 keeps room for reserve (besides "Ready"), e.g. the longest
    // message the frame shows there that must be read whole. UI thread.
    void SetMessageReserve(const QString& reserve);
    // The link pane left of the icon: the link's figures while connected,
    // or why the viewer cannot listen; it keeps room for reserve too (the
    // widest figures). Hidden while text is empty. UI thread.
    void SetLinkText(const QString& text, const QString& reserve = QString());
    QString LinkText() const;
    // The recording pane: a red dot and text (the frames recorded), with
    // room for reserve (the most frames); hidden while text is empty.
    void SetRecordingText(const QString& text, const QString& reserve = QString());
    QString RecordingText() const;
    // The keyboard pane's text, with room for reserve (the other text it
    // shows). UI thread.
    void SetKeyboardText(const QString& text, const QString& reserve = QString());
    QString KeyboardText() const;
    // The video pane (red, beside the link pane): the running recording and
    // its time; empty hides it. UI thread.
    void SetVideoText(const QString& text);
    QString VideoText() const;

    // The bar's width with every shown field whole.
    int WholeWidth() const;

signals:
    // A field's text, reserve or visibility changed (WholeWidth may have).
    void FieldsChanged();

private:
    std::atomic<std::uint32_t> m_dwState{0};
    QPixmap m_connectedIcon;
    QPixmap m_notConnectedIcon;
    QLabel* m_pIdleLabel = nullptr;
    QLabel* m_pLinkLabel = nullptr;
    CRecordingPane* m_pRecordingPane = nullptr;
    QLabel* m_pKeyboardLabel = nullptr;
    QLabel* m_pVideoLabel = nullptr;
    QWidget* m_pIconPane = nullptr;
};
