// The emulated handheld through its own command: a real Xvfb and matchbox
// shell in temporary folders.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/devicelink/ProcessIdentity.h"
#include "tests/handheld/TestSupport.h"

namespace {

// Runs the handheld command as a user would and judges it by what can be seen outside: exit codes,
// printed text, live processes, the X display and the files it leaves. A runner starts the device,
// whose supervisor records itself and its children in a registration file; the later commands and
// most checks work from that record. The tests cover each way a device can end, by --stop, by a
// signal or by being killed, and what the next command makes of a record left behind. Exit code 3
// means already running for a start, and nothing running for --stop and --status.
std::string CommandName(pid_t pid) {
    std::string comm;
    ReadFile("/proc/" + std::to_string(pid) + "/comm", &comm);
    // The kernel ends the name in /proc with a newline, which would spoil the comparison with a
    // program name.
    while (!comm.empty() && comm.back() == '\n') {
        comm.pop_back();
    }
    return comm;
}

// "dimensions:    240x320 pixels" and "depth of root window:    16 planes".
void ExpectScreen(const std::string& display, const std::string& size) {
    // Skip and ASSERT return from this helper only, so the calling test still goes on with its own
    // remaining steps.
    if (!FileExists("/usr/bin/xdpyinfo")) {
        GTEST_SKIP() << "xdpyinfo is not installed";
    }
    ProgramResult info =
        RunProgram({"/usr/bin/xdpyinfo", "-display", display}, EnvironmentWith({}));
    ASSERT_EQ(info.exitCode, 0) << info.output;
    // The size must be in the form xdpyinfo prints, width, 'x', height, such as "480x640".
    EXPECT_NE(info.output.find("dimensions:    " + size + " pixels"), std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("depth of root window:    16 planes"), std::string::npos);
}

// True when someone owns the system tray selection of screen 0 on display.
bool TrayOwned(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    // xcb_connect reports failure through the connection's error state and not by a null pointer,
    // and even a failed connection has to be disconnected. A display that cannot be reached counts
    // as having no tray.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return false;
    }
    const char* name = "_NET_SYSTEM_TRAY_S0";
    // The 0 passed for only_if_exists has the server create the atom if nobody has used the name
    // yet, so a missing tray shows up below as a selection without an owner.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    bool owned = false;
    if (atom != nullptr) {
        xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        owned = owner != nullptr && owner->owner != XCB_NONE;
        // XCB replies are allocated with malloc and belong to the caller; free accepts the null of
        // a failed request.
        std::free(owner);
        std::free(atom);
    }
    xcb_disconnect(connection);
    return owned;
}

