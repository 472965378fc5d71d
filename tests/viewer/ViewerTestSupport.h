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

#include "viewer/MainFrame.h"
#include "viewer/PictureRef.h"
#include "viewer/ViewNotifyTarget.h"

namespace viewertest {

// A bottom-up blue-green-red picture with a pattern that differs from pixel
// to pixel: the colour of (x, top) is TestPicture::ColourAt(x, top).
class TestPicture {
public:
    TestPicture(int width, int height);
    PictureRef Ref() const;
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The colour of the pixel x, top (counted from the top row).
    static QRgb ColourAt(int x, int top);

private:
    int m_width;
    int m_height;
    std::size_t m_stride;
    std::vector<std::uint8_t> m_bits;
};

// A home of the test's own: HOME, XDG_CONFIG_HOME and the settings path point
// into a fresh temporary folder while it lives; the previous ones come back.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    QString Path() const { return m_dir.path(); }
    // The settings file the viewer reads and writes.
    QString SettingsFile() const;
    // The default capture folder for this home (documents + "/Vistrel/").
    QString DefaultCapturePath() const;
    // Writes the settings file with these lines under [General].
    void WriteSettings(const std::vector<std::pair<QString, QVariant>>& values) const;
    QByteArray ReadSettingsBytes() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldConfig;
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
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000);

}  // namespace viewertest
