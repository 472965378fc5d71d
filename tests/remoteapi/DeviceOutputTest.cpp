// The parsers of what ssh, ssh-keygen and the device print (DeviceOutput.h),
// on the texts those programs write.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/remoteapi/DeviceLinkApi.h"
#include "platform/remoteapi/RemoteApi.h"
#include "platform/remoteapi/ssh/DeviceOutput.h"
#include "platform/remoteapi/ssh/ProgramInterpreter.h"

namespace {

// The lists are compared element by element, so the order of missing counts too. name becomes part
// of the test's name, so it must be unique and hold nothing but letters, digits or underscores.
struct LddCase {
    const char* name;
    std::string output;
    std::vector<std::string> missing;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in LddCase's namespace. It
// shows a failing case by its name instead of its raw bytes.
void PrintTo(const LddCase& c, std::ostream* os) {
    *os << c.name;
}

class MissingLibrariesTest : public ::testing::TestWithParam<LddCase> {};

TEST_P(MissingLibrariesTest, NamesWhatTheLoaderCannotFind) {
    EXPECT_EQ(MissingLibraries(GetParam().output), GetParam().missing);
}

// GnuNotFound lists liblzo2.so.2 twice and ends without a newline, yet the name is expected once,
// at its first place. GnuVersion expects the library's base name with the wanted version in
// brackets, and Musl's last line ends with a carriage return that must not reach the name.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissingLibrariesTest,
    ::testing::Values(
        LddCase{"AllThere",
                "ldd=found\n\tlinux-vdso.so.1 (0x00007ffd)\n"
                "\tliblzo2.so.2 => /lib/x86_64-linux-gnu/liblzo2.so.2 (0x00007f1)\n"
                "\t/lib64/ld-linux-x86-64.so.2 (0x00007f2)\n",
                {}},
        LddCase{"GnuNotFound",
                "\tliblzo2.so.2 => not found\n\tlibc.so.6 => /lib/libc.so.6 (0x1)\n"
                "\tlibxcb-damage.so.0 => not found\n\tliblzo2.so.2 => not found",
                {"liblzo2.so.2", "libxcb-damage.so.0"}},
        LddCase{"GnuVersion",
                "/root/x/.vistrel-libcheck.42: /lib/x86_64-linux-gnu/libc.so.6: version "
                "`GLIBC_2.99' not found (required by /root/x/.vistrel-libcheck.42)\n",
                {"libc.so.6 (GLIBC_2.99)"}},
        LddCase{"Musl",
                "\t/lib/ld-musl-x86_64.so.1 (0x7f)\nError loading shared library libQt6Core.so.6: "
                "No such file or directory (needed by /root/a)\r\n",
                {"libQt6Core.so.6"}},
        LddCase{"NotDynamic", "\tnot a dynamic executable\n", {}}, LddCase{"Empty", "", {}}),
    [](const ::testing::TestParamInfo<LddCase>& info) { return info.param.name; });

// The type in the closing brackets goes in front of the hash, and the first of several lines
// counts. Without a type the hash stands alone; text without a hash gives an empty string.
TEST(DeviceOutputTest, KeyFingerprintIsTypeThenHash) {
    EXPECT_EQ(KeyFingerprint("256 SHA256:AbC/12+x root@dev (ED25519)\n2048 SHA256:zz x (RSA)\n"),
              "ED25519 SHA256:AbC/12+x");
    EXPECT_EQ(KeyFingerprint("256 SHA256:AbC"), "SHA256:AbC");
    EXPECT_EQ(KeyFingerprint("nonsense"), "");
    EXPECT_EQ(KeyFingerprint(""), "");
}

TEST(DeviceOutputTest, OutputValueIsTheLastLineForItsKey) {
    EXPECT_EQ(OutputValue("arch=x86_64\ninstaller=53248\n", "installer"), "53248");
    EXPECT_EQ(OutputValue("arch=a\narch=b", "arch"), "b");
    // The whole key has to match: arch must not pick up archive.
    EXPECT_EQ(OutputValue("archive=1\n", "arch"), "");
    EXPECT_EQ(OutputValue("display=\n", "display"), "");
    std::uint64_t size = 0;
    EXPECT_TRUE(ParseDecimal(" 370632\n", &size));
    EXPECT_EQ(size, 370632u);
    EXPECT_FALSE(ParseDecimal("12x", &size));
    EXPECT_FALSE(ParseDecimal("", &size));
    // The value is beyond a 32-bit int, so the same parser has to respect the range of its
    // target's type.
    int small = 0;
    EXPECT_FALSE(ParseDecimal("99999999999", &small));
}

TEST(DeviceOutputTest, SshFailuresGetTheirLinkResults) {
    // The last text fits none of the specific failures and has to fall back to
    // CE_RAPI_E_NO_DEVICE.
    const struct {
        const char* err;
        std::int32_t result;
    } cases[] = {
        {"@@@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @@@", CE_RAPI_E_HOST_KEY_CHANGED},
        {"No ED25519 host key is known for x and you have requested strict checking.\n"
         "Host key verification failed.",
         CE_RAPI_E_HOST_UNKNOWN},
        {"Error: remote port forwarding failed for listen port 15532", CE_RAPI_E_PORT_TAKEN},
        {"root@x: Permission denied (publickey).", CE_RAPI_E_AUTH_REFUSED},
        {"ssh: connect to host 127.0.0.1 port 1: Connection refused", CE_RAPI_E_UNREACHABLE},
        {"something else", CE_RAPI_E_NO_DEVICE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifySshFailure(c.err), c.result) << c.err;
    }
    // Blank lines at the end are passed over and the carriage return is dropped; input made of
    // newlines alone gives an empty string.
    EXPECT_EQ(LastLine("first\nsecond\r\n\n"), "second");
    EXPECT_EQ(LastLine("\n\n"), "");
}

}  // namespace