TEST(Handheld, StartsTheDeviceRegistersItAndStopsEverythingByPid) {
    HandheldRunner device;
    ASSERT_TRUE(device.Start()) << device.Log();
    const DeviceRegistration& reg = device.Registration();

    EXPECT_EQ(reg.root, device.Root());
    EXPECT_EQ(reg.width, 240);
    EXPECT_EQ(reg.height, 320);
    EXPECT_EQ(reg.depth, 16);
    // ASSERT, because the loop below indexes four children and must not run on a shorter list.
    ASSERT_EQ(reg.children.size(), 4u);
    const char* names[] = {"xvfb", "windowmanager", "panel", "launcher"};
    // The kernel cuts a process name to 15 characters, so "matchbox-desktop", with 16, appears as
    // "matchbox-deskto".
    const char* programs[] = {"Xvfb", "matchbox-window", "matchbox-panel", "matchbox-deskto"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(reg.children[i].name, names[i]);
        // The pid is checked together with the start time, so that another process which got the
        // same pid later does not pass for the child.
        EXPECT_TRUE(IsSameProcessRunning(reg.children[i].pid, reg.children[i].startTime));
        EXPECT_EQ(CommandName(reg.children[i].pid), programs[i]);
    }
    ExpectScreen(reg.display, "240x320");
    // The panel provides the tray that device programs put their icons in.
    EXPECT_TRUE(WaitUntil([&] { return TrayOwned(reg.display); }, 10000));

    // The device's file system: its installer and the shortcut folder.
    std::string installed;
    std::string built;
    ASSERT_TRUE(ReadFile(device.Root() + "/windows/wceload.exe", &installed));
    ASSERT_TRUE(ReadFile(BinPath("wceload.exe"), &built));
    EXPECT_EQ(installed, built);
    struct stat st {};
    ASSERT_EQ(::stat((device.Root() + "/windows/wceload.exe").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((device.Root() + "/Programs").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The launcher reads its entries from the device's Programs folder.
    char link[4096] = "";
    // readlink writes no terminator, so the string below is built from the returned length. The
    // check that it is above 0 comes first because a failure gives -1.
    ssize_t length = ::readlink((device.RuntimeDir() + "/handheld-data/applications").c_str(), link,
                                sizeof link - 1);
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::string(link, static_cast<std::size_t>(length)), device.Root() + "/Programs");

    ProgramResult stop = device.Command({"--stop"});
    EXPECT_EQ(stop.exitCode, 0) << stop.output;
    int status = 0;
    // The --stop command is a process of its own, so its exit code says nothing about the
    // supervisor's; that one is collected here and must be a normal exit with 0.
    ASSERT_TRUE(device.WaitForSupervisor(10000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(device.AllRecordedGone());
    EXPECT_FALSE(FileExists(device.RegistrationFile()));
    EXPECT_FALSE(FileExists(device.RuntimeDir() + "/handheld-data"));
}

TEST(Handheld, SecondStartSaysItIsAlreadyRunningAndWhere) {
    HandheldRunner device;
    ASSERT_TRUE(device.Start()) << device.Log();
    ProgramResult second = device.Command({"--root", device.Root()});
    EXPECT_EQ(second.exitCode, 3) << second.output;
    EXPECT_NE(second.output.find("already running"), std::string::npos) << second.output;
    // The newline closes the value: without it a display ":1" would also be found in ":10".
    EXPECT_NE(second.output.find("display=" + device.Registration().display + "\n"),
              std::string::npos);
    EXPECT_NE(second.output.find("root=" + device.Root() + "\n"), std::string::npos);
    // The first device is untouched.
    ASSERT_TRUE(device.ReadRegistration());
    // The registration was just read again from the file, so this shows that the refused second
    // start did not write its own pid there.
    EXPECT_EQ(device.Registration().supervisorPid, device.SupervisorPid());

    ProgramResult status = device.Command({"--status"});
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_NE(status.output.find("display=" + device.Registration().display), std::string::npos);
    EXPECT_TRUE(device.Stop());
}

// The parameter is the number of the signal sent to the supervisor.
class HandheldStopSignal : public ::testing::TestWithParam<int> {};

TEST_P(HandheldStopSignal, EndsEveryProcessAndRemovesTheRegistration) {
    HandheldRunner device;
    ASSERT_TRUE(device.Start()) << device.Log();
    int status = 0;
    ASSERT_TRUE(device.SignalAndWait(GetParam(), &status));
    // WIFEXITED is false for a process that a signal killed, so the supervisor must catch the
    // signal, clean up and exit by itself.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(device.AllRecordedGone());
    EXPECT_FALSE(FileExists(device.RegistrationFile()));
}

INSTANTIATE_TEST_SUITE_P(Signals, HandheldStopSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST(Handheld, KilledSupervisorTakesItsChildrenAlongAndItsStaleRegistrationIsCleaned) {
    HandheldRunner device;
    ASSERT_TRUE(device.Start()) << device.Log();
    // A copy, because the second Start below replaces the runner's registration and the old pid is
    // needed for the comparison.
    const DeviceRegistration first = device.Registration();
    int status = 0;
    // SIGKILL cannot be caught, so the supervisor gets no chance to end its children or remove its
    // file; the children have to go without its help.
    ASSERT_TRUE(device.SignalAndWait(SIGKILL, &status));
    // Waits instead of checking once, since the children may still be ending when the supervisor
    // has already been reaped.
    EXPECT_TRUE(device.WaitAllRecordedGone(10000));
    // Nobody removed the registration: it is stale now.
    ASSERT_TRUE(FileExists(device.RegistrationFile()));
    // The file exists but its supervisor is dead, so the status is the same as with no device at
    // all.
    EXPECT_EQ(device.Command({"--status"}).exitCode, 3);

    ASSERT_TRUE(device.Start()) << device.Log();
    EXPECT_NE(device.Registration().supervisorPid, first.supervisorPid);
    // The new start must get past the stale file by itself and say so in its log.
    EXPECT_NE(device.Log().find("removed the registration of a device that had ended"),
              std::string::npos)
        << device.Log();
    EXPECT_TRUE(device.Stop());
}

TEST(Handheld, StopCleansAStaleRegistrationAndSaysNothingRuns) {
    HandheldRunner device;
    // A registration whose supervisor has ended.
    pid_t gone = ::fork();
    // The child leaves through _exit, so it runs none of the exit handlers or buffered output it
    // inherited from the test program.
    if (gone == 0) {
        ::_exit(0);
    }
    int status = 0;
    // Reaping the child matters: until then it would remain as a zombie that still holds the pid.
    ASSERT_TRUE(WaitForChild(gone, 5000, &status));
    DeviceRegistration stale;
    stale.display = ":99";
    stale.root = device.Root();
    stale.supervisorPid = gone;
    // A made-up start time, not one read from the child.
    stale.supervisorStart = 1;
    ASSERT_TRUE(WriteRegistration(device.RegistrationFile(), stale));

    ProgramResult stop = device.Command({"--stop"});
    EXPECT_EQ(stop.exitCode, 3) << stop.output;
    EXPECT_NE(stop.output.find("stale registration was removed"), std::string::npos);
    EXPECT_FALSE(FileExists(device.RegistrationFile()));
    // The first --stop removed the file, so this one finds none at all and gives the same exit
    // code.
    EXPECT_EQ(device.Command({"--stop"}).exitCode, 3);
}

TEST(Handheld, SizeOptionSetsTheScreen) {
    HandheldRunner device;
    ASSERT_TRUE(device.Start({"--size", "480x640"})) << device.Log();
    EXPECT_EQ(device.Registration().width, 480);
    EXPECT_EQ(device.Registration().height, 640);
    // Checks the real X screen as well as the recorded numbers; the depth must still be 16, as
    // ExpectScreen fixes it.
    ExpectScreen(device.Registration().display, "480x640");
    EXPECT_TRUE(device.Stop());
}

TEST(Handheld, BackgroundStartReturnsOnceTheDeviceIsUp) {
    HandheldRunner device;
    // The command must return by itself while the device keeps running. The registration is read
    // right after it without polling, so it has to be complete by then.
    ProgramResult start = device.Command({"--background", "--root", device.Root()});
    ASSERT_EQ(start.exitCode, 0) << start.output;
    ASSERT_TRUE(device.ReadRegistration());
    EXPECT_TRUE(IsRegistrationLive(device.Registration()));
    EXPECT_NE(start.output.find("display=" + device.Registration().display + "\n"),
              std::string::npos)
        << start.output;
    ProgramResult stop = device.Command({"--stop"});
    EXPECT_EQ(stop.exitCode, 0) << stop.output;
    // Start() was not used here, so the end of the device is followed through the recorded
    // processes and not through WaitForSupervisor.
    EXPECT_TRUE(device.WaitAllRecordedGone(10000));
    EXPECT_FALSE(FileExists(device.RegistrationFile()));
}

TEST(Handheld, UsageErrors) {
    HandheldRunner device;
    // In order: a size without a height, a well-formed size that is too small, an option without
    // its value, and an unknown option. Each gives 2, which keeps usage errors apart from the 3
    // used for the device's state.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--size", "240"}, {"--size", "10x10"}, {"--root"}, {"--bogus"}}) {
        EXPECT_EQ(device.Command(args).exitCode, 2) << args[0];
    }
}

}  // namespace
