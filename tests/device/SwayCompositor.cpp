#include "SwayCompositor.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <wayland-client.h>

namespace {

constexpr const char* kUser = "vistrel-wayland";

std::vector<char*> Argv(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

bool Answers(const std::string& socket) {
    wl_display* d = wl_display_connect(socket.c_str());
    if (d == nullptr) {
        return false;
    }
    const bool ok = wl_display_roundtrip(d) >= 0;
    wl_display_disconnect(d);
    return ok;
}

}  // namespace

SwayCompositor::~SwayCompositor() {
    Stop();
}

pid_t SwayCompositor::Launch(const std::vector<std::string>& args, const std::string& outputPath,
                             bool asUser) const {
    std::vector<char*> argv = Argv(args);
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    // The child: its own process group, the compositor's environment.
    setpgid(0, 0);
    const int out = open(outputPath.empty() ? "/dev/null" : outputPath.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
    setenv("WLR_BACKENDS", "headless", 1);
    setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
    setenv("WLR_RENDERER", "pixman", 1);
    unsetenv("DISPLAY");
    if (!m_socket.empty()) {
        setenv("WAYLAND_DISPLAY", m_socket.c_str(), 1);
    }
    if (asUser && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(m_gid) != 0 || setuid(m_uid) != 0) {
            _exit(126);
        }
        setenv("HOME", m_runtime.c_str(), 1);
    }
    execvp(argv[0], argv.data());
    _exit(127);
}

bool SwayCompositor::Start(int width, int height, const std::string& transform,
                           const std::vector<std::string>& config, std::string* why) {
    if (access("/usr/bin/sway", X_OK) != 0) {
        *why = "sway is not installed";
        return false;
    }
    m_uid = geteuid();
    m_gid = getegid();
    if (m_uid == 0) {
        // wlroots refuses to run as root: the compositor runs as a test user.
        if (getpwnam(kUser) == nullptr) {
            const std::string add = std::string(
                                        "useradd --system --no-create-home --shell "
                                        "/usr/sbin/nologin ") +
                                    kUser + " >/dev/null 2>&1";
            if (std::system(add.c_str()) != 0 || getpwnam(kUser) == nullptr) {
                *why = std::string("cannot make the test user ") + kUser;
                return false;
            }
        }
        const passwd* user = getpwnam(kUser);
        m_uid = user->pw_uid;
        m_gid = user->pw_gid;
    }
    char folder[] = "/tmp/vistrel-sway-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        *why = "cannot make a runtime folder";
        return false;
    }
    m_runtime = folder;
    if (chown(folder, m_uid, m_gid) != 0 || chmod(folder, 0711) != 0) {
        *why = "cannot give the runtime folder to the compositor's user";
        return false;
    }
    const std::string configPath = m_runtime + "/config";
    {
        std::ofstream file(configPath);
        file << "output HEADLESS-1 mode " << width << "x" << height << " position 0 0 transform "
             << transform << "\n";
        for (const std::string& line : config) {
            file << line << "\n";
        }
    }
    chmod(configPath.c_str(), 0644);
    m_pid = Launch({"sway", "-c", configPath}, m_runtime + "/sway.log", true);
    const std::string socket = m_runtime + "/wayland-1";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            *why = "sway ended at start (see its log in a kept runtime folder)";
            return false;
        }
        if (Answers(socket)) {
            m_socket = socket;
            // The socket belongs to the compositor's user; root reaches it anyway,
            // others through the folder's mode.
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *why = "sway did not answer within 15 s";
    Stop();
    return false;
}

void SwayCompositor::KillChild(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    kill(-pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

void SwayCompositor::Stop() {
    KillChild(m_pid);
    m_pid = -1;
    if (!m_runtime.empty()) {
        const std::string remove = "rm -rf '" + m_runtime + "'";
        (void)std::system(remove.c_str());
        m_runtime.clear();
    }
    m_socket.clear();
}

int SwayCompositor::Run(const std::vector<std::string>& argv, int timeoutMs) const {
    const pid_t pid = Launch(argv, "", false);
    int status = 0;
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    KillChild(pid);
    return -1;
}

pid_t SwayCompositor::Spawn(const std::vector<std::string>& argv,
                            const std::string& outputPath) const {
    return Launch(argv, outputPath, false);
}

bool ReadPpm(const std::string& path, int* width, int* height, std::vector<std::uint8_t>* rgb) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int max = 0;
    if (!(file >> magic >> *width >> *height >> max) || magic != "P6" || max != 255) {
        return false;
    }
    file.get();
    rgb->resize(static_cast<std::size_t>(*width) * *height * 3);
    file.read(reinterpret_cast<char*>(rgb->data()), static_cast<std::streamsize>(rgb->size()));
    return file.gcount() == static_cast<std::streamsize>(rgb->size());
}
