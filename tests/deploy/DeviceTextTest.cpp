// Text from a device reaches the viewer's messages only through CRapiLink,
// which cleans it of control characters and leaves markup as plain
// characters: a scripted SSH device (the device-link variant of the scripted
// provider) answers with markup, escape sequences and control bytes.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/remoteapi/DeviceLinkApi.h"
#include "tests/deploy/FakeProviderControl.h"
#include "viewer/deploy/DeviceDeployment.h"
#include "viewer/deploy/DeviceText.h"
#include "viewer/deploy/RapiLink.h"

namespace {

const std::string kDeviceLinkFake = FAKE_DEVICE_LINK_PROVIDER_PATH;

// Markup and a link, a terminal escape, BEL, CR, DEL, a C1 control (NEL),
// a right-to-left override and a first-strong isolate.
const char kHostile[] =
    "<b>bold</b> <a href=\"http://example.invalid/\">here</a>\x1b[31mred\x07\r\x7f"
    "\xc2\x85x\xe2\x80\xaey\xe2\x81\xa8z";
const char kCleaned[] = "<b>bold</b> <a href=\"http://example.invalid/\">here</a>[31mredxyz";

bool HasControl(const std::string& text, bool linesAllowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((linesAllowed && (c == '\n' || c == '\t'))) {
            continue;
        }
        if (c < 0x20 || c == 0x7f) {
            return true;
        }
        if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            return true;
        }
        if (c == 0xe2 && text.compare(i, 2, "\xe2\x80") == 0 && i + 2 < text.size() &&
            static_cast<unsigned char>(text[i + 2]) >= 0xaa &&
            static_cast<unsigned char>(text[i + 2]) <= 0xae) {
            return true;
        }
    }
    return false;
}

void Put(char (&field)[256], const std::string& text) {
    ASSERT_LT(text.size(), sizeof field);
    std::memcpy(field, text.c_str(), text.size() + 1);
}

class DeviceTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(control.Valid()) << kDeviceLinkFake;
        ASSERT_TRUE(link.Load());
        DeviceLinkSettings ssh;
        ssh.kind = VISTREL_LINK_SSH;
        ssh.host = "device";
        ssh.knownHostsFile = "/nonexistent/known_hosts";
        link.SetDeviceLink(ssh);
    }
    void Script(const FakeDevice& device) { control.Reset(device); }

    FakeProviderControl control{kDeviceLinkFake};
    CRapiLink link{kDeviceLinkFake};
};

// Each text the link hands on, one device answer each.
TEST_F(DeviceTextTest, EveryTextTheLinkHandsOnIsCleaned) {
    FakeDevice device;
    Put(device.szLinkReport, std::string("ssh: ") + kHostile + "\nsecond line");
    Put(device.szFingerprint, std::string("ED25519 SHA256:") + kHostile);
    Put(device.szProbe, std::string("arch=") + kHostile + "\ndisplay=:0\tscreen");
    Put(device.szMissing, std::string("lib") + kHostile + ".so.1\nlibb.so.2");
    device.nLibraries = VISTREL_LIBRARIES_MISSING;
    Script(device);
    ASSERT_EQ(link.Connect(), 0);

    const std::string report = link.LinkReport();
    EXPECT_EQ(report, std::string("ssh: ") + kCleaned + " second line");
    EXPECT_FALSE(HasControl(report, false));
    const std::string fingerprint = link.ScanHostKey();
    EXPECT_EQ(fingerprint, std::string("ED25519 SHA256:") + kCleaned);
    const std::string probe = link.ProbeDevice();
    EXPECT_EQ(probe, std::string("arch=") + kCleaned + "\ndisplay=:0\tscreen");
    EXPECT_FALSE(HasControl(probe, true));
    std::string missing;
    const std::uint8_t program[4] = {0x7f, 'E', 'L', 'F'};
    EXPECT_EQ(link.CheckLibraries(program, sizeof program, &missing), VISTREL_LIBRARIES_MISSING);
    EXPECT_EQ(missing, std::string("lib") + kCleaned + ".so.1\nlibb.so.2");
}

// The messages made of it: the wrong architecture's, the missing libraries',
// the host-key question's and a failed link's.
TEST_F(DeviceTextTest, TheMessagesOfConnectToDeviceCarryOnlyCleanedText) {
    struct Recorder {
        std::vector<std::string> texts;
        static void Text(void* user, const char* text) {
            static_cast<Recorder*>(user)->texts.emplace_back(text);
        }
        static bool Ask(void* user, const char* question) {
            static_cast<Recorder*>(user)->texts.emplace_back(question);
            return false;
        }
    };
    struct Case {
        const char* name;
        FakeDevice device;
    };
    std::vector<Case> cases(4);
    cases[0].name = "architecture";
    Put(cases[0].device.szProbe, std::string("arch=") + kHostile);
    cases[1].name = "libraries";
    // A machine the viewer carries a device build for.
    Put(cases[1].device.szProbe, "arch=x86_64");
    Put(cases[1].device.szMissing, std::string("lib") + kHostile + ".so.1");
    cases[1].device.nLibraries = VISTREL_LIBRARIES_MISSING;
    cases[2].name = "host key";
    cases[2].device.nInitResult = CE_RAPI_E_HOST_UNKNOWN;
    Put(cases[2].device.szFingerprint, std::string("ED25519 SHA256:") + kHostile);
    cases[3].name = "link failed";
    cases[3].device.nInitResult = CE_RAPI_E_AUTH_REFUSED;
    Put(cases[3].device.szLinkReport, kHostile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script(c.device);
        Recorder recorder;
        DeployMessageSink sink;
        sink.pUser = &recorder;
        sink.pfnShowText = &Recorder::Text;
        sink.pfnAsk = &Recorder::Ask;
        OnConnectToDevice(true, link, sink);
        link.Disconnect();
        // The first text names what the device said; none holds a control.
        ASSERT_FALSE(recorder.texts.empty());
        EXPECT_NE(recorder.texts.front().find(kCleaned), std::string::npos)
            << recorder.texts.front();
        for (const std::string& text : recorder.texts) {
            EXPECT_FALSE(HasControl(text, true)) << text;
        }
    }
}

TEST(CleanDeviceText, KeepsLinesOnlyWhereTheTextHasThem) {
    EXPECT_EQ(CleanDeviceText("a\nb\tc\r\n", DeviceTextLines::kSeveral), "a\nb\tc\n");
    EXPECT_EQ(CleanDeviceText("a\nb\tc\r\n", DeviceTextLines::kOne), "a b c ");
    // Other characters beyond ASCII stay, also at the end of the text.
    EXPECT_EQ(CleanDeviceText("\xc3\xa9t\xc3\xa9 \xe2\x82\xac\xc2", DeviceTextLines::kOne),
              "\xc3\xa9t\xc3\xa9 \xe2\x82\xac\xc2");
}

}  // namespace
