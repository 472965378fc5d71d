// vistrel-handheld: starts, stops and shows the emulated handheld.
//
//   vistrel-handheld [--size WxH] [--root DIR] [--window] [--background]
//       Starts the device and runs until stopped (Ctrl-C, SIGTERM or --stop).
//       --size      screen size in pixels, default 240x320 (depth is always 16)
//       --root      the device's root folder, default
//                   $XDG_DATA_HOME/vistrel/handheld-root (~/.local/share/...)
//       --window    shows the device's screen as a window on the desktop named
//                   by $DISPLAY (a nested X server, Xephyr); without a desktop
//                   the device runs unseen as without the option
//       --background  returns once the device is up; the device keeps running
//                   and logs to <runtime folder>/handheld.log
//   vistrel-handheld --stop     stops the running device
//   vistrel-handheld --status   tells whether a device runs, and where
//   vistrel-handheld --help | --version
//
// Each option may also be given with one dash, and a value after "=".
//
// On start it prints where the device is ("display=", "root=",
// "registration=" lines). Exit status: 0 ok; 1 failure; 2 usage error;
// 3 nothing to do (start: a device already runs, its lines are printed;
// --stop / --status: none runs).
//
// The runtime folder (RuntimeDir.h) is $VISTREL_RUNTIME_DIR, else
// $XDG_RUNTIME_DIR/vistrel, else /tmp/vistrel-<uid>.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/LongOptions.h"
#include "core/PosixIo.h"
#include "core/ProgramInfo.h"
#include "core/ProgramLocation.h"
#include "core/UniqueFd.h"
#include "platform/devicelink/RuntimeDir.h"
#include "platform/handheld/supervisor/DeviceLock.h"
#include "platform/handheld/supervisor/HandheldControl.h"
#include "platform/handheld/supervisor/Supervisor.h"

namespace {

enum class Action { kStart, kStop, kStatus };

struct Options {
    Action action = Action::kStart;
    int width = 240;
    int height = 320;
    std::string root;
    bool background = false;
    bool window = false;
};

constexpr ProgramHelp kHelp = {
    "vistrel-handheld",
    "vistrel-handheld [--size WxH] [--root DIR] [--window] [--background]\n"
    "  or:  vistrel-handheld --stop\n"
    "  or:  vistrel-handheld --status\n",
    "Runs the emulated handheld: a small device with a 16-bit screen, its own\n"
    "window manager, panel and launcher, and a root folder for its files. The\n"
    "viewer links to it through the remote-API provider; its programs, the\n"
    "agent among them, run on its display.\n",
    "      --size WxH     screen size in pixels, each 64 to 4096 (default 240x320)\n"
    "      --root DIR     the device's root folder\n"
    "                     (default $XDG_DATA_HOME/vistrel/handheld-root)\n"
    "      --window       show the device as a window on the desktop ($DISPLAY);\n"
    "                     without a desktop it runs unseen\n"
    "      --background   return once the device is up; it logs to\n"
    "                     <runtime folder>/handheld.log\n"
    "      --stop         stop the running device\n"
    "      --status       tell whether a device runs, and where\n",
    "\n"
    "Exit status: 0 done, 1 failure, 2 usage error, 3 nothing to do (a device\n"
    "already runs, or none runs for --stop and --status).\n",
};

bool ParseSize(std::string_view text, int* width, int* height) {
    std::size_t x = text.find('x');
    if (x == std::string_view::npos) {
        return false;
    }
    auto number = [](std::string_view part, int* value) {
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), *value);
        return ec == std::errc() && end == part.data() + part.size() && *value >= 64 &&
               *value <= 4096;
    };
    return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

// The options, read with getopt_long_only (core/LongOptions.h): "--size WxH"
// or "--size=WxH", and each also with one dash.
enum OptionIndex : std::size_t { kSize, kRoot, kBackground, kWindow, kStop, kStatus };
constexpr LongOption kOptionTable[] = {
    {"size", true},    {"root", true},  {"background", false},
    {"window", false}, {"stop", false}, {"status", false},
};

bool ApplyOption(std::size_t index, std::string_view value, Options* options,
                 std::string* problem) {
    switch (index) {
        case kSize:
            if (!ParseSize(value, &options->width, &options->height)) {
                *problem =
                    "--size takes WxH, each from 64 to 4096, not \"" + std::string(value) + "\"";
                return false;
            }
            return true;
        case kRoot:
            if (value.empty()) {
                *problem = "--root needs a folder";
                return false;
            }
            options->root = value;
            return true;
        case kBackground:
            options->background = true;
            return true;
        case kWindow:
            options->window = true;
            return true;
        case kStop:
            options->action = Action::kStop;
            return true;
        case kStatus:
            options->action = Action::kStatus;
            return true;
        default:
            return false;  // not reached: the reader gives table indexes
    }
}

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    *error = ReadLongOptions(
        argc, argv, kOptionTable,
        [options](std::size_t index, std::string_view value, std::string* problem) {
            return ApplyOption(index, value, options, problem);
        },
        [](std::string_view word, std::string* problem) {
            *problem = UnexpectedOperandText(word);
            return false;
        });
    return error->empty();
}

