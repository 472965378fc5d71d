// The process of a Qt test program: one application object made before the
// first test, a home of its own (HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and
// the viewer's lock folder in a temporary folder) so that no test meets the
// user's settings or documents, optionally a private X server (Xvfb, 1024 x
// 768 at depth 24) to run on and the transport started.
//
// A test program registers one in a file of its own:
//     const auto* const g_environment = ::testing::AddGlobalTestEnvironment(
//         new test_support::QtTestEnvironment("capture_tests", test_support::kStartTransport));
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>
#include <QString>

#include "tests/support/TempFolder.h"
#include "tests/support/XvfbServer.h"

namespace test_support {

enum QtEnvironmentFlags : unsigned {
    // The platform comes from QT_QPA_PLATFORM (offscreen in the tests).
    kOffscreen = 0,
    // Start an Xvfb of the program's own and use the xcb platform.
    kOwnXServer = 1,
    // RCStartup before the first test, RCCleanup after the last.
    kStartTransport = 2,
};

// Makes the application (the program's own class, for instance).
using ApplicationFactory = std::function<std::unique_ptr<QApplication>(int& argc, char** argv)>;

class QtTestEnvironment : public ::testing::Environment {
public:
    // programName: argv[0] of the application; flags: QtEnvironmentFlags;
    // makeApplication null: a QApplication.
    explicit QtTestEnvironment(const char* programName, unsigned flags = kOffscreen,
                               ApplicationFactory makeApplication = {});

    void SetUp() override;
    void TearDown() override;

    // ":N" of the environment's X server; empty without one.
    static QString XDisplayName();
    // The home folder the environment made.
    static QString Home();

private:
    const char* m_programName;
    unsigned m_flags;
    ApplicationFactory m_makeApplication;
    std::unique_ptr<XvfbServer> m_server;
    std::unique_ptr<TempFolder> m_home;
    std::unique_ptr<QApplication> m_app;
};

}  // namespace test_support
