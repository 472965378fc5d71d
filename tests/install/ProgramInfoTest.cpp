// --help and --version of every program, as GNU programs give them: run
// without a display, answered on stdout with status 0.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

namespace {

struct Answer {
    int status = -1;
    std::string output;
};

// Runs "<build>/bin/<program> <option>" with no display and stdin from
// /dev/null, at most 10 s.
Answer Ask(const std::string& program, const std::string& option) {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 '" +
                                std::string(VISTREL_BINARY_DIR) + "/bin/" + program + "' " +
                                option + " </dev/null 2>/dev/null";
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
