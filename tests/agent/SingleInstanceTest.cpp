// One agent per X server and screen: the selection hand-over in process, on
// a private Xvfb named in several ways; without an X server, the console's
// local socket.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include <grp.h>

#include <QFileInfo>

#include "AgentTestSupport.h"
#include "QtTestSupport.h"
#include "agent/ui/SingleInstance.h"
#include "core/EnvironmentNames.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WaitUntil.h"

using namespace agent_test;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        if (m_server.Display().empty()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
    }

    // The display named another way: "<name>" + suffix, or "unix" + name.
    QString Named(const std::string& prefix, const std::string& suffix) const {
        return QString::fromStdString(prefix + m_server.Display() + suffix);
    }

    XvfbServer m_server{"240x320x16", {"-noreset"}};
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

// An instance that ends (the program's Exit) takes its socket file along.
TEST_F(SingleInstanceConsoleTest, AnEndedInstanceRemovesItsSocket) {
    const QString path = CSingleInstance::ConsoleSocketName();
    {
        CSingleInstance instance(kNoServer);
        ASSERT_EQ(instance.ClaimInstance(), CSingleInstance::Claim::kFirst);
        EXPECT_TRUE(QFileInfo::exists(path));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

struct QuitSignalCase {
    const char* name;
    int number;
};

class AgentQuitSignalTest : public ::testing::TestWithParam<QuitSignalCase> {};

// The program on a console (no X server: the socket is the key), ended by
// SIGTERM (a service manager, a session's end) or SIGINT (Ctrl+C): it ends
// as Exit does, and its socket does not stay behind to greet the next start.
TEST_P(AgentQuitSignalTest, EndsAsExitDoesAndRemovesTheConsoleSocket) {
    TempFolder runtime;
    const std::string socket = runtime.File("Norvale Vistrel-console");
    test_support::ChildProcess agent;
    ASSERT_TRUE(agent.Start(VISTREL_BINARY_DIR "/bin/cevistrel", {},
                            {{"DISPLAY", ""},
                             {"WAYLAND_DISPLAY", ""},
                             {"QT_QPA_PLATFORM", "offscreen"},
                             {"XDG_RUNTIME_DIR", runtime.Path()},
                             {"HOME", runtime.Path()},
                             {kDeviceRootVariable, runtime.Path()}},
                            runtime.File("agent.log")));
    ASSERT_TRUE(test_support::WaitUntil([&] { return ::access(socket.c_str(), F_OK) == 0; },
                                        std::chrono::seconds(15)))
        << "the agent did not listen on its console socket";
    ASSERT_EQ(::kill(agent.Pid(), GetParam().number), 0);
    ASSERT_TRUE(agent.Wait(std::chrono::seconds(10)));
    EXPECT_EQ(agent.ExitCode(), 0);
    EXPECT_NE(::access(socket.c_str(), F_OK), 0) << "the console socket stayed behind";
}

INSTANTIATE_TEST_SUITE_P(Signals, AgentQuitSignalTest,
                         ::testing::Values(QuitSignalCase{"Terminate", SIGTERM},
                                           QuitSignalCase{"Interrupt", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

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

// Another user of the same computer: uid and gid of nobody in particular.
constexpr uid_t kStranger = 4321;

sockaddr_un LocalAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), std::min(path.size(), sizeof address.sun_path - 1));
    return address;
}

// A process of another user, started by fork() (only system calls in the
// child) and always ended by its pid. The test runs as root, so the child
// may take the stranger's uid after the steps that need root.
class StrangerProcess {
public:
    ~StrangerProcess() { End(); }

    // Listens on a local socket at path: bound while root (so the socket may
    // lie in a folder of the test's), made the stranger's, then listening as
    // the stranger, so a client's SO_PEERCRED names the stranger. Every byte
    // a client writes goes to Received(). False when it is not listening
    // within the wait.
    bool Listen(const std::string& path) {
        return Fork([&](int report) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const sockaddr_un address = LocalAddress(path);
            if (fd < 0 ||
                ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                ::chown(path.c_str(), kStranger, kStranger) != 0 || !BecomeStranger() ||
                ::listen(fd, 4) != 0) {
                ::_exit(1);
            }
            if (::write(report, "R", 1) != 1) {
                ::_exit(1);
            }
            for (;;) {
                const int client = ::accept(fd, nullptr, nullptr);
                char buffer[64];
                ssize_t count = 0;
                while (client >= 0 && (count = ::read(client, buffer, sizeof buffer)) > 0) {
                    if (::write(report, buffer, static_cast<std::size_t>(count)) != count) {
                        ::_exit(1);
                    }
                }
                if (client >= 0) {
                    ::close(client);
                }
            }
        });
    }

    // Connects to path as the stranger, writes "show\n" and waits (at most
    // 5 s) for the other end to close: reports "C" once connected and "E"
    // when the other end closed.
    bool Ask(const std::string& path) {
        return Fork([&](int report) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const sockaddr_un address = LocalAddress(path);
            if (fd < 0 || !BecomeStranger() ||
                ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::_exit(1);
            }
            if (::write(report, "R", 1) != 1) {
                ::_exit(1);
            }
            // The instance may close on the stranger before this write: that
            // must not end the child by SIGPIPE before it reports the close.
            [[maybe_unused]] const ssize_t sent = ::send(fd, "show\n", 5, MSG_NOSIGNAL);
            pollfd poll{fd, POLLIN, 0};
            char byte = 0;
            if (::poll(&poll, 1, 5000) == 1 && ::read(fd, &byte, 1) <= 0) {
                ::_exit(::write(report, "E", 1) == 1 ? 0 : 1);
            }
            ::_exit(0);
        });
    }

    // What the child reported after its start, as far as it has arrived.
    std::string Received() {
        char buffer[256];
        ssize_t count = 0;
        while (m_report >= 0 && (count = ::read(m_report, buffer, sizeof buffer)) > 0) {
            m_received.append(buffer, static_cast<std::size_t>(count));
        }
        return m_received;
    }

    void End() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_report >= 0) {
            ::close(m_report);
            m_report = -1;
        }
    }

