// One agent per X server and screen: the selection hand-over in process, on
// a private Xvfb named in several ways; without an X server, the console's
// local socket.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ChildProcess.h"
#include "QtTestSupport.h"
#include "TestFiles.h"
#include "agent/ui/SingleInstance.h"

using namespace agent_test;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        if (m_server.Name().empty()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
    }

    // The display named another way: "<name>" + suffix, or "unix" + name.
    QString Named(const std::string& prefix, const std::string& suffix) const {
        return QString::fromStdString(prefix + m_server.Name() + suffix);
    }

    XvfbDisplay m_server{"240x320x16"};
};

TEST(SingleInstanceNameTest, SelectionIsNamedAfterTheScreen) {
    EXPECT_EQ(CSingleInstance::SelectionName(0), QStringLiteral("_VISTREL_AGENT_S0"));
    EXPECT_EQ(CSingleInstance::SelectionName(2), QStringLiteral("_VISTREL_AGENT_S2"));
}

// Every name of the same server and screen finds the first instance, which
// is asked to show itself once per later start.
TEST_F(SingleInstanceTest, EveryNameOfTheServerHandsOverToTheFirst) {
    CSingleInstance first(Named("", ""));
    int shown = 0;
    QObject::connect(&first, &CSingleInstance::showRequested, [&] { ++shown; });
    ASSERT_EQ(first.ClaimInstance(), CSingleInstance::Claim::kFirst);

    const QString names[] = {Named("", ".0"), Named("unix", ""), Named("", "")};
    int expected = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        CSingleInstance later(name);
        EXPECT_EQ(later.ClaimInstance(), CSingleInstance::Claim::kHandedOver);
        ++expected;
        ASSERT_TRUE(ProcessUntil([&] { return shown == expected; }));
    }
}

// The server drops the selection with the instance's connection: the next
// start becomes the instance.
TEST_F(SingleInstanceTest, EndedInstanceLeavesNothingBehind) {
    {
        CSingleInstance first(Named("", ""));
        ASSERT_EQ(first.ClaimInstance(), CSingleInstance::Claim::kFirst);
    }
    CSingleInstance next(Named("", ".0"));
    EXPECT_EQ(next.ClaimInstance(), CSingleInstance::Claim::kFirst);
}

// Without an X server the console's socket in the runtime folder is the key.
class SingleInstanceConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_runtime.Path()));
    }

    const QString kNoServer = QStringLiteral(":vistrel-no-server");
    TempFolder m_runtime;
};

TEST_F(SingleInstanceConsoleTest, SocketIsNamedInTheRuntimeFolder) {
    EXPECT_EQ(CSingleInstance::ConsoleSocketName(),
              QString::fromStdString(m_runtime.File("Norvale Vistrel-console")));
}

TEST_F(SingleInstanceConsoleTest, SecondStartHandsOverToTheFirst) {
    CSingleInstance first(kNoServer);
    int shown = 0;
    QObject::connect(&first, &CSingleInstance::showRequested, [&] { ++shown; });
    ASSERT_EQ(first.ClaimInstance(), CSingleInstance::Claim::kFirst);
    for (int later = 1; later <= 2; ++later) {
        CSingleInstance second(kNoServer);
        EXPECT_EQ(second.ClaimInstance(), CSingleInstance::Claim::kHandedOver);
        ASSERT_TRUE(ProcessUntil([&] { return shown == later; }));
    }
}

// A socket file left by an instance that ended without removing it does not
// keep the next start from becoming the instance.
TEST_F(SingleInstanceConsoleTest, StaleSocketFileIsTakenOver) {
    const QByteArray path = CSingleInstance::ConsoleSocketName().toLocal8Bit();
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the file stays, nobody listens

    CSingleInstance instance(kNoServer);
    EXPECT_EQ(instance.ClaimInstance(), CSingleInstance::Claim::kFirst);
    CSingleInstance later(kNoServer);
    EXPECT_EQ(later.ClaimInstance(), CSingleInstance::Claim::kHandedOver);
}

}  // namespace
