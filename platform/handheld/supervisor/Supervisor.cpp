/*
 * Runs one X server and the programs on its display as child processes, and ends them all again.
 * The children sit in one list in start order: starting appends to it, reaping marks entries as
 * ended, and stopping walks it backwards. Signals arrive through a descriptor that is polled, so a
 * stop request or a child's end is noticed even while the code waits for the X server or for
 * children to finish. Once an X server is up, its display goes into the environment that later
 * children copy, which is why it must come first. The registration is written last, when the
 * device is complete.
 */
#include "platform/handheld/supervisor/Supervisor.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/PosixIo.h"
#include "platform/devicelink/DeviceEnvironment.h"
#include "platform/devicelink/HandheldStartEntry.h"
#include "platform/devicelink/ProcessIdentity.h"
#include "platform/handheld/supervisor/ChildProcess.h"
#include "platform/handheld/supervisor/DeviceImage.h"
#include "platform/handheld/supervisor/WindowPlacement.h"

extern char** environ;

namespace {

// The timeout message in StartXServer spells out 20 s by hand, so a new value here needs a new
// text there. Stopping takes at most about 3 s plus 2 s, which fits in the 10 s that --stop waits
// for the lock.
constexpr int kXServerReadyMs = 20000;
constexpr int kStopGraceMs = 3000;
constexpr int kKillWaitMs = 2000;

// Blocking and the signalfd must use this same set: a signal that is read from the descriptor but
// not blocked would still act in its ordinary way. SIGCHLD is in it so that a child's end wakes a
// poll.
sigset_t SupervisorSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) {
        sigaddset(&set, sig);
    }
    return set;
}

// The desktop the supervisor was started on; empty when there is none.
std::string HostDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr ? display : "";
}

