/*
 * Builds the message for a device that could not be opened from its path and the error number of
 * the failure. Both public functions begin with the plain reason and add advice for two cases, a
 * permission error and a missing file; other errors get the reason alone. For permissions the
 * advice uses the group that owns the file on the running system.
 */
#include "platform/device/fb/DeviceAccessText.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The name of the group that owns path; empty when unknown.
std::string GroupOf(const std::string& path) {
    struct stat info {};
    // stat needs no read permission on the file itself, so it can still succeed after an open was
    // refused.
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(4096);
    // An unknown group id returns 0 with found left null, and an entry too big for the buffer
    // returns an error; both give an empty name.
    if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return {};
    }
    // The name points into buffer, so it has to be copied into the returned string before buffer
    // is destroyed.
    return found->gr_name;
}

std::string Reason(const std::string& path, int error) {
    return "Cannot open " + path + ": " + std::strerror(error) + ".";
}

bool IsPermission(int error) {
    return error == EACCES || error == EPERM;
}

}  // namespace

std::string FramebufferAccessText(const std::string& path, int error) {
    std::string text = Reason(path, error);
    if (IsPermission(error)) {
        const std::string group = GroupOf(path);
        // When the lookup gave no name, "video" stands in for it in both places.
        text += " Add the user to the group \"" + (group.empty() ? std::string("video") : group) +
                "\" (usermod -aG " + (group.empty() ? std::string("video") : group) +
                " USER) and log in again, or install the udev rule " + kUinputRuleFile +
                " that comes with the agent.";
    } else if (error == ENOENT) {
        text += " This device has no framebuffer; choose another back end (--backend).";
    }
    return text;
}

std::string UinputAccessText(const std::string& path, int error) {
    std::string text = Reason(path, error);
    if (IsPermission(error)) {
        const std::string group = GroupOf(path);
        text += " Install the udev rule " + std::string(kUinputRuleFile) +
                " that comes with the agent (into /etc/udev/rules.d/, then udevadm trigger) and "
                "add the user to the group \"input\"";
        // A second group is named only when it adds something: a file owned by group "uinput" gets
        // it, one owned by "input" or "root" does not.
        if (!group.empty() && group != "input" && group != "root") {
            text += " or to the group \"" + group + "\"";
        }
        text += "; without it the viewer's pointer and keys do nothing.";
    } else if (error == ENOENT) {
        text +=
            " Load the uinput module (modprobe uinput); without it the viewer's pointer and "
            "keys do nothing.";
    }
    return text;
}
