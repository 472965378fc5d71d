// The X server of the screenshot tests: an Xvfb of the test's own (1024 x 768
// at depth 24; the server picks the display number and reports it through
// -displayfd, so parallel tests never clash), started before the first test
// with a home of its own, and the Qt application on it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "transport/Transport.h"
#include "viewer/ViewerApp.h"

namespace {

class X11Environment : public ::testing::Environment {
public:
    void SetUp() override {
        const std::string display = StartServer();
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("DISPLAY", display.c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("HOME", m_home->path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_home->path() + "/.config").toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", m_home->path().toLocal8Bit());
        qputenv(kLockFolderVariable, m_home->path().toLocal8Bit());
        static int argc = 1;
        static char name[] = "capture_x11_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        ASSERT_EQ(RCStartup(), RC_OK);
    }

    void TearDown() override {
        RCCleanup();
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
    // ":N" of the started server, or empty.
    std::string StartServer() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return {};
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
            return {};
        }
        m_server = child;
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        while (::poll(&wait, 1, 10000) == 1) {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number += c;
        }
        ::close(fds[0]);
        return number.empty() ? std::string() : ":" + number;
    }

    pid_t m_server = -1;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QApplication> m_app;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new X11Environment);

}  // namespace
