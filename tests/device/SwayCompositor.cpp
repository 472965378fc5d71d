/*
 * Runs a private headless sway for a test and the programs beside it. Start picks the user, makes
 * a runtime folder, writes the configuration, spawns sway and polls its socket; only after an
 * answer is m_socket set, which Options then hands to later programs as WAYLAND_DISPLAY. Command,
 * Run and Spawn therefore need a successful Start. Stop ends the process before it removes the
 * folder with the socket, configuration and log.
 */
#include "SwayCompositor.h"

#include <dirent.h>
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
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include <wayland-client.h>

namespace {

constexpr const char* kUser = "vistrel-wayland";

bool Answers(const std::string& socket) {
    wl_display* d = wl_display_connect(socket.c_str());
    if (d == nullptr) {
        return false;
    }
    // A connection alone does not show that the compositor is serving requests; the round trip
    // returns only once it has handled one, or fails with -1.
    const bool ok = wl_display_roundtrip(d) >= 0;
    wl_display_disconnect(d);
    return ok;
}

}  // namespace

SwayCompositor::~SwayCompositor() {
    Stop();
}

test_support::ChildOptions SwayCompositor::Options(const std::string& outputPath,
                                                   bool asUser) const {
    test_support::ChildOptions options;
    test_support::EnvironmentChanges environment = {{"XDG_RUNTIME_DIR", m_runtime},
                                                    {"WLR_BACKENDS", "headless"},
                                                    {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                    {"WLR_RENDERER", "pixman"},
                                                    {"DISPLAY", ""}};
    // Empty while sway itself is being spawned, so the compositor gets no socket name from here;
    // programs started after Start succeeds do.
    if (!m_socket.empty()) {
        environment["WAYLAND_DISPLAY"] = m_socket;
    }
    // Only root can switch to another user. Otherwise the child keeps the caller's ids, which are
    // then the same as m_uid and m_gid.
    if (asUser && geteuid() == 0) {
        environment["HOME"] = m_runtime;
        options.runAsUid = static_cast<int>(m_uid);
        options.runAsGid = static_cast<int>(m_gid);
    }
    options.environment = test_support::EnvironmentWith(environment);
    options.outputPath = outputPath.empty() ? "/dev/null" : outputPath;
    // KillChild signals the negative pid, meaning a whole process group, so each child has to lead
    // its own.
    options.ownProcessGroup = true;
    return options;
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
            // The account is looked up again after useradd, so an exit code of 0 alone is not
            // enough.
            if (std::system(add.c_str()) != 0 || getpwnam(kUser) == nullptr) {
                *why = std::string("cannot make the test user ") + kUser;
                return false;
            }
        }
        const passwd* user = getpwnam(kUser);
        m_uid = user->pw_uid;
        m_gid = user->pw_gid;
    }
    // A writable array, because mkdtemp replaces the six X characters in place.
    char folder[] = "/tmp/vistrel-sway-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        *why = "cannot make a runtime folder";
        return false;
    }
    // Recorded as soon as the folder exists, so that Stop can remove it even if a later step
    // fails.
    m_runtime = folder;
    // Mode 0711 gives the compositor's user full access, while others may pass through to a known
    // path but not list the folder.
    if (chown(folder, m_uid, m_gid) != 0 || chmod(folder, 0711) != 0) {
        *why = "cannot give the runtime folder to the compositor's user";
        return false;
    }
    const std::string configPath = m_runtime + "/config";
    {
        // The inner block closes the file, so its text is fully written before sway is started to
        // read it.
        std::ofstream file(configPath);
        file << "output HEADLESS-1 mode " << width << "x" << height << " position 0 0 transform "
             << transform << "\n";
        for (const std::string& line : config) {
            file << line << "\n";
        }
    }
    // The file belongs to the caller, possibly root, so it must be readable by the compositor's
    // user.
    chmod(configPath.c_str(), 0644);
    m_pid = test_support::SpawnChild({"sway", "-c", configPath},
                                     Options(m_runtime + "/sway.log", true));
    if (m_pid < 0) {
        *why = "sway could not be started";
        return false;
    }
    const std::string socket = m_runtime + "/wayland-1";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // waitpid has already collected the process. Its pid may be reused, so it is forgotten
            // here and Stop will not signal it.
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
    // Also guards the negation below: for -1 it would signal process 1, and for 0 the caller's own
    // group.
    if (pid <= 0) {
        return;
    }
    kill(-pid, SIGTERM);
    int status = 0;
    // Allows 200 waits of 10 ms, about 2 s, for a clean exit. The loop ends early once waitpid
    // collects the child; the call after it then returns -1 rather than 0, so SIGKILL goes only to
    // a child that is still running.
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
        std::error_code ignored;
        // The error_code form reports failure without throwing, which matters because the
        // destructor calls Stop. Clearing the fields afterwards makes a second call do nothing.
        std::filesystem::remove_all(m_runtime, ignored);
        m_runtime.clear();
    }
    m_socket.clear();
}

bool SwayCompositor::Command(const std::string& command) const {
    // sway names its command socket after its user and pid, in its runtime folder.
    std::string socket;
    if (DIR* folder = opendir(m_runtime.c_str())) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            // Accepts names such as sway-ipc.1000.4242.sock. The size check keeps size() - 5 from
            // wrapping below zero. Without a match, or without a folder, socket stays empty and
            // the command fails.
            if (name.rfind("sway-ipc.", 0) == 0 && name.size() > 5 &&
                name.compare(name.size() - 5, 5, ".sock") == 0) {
                socket = m_runtime + "/" + name;
            }
        }
        closedir(folder);
    }
    return !socket.empty() && Run({"swaymsg", "-q", "-s", socket, command}, 10000) == 0;
}

int SwayCompositor::Run(const std::vector<std::string>& argv, int timeoutMs) const {
    const test_support::ProgramResult result =
        test_support::RunProgram(argv, Options("", false), std::chrono::milliseconds(timeoutMs));
    // A program that ran out of time has no exit code, so -1 stands for it.
    return result.finished ? result.exitCode : -1;
}

pid_t SwayCompositor::Spawn(const std::vector<std::string>& argv,
                            const std::string& outputPath) const {
    return test_support::SpawnChild(argv, Options(outputPath, false));
}

bool ReadPpm(const std::string& path, int* width, int* height, std::vector<std::uint8_t>* rgb) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int max = 0;
    if (!(file >> magic >> *width >> *height >> max) || magic != "P6" || max != 255) {
        return false;
    }
    // Skips the single whitespace byte after the maximum value. Left in, it would shift every
    // colour by one byte.
    file.get();
    rgb->resize(static_cast<std::size_t>(*width) * *height * 3);
    file.read(reinterpret_cast<char*>(rgb->data()), static_cast<std::streamsize>(rgb->size()));
    // A short file fails: 240x320 needs 230400 bytes. The outputs may already be changed when
    // false is returned.
    return file.gcount() == static_cast<std::streamsize>(rgb->size());
}