std::string DefaultRoot() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        return std::string(data) + "/vistrel/handheld-root";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && home[0] == '/' ? home : "/tmp") +
           "/.local/share/vistrel/handheld-root";
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    char cwd[4096];
    return ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + path : path;
}

// wceload.exe lies beside this program in the build tree, in the private
// folder once installed.
std::string FindInstaller() {
    const std::string found = FindShippedFile("wceload.exe");
    return found.empty() ? ProgramFolder() + "wceload.exe" : found;
}

// In the background mode the parent waits here for the device to come up and
// prints what the device process reports. Returns the exit status.
int WaitForBackgroundDevice(int readFd) {
    std::string report;
    ReadToEnd(readFd, &report);  // a failed read ends the report early
    if (report.rfind("ok\n", 0) == 0) {
        std::fputs(report.c_str() + 3, stdout);
        return kExitOk;
    }
    std::fputs(report.empty() ? "vistrel-handheld: the device did not start\n" : report.c_str(),
               stderr);
    return kExitFailed;
}

int StartDevice(const Options& options, const std::string& runtimeDir) {
    DeviceLock lock;
    std::string error;
    DeviceLock::Result locked = lock.TryTake(runtimeDir, &error);
    if (locked == DeviceLock::Result::kFailed) {
        std::fprintf(stderr, "vistrel-handheld: %s\n", error.c_str());
        return kExitFailed;
    }
    if (locked == DeviceLock::Result::kBusy) {
        DeviceRegistration running;
        const std::string path = RegistrationPath(runtimeDir);
        std::printf("vistrel-handheld: the emulated handheld is already running\n");
        if (ReadRegistration(path, &running)) {
            PrintDevice(stdout, running, path);
        }
        return kExitNothingToDo;
    }
    if (RemoveStaleRegistration(runtimeDir)) {
        std::printf("vistrel-handheld: removed the registration of a device that had ended\n");
        // Out before the new registration appears: whoever waits for that
        // reads this line with it.
        std::fflush(stdout);
    }

    HandheldConfig config;
    config.width = options.width;
    config.height = options.height;
    config.root = AbsolutePath(options.root.empty() ? DefaultRoot() : options.root);
    while (config.root.size() > 1 && config.root.back() == '/') {
        config.root.pop_back();
    }
    if (config.root.find('\n') != std::string::npos) {
        std::fprintf(stderr, "vistrel-handheld: the root folder's name has a line break\n");
        return kExitFailed;
    }
    config.runtimeDir = runtimeDir;
    config.installerPath = FindInstaller();
    config.window = options.window;

    UniqueFd reportFd;
    if (options.background) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            std::perror("vistrel-handheld: pipe");
            return kExitFailed;
        }
        std::fflush(stdout);
        pid_t pid = ::fork();
        if (pid < 0) {
            std::perror("vistrel-handheld: fork");
            return kExitFailed;
        }
        if (pid > 0) {
            ::close(fds[1]);
            lock.Release();  // the device process keeps the lock's open file
            int status = WaitForBackgroundDevice(fds[0]);
            ::close(fds[0]);
            return status;
        }
        ::close(fds[0]);
        reportFd.Reset(fds[1]);
        ::setsid();
        const std::string log = runtimeDir + "/handheld.log";
        int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (logFd >= 0) {
            ::dup2(logFd, 1);
            ::dup2(logFd, 2);
            ::close(logFd);
        }
        if (nullFd >= 0) {
            ::dup2(nullFd, 0);
            ::close(nullFd);
        }
    }

    BlockSupervisorSignals();
    Supervisor supervisor;
    if (!supervisor.Start(config, &error)) {
        std::fprintf(stderr, "vistrel-handheld: the device did not start: %s\n", error.c_str());
        if (reportFd.Valid()) {
            WriteAll(reportFd.Get(), "vistrel-handheld: the device did not start: " + error + "\n");
        }
        return kExitFailed;
    }
    const DeviceRegistration& device = supervisor.Registration();
    std::string summary = "vistrel-handheld: emulated handheld running (" +
                          std::to_string(device.width) + "x" + std::to_string(device.height) +
                          ", depth 16)\n" + "display=" + device.display + "\nroot=" + device.root +
                          "\nregistration=" + supervisor.RegistrationFile() + "\n";
    std::fputs(summary.c_str(), stdout);
    std::fflush(stdout);
    if (reportFd.Valid()) {
        WriteAll(reportFd.Get(), "ok\n" + summary);
        reportFd.Reset();
    }
    return supervisor.Run();
}

}  // namespace

int main(int argc, char** argv) {
    if (const int answered = AnswerInfoRequest(argc, argv, kHelp); answered >= 0) {
        return answered;
    }
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) {
        PrintUsageError(kHelp, error.c_str());
        return kExitUsage;
    }
    const std::string runtimeDir = DeviceRuntimeDir();
    if (!PrepareRuntimeDir(runtimeDir, &error)) {
        std::fprintf(stderr, "vistrel-handheld: %s\n", error.c_str());
        return kExitFailed;
    }
    switch (options.action) {
        case Action::kStop:
            return StopDevice(runtimeDir);
        case Action::kStatus:
            return ShowStatus(runtimeDir);
        default:
            return StartDevice(options, runtimeDir);
    }
}
