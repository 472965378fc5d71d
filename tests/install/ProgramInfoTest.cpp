// --help and --version of every program, as GNU programs give them: run
// without a display, answered on stdout with status 0; an unknown option is
// a usage error (status 2, the problem and one line of usage); the viewer
// without a display ends with one line and status 1.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TextLines.h"

namespace {

using test_support::TextLines;

struct Answer {
    int status = -1;
    std::string output;
};

// Runs "<build>/bin/<program> <option>" with no display and stdin from
// /dev/null, at most 10 s; the answer holds its stdout, or its stderr when
// errors is set. environment: further "NAME=value" words for env.
Answer Ask(const std::string& program, const std::string& option, bool errors = false,
           const std::string& environment = "") {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                environment + " timeout 10 '" + std::string(VISTREL_BINARY_DIR) +
                                "/bin/" + program + "' " + option + " </dev/null " +
                                (errors ? "2>&1 >/dev/null" : "2>/dev/null");
    Answer answer;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return answer;
    }
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        answer.output.append(buffer, count);
    }
    const int status = ::pclose(pipe);
    answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return answer;
}

class ProgramInfo : public ::testing::TestWithParam<const char*> {};

TEST_P(ProgramInfo, VersionNamesTheProgramThePackageAndTheRelease) {
    const std::string program = GetParam();
    const Answer answer = Ask(program, "--version");
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.output,
              program + " (Vistrel) " VISTREL_VERSION "\nCopyright (C) 2026 Norvale.\n");
}

TEST_P(ProgramInfo, HelpHasTheUsageLineTheStandardOptionsAndWhereToReportBugs) {
    const std::string program = GetParam();
    const Answer answer = Ask(program, "--help");
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.output.rfind("Usage: " + program + " ", 0), 0u) << answer.output;
    for (const char* line :
         {"\n      --help     display this help and exit\n",
          "\n      --version  output version information and exit\n", "\nReport bugs to: <"}) {
        EXPECT_NE(answer.output.find(line), std::string::npos) << line << " in\n" << answer.output;
    }
    EXPECT_EQ(answer.output.back(), '\n');
}

// Every program of this project but the agent's, which has its own rules.
class ProgramUsage : public ::testing::TestWithParam<const char*> {};

TEST_P(ProgramUsage, AnUnknownOptionIsAUsageErrorWithOneLineOfUsage) {
    const std::string program = GetParam();
    for (const std::string option : {"--bogus", "-x"}) {
        const Answer answer = Ask(program, option, true);
        EXPECT_EQ(answer.status, 2) << option << ": " << answer.output;
        const std::vector<std::string> lines = TextLines(answer.output);
        ASSERT_EQ(lines.size(), 2u) << option << ": " << answer.output;
        EXPECT_EQ(lines[0], program + ": unrecognized option '" + option + "'");
        EXPECT_EQ(lines[1].rfind("Usage: " + program + " ", 0), 0u) << lines[1];
        EXPECT_NE(lines[1].find("('" + program + " --help' for more)"), std::string::npos)
            << lines[1];
    }
}

// The agent takes one-dash options as Qt's (and its launch switch is
// "/LAUNCHBYPC"), so only an unknown "--name" is its usage error; the window
// agent and the device build answer alike, and neither starts a run. (Before
// the check both started and tried to reach a viewer.)
TEST(AgentUsage, AnUnknownLongOptionIsAUsageErrorWithOneLineOfUsage) {
    std::vector<std::string> programs{"cevistrel"};
#ifdef VISTREL_HOST_DEVICE_AGENT
    programs.emplace_back(VISTREL_HOST_DEVICE_AGENT);  // relative to bin/
#endif
    for (const std::string& program : programs) {
        for (const std::string option : {"--bogus", "/LAUNCHBYPC --bogus=1"}) {
            SCOPED_TRACE(program + " " + option);
            const Answer answer = Ask(program, option, true);
            EXPECT_EQ(answer.status, 2) << answer.output;
            const std::vector<std::string> lines = TextLines(answer.output);
            ASSERT_EQ(lines.size(), 2u) << answer.output;
            EXPECT_EQ(lines[0].rfind("cevistrel: unrecognized option '--bogus", 0), 0u) << lines[0];
            EXPECT_EQ(lines[1].rfind("Usage: cevistrel ", 0), 0u) << lines[1];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramUsage,
                         ::testing::Values("quillmoor", "vistrel-handheld", "wceload.exe",
                                           "vistrel-mkcab"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// Qt's own options stay the viewer's; only what Qt does not know is refused.
TEST(ViewerCommandLine, AnArgumentQtDoesNotKnowIsAUsageErrorWhateverItFollows) {
    for (const std::string arguments :
         {"-platform offscreen --bogus", "--style=fusion extra", "-reverse -display"}) {
        const Answer answer = Ask("quillmoor", arguments, true);
        EXPECT_EQ(answer.status, 2) << arguments << ": " << answer.output;
        EXPECT_EQ(TextLines(answer.output).size(), 2u) << arguments << ": " << answer.output;
    }
}

// No display: one line that says so, and status 1 (not Qt's abort).
TEST(ViewerWithoutDisplay, EndsWithOneLineAndStatusOne) {
    struct Case {
        const char* arguments;
        const char* environment;
        const char* line;
    } cases[] = {
        {"", "",
         "quillmoor: no display to show the window on: DISPLAY is not set (start it in a "
         "desktop session)"},
        {"-platform xcb", "",
         "quillmoor: no display to show the window on: DISPLAY is not set (start it in a "
         "desktop session)"},
        // A display that is named but not there: Qt tries and fails.
        {"", "DISPLAY=:8391",
         "quillmoor: cannot open the display to show the window on (platform default, display "
         ":8391)"},
    };
    for (const Case& c : cases) {
        const Answer answer = Ask("quillmoor", c.arguments, true, c.environment);
        EXPECT_EQ(answer.status, 1) << c.arguments << " " << c.environment << ": " << answer.output;
        EXPECT_EQ(answer.output, std::string(c.line) + "\n") << c.environment;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramInfo,
                         ::testing::Values("quillmoor", "cevistrel", "vistrel-handheld",
                                           "wceload.exe", "vistrel-mkcab"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

}  // namespace