private:
    static bool BecomeStranger() {
        return ::setgroups(0, nullptr) == 0 && ::setresgid(kStranger, kStranger, kStranger) == 0 &&
               ::setresuid(kStranger, kStranger, kStranger) == 0;
    }

    template <typename Body>
    bool Fork(Body body) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return false;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            body(fds[1]);
            ::_exit(0);
        }
        ::close(fds[1]);
        m_report = fds[0];
        if (m_pid < 0) {
            return false;
        }
        pollfd ready{m_report, POLLIN, 0};
        char byte = 0;
        if (::poll(&ready, 1, 5000) != 1 || ::read(m_report, &byte, 1) != 1 || byte != 'R') {
            return false;
        }
        ::fcntl(m_report, F_SETFL, O_NONBLOCK);
        return true;
    }

    pid_t m_pid = -1;
    int m_report = -1;
    std::string m_received;
};

// Without a usable runtime folder the console's key lies in the temporary
// folder, which every user shares: here $TMPDIR, a folder open to all.
class SingleInstanceSharedTempTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        if (::geteuid() != 0) {
            GTEST_SKIP() << "another user's process needs a test that runs as root";
        }
        ASSERT_EQ(::chmod(m_shared.Path().c_str(), 01777), 0);
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_savedTemp = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QByteArray::fromStdString(m_shared.Path()));
    }
    void TearDown() override {
        m_stranger.End();
        Restore("XDG_RUNTIME_DIR", m_savedRuntime);
        Restore("TMPDIR", m_savedTemp);
    }
    static void Restore(const char* name, const QByteArray& value) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }

    // The folder of this user's key in the shared folder.
    std::string OwnFolder() const {
        return m_shared.File("vistrel-" + std::to_string(::geteuid()));
    }

    const QString kNoServer = QStringLiteral(":vistrel-no-server");
    TempFolder m_shared;
    StrangerProcess m_stranger;
    QByteArray m_savedRuntime;
    QByteArray m_savedTemp;
};

