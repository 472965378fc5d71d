// The process of the offscreen capture tests: one Qt application and the
// transport, with a home of its own so that no test meets the user's
// settings or documents.
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "transport/Transport.h"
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
        static char name[] = "capture_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        ASSERT_EQ(RCStartup(), RC_OK);
    }
    void TearDown() override {
        RCCleanup();
        m_app.reset();
        m_home.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QApplication> m_app;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new OffscreenEnvironment);

}  // namespace