// Never negative, because poll takes a negative timeout as "wait for ever". Fractions are cut off,
// so 0.4 ms left already counts as expired.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// Must run before Start, so that a signal arriving early stays pending for the signalfd. With
// SIGPIPE ignored, writing to a pipe whose reader has gone fails with an error instead of ending
// the process.
void BlockSupervisorSignals() {
    sigset_t set = SupervisorSignals();
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

// Also covers a Start that failed while preparing the folders, which returns without calling Stop.
// After Run there is nothing left to do here.
Supervisor::~Supervisor() {
    Stop();
}

// Reads until the non-blocking descriptor is empty. SIGCHLD is consumed without a trace in the
// result, so a caller that cares about children must call ReapChildren afterwards.
bool Supervisor::DrainSignals() {
    bool stop = false;
    signalfd_siginfo info{};
    while (::read(m_signals.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo != SIGCHLD) {
            stop = true;
        }
    }
    return stop;
}

// Loops because several children that end close together may raise just one SIGCHLD. The result is
// the stored flag, so it stays true on later calls even if they reap nothing.
bool Supervisor::ReapChildren(bool report) {
    for (;;) {
        int status = 0;
        pid_t pid = ::waitpid(-1, &status, WNOHANG);
        // 0 means children exist but none has ended; -1 means there are none left to wait for.
        if (pid <= 0) {
            break;
        }
        for (Child& child : m_children) {
            // The running check keeps an entry that ended earlier from matching a newer child that
            // was given the same pid.
            if (child.pid == pid && child.running) {
                child.running = false;
                if (child.name == m_xServerName) {
                    m_bXServerEnded = true;
                }
                if (report) {
                    std::fprintf(stderr, "vistrel-handheld: %s (pid %d) ended\n",
                                 child.name.c_str(), static_cast<int>(pid));
                }
            }
        }
    }
    return m_bXServerEnded;
}

bool Supervisor::AnyRunning() const {
    for (const Child& child : m_children) {
        if (child.running) {
            return true;
        }
    }
    return false;
}

// The server gets the write end of a pipe and this method reads the display number from the other
// end. After a failure the server may still be running and listed in m_children, so the caller
// must follow with Stop or AbandonXServer.
bool Supervisor::StartXServer(const std::string& name, std::vector<std::string> argv,
                              std::string* error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    ChildCommand command;
    command.argv = std::move(argv);
    command.env = m_env;
    command.workingDir = m_config.root;
    command.passFd = writeEnd.Get();
    if (name == "xephyr") {
        // A client of the desktop: the supervisor's own environment, with the
        // desktop's display and its authority file.
        command.env.clear();
        for (char** entry = environ; *entry != nullptr; ++entry) {
            command.env.emplace_back(*entry);
        }
    }
    pid_t pid = StartChild(command, error);
    // The parent's copy has to go: while it is open, the pipe never reports its end, and a server
    // that died would be noticed only at the timeout.
    writeEnd.Reset();
    if (pid < 0) {
        return false;
    }
    m_xServerName = name;
    m_bXServerEnded = false;
    // Listed before the wait, so that a server which never becomes ready can still be found and
    // ended.
    m_children.push_back({name, pid, true});

    // The server writes the display number and a line feed once it accepts
    // clients.
    std::string number;
    // Fixed once outside the loop, so wake-ups by SIGCHLD or partial reads do not prolong the
    // wait.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kXServerReadyMs);
    for (;;) {
        pollfd polls[2] = {{readEnd.Get(), POLLIN, 0}, {m_signals.Get(), POLLIN, 0}};
        const int ready = PollRetry(polls, 2, RemainingMs(deadline));
        if (ready <= 0) {
            *error = "the X server did not start within 20 s";
            return false;
        }
        // A SIGCHLD alone does not leave the loop; a server that ended shows up below as the end
        // of the pipe.
        if (polls[1].revents != 0 && DrainSignals()) {
            *error = "stopped";
            return false;
        }
        if (polls[0].revents != 0) {
            char buffer[32];
            const ssize_t count = ReadRetry(readEnd.Get(), buffer, sizeof buffer);
            if (count <= 0) {
                *error = "the X server ended before it was ready";
                return false;
            }
            // The number may come in pieces: "1" and then "2\n" add up to "12\n", which is cut to
            // "12".
            number.append(buffer, static_cast<std::size_t>(count));
            if (number.find('\n') != std::string::npos) {
                number.resize(number.find('\n'));
                break;
            }
            if (number.size() > 16) {
                *error = "the X server reported no display number";
                return false;
            }
        }
    }
    // A lone line feed leaves an empty number and is refused like any non-digit; "12" passes and
    // becomes display ":12".
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        *error = "the X server reported no display number";
        return false;
    }
    m_registration.display = ":" + number;
    SetEnvironmentValue(&m_env, "DISPLAY", m_registration.display);
    return true;
}

// Returns as soon as the process is started and does not wait until it is ready. An early exit
// shows up only when ReapChildren runs.
bool Supervisor::StartShell(const std::string& name, std::vector<std::string> argv,
                            std::string* error) {
    ChildCommand command;
    command.argv = std::move(argv);
    command.env = m_env;
    command.workingDir = m_config.root;
    pid_t pid = StartChild(command, error);
    if (pid < 0) {
        return false;
    }
    m_children.push_back({name, pid, true});
    return true;
}

namespace {

// folder + "/" + name.
std::string InFolder(const std::string& folder, const std::string& name) {
    std::string path = folder;
    path.append("/").append(name);
    return path;
}

}  // namespace