// Another user listens under the console's name right in the shared folder:
// the start neither asks it nor ends, it becomes the instance in a folder of
// its own.
TEST_F(SingleInstanceSharedTempTest, AStrangerListeningInTheSharedFolderIsNotAsked) {
    ASSERT_TRUE(m_stranger.Listen(m_shared.File("Norvale Vistrel-console")));
    CSingleInstance instance(kNoServer);
    EXPECT_EQ(instance.ClaimInstance(), CSingleInstance::Claim::kFirst);
    EXPECT_EQ(CSingleInstance::ConsoleFolder(), QString::fromStdString(OwnFolder()));
    struct stat info {};
    ASSERT_EQ(::lstat(OwnFolder().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(m_stranger.Received(), "");
}

// The user's folder in the shared one exists already but is not the user's
// own closed folder (a stranger made it and listens in it; or it is open to
// others; or it is a link): it is not used, and the start runs without the
// check instead of ending.
TEST_F(SingleInstanceSharedTempTest, AFolderThatIsNotTheUsersOwnIsRefused) {
    TempFolder elsewhere;
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a stranger's folder with its listener",
         [&](const std::string& folder) {
             ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
             ASSERT_EQ(::chown(folder.c_str(), kStranger, kStranger), 0);
             ASSERT_TRUE(m_stranger.Listen(folder + "/Norvale Vistrel-console"));
         }},
        {"open to others",
         [](const std::string& folder) {
             ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
             ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
         }},
        {"a link to a closed folder",
         [&](const std::string& folder) {
             ASSERT_EQ(::symlink(elsewhere.Path().c_str(), folder.c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(OwnFolder());
        CSingleInstance instance(kNoServer);
        EXPECT_EQ(instance.ClaimInstance(), CSingleInstance::Claim::kUnavailable);
        EXPECT_EQ(m_stranger.Received(), "");
        m_stranger.End();
        const std::string remove = "rm -rf '" + OwnFolder() + "'";
        ASSERT_EQ(std::system(remove.c_str()), 0);
    }
}

// A stranger's listener inside the user's own folder (put there by root):
// its peer credentials name another user, so it is told nothing, and the
// start takes the name over.
TEST_F(SingleInstanceSharedTempTest, AListenerOfAnotherUserIsToldNothing) {
    ASSERT_EQ(::mkdir(OwnFolder().c_str(), 0700), 0);
    ASSERT_TRUE(m_stranger.Listen(OwnFolder() + "/Norvale Vistrel-console"));
    CSingleInstance instance(kNoServer);
    EXPECT_EQ(instance.ClaimInstance(), CSingleInstance::Claim::kFirst);
    EXPECT_EQ(m_stranger.Received().find("show"), std::string::npos);
    CSingleInstance later(kNoServer);
    EXPECT_EQ(later.ClaimInstance(), CSingleInstance::Claim::kHandedOver);
}

// A stranger who reaches the instance's socket (here through a link in an
// open folder) is shut out: the instance closes on it without showing.
TEST_F(SingleInstanceSharedTempTest, TheInstanceTakesNoRequestFromAnotherUser) {
    CSingleInstance instance(kNoServer);
    int shown = 0;
    QObject::connect(&instance, &CSingleInstance::showRequested, [&] { ++shown; });
    ASSERT_EQ(instance.ClaimInstance(), CSingleInstance::Claim::kFirst);
    const std::string socket = CSingleInstance::ConsoleSocketName().toStdString();
    TempFolder open;
    ASSERT_EQ(::chmod(open.Path().c_str(), 0755), 0);
    const std::string link = open.File("console");
    ASSERT_EQ(::link(socket.c_str(), link.c_str()), 0);
    ASSERT_EQ(::chmod(link.c_str(), 0777), 0);

    ASSERT_TRUE(m_stranger.Ask(link));
    EXPECT_TRUE(ProcessUntil([&] { return m_stranger.Received().find('E') != std::string::npos; }));
    EXPECT_EQ(shown, 0);
    // The same user is still heard.
    CSingleInstance later(kNoServer);
    EXPECT_EQ(later.ClaimInstance(), CSingleInstance::Claim::kHandedOver);
    EXPECT_TRUE(ProcessUntil([&] { return shown == 1; }));
}

}  // namespace
