// The application of the offscreen viewer tests: one CViewerApp for the whole
// process (the program's own application class, so that its start-up and
// exit can be driven too), made before the first test with a home of its own.
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "viewer/ViewerApp.h"

namespace {

class OffscreenEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", m_home->path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_home->path() + "/.config").toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", m_home->path().toLocal8Bit());
        qputenv(kLockFolderVariable, m_home->path().toLocal8Bit());
        static int argc = 1;
        static char name[] = "viewer_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<CViewerApp>(argc, argv);
    }
    void TearDown() override {
        m_app.reset();
        m_home.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<CViewerApp> m_app;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new OffscreenEnvironment);

}  // namespace
