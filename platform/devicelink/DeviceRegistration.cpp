/*
 * Turns a DeviceRegistration into "key=value" lines and back, and stores that text in a file.
 * Writing runs from FormatRegistration through a temporary file to a rename; reading runs from a
 * size-limited read into ParseRegistration. Both directions apply the same checks to display, root
 * and child names. A file can outlive the process that wrote it, so a successful read says nothing
 * about a running device until IsRegistrationLive has been asked.
 */
#include "platform/devicelink/DeviceRegistration.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "core/PosixIo.h"
#include "core/UniqueFd.h"
#include "platform/devicelink/ProcessIdentity.h"

namespace {

constexpr std::size_t kMaxRegistrationBytes = 65536;

template <typename T>
bool ParseNumber(std::string_view text, T* value) {
    if (text.empty()) {
        return false;
    }
    // from_chars skips no blanks and stops at the first foreign character, so the end test is what
    // rejects "12a". The value may already be overwritten with 12 by then, so callers drop it on
    // failure.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool IsDisplayName(std::string_view display) {
    unsigned number = 0;
    // ":1" passes; "host:1" and ":1.0" do not.
    return display.size() >= 2 && display[0] == ':' && ParseNumber(display.substr(1), &number);
}

bool IsProcessName(std::string_view name) {
    // Lowercase letters only, so a name can't bring a '=', blank or line break into its "child."
    // line.
    if (name.empty() || name.size() > 32) {
        return false;
    }
    for (char c : name) {
        if (c < 'a' || c > 'z') {
            return false;
        }
    }
    return true;
}

// "<pid> <start>"
bool ParseProcess(std::string_view text, pid_t* pid, std::uint64_t* start) {
    std::size_t space = text.find(' ');
    // The second number must fill all that follows the first space, so a trailing blank fails.
    return space != std::string_view::npos && ParseNumber(text.substr(0, space), pid) && *pid > 0 &&
           ParseNumber(text.substr(space + 1), start);
}

// "<width>x<height>x<depth>"
bool ParseScreen(std::string_view text, int* width, int* height, int* depth) {
    std::size_t x1 = text.find('x');
    // For "240x320x16" x1 is 3 and x2 is 7, giving 240, 320 and 16. Without a first 'x' the npos
    // is carried over, which avoids searching from npos + 1, that is from 0.
    std::size_t x2 = x1 == std::string_view::npos ? x1 : text.find('x', x1 + 1);
    return x2 != std::string_view::npos && ParseNumber(text.substr(0, x1), width) &&
           ParseNumber(text.substr(x1 + 1, x2 - x1 - 1), height) &&
           ParseNumber(text.substr(x2 + 1), depth);
}

}  // namespace

std::string RegistrationPath(const std::string& runtimeDir) {
    return runtimeDir + "/handheld.reg";
}

std::string RegistrationLockPath(const std::string& runtimeDir) {
    return runtimeDir + "/handheld.lock";
}

std::string FormatRegistration(const DeviceRegistration& registration) {
    // A line break in root would end its line early and let the rest be read as another key. The
    // empty result is the failure signal WriteRegistration tests for.
    if (!IsDisplayName(registration.display) || registration.root.empty() ||
        registration.root[0] != '/' || registration.root.find('\n') != std::string::npos) {
        return {};
    }
    std::string text = "# Emulated handheld, written by vistrel-handheld while it runs.\n";
    text += "version=1\n";
    text += "display=" + registration.display + "\n";
    text += "root=" + registration.root + "\n";
    text += "screen=" + std::to_string(registration.width) + "x" +
            std::to_string(registration.height) + "x" + std::to_string(registration.depth) + "\n";
    text += "pid=" + std::to_string(registration.supervisorPid) + "\n";
    text += "pid_start=" + std::to_string(registration.supervisorStart) + "\n";
    for (const DeviceProcess& child : registration.children) {
        if (!IsProcessName(child.name)) {
            return {};
        }
        text += "child." + child.name + "=" + std::to_string(child.pid) + " " +
                std::to_string(child.startTime) + "\n";
    }
    return text;
}

bool ParseRegistration(std::string_view text, DeviceRegistration* registration) {
    // Filled locally and moved out at the end, so a rejected text leaves the caller's object
    // untouched.
    DeviceRegistration parsed;
    bool haveVersion = false;
    bool havePid = false;
    bool haveStart = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line break takes the whole rest; npos + 1 would wrap to 0, remove
        // nothing and loop forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Splits at the first '=', so a root path may itself contain one.
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return false;
        }
        std::string_view key = line.substr(0, equals);
        std::string_view value = line.substr(equals + 1);
        if (key == "version") {
            if (value != "1") {
                return false;
            }
            haveVersion = true;
        } else if (key == "display") {
            if (!IsDisplayName(value)) {
                return false;
            }
            parsed.display = value;
        } else if (key == "root") {
            if (value.empty() || value[0] != '/') {
                return false;
            }
            parsed.root = value;
        } else if (key == "screen") {
            if (!ParseScreen(value, &parsed.width, &parsed.height, &parsed.depth)) {
                return false;
            }
        } else if (key == "pid") {
            if (!ParseNumber(value, &parsed.supervisorPid) || parsed.supervisorPid <= 0) {
                return false;
            }
            havePid = true;
        } else if (key == "pid_start") {
            if (!ParseNumber(value, &parsed.supervisorStart)) {
                return false;
            }
            haveStart = true;
        } else if (key.substr(0, 6) == "child.") {
            // Each child line adds an entry, while a repeated single key overwrites the earlier
            // value. Keys that match no branch are skipped.
            DeviceProcess child;
            child.name = key.substr(6);
            if (!IsProcessName(child.name) || !ParseProcess(value, &child.pid, &child.startTime)) {
                return false;
            }
            parsed.children.push_back(std::move(child));
        }
    }
    // The screen line and the children are optional; without a screen line the size fields keep
    // their defaults.
    if (!haveVersion || !havePid || !haveStart || parsed.display.empty() || parsed.root.empty()) {
        return false;
    }
    *registration = std::move(parsed);
    return true;
}

bool ReadRegistration(const std::string& path, DeviceRegistration* registration) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.Valid()) {
        return false;
    }
    std::string text;
    if (!ReadToEnd(fd.Get(), &text, kMaxRegistrationBytes)) {
        return false;
    }
    return ParseRegistration(text, registration);
}

bool WriteRegistration(const std::string& path, const DeviceRegistration& registration) {
    std::string text = FormatRegistration(registration);
    if (text.empty()) {
        return false;
    }
    // Lies in the same folder as the target, because rename can't cross file systems and replaces
    // the old file in one step: a reader sees the old text or the new, not half of it. The pid
    // keeps two writing processes apart.
    std::string temporary = path + ".new." + std::to_string(::getpid());
    UniqueFd fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.Valid()) {
        return false;
    }
    if (!WriteAll(fd.Get(), text.data(), text.size())) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Release comes first so that the descriptor isn't closed a second time by fd. A failing close
    // can report a late write error, so it is checked before the rename puts the file in place.
    if (::close(fd.Release()) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool IsRegistrationLive(const DeviceRegistration& registration) {
    // The start time goes along because the system reuses pids: the number alone could belong to a
    // later process.
    return IsSameProcessRunning(registration.supervisorPid, registration.supervisorStart);
}
