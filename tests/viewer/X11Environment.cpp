/*
 * Gives the test program its own X server and one QApplication on it for the whole run. Static
 * initialisation registers the environment with GoogleTest, which calls SetUp before the first
 * test and TearDown after the last. SetUp starts Xvfb, learns its display number through a pipe,
 * points the process environment at it and only then builds the application.
 */
#include "X11Environment.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "core/EnvironmentNames.h"

namespace viewertest {
namespace {

QString g_display;
QString g_home;

class X11Environment : public ::testing::Environment {
public:
    void SetUp() override {
        StartServer();
        ASSERT_FALSE(g_display.isEmpty()) << "Xvfb did not start";
        m_home = std::make_unique<QTemporaryDir>();
        g_home = m_home->path();
        qputenv("DISPLAY", g_display.toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("HOME", g_home.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (g_home + "/.config").toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", g_home.toLocal8Bit());
        qputenv(kLockFolderVariable, g_home.toLocal8Bit());
        // QApplication refers to argc and argv for its whole life, so they are static.
        static int argc = 1;
        static char name[] = "viewer_x11_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }

    void TearDown() override {
        // The application goes first, while its X connection still has a server; the home folder
        // goes last, once the server has exited.
        m_app.reset();
        if (m_server > 0) {
            ::kill(m_server, SIGTERM);
            int status = 0;
            ::waitpid(m_server, &status, 0);
            m_server = -1;
        }
        m_home.reset();
    }

private:
    void StartServer() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, STDOUT_FILENO);
            ::dup2(devnull, STDERR_FILENO);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                     "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (child < 0) {
            ::close(fds[0]);
            return;
        }
        // Stored before the wait, so TearDown also stops a server that never reported a display.
        m_server = child;
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        // Each byte may take up to 10 seconds. The parent has closed its write end, so a child
        // that dies early gives end of file here instead of a full wait. If the server writes "99"
        // and a newline, number ends as "99" and the display as ":99".
        while (::poll(&wait, 1, 10000) == 1) {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty()) {
            g_display = QStringLiteral(":") + QString::fromStdString(number);
        }
    }

    pid_t m_server = -1;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QApplication> m_app;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new X11Environment);

}  // namespace

QString XDisplayName() {
    return g_display;
}

QString EnvironmentHome() {
    return g_home;
}

}  // namespace viewertest