// Names are collected first and then sorted, since readdir gives them in no fixed order. The order
// is by characters, so "10-b" runs before "9-a". Entries do not wait for one another, symbolic
// links are skipped because lstat does not follow them, and a folder that cannot be opened counts
// as empty.
void Supervisor::RunStartEntries() {
    const std::string folder = m_config.root + "/" + kHandheldAutostartFolder;
    std::vector<std::string> entries;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            struct stat st {};
            // Hidden names are files being written (CReplacingFile).
            if (!name.empty() && name[0] != '.' &&
                ::lstat(InFolder(folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                entries.push_back(name);
            }
        }
        ::closedir(dir);
    }
    std::sort(entries.begin(), entries.end());
    for (const std::string& name : entries) {
        std::string error;
        if (!StartShell("autostart", {"/bin/sh", InFolder(folder, name)}, &error)) {
            std::fprintf(stderr, "vistrel-handheld: the start entry %s did not start (%s)\n",
                         name.c_str(), error.c_str());
        }
    }
}

bool Supervisor::Start(const HandheldConfig& config, std::string* error) {
    m_config = config;
    sigset_t set = SupervisorSignals();
    m_signals.Reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!m_signals.Valid()) {
        *error = std::string("cannot read signals: ") + std::strerror(errno);
        return false;
    }
    m_registrationPath = RegistrationPath(m_config.runtimeDir);
    // Set before the preparation, so that Stop also clears up after one that failed halfway.
    m_launcherData = LauncherDataPath(m_config.runtimeDir);
    if (!PrepareDeviceRoot(m_config.root, m_config.installerPath, error) ||
        !PrepareLauncherData(m_launcherData, m_config.root, error)) {
        return false;
    }
    // The display is filled in once the X server has reported it.
    m_env = DeviceEnvironment(environ, "", m_config.root);
    SetEnvironmentValue(&m_env, "XDG_DATA_DIRS", m_launcherData);

    const std::string screen =
        std::to_string(m_config.width) + "x" + std::to_string(m_config.height) + "x16";
    bool shown = false;
    if (m_config.window && !HostDisplay().empty()) {
        // Beside the viewer's window, which opens centred: a window manager
        // that centres new windows would put this one right under it.
        std::string windowScreen = screen;
        ScreenRect workArea;
        if (QueryWorkArea(HostDisplay(), &workArea)) {
            const ScreenRect place = HandheldWindowPlace(workArea, m_config.width, m_config.height);
            // The position goes between size and depth: a 240x320 screen placed at 900,200 gives
            // "240x320+900+200x16".
            windowScreen = std::to_string(m_config.width) + "x" + std::to_string(m_config.height) +
                           "+" + std::to_string(place.x) + "+" + std::to_string(place.y) + "x16";
        }
        shown =
            StartXServer("xephyr",
                         {"Xephyr", "-displayfd", "3", "-screen", windowScreen, "-title",
                          kHandheldWindowTitle, "-no-host-grab", "-nolisten", "tcp", "-noreset"},
                         error);
        if (!shown) {
            // A stop request during the wait must end the start, not lead on to the unseen server.
            if (*error == "stopped") {
                Stop();
                return false;
            }
            std::fprintf(stderr,
                         "vistrel-handheld: no window on the desktop %s (%s); the device "
                         "runs unseen\n",
                         HostDisplay().c_str(), error->c_str());
            AbandonXServer();
        }
    } else if (m_config.window) {
        std::fprintf(stderr, "vistrel-handheld: no desktop display; the device runs unseen\n");
    }
    // The chain ends at the first failure and keeps its message in *error. A server already shown
    // in a window skips Xvfb.
    bool ok = (shown || StartXServer("xvfb",
                                     {"Xvfb", "-displayfd", "3", "-screen", "0", screen,
                                      "-nolisten", "tcp", "-noreset"},
                                     error)) &&
              StartShell("windowmanager", {"matchbox-window-manager"}, error) &&
              StartShell("panel", {"matchbox-panel", "--no-session"}, error) &&
              StartShell("launcher", {"matchbox-desktop"}, error);
    if (ok) {
        RunStartEntries();
    }
    // The wait for the X server may have consumed a SIGCHLD, and draining here may consume
    // another, so children are reaped now; otherwise Run could sleep without noticing that the
    // server is gone.
    if (ok && (DrainSignals() || ReapChildren(true))) {
        *error = m_bXServerEnded ? "the X server ended during start" : "stopped";
        ok = false;
    }
    if (!ok) {
        Stop();
        return false;
    }

    m_registration.root = m_config.root;
    m_registration.width = m_config.width;
    m_registration.height = m_config.height;
    m_registration.depth = 16;
    m_registration.supervisorPid = ::getpid();
    // The start time tells this process from a later one with the same pid; 0 is stored when it
    // cannot be read.
    m_registration.supervisorStart = ProcessStartTime(::getpid()).value_or(0);
    for (const Child& child : m_children) {
        m_registration.children.push_back(
            {child.name, child.pid, ProcessStartTime(child.pid).value_or(0)});
    }
    if (!WriteRegistration(m_registrationPath, m_registration)) {
        *error = "cannot write the registration " + m_registrationPath;
        Stop();
        return false;
    }
    m_bRegistered = true;
    return true;
}

