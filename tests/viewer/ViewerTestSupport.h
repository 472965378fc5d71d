// Shared helpers of the viewer tests: test pictures, a home folder of the
// test's own, recorders for message boxes, trace lines and view input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QAction>
#include <QByteArray>
#include <QMessageBox>
#include <QRgb>
#include <QString>
#include <QTemporaryDir>

#include "platform/imagekit/Image.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/QtEvents.h"
#include "tests/support/RawPeer.h"
#include "viewer/MainFrame.h"
#include "viewer/ViewNotifyTarget.h"

namespace viewertest {

// A device screen with a pattern that differs from pixel to pixel, as 5-5-5
// raw pixels (the first row in memory is the bottom row, as the agent sends
// them) and as the 24-bit image of the kit the viewer makes of them: the
// colour of (x, top) is TestPicture::ColourAt(x, top) in both.
class TestPicture {
public:
    TestPicture(int width, int height);
    // The 24-bit picture (bottom-up blue-green-red rows).
    const imagekit::Image& Image() const { return m_image; }
    // The raw 5-5-5 pixels, width x height, bottom row first.
    const std::vector<std::uint16_t>& Raw() const { return m_raw; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The colour of the pixel x, top (counted from the top row); every
    // channel a multiple of 8, so that it survives 5-5-5 unchanged.
    static QRgb ColourAt(int x, int top);

private:
    int m_width;
    int m_height;
    std::vector<std::uint16_t> m_raw;
    imagekit::Image m_image;
};

// Hands picture to frame as a received screen message: restarts the frame's
// difference chain (its frame buffers are released, as a new connection
// finds them), runs the message through the frame's intake on this (the UI)
// thread and delivers what the intake posted: the picture is taken, shown
// and the frame auto-sized, as for a frame from a device.
void FeedPicture(CMainFrame& frame, const TestPicture& picture);
// The same for raw 5-5-5 pixels of width x height, bottom row first.
void FeedRawPicture(CMainFrame& frame, const std::vector<std::uint16_t>& raw, int width,
                    int height);

// The screen message an agent sends first for raw 5-5-5 pixels of width x
// height (bottom row first): the whole picture against zeros. Empty when it
// cannot be made.
std::vector<std::uint8_t> FirstFrameMessage(const std::vector<std::uint16_t>& raw, int width,
                                            int height);

// A home of the test's own: HOME, XDG_CONFIG_HOME and the settings path point
// into a fresh temporary folder while it lives; the previous ones come back.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    QString Path() const { return m_dir.path(); }
    // The settings file the viewer reads and writes.
    QString SettingsFile() const;
    // The default capture folder for this home (pictures + "/Vistrel/").
    QString DefaultCapturePath() const;
    // Writes the settings file with these lines under [General].
    void WriteSettings(const std::vector<std::pair<QString, QVariant>>& values) const;
    QByteArray ReadSettingsBytes() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldConfig;
};

// While it lives, folder is read-only for this thread: its mode is 0555,
// and a test run as root has, on this thread only, none of the capabilities
// that would let it write there anyway. Ok() is false when that cannot be
// arranged.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool Ok() const { return m_bOk; }

private:
    QByteArray m_folder;
    unsigned m_mode = 0;
    unsigned m_effective[2] = {0, 0};
    bool m_bCapsChanged = false;
    bool m_bOk = false;
};

struct ShownMessage {
    QString caption;
    QString text;
    bool owned;
};
// Every message box since the last ClearMessages (the hook is always set in tests).
std::vector<ShownMessage>& Messages();
void ClearMessages();

// Trace lines while a TraceRecorder lives.
class TraceRecorder {
public:
    TraceRecorder();
    ~TraceRecorder();
    std::vector<std::string> Lines() const;
};

struct ForwardedInput {
    std::uint32_t message;
    std::uint32_t wParam;
    std::uint32_t lParam;
    bool operator==(const ForwardedInput&) const = default;
};

// A notify target that records what a view hands it.
class RecordingTarget : public CViewNotifyTarget {
public:
    bool ForwardInput(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) override;
    void PostMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    QAction* FindCommand(int commandId) override;
    void LeaveFullScreen() override { ++leaveFullScreen; }

    std::vector<ForwardedInput> inputs;
    std::vector<std::uint32_t> posted;
    int leaveFullScreen = 0;
    std::vector<QAction*> commands;  // found by their data() id
};

// The main frame with its input path recorded instead of sent.
class RecordingFrame : public CMainFrame {
public:
    using CMainFrame::CMainFrame;
    bool ForwardInput(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) override {
        inputs.push_back({message, wParam, lParam});
        return true;
    }
    std::vector<ForwardedInput> inputs;
};

// Runs the event loop until done() or timeoutMs pass; returns done().
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    return test_support::ProcessUntil(done, std::chrono::milliseconds(timeoutMs));
}

// A frame's options for tests: a free port of 127.0.0.1's, so that the
// frame listens whoever holds 15532.
inline MainFrameOptions TestFrameOptions() {
    MainFrameOptions options;
    options.nListenPort = test_support::FreeLoopbackPort();
    return options;
}

// An agent of this computer that connects to frame's listener over
// 127.0.0.1 and sends nothing: the link makes it current, so the frame is
// Connected (connection state 2) until Leave.
class SilentAgent {
public:
    explicit SilentAgent(CMainFrame& frame) : m_frame(frame) {}
    // Connects and waits until the frame is connected.
    bool Join() {
        return m_peer.Connect(m_frame.GetListenPort()) &&
               WaitFor([&] { return m_frame.IsConnected(); });
    }
    // Closes the connection and waits until the frame listens again.
    bool Leave() {
        m_peer.Close();
        return WaitFor([&] { return m_frame.GetConnectionState() == kStateListening; });
    }

private:
    CMainFrame& m_frame;
    test_support::CRawPeer m_peer;
};

}  // namespace viewertest
