// The device builds, one per architecture the build makes, of the agent and
// of the device's cabinet installer (the one the SSH link puts on the
// device): each needs nothing on the device but the C library and its
// dynamic loader (a new shared library in the program fails here), asks for
// no symbol version newer than the oldest supported Debian's C library
// (glibc 2.36, Debian 12), is stripped and at most 2 MB, is built for its
// architecture, and is hardened as the packaged programs are (PIE, full
// RELRO with BIND_NOW, the stack protector and FORTIFY's checked calls).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct DeviceAgent {
    const char* architecture;  // Debian's name
    const char* machine;       // readelf -h "Machine:"
    const char* loader;        // the program interpreter
};

constexpr DeviceAgent kArchitectures[] = {
    {"amd64", "Advanced Micro Devices X86-64", "/lib64/ld-linux-x86-64.so.2"},
    {"arm64", "AArch64", "/lib/ld-linux-aarch64.so.1"},
    {"armhf", "ARM", "/lib/ld-linux-armhf.so.3"},
};

// What a device may be asked for: the C library (its mathematics part is
// one with it) and the loader.
const std::set<std::string> kAllowedLibraries = {
    "libc.so.6",           "libm.so.6", "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1",
    "ld-linux-armhf.so.3",
};

void PrintTo(const DeviceAgent& agent, std::ostream* os) {
    *os << agent.architecture;
}

// The programs of each device build.
constexpr const char* kPrograms[] = {"cevistrel", "wceload.exe"};

constexpr long long kMaxSize = 2LL * 1024 * 1024;
// glibc 2.36 as (major, minor).
constexpr int kOldestGlibcMinor = 36;

bool RunCommand(const std::string& command, std::string* output) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    char buffer[4096];
    std::size_t got = 0;
    output->clear();
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output->append(buffer, got);
    }
    return ::pclose(pipe) == 0;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& key) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(key) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The text between the first '[' after key and the next ']'.
std::string Bracketed(const std::string& line, const std::string& key) {
    const std::size_t at = line.find(key);
    const std::size_t open = line.find('[', at);
    const std::size_t close = line.find(']', open);
    return open == std::string::npos || close == std::string::npos
               ? std::string()
               : line.substr(open + 1, close - open - 1);
}

class DeviceAgentTest : public ::testing::TestWithParam<std::tuple<DeviceAgent, const char*>> {
protected:
    void SetUp() override {
        std::string ignored;
        if (!RunCommand("command -v readelf", &ignored)) {
            GTEST_SKIP() << "readelf is not installed (binutils)";
        }
        path = std::string(VISTREL_DEVICE_AGENT_DIR) + "/" + Architecture().architecture + "/" +
               std::get<1>(GetParam());
        struct stat info {};
        if (std::string(VISTREL_DEVICE_ARCHITECTURES).find(Architecture().architecture) ==
            std::string::npos) {
            GTEST_SKIP() << "this build makes no device programs for "
                         << Architecture().architecture << " (VISTREL_DEVICE_ARCHITECTURES)";
        }
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path << " was not built";
        size = info.st_size;
    }
    const DeviceAgent& Architecture() const { return std::get<0>(GetParam()); }
    std::string ReadElf(const std::string& options) {
        std::string output;
        EXPECT_TRUE(RunCommand("LC_ALL=C readelf " + options + " '" + path + "' 2>&1", &output))
            << output;
        return output;
    }

    std::string path;
    long long size = 0;
};

TEST_P(DeviceAgentTest, NeedsOnlyTheCLibraryOfTheOldestSupportedDebian) {
    std::vector<std::string> needed;
    for (const std::string& line : LinesWith(ReadElf("-d"), "(NEEDED)")) {
        needed.push_back(Bracketed(line, "Shared library:"));
    }
    EXPECT_FALSE(needed.empty()) << "expected the C library at least";
    for (const std::string& library : needed) {
        EXPECT_TRUE(kAllowedLibraries.count(library) == 1)
            << path << " needs " << library << " on the device";
    }
    const std::vector<std::string> interpreter =
        LinesWith(ReadElf("-l"), "Requesting program interpreter");
    ASSERT_EQ(interpreter.size(), 1u);
    const std::string& line = interpreter[0];
    const std::size_t from = line.find("interpreter: ") + 13;
    EXPECT_EQ(line.substr(from, line.find(']', from) - from), Architecture().loader) << line;
    int newest = 0;
    for (const std::string& line : LinesWith(ReadElf("-V"), "Name: GLIBC_2.")) {
        const std::size_t at = line.find("GLIBC_2.") + 8;
        newest = std::max(newest, std::atoi(line.c_str() + at));
    }
    EXPECT_GT(newest, 0) << "no GLIBC_ version needed: not linked against glibc?";
    EXPECT_LE(newest, kOldestGlibcMinor) << path << " needs GLIBC_2." << newest;
}

TEST_P(DeviceAgentTest, IsAStrippedProgramOfItsArchitectureOfAtMostTwoMegabytes) {
    EXPECT_LE(size, kMaxSize) << path;
    const std::vector<std::string> machine = LinesWith(ReadElf("-h"), "Machine:");
    ASSERT_EQ(machine.size(), 1u);
    EXPECT_NE(machine[0].find(Architecture().machine), std::string::npos) << machine[0];
    EXPECT_TRUE(LinesWith(ReadElf("-S"), ".symtab").empty()) << path << " is not stripped";
}

TEST_P(DeviceAgentTest, IsAHardenedPositionIndependentProgram) {
    const std::vector<std::string> type = LinesWith(ReadElf("-h"), "Type:");
    ASSERT_EQ(type.size(), 1u);
    EXPECT_NE(type[0].find("DYN"), std::string::npos) << "not position independent: " << type[0];
    EXPECT_FALSE(LinesWith(ReadElf("-l"), "GNU_RELRO").empty()) << path << " has no RELRO";
    const std::string dynamic = ReadElf("-d");
    EXPECT_TRUE(!LinesWith(dynamic, "BIND_NOW").empty() ||
                !LinesWith(dynamic, "Flags: NOW").empty())
        << path << " binds lazily";
    // The dynamic symbols: the stack protector's failure call and at least
    // one of FORTIFY's checked calls.
    const std::string symbols = ReadElf("--dyn-syms -W");
    EXPECT_FALSE(LinesWith(symbols, "__stack_chk_fail").empty()) << path << ": no stack protector";
    EXPECT_FALSE(LinesWith(symbols, "_chk@").empty()) << path << ": no FORTIFY checked call";
}

INSTANTIATE_TEST_SUITE_P(Architectures, DeviceAgentTest,
                         ::testing::Combine(::testing::ValuesIn(kArchitectures),
                                            ::testing::ValuesIn(kPrograms)),
                         [](const auto& info) {
                             std::string name = std::string(std::get<0>(info.param).architecture) +
                                                "_" + std::get<1>(info.param);
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

}  // namespace
