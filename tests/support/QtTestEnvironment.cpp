/*
 * Sets up the process around a Qt test program: display, home folder, application and transport,
 * in that order. The environment variables are set first because QApplication and the code under
 * test read them later. TearDown goes through the same things in reverse.
 */
#include "tests/support/QtTestEnvironment.h"

#include "core/EnvironmentNames.h"
#include "transport/Transport.h"

namespace test_support {
namespace {

// What the running environment made, for the tests to ask.
QString g_display;
QString g_home;

}  // namespace

QtTestEnvironment::QtTestEnvironment(const char* programName, unsigned flags,
                                     ApplicationFactory makeApplication)
    : m_programName(programName), m_flags(flags), m_makeApplication(std::move(makeApplication)) {}

void QtTestEnvironment::SetUp() {
    if ((m_flags & kOwnXServer) != 0) {
        m_server = std::make_unique<XvfbServer>();
        ASSERT_TRUE(m_server->Start("1024x768x24", {"-noreset"})) << "Xvfb did not start";
        g_display = QString::fromStdString(m_server->Display());
        qputenv("DISPLAY", g_display.toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    m_home = std::make_unique<TempFolder>("vistrel-home");
    g_home = QString::fromStdString(m_home->Path());
    qputenv("HOME", g_home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (g_home + "/.config").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", g_home.toLocal8Bit());
    qputenv(kLockFolderVariable, g_home.toLocal8Bit());
    // QApplication keeps references to argc and argv for its whole life, so both are static and
    // outlive SetUp.
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(m_programName), nullptr};
    // The platform plugin is chosen while the application is constructed, so DISPLAY and
    // QT_QPA_PLATFORM must be set by now.
    m_app = m_makeApplication ? m_makeApplication(argc, argv)
                              : std::make_unique<QApplication>(argc, argv);
    if ((m_flags & kStartTransport) != 0) {
        ASSERT_EQ(RCStartup(), RC_OK);
    }
}

void QtTestEnvironment::TearDown() {
    if ((m_flags & kStartTransport) != 0) {
        RCCleanup();
    }
    // The application goes first, while its X server still runs and its home folder still exists.
    m_app.reset();
    m_server.reset();
    m_home.reset();
    g_display.clear();
}

QString QtTestEnvironment::XDisplayName() {
    return g_display;
}

QString QtTestEnvironment::Home() {
    return g_home;
}

}  // namespace test_support
