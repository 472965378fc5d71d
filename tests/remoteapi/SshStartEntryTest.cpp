// "Start the agent with the device" over SSH: the start entry the link puts
// on the device and takes off again, of the first kind the device has. The
// device user's home is a temporary folder; the device's systemctl is a
// stand-in that logs what it is asked and answers as the case says.
#include <gtest/gtest.h>

#include "tests/remoteapi/SshLinkFixture.h"

namespace {

struct StartEntryCase {
    const char* name;
    bool userManager;     // the stand-in systemctl answers
    bool session;         // a graphical session of the device user runs
    std::int32_t kind;    // what VistrelSetStartEntry returns when asked for one
    const char* file;     // below the device user's home; "" for none
    const char* content;  // a line the file holds (<root> for the device root)
};

std::string WithRoot(std::string text, const std::string& root) {
    for (std::size_t at = text.find("<root>"); at != std::string::npos;
         at = text.find("<root>", at + root.size())) {
        text.replace(at, 6, root);
    }
    return text;
}

class SshStartEntry : public SshLink, public ::testing::WithParamInterface<StartEntryCase> {
protected:
    void PrepareDevice() override {
        device.home = home.Path();
        // Only the session the case gives is the device user's: this
        // computer's other programs of that user are not the device's.
        device.ownProcessTable = true;
        const std::string log = runtime.Path() + "/systemctl.log";
        device.fakePrograms = {{"systemctl", "#!/bin/sh\necho \"$*\" >> '" + log + "'\nexit " +
                                                 (GetParam().userManager ? "0" : "1") + "\n"}};
        if (GetParam().session) {
            device.display.clear();
            device.sessionDisplay = ":55";
        }
    }
    std::int32_t SetStartEntry(bool wanted) {
        auto call = reinterpret_cast<PFN_VistrelSetStartEntry>(
            ::dlsym(provider.library, "VistrelSetStartEntry"));
        return call != nullptr ? call(wanted ? 1 : 0, "/LAUNCHBYPC --reconnect")
                               : VISTREL_START_ENTRY_FAILED - 1;
    }
    std::string SystemctlLog() {
        std::string text;
        ReadFile(runtime.Path() + "/systemctl.log", &text);
        return text;
    }

    TempFolder home;
};

TEST_P(SshStartEntry, IsPutOnTheDeviceAndTakenOffAgain) {
    const StartEntryCase& c = GetParam();
    TrustDevice();
    ASSERT_EQ(Connect(), CE_RAPI_OK) << Report();
    // Not installed yet: nothing to start.
    EXPECT_EQ(SetStartEntry(true), VISTREL_START_ENTRY_FAILED);
    EXPECT_NE(Report().find("not installed"), std::string::npos) << Report();
    ASSERT_EQ(provider.WriteNew("\\windows\\cevistrel.exe", "#!/bin/sh\nexit 0\n"), 0u);

    const std::int32_t kind = SetStartEntry(true);
    EXPECT_EQ(kind, c.kind) << Report();
    const std::string path = home.Path() + "/" + c.file;
    std::string text;
    if (c.file[0] != '\0') {
        ASSERT_TRUE(ReadFile(path, &text)) << path;
        EXPECT_NE(text.find(WithRoot(c.content, device.DeviceRoot())), std::string::npos) << text;
    } else {
        EXPECT_NE(Report().find("no systemd user manager"), std::string::npos) << Report();
    }
    if (c.kind == VISTREL_START_ENTRY_SYSTEMD) {
        EXPECT_NE(SystemctlLog().find("--user enable vistrel-agent.service"), std::string::npos)
            << SystemctlLog();
    }
    // Asked again, the same one entry (the earlier one is replaced).
    EXPECT_EQ(SetStartEntry(true), c.kind);

    EXPECT_EQ(SetStartEntry(false), VISTREL_START_ENTRY_NONE) << Report();
    EXPECT_FALSE(ReadFile(path, &text) && c.file[0] != '\0') << path << " stayed";
    if (c.kind == VISTREL_START_ENTRY_SYSTEMD) {
        EXPECT_NE(SystemctlLog().find("--user disable vistrel-agent.service"), std::string::npos)
            << SystemctlLog();
    }
    // Nothing of the entries is left in the user's configuration.
    EXPECT_FALSE(ReadFile(home.Path() + "/.config/systemd/user/vistrel-agent.service", &text));
    EXPECT_FALSE(ReadFile(home.Path() + "/.config/autostart/vistrel-agent.desktop", &text));
}

INSTANTIATE_TEST_SUITE_P(
    Devices, SshStartEntry,
    ::testing::Values(
        StartEntryCase{"systemd", true, true, VISTREL_START_ENTRY_SYSTEMD,
                       ".config/systemd/user/vistrel-agent.service",
                       "ExecStart=<root>/windows/cevistrel.exe /LAUNCHBYPC --reconnect"},
        StartEntryCase{"graphical_session_without_systemd", false, true, VISTREL_START_ENTRY_XDG,
                       ".config/autostart/vistrel-agent.desktop",
                       "Exec=env VISTREL_START_ENTRY=1 VISTREL_DEVICE_ROOT=<root> HOME=<root> "
                       "<root>/windows/cevistrel.exe /LAUNCHBYPC --reconnect"},
        // This computer's init is no busybox: no kind is left.
        StartEntryCase{"neither", false, false, VISTREL_START_ENTRY_FAILED, "", ""}),
    [](const ::testing::TestParamInfo<StartEntryCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace

namespace {

// The user's Disconnect ends the device's agents, however they were started,
// and leaves another program of the device running.
TEST_F(SshLink, EndAgentEndsEveryAgentOfTheRootAndNothingElse) {
    TrustDevice();
    ASSERT_EQ(Connect(), CE_RAPI_OK) << Report();
    const auto endAgent =
        reinterpret_cast<PFN_VistrelEndAgent>(::dlsym(provider.library, "VistrelEndAgent"));
    ASSERT_NE(endAgent, nullptr);
    EXPECT_EQ(endAgent(), 0) << Report();
    std::string sleeper;
    ASSERT_TRUE(ReadFile("/bin/sleep", &sleeper));
    ASSERT_EQ(provider.WriteNew("\\windows\\cevistrel.exe", sleeper), 0u);
    ASSERT_EQ(provider.WriteNew("\\windows\\other.exe", sleeper), 0u);
    EXPECT_EQ(Start("\\windows\\cevistrel.exe", "600"), 0u);
    EXPECT_EQ(Start("\\windows\\cevistrel.exe", "601"), 0u);
    EXPECT_EQ(Start("\\windows\\other.exe", "602"), 0u);
    const auto running = [&](const std::string& program) {
        std::size_t count = 0;
        for (pid_t pid : device.Processes()) {
            char exe[4096];
            const ssize_t length =
                ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
            if (length > 0 && std::string(exe, static_cast<std::size_t>(length)) ==
                                  device.DeviceRoot() + "/windows/" + program) {
                ++count;
            }
        }
        return count;
    };
    ASSERT_TRUE(WaitUntil([&] { return running("cevistrel.exe") == 2; }, 10000));
    EXPECT_EQ(endAgent(), 2) << Report();
    EXPECT_TRUE(WaitUntil([&] { return running("cevistrel.exe") == 0; }, 5000));
    EXPECT_EQ(running("other.exe"), 1u);
    // And the next one starts as ever.
    EXPECT_EQ(Start("\\windows\\cevistrel.exe", "603"), 0u);
    EXPECT_TRUE(WaitUntil([&] { return running("cevistrel.exe") == 1; }, 10000));
}

}  // namespace
