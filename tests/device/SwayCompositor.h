// A private headless sway (wlroots) for one test: one output of the size and
// transform asked for, run as an ordinary user (as root, the test user
// "vistrel-wayland" is made when it is missing), its socket in a temporary
// runtime folder. Programs the test starts beside it (grim, wev) are run
// through Run/Spawn with the compositor's environment. Stopped by the
// destructor.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

class SwayCompositor {
public:
    SwayCompositor() = default;
    ~SwayCompositor();  // Stop
    SwayCompositor(const SwayCompositor&) = delete;
    SwayCompositor& operator=(const SwayCompositor&) = delete;

    // Starts sway with an output of width x height, wl_output transform
    // ("normal", "90", ..., "flipped-270"), the given extra configuration lines, and waits
    // until its socket answers. False with *why set when it cannot start.
    bool Start(int width, int height, const std::string& transform,
               const std::vector<std::string>& config, std::string* why);
    void Stop();

    // The absolute path of the compositor's socket (a Wayland display name).
    const std::string& Socket() const { return m_socket; }

    // Runs a sway command (as swaymsg does, e.g. "output HEADLESS-1
    // transform 180") and waits for its answer; true when sway took it.
    bool Command(const std::string& command) const;

    // Runs program with args in the compositor's environment and waits for it
    // (at most timeoutMs); its exit code, or -1.
    int Run(const std::vector<std::string>& argv, int timeoutMs) const;

    // Starts program in the compositor's environment with its standard
    // output into outputPath; its pid (ended by the caller with KillChild).
    pid_t Spawn(const std::vector<std::string>& argv, const std::string& outputPath) const;
    static void KillChild(pid_t pid);

private:
    // The compositor's environment, output into outputPath (empty: none), its
    // own process group, as the compositor's user when asUser.
    test_support::ChildOptions Options(const std::string& outputPath, bool asUser) const;

    pid_t m_pid = -1;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    std::string m_runtime;
    std::string m_socket;
};

// A P6 picture as grim writes it (-t ppm): width, height and 8-bit RGB
// triples, top row first. False when the file is not one.
bool ReadPpm(const std::string& path, int* width, int* height, std::vector<std::uint8_t>* rgb);
