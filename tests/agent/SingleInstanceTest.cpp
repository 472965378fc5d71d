// One agent per display: the local socket hand-over, in process and with the
// real program started twice.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFileInfo>
#include <QProcess>
#include <cstring>

#include "QtTestSupport.h"
#include "TestFiles.h"
#include "agent/ui/SingleInstance.h"
#include "core/EnvironmentNames.h"

using namespace agent_test;
using namespace std::chrono_literals;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_runtime.Path()));
    }

    TempFolder m_runtime;
};

TEST_F(SingleInstanceTest, NameJoinsTitleAndCleanedDisplay) {
    const QString runtime = QString::fromStdString(m_runtime.Path());
    EXPECT_EQ(
        CSingleInstance::ServerName(QStringLiteral("Norvale Vistrel"), QStringLiteral(":1.0")),
        runtime + QStringLiteral("/Norvale Vistrel-_1.0"));
    EXPECT_EQ(
        CSingleInstance::ServerName(QStringLiteral("Norvale Vistrel"), QStringLiteral("host/x:12")),
        runtime + QStringLiteral("/Norvale Vistrel-host_x_12"));
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(CSingleInstance::ServerName(QStringLiteral("Norvale Vistrel"), QStringLiteral(":1")),
              QStringLiteral("Norvale Vistrel-_1"));
}

TEST_F(SingleInstanceTest, SecondStartHandsOverToTheFirst) {
    const QString name =
        CSingleInstance::ServerName(QStringLiteral("Norvale Vistrel"), QStringLiteral(":handover"));
    CSingleInstance first(name);
    int shown = 0;
    QObject::connect(&first, &CSingleInstance::showRequested, [&] { ++shown; });
    ASSERT_EQ(first.ClaimInstance(), CSingleInstance::Claim::kFirst);

    // The request is written before the second start returns; the first
    // instance reads it from its event loop afterwards.
    CSingleInstance second(name);
    EXPECT_EQ(second.ClaimInstance(), CSingleInstance::Claim::kHandedOver);
    ASSERT_TRUE(ProcessUntil([&] { return shown == 1; }));

    CSingleInstance third(name);
    EXPECT_EQ(third.ClaimInstance(), CSingleInstance::Claim::kHandedOver);
    ASSERT_TRUE(ProcessUntil([&] { return shown == 2; }));
}

// A socket file left by an instance that ended without removing it does not
// keep the next start from becoming the instance.
TEST_F(SingleInstanceTest, StaleSocketFileIsTakenOver) {
    const QString name =
        CSingleInstance::ServerName(QStringLiteral("Norvale Vistrel"), QStringLiteral(":stale"));
    const QByteArray path = name.toLocal8Bit();
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the file stays, nobody listens
    ASSERT_TRUE(QFileInfo::exists(name));

    CSingleInstance instance(name);
    EXPECT_EQ(instance.ClaimInstance(), CSingleInstance::Claim::kFirst);
    CSingleInstance later(name);
    EXPECT_EQ(later.ClaimInstance(), CSingleInstance::Claim::kHandedOver);
}

// The real program, twice on one display: the second hands over and ends
// with 0 while the first runs on.
TEST_F(SingleInstanceTest, SecondProgramEndsAndTheFirstStays) {
    TempFolder root;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(m_runtime.Path()));
    environment.insert(QString::fromLatin1(kDeviceRootVariable),
                       QString::fromStdString(root.Path()));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(root.Path()));
    // No X server answers here: the program's device parts stay unconnected.
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":vistrel-single-instance"));
    const QString program = QStringLiteral(VISTREL_BINARY_DIR "/bin/cevistrel");
    const QString socket = QString::fromStdString(m_runtime.Path()) +
                           QStringLiteral("/Norvale Vistrel-_vistrel-single-instance");

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(ProcessUntil([&] { return QFileInfo::exists(socket); }));

    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(program, {});
    ASSERT_TRUE(second.waitForStarted(10000));
    const bool ended = second.waitForFinished(15000);
    if (!ended) {
        second.kill();
        second.waitForFinished(5000);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}

}  // namespace
