// The SSH link tests' fixture: the provider loaded as the viewer loads it,
// a real sshd standing for the device (SshDeviceServer), and the steps every
// test takes (trust the device's key, open the link, device calls).
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/handheld/TestSupport.h"
#include "tests/remoteapi/ProviderLoader.h"
#include "tests/remoteapi/SshDeviceServer.h"

class SshLink : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::setenv("VISTREL_RUNTIME_DIR", runtime.Path().c_str(), 1), 0);
        ASSERT_EQ(provider.Load(BinPath(kRemoteApiLibraryName)), kRemoteApiFunctionCount);
        ASSERT_NE(provider.SetDeviceLink(), nullptr);
        PrepareDevice();
        std::string why;
        if (!device.Start(&why)) {
            GTEST_SKIP() << why;
        }
    }
    void TearDown() override {
        if (provider.library != nullptr) {
            provider.CeRapiUninit();
            // Back to the emulated handheld for whatever runs next.
            VistrelDeviceLink handheld{};
            handheld.cbSize = sizeof handheld;
            handheld.nKind = VISTREL_LINK_HANDHELD;
            provider.SetDeviceLink()(&handheld);
        }
        device.Stop();
    }

    // What the test's device is like, before it starts.
    virtual void PrepareDevice() {}

    // Chooses the device and opens the link; the link's result.
    std::int32_t Connect() {
        VistrelDeviceLink link = device.Link();
        EXPECT_EQ(provider.SetDeviceLink()(&link), CE_RAPI_OK);
        CeRapiInit init{};
        init.cbSize = sizeof init;
        const std::int32_t returned = provider.CeRapiInitEx(&init);
        EXPECT_TRUE(EventSignalled(init));
        EXPECT_EQ(returned, init.nResult);
        return init.nResult;
    }
    std::string Report() {
        char buffer[512] = {};
        provider.GetLinkReport()(buffer, sizeof buffer);
        return buffer;
    }
    // Trusts the device's key the way the viewer does after the user said yes.
    void TrustDevice() {
        VistrelDeviceLink link = device.Link();
        ASSERT_EQ(provider.SetDeviceLink()(&link), CE_RAPI_OK);
        char fingerprint[256] = {};
        ASSERT_NE(provider.ScanHostKey()(fingerprint, sizeof fingerprint), 0) << Report();
        EXPECT_EQ(std::string(fingerprint), device.HostKeyFingerprint());
        ASSERT_NE(provider.TrustHostKey()(), 0);
    }
    std::uint32_t Start(const std::string& program, const std::string& line) {
        std::u16string wideProgram = Wide(program);
        std::u16string wideLine = Wide(line);
        return provider.CeCreateProcess(wideProgram.c_str(), wideLine.c_str(), nullptr, nullptr, 0,
                                        0, nullptr, nullptr, nullptr, nullptr) != 0
                   ? 0
                   : provider.CeGetLastError();
    }

    TempFolder runtime;
    Provider provider;
    SshDeviceServer device;
};
