// The process of a Qt test program: one application object made before the
// first test, a home of its own (HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and
// the viewer's lock folder in a temporary folder) so that no test meets the
// user's settings or documents, optionally a private X server (Xvfb, 1024 x
// 768 at depth 24) to run on and the transport started.
//
// A test program registers one in a file of its own:
//     const auto* const g_environment = ::testing::AddGlobalTestEnvironment(
//         new test_support::QtTestEnvironment({"capture_tests", ...}));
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

struct QtEnvironmentOptions {
    // argv[0] of the application.
    const char* programName = "vistrel_tests";
    // Start an Xvfb of the program's own and use the xcb platform; otherwise
    // the platform comes from QT_QPA_PLATFORM (offscreen in the tests).
    bool ownXServer = false;
    // RCStartup before the first test, RCCleanup after the last.
    bool startTransport = false;
    // Makes the application (the program's own class, for instance); null:
    // a QApplication.
    std::function<std::unique_ptr<QApplication>(int& argc, char** argv)> makeApplication;
};

class QtTestEnvironment : public ::testing::Environment {
public:
    explicit QtTestEnvironment(QtEnvironmentOptions options);

    void SetUp() override;
    void TearDown() override;

    // ":N" of the environment's X server; empty without one.
    static QString XDisplayName();
    // The home folder the environment made.
    static QString Home();

private:
    QtEnvironmentOptions m_options;
    std::unique_ptr<XvfbServer> m_server;
    std::unique_ptr<TempFolder> m_home;
    std::unique_ptr<QApplication> m_app;
};

}  // namespace test_support
