// What the capture tests share: the main frame under test (with a port and a
// provider of its own, so it never meets the viewer port or a device), a
// capture folder of the test's own, recorders for message boxes, trace lines
// and generator messages, scripted answers for the file dialogs, modal
// dialogs closed by the test, and image comparisons.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "CaptureScreen.h"
#include "platform/imagekit/Image.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/QtEvents.h"
#include "tests/support/RawPeer.h"
#include "viewer/FileDialog.h"
#include "viewer/MainFrame.h"
#include "viewer/SettingsStore.h"

// Readable test output for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (const QString& text : list) {
        PrintTo(text, os);
        *os << ' ';
    }
    *os << '}';
}

namespace capturetest {

// Runs the Qt event loop until done() holds or timeoutMs pass; returns done().
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    return test_support::ProcessUntil(done, std::chrono::milliseconds(timeoutMs));
}
// Runs the Qt event loop for ms.
inline void Pump(int ms) {
    test_support::ProcessFor(std::chrono::milliseconds(ms));
}
// A TCP port of 127.0.0.1 that was free a moment ago.
using test_support::FreeLoopbackPort;

// --- message boxes ----------------------------------------------------------
struct ShownMessage {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    bool owned;
};
// Every box since the last ClearMessages; the hook is set before any test.
std::vector<ShownMessage>& Messages();
void ClearMessages();

// --- file dialogs -----------------------------------------------------------
// While it lives, every file dialog takes the next scripted answer (an empty
// list = the user cancelled; no answer left = cancelled too) and is recorded.
class ScriptedFileDialogs {
public:
    ScriptedFileDialogs();
    ~ScriptedFileDialogs();
    void Answer(const QStringList& paths);
    void Cancel() { Answer({}); }
    const std::vector<FileDialogRequest>& Requests() const;
    std::size_t Unanswered() const;
};

// --- trace ------------------------------------------------------------------
// Trace lines (with their line feed) while it lives.
class TraceRecorder {
public:
    TraceRecorder();
    ~TraceRecorder();
    std::vector<std::string> Lines() const;
    int CountPrefix(const std::string& prefix) const;
};

// --- generator messages -----------------------------------------------------
// Receives WM_FILEGEN_NOTIFY as the main frame does and records (code, value).
class NotifyRecorder : public QObject {
public:
    using Message = std::pair<std::uintptr_t, std::intptr_t>;
    std::vector<Message> messages;
    bool Done() const;

protected:
    bool event(QEvent* event) override;
};

// --- modal dialogs ----------------------------------------------------------
// Polls the event loop every 10 ms and offers each visible modal dialog to
// act until act returns true (it acted); gives up after timeoutMs.
class ModalWatcher : public QObject {
public:
    ModalWatcher(std::function<bool(QDialog*)> act, int timeoutMs = 30000);
    ~ModalWatcher() override;
    bool Acted() const { return m_bActed; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    std::function<bool(QDialog*)> m_act;
    int m_nTimer = 0;
    int m_nTicksLeft;
    bool m_bActed = false;
};

// Closes the generator's summary window (OK or Cancel) once its log holds
// "Convert complete." completions times; the log at that moment is kept in *log.
std::unique_ptr<ModalWatcher> CloseSummaryWhenComplete(bool ok, QString* log = nullptr,
                                                       int completions = 1);

// --- the frame ----------------------------------------------------------------
// A capture home: HOME and the documents folder in a temporary folder of its
// own; settings at their defaults with the capture folder Folder().
class CaptureHome {
public:
    CaptureHome();
    ~CaptureHome();
    SettingsStore& Settings() { return m_settings; }
    // The capture folder, with its trailing "/".
    QString Folder() const { return m_dir.path() + "/captures/"; }
    QString Path(const QString& name) const { return m_dir.path() + "/" + name; }
    // The files in the capture folder, sorted.
    QStringList CaptureFiles() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    SettingsStore m_settings;
};

// Options with a free port and a remote-API provider that does not exist.
MainFrameOptions TestOptions();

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

// Hands screen's next message to frame's intake on this thread and delivers
// what the intake posted (the picture taken and shown). restart: release the
// frame buffers first, as a new connection finds them.
void FeedScreen(CMainFrame& frame, CCaptureScreen& screen, bool restart = false);

// --- images -----------------------------------------------------------------
// Decodes a file by the type given (0: tries every type the kit knows, then
// PNG through Qt's reader).
imagekit::Image ReadImage(const QString& path, int type = 0);
// First bytes of a file.
QByteArray FileStart(const QString& path, int bytes);
// Whether a and b have the same size and (as 24-bit colours) the same pixels.
::testing::AssertionResult SamePixels(const imagekit::Image& a, const imagekit::Image& b);
// Mean absolute difference per channel between a and b (same size needed;
// 255 otherwise).
double MeanError(const imagekit::Image& a, const imagekit::Image& b);
// A 24-bit test image of width x height whose colours depend on seed.
imagekit::Image MakeImage(int width, int height, int seed);
// Writes image to path in the type (1 BMP, 2 GIF: reduced to 8 bits first, 3 JPEG).
bool WriteImage(imagekit::Image image, const QString& path, int type);

// Output of a program (stdout), or empty when it did not run or failed.
QString RunProgram(const QString& program, const QStringList& arguments);

}  // namespace capturetest

namespace capturetest {

// Frame index of an animated GIF as ImageMagick decodes it (24 bits), or an
// empty image when convert fails.
imagekit::Image ReadGifFrame(const QString& path, int index);
// identify's per-frame lines of path in format (e.g. "%T\n"), or empty.
QStringList Identify(const QString& path, const QString& format);
// The value identify -verbose prints after "label: " for the first frame.
QString IdentifyVerbose(const QString& path, const QString& label);

}  // namespace capturetest

namespace capturetest {

// The main frame, created and shown offscreen, with a 240 x 320 picture of
// screen fed through its intake, a capture home and scripted file dialogs.
class CaptureFrameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A copy of the frame's display image.
    imagekit::Image Display() const;
    // Quick Capture, then a pause so that the next one gets another name.
    void QuickCapture();

    CaptureHome home;
    ScriptedFileDialogs dialogs;
    CMainFrame frame{&home.Settings(), TestOptions()};
    CCaptureScreen screen{240, 320};
};

}  // namespace capturetest
