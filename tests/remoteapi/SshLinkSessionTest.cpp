// The SSH link's own view of its connection and of the device's session:
// a connection that ends by itself is noticed without asking the device, and
// a display chosen in the settings is the one the device's programs get.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/handheld/TestSupport.h"
#include "tests/remoteapi/ProviderLoader.h"
#include "tests/remoteapi/SshLinkFixture.h"

namespace {

// A link whose connection ends by itself (here the device goes away) says so
// without asking the device, and counts as closed from then on.
TEST_F(SshLink, ALinkWhoseConnectionEndedSaysSoAndCountsAsClosed) {
    const auto linkAlive =
        reinterpret_cast<PFN_VistrelLinkAlive>(::dlsym(provider.library, "VistrelLinkAlive"));
    ASSERT_NE(linkAlive, nullptr);
    EXPECT_EQ(linkAlive(), 0) << "alive before any link";
    TrustDevice();
    ASSERT_EQ(Connect(), CE_RAPI_OK) << Report();
    EXPECT_EQ(linkAlive(), 1) << Report();
    device.Stop();
    EXPECT_TRUE(WaitUntil([&] { return linkAlive() == 0; }, 10000));
    EXPECT_EQ(Report(), "the SSH connection to the device ended");
    EXPECT_EQ(provider.Open("\\x", CE_GENERIC_WRITE, CE_CREATE_NEW), CE_INVALID_HANDLE_VALUE);
    EXPECT_EQ(provider.CeGetLastError(), CE_ERROR_NOT_READY);
    EXPECT_EQ(provider.CeRapiGetError(), CE_RAPI_E_NOT_LINKED);
    EXPECT_EQ(provider.Open("\\y", CE_GENERIC_WRITE, CE_CREATE_NEW), CE_INVALID_HANDLE_VALUE);
    EXPECT_EQ(provider.CeGetLastError(), CE_ERROR_NOT_READY);
}

class SshLinkWithSession : public SshLink {
protected:
    void SetUp() override {
        device.sessionDisplay = ":77";
        SshLink::SetUp();
    }
};

TEST_F(SshLinkWithSession, TheChosenDisplayKeepsAWaylandSessionsVariablesOut) {
    TrustDevice();
    ASSERT_EQ(Connect(), CE_RAPI_OK) << Report();
    ASSERT_EQ(provider.WriteNew("\\windows\\session.exe",
                                "#!/bin/sh\nexec env WAYLAND_DISPLAY=wayland-vistrel "
                                "XDG_RUNTIME_DIR=/nonexistent XAUTHORITY=/vistrel/xauthority "
                                "sleep 60\n"),
              0u);
    EXPECT_EQ(Start("\\windows\\session.exe", ""), 0u);
    std::string probe;
    ASSERT_TRUE(ReadFile(VISTREL_TEST_PROBE, &probe));
    ASSERT_EQ(provider.WriteNew("\\windows\\probe.exe", probe), 0u);
    EXPECT_EQ(Start("\\windows\\probe.exe", ""), 0u);
    std::string report;
    ASSERT_TRUE(
        WaitUntil([&] { return ReadFile(device.DeviceRoot() + "/probe.out", &report); }, 10000));
    EXPECT_EQ(ReportValue(report, "display"), ":77");
    EXPECT_EQ(ReportValue(report, "env.WAYLAND_DISPLAY"), "<none>");
    EXPECT_EQ(ReportValue(report, "env.XDG_RUNTIME_DIR"), "<none>");
}

}  // namespace