// Kills and reaps the server directly. Nothing has reaped it before, so its pid is still its own
// even if it has already ended. Clearing the whole list is right only because the X server is the
// first child started.
void Supervisor::AbandonXServer() {
    for (Child& child : m_children) {
        if (child.running && child.name == m_xServerName) {
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, nullptr, 0);
            child.running = false;
        }
    }
    m_children.clear();
    m_bXServerEnded = false;
}

int Supervisor::Run() {
    for (;;) {
        pollfd p{m_signals.Get(), POLLIN, 0};
        int ready = ::poll(&p, 1, -1);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        // Signals are drained before children are reaped. The other way round, a SIGCHLD arriving
        // between the two would be swallowed and its child left unreaped until the next signal.
        if (DrainSignals()) {
            break;
        }
        if (ReapChildren(true)) {
            break;
        }
    }
    // The window's server ends when the user closes the window: a stop.
    const int status = m_bXServerEnded && m_xServerName != "xephyr" ? 1 : 0;
    // The status is worked out before this call, because Stop reaps the X server too and thereby
    // sets m_bXServerEnded, which would turn an ordinary stop into status 1.
    Stop();
    return status;
}

void Supervisor::Stop() {
    // Drops children that have already ended, so that no signal goes to a pid the system may have
    // given to another process.
    ReapChildren(false);
    // Backwards through the start order, so the programs are asked to end before the server they
    // draw on. The signals go out without a wait between them.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        if (it->running) {
            ::kill(it->pid, SIGTERM);
        }
    }
    auto waitForChildren = [this](int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (AnyRunning()) {
            ReapChildren(false);
            if (!AnyRunning() || RemainingMs(deadline) == 0) {
                break;
            }
            if (m_signals.Valid()) {
                // Sleeps at most 50 ms at a time, and less when a signal arrives. The drain
                // empties the descriptor, without which the next poll would return at once and the
                // loop would spin; a further stop request changes nothing here.
                pollfd p{m_signals.Get(), POLLIN, 0};
                ::poll(&p, 1, std::min(RemainingMs(deadline), 50));
                DrainSignals();
            } else {
                ::usleep(20000);
            }
        }
    };
    waitForChildren(kStopGraceMs);
    for (const Child& child : m_children) {
        if (child.running) {
            ::kill(child.pid, SIGKILL);
        }
    }
    waitForChildren(kKillWaitMs);
    m_children.clear();

    if (m_bRegistered) {
        // Only our own registration is removed.
        DeviceRegistration current;
        // A file that cannot be read, or that names another supervisor, is left in place.
        if (ReadRegistration(m_registrationPath, &current) &&
            current.supervisorPid == m_registration.supervisorPid) {
            ::unlink(m_registrationPath.c_str());
        }
        m_bRegistered = false;
    }
    if (!m_launcherData.empty()) {
        RemoveLauncherData(m_launcherData);
        // The empty path marks the data as removed, so a repeated Stop skips this step.
        m_launcherData.clear();
    }
}
