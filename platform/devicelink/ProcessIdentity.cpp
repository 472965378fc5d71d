#include "platform/devicelink/ProcessIdentity.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <string_view>

#include "core/UniqueFd.h"

std::optional<std::uint64_t> ProcessStartTime(pid_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        return std::nullopt;
    }
    char buffer[1024];
    ssize_t count = ::read(fd.Get(), buffer, sizeof buffer - 1);
    if (count <= 0) {
        return std::nullopt;
    }
    std::string_view stat(buffer, static_cast<std::size_t>(count));
    // The command name (field 2) is in parentheses and may itself hold spaces
    // and parentheses: the fields after it start behind the last ')'.
    std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos || close + 2 >= stat.size()) {
        return std::nullopt;
    }
    std::string_view rest = stat.substr(close + 2);  // starts with field 3, the state
    if (rest.empty() || rest[0] == 'Z' || rest[0] == 'X' || rest[0] == 'x') {
        return std::nullopt;
    }
    // Field 22 is the 20th field of rest.
    for (int field = 3; field < 22; ++field) {
        std::size_t space = rest.find(' ');
        if (space == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(space + 1);
    }
    std::uint64_t start = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), start);
    if (ec != std::errc() || end == rest.data()) {
        return std::nullopt;
    }
    return start;
}

bool IsSameProcessRunning(pid_t pid, std::uint64_t startTime) {
    std::optional<std::uint64_t> now = ProcessStartTime(pid);
    return now && *now == startTime;
}
