/*
 * Builds synthetic device pictures and shields a test from the real home folder, message boxes and
 * trace output. The scoped types change process or thread state in their constructors and undo it
 * in their destructors, so their lifetimes should nest. Message boxes reach a list through a hook
 * set during static initialisation; trace lines reach a mutex-guarded list while a recorder's sink
 * is set. Both lists are shared by the whole test program.
 */
#include "ViewerTestSupport.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QThread>

#include "viewer/MessageBox.h"
#include "viewer/Trace.h"

namespace viewertest {

TestPicture::TestPicture(int width, int height) : m_width(width), m_height(height) {
    m_raw.assign(static_cast<std::size_t>(width) * height, 0);
    m_image.Create(width, height, 24);
    for (int top = 0; top < height; ++top) {
        // Both buffers are bottom-up: with height 320, top 0 goes to stored row 319 and top 319 to
        // row 0.
        const int stored = height - 1 - top;
        std::uint8_t* row =
            m_image.GetBits() + static_cast<std::size_t>(stored) * m_image.GetEffWidth();
        for (int x = 0; x < width; ++x) {
            const QRgb colour = ColourAt(x, top);
            row[x * 3 + 0] = static_cast<std::uint8_t>(qBlue(colour));
            row[x * 3 + 1] = static_cast<std::uint8_t>(qGreen(colour));
            row[x * 3 + 2] = static_cast<std::uint8_t>(qRed(colour));
            // Dropping three bits per channel loses nothing here, as ColourAt gives multiples of
            // 8. Pixel (1, 0) is red 56, green 24, blue 64, which packs to 7 << 10 | 3 << 5 | 8 =
            // 7272.
            m_raw[static_cast<std::size_t>(stored) * width + x] = static_cast<std::uint16_t>(
                ((qRed(colour) >> 3) << 10) | ((qGreen(colour) >> 3) << 5) | (qBlue(colour) >> 3));
        }
    }
}

QRgb TestPicture::ColourAt(int x, int top) {
    return qRgb(((x * 7 + top) & 0x1F) << 3, ((top * 5 + 3) & 0x1F) << 3,
                ((x * 3 + top * 11 + 5) & 0x1F) << 3);
}

ScopedHome::ScopedHome() : m_oldHome(qgetenv("HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("HOME", m_dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/.config").toLocal8Bit());
    // A QSettings object settles its file when constructed, so this has to run before the code
    // under test opens its settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path() + "/.config");
}

ScopedHome::~ScopedHome() {
    qputenv("HOME", m_oldHome);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromLocal8Bit(m_oldConfig));
}

namespace {

// The capabilities that let root write where modes say no.
constexpr unsigned kOverrides =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

// Pid 0 addresses the calling thread alone, so other threads keep their capabilities. Version 3 of
// the interface passes the capability bits as two 32-bit words, hence the array of two.
bool ThreadCapabilities(__user_cap_data_struct (&data)[2], bool set) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(const QString& folder) : m_folder(QFile::encodeName(folder)) {
    struct stat info {};
    if (::stat(m_folder.constData(), &info) != 0 || ::chmod(m_folder.constData(), 0555) != 0) {
        return;
    }
    // Recorded only once the chmod has succeeded, so a zero m_mode tells the destructor that there
    // is no mode to restore.
    m_mode = info.st_mode & 07777;
    __user_cap_data_struct data[2] = {};
    if (!ThreadCapabilities(data, false)) {
        return;
    }
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    if ((data[0].effective & kOverrides) != 0) {
        // Only the effective set shrinks; the permitted set keeps these bits, which lets the
        // destructor raise them again.
        data[0].effective &= ~kOverrides;
        if (!ThreadCapabilities(data, true)) {
            return;
        }
        m_bCapsChanged = true;
    }
    m_bOk = true;
}

ReadOnlyFolder::~ReadOnlyFolder() {
    // Capabilities come back before the mode, since a chmod on a folder owned by another user
    // needs CAP_FOWNER. The destructor must run on the constructor's thread, because it changes
    // the capabilities of whichever thread calls it.
    if (m_bCapsChanged) {
        __user_cap_data_struct data[2] = {};
        if (ThreadCapabilities(data, false)) {
            data[0].effective = m_effective[0];
            data[1].effective = m_effective[1];
            ThreadCapabilities(data, true);
        }
    }
    if (m_mode != 0) {
        ::chmod(m_folder.constData(), m_mode);
    }
}

QString ScopedHome::SettingsFile() const {
    return m_dir.path() + "/.config/Norvale/Vistrel.conf";
}

QString ScopedHome::DefaultCapturePath() const {
    return m_dir.path() + "/Pictures/Vistrel/";
}

void ScopedHome::WriteSettings(const std::vector<std::pair<QString, QVariant>>& values) const {
    QSettings settings(SettingsFile(), QSettings::NativeFormat);
    for (const auto& [name, value] : values) {
        settings.setValue(name, value);
    }
    settings.sync();
}

QByteArray ScopedHome::ReadSettingsBytes() const {
    QFile file(SettingsFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

namespace {

void RecordMessage(QWidget* owner, const QString& caption, const QString& text, QMessageBox::Icon) {
    Messages().push_back({caption, text, owner != nullptr});
}

// Installed before any test runs, so no test ever blocks on a box.
const bool g_hookInstalled = [] {
    SetMessageBoxHook(&RecordMessage);
    return true;
}();

std::mutex g_traceMutex;
std::vector<std::string> g_traceLines;

void RecordTrace(const char* line) {
    std::lock_guard<std::mutex> lock(g_traceMutex);
    g_traceLines.emplace_back(line);
}

}  // namespace

std::vector<ShownMessage>& Messages() {
    (void)g_hookInstalled;
    // Built on first use, so a box shown during static initialisation still finds a constructed
    // list.
    static std::vector<ShownMessage> messages;
    return messages;
}

void ClearMessages() {
    Messages().clear();
}

TraceRecorder::TraceRecorder() {
    {
        std::lock_guard<std::mutex> lock(g_traceMutex);
        g_traceLines.clear();
    }
    SetTraceSink(&RecordTrace);
}

TraceRecorder::~TraceRecorder() {
    SetTraceSink(nullptr);
}

std::vector<std::string> TraceRecorder::Lines() const {
    std::lock_guard<std::mutex> lock(g_traceMutex);
    return g_traceLines;
}

bool RecordingTarget::ForwardInput(std::uint32_t message, std::uint32_t wParam,
                                   std::uint32_t lParam) {
    inputs.push_back({message, wParam, lParam});
    return true;
}

void RecordingTarget::PostMessage(std::uint32_t message, std::uintptr_t, std::intptr_t) {
    posted.push_back(message);
}

// The first match wins; an action without data counts as id 0, and an unknown id gives null.
QAction* RecordingTarget::FindCommand(int commandId) {
    for (QAction* action : commands) {
        if (action->data().toInt() == commandId) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace viewertest
