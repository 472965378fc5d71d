#include "tests/handheld/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/remoteapi/ProcessIdentity.h"

extern char** environ;

namespace {

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const std::string& s : strings) {
        pointers.push_back(const_cast<char*>(s.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

TempFolder::TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/vistrel-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) != nullptr) {
        m_path = buffer.data();
    }
}

TempFolder::~TempFolder() {
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& o : overrides) {
            replaced = replaced || o.substr(0, o.find('=')) == name;
        }
        if (!replaced) {
            env.push_back(text);
        }
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

pid_t SpawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& outputFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

bool WaitForChild(pid_t pid, int timeoutMs, int* status) {
    return WaitUntil(
        [&] {
            pid_t done = ::waitpid(pid, status, WNOHANG);
            return done == pid || (done < 0 && errno == ECHILD);
        },
        timeoutMs);
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& workingDir, int timeoutMs) {
    ProgramResult result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    if (!workingDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    }
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        result.output = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buffer[4096];
        ssize_t count = ::read(fds[0], buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fds[0]);
    int status = 0;
    if (!WaitForChild(pid, 10000, &status)) {
        ::kill(pid, SIGKILL);
        WaitForChild(pid, 10000, &status);
        result.timedOut = true;
        return result;
    }
    result.exitCode = WIFEXITED(status) && !result.timedOut ? WEXITSTATUS(status) : -1;
    return result;
}

bool ReadFile(const std::string& path, std::string* text) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    text->clear();
    char buffer[65536];
    ssize_t count;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0) {
        text->append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return count == 0;
}

bool WriteFile(const std::string& path, const std::string& text, unsigned mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::fchmod(fd, mode) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string BinPath(const std::string& name) {
    return std::string(VISTREL_BINARY_DIR) + "/bin/" + name;
}

// ---------------------------------------------------------------------------

HandheldRunner::HandheldRunner() = default;

HandheldRunner::~HandheldRunner() {
    if (m_pid > 0) {
        int status = 0;
        if (!SignalAndWait(SIGTERM, &status)) {
            ::kill(m_pid, SIGKILL);
            WaitForChild(m_pid, 10000, &status);
        }
        m_pid = -1;
    }
    // Whatever is still recorded and running is ended by pid.
    if (!WaitAllRecordedGone(5000)) {
        for (const DeviceRegistration& seen : m_seen) {
            for (const DeviceProcess& child : seen.children) {
                if (IsSameProcessRunning(child.pid, child.startTime)) {
                    ::kill(child.pid, SIGKILL);
                }
            }
        }
    }
}

std::string HandheldRunner::RegistrationFile() const {
    return RegistrationPath(RuntimeDir());
}

std::vector<std::string> HandheldRunner::Environment() const {
    return EnvironmentWith({"VISTREL_RUNTIME_DIR=" + RuntimeDir(), "HOME=" + m_home.Path(),
                            "XDG_DATA_HOME=" + m_home.Path() + "/data"});
}

std::string HandheldRunner::Log() const {
    std::string text;
    ReadFile(m_home.Path() + "/handheld.log", &text);
    return text;
}

bool HandheldRunner::ReadRegistration() {
    DeviceRegistration registration;
    if (!::ReadRegistration(RegistrationFile(), &registration)) {
        return false;
    }
    m_registration = registration;
    m_seen.push_back(registration);
    return true;
}

bool HandheldRunner::Start(const std::vector<std::string>& extraArgs) {
    std::vector<std::string> argv = {BinPath("vistrel-handheld"), "--root", Root()};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    m_pid = SpawnProgram(argv, Environment(), m_home.Path() + "/handheld.log");
    if (m_pid < 0) {
        return false;
    }
    return WaitUntil(
               [&] {
                   int status = 0;
                   if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                       m_pid = -1;
                       return true;  // ended: Start fails below
                   }
                   DeviceRegistration registration;
                   return ::ReadRegistration(RegistrationFile(), &registration) &&
                          registration.supervisorPid == m_pid && IsRegistrationLive(registration) &&
                          ReadRegistration();
               },
               20000) &&
           m_pid > 0;
}

ProgramResult HandheldRunner::Command(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {BinPath("vistrel-handheld")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, Environment());
}

bool HandheldRunner::SignalAndWait(int sig, int* status) {
    if (m_pid <= 0 || ::kill(m_pid, sig) != 0) {
        return false;
    }
    return WaitForSupervisor(15000, status);
}

bool HandheldRunner::Stop() {
    int status = 0;
    if (m_pid > 0 && !SignalAndWait(SIGTERM, &status)) {
        return false;
    }
    return WaitAllRecordedGone(10000);
}

bool HandheldRunner::WaitForSupervisor(int timeoutMs, int* status) {
    if (m_pid <= 0) {
        return false;
    }
    if (!WaitForChild(m_pid, timeoutMs, status)) {
        return false;
    }
    m_pid = -1;
    return true;
}

bool HandheldRunner::AllRecordedGone() const {
    for (const DeviceRegistration& seen : m_seen) {
        if (IsSameProcessRunning(seen.supervisorPid, seen.supervisorStart)) {
            return false;
        }
        for (const DeviceProcess& child : seen.children) {
            if (IsSameProcessRunning(child.pid, child.startTime)) {
                return false;
            }
        }
    }
    return true;
}

bool HandheldRunner::WaitAllRecordedGone(int timeoutMs) const {
    return WaitUntil([&] { return AllRecordedGone(); }, timeoutMs);
}