namespace {

// A program's dynamic loader, from its ELF header: real programs of this
// computer and cut or foreign bytes.
std::vector<std::uint8_t> FileBytes(const char* path) {
    std::vector<std::uint8_t> bytes;
    if (FILE* file = std::fopen(path, "rb")) {
        std::uint8_t buffer[65536];
        // fread returns 0 at the end and on a read error alike, so an error leaves the bytes read
        // so far. A file that cannot be opened gives an empty vector, which the test refuses with
        // ASSERT_FALSE.
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        std::fclose(file);
    }
    return bytes;
}

TEST(ProgramInterpreterTest, NamesTheLoaderOfADynamicProgramAndNoneOtherwise) {
    const std::vector<std::uint8_t> shell = FileBytes("/bin/sh");
    ASSERT_FALSE(shell.empty());
    const std::string loader = ProgramInterpreter(shell);
    // rfind with position 0 can match nowhere but at the start, so this tests the prefix.
    EXPECT_EQ(loader.rfind("/lib", 0), 0u) << loader;
    EXPECT_NE(loader.find("ld-"), std::string::npos) << loader;
    // Cut anywhere inside its headers, nothing is read beyond the bytes.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{4}, std::size_t{20}, std::size_t{63}, std::size_t{200}}) {
        // A size of 63 stops one byte short of the 64-byte header of a 64-bit ELF file, the
        // closest cut before it is complete.
        EXPECT_EQ(ProgramInterpreter({shell.data(), size}), "") << size;
    }
    const std::string script = "#!/bin/sh\necho not an ELF program\n";
    EXPECT_EQ(
        ProgramInterpreter({reinterpret_cast<const std::uint8_t*>(script.data()), script.size()}),
        "");
    // busybox-static: a static program needs no loader.
    const std::vector<std::uint8_t> busybox = FileBytes("/bin/busybox");
    ASSERT_FALSE(busybox.empty());
    EXPECT_EQ(ProgramInterpreter(busybox), "");
}

}  // namespace
