// The option table of every program, run as built: the good forms are
// taken (the program goes on to what they ask for), the bad ones end with
// status 2 and two lines on stderr, the problem in the exact words below and
// one line of usage. An option is "--name" or "-name", its value after "="
// or as the next word; "--" ends the options.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TextLines.h"

namespace {

using test_support::ChildOptions;
using test_support::EnvironmentWith;
using test_support::ProgramResult;
using test_support::RunProgram;
using test_support::TextLines;

constexpr char kToken[] = "/LINKTOKEN:0123456789abcdef0123456789abcdef";

struct OptionCase {
    std::vector<std::string> args;
    int status;                // the exit status
    std::string firstLine;     // stderr's first line, after "<program>: "
    bool endsByItself = true;  // false: may still run at the limit (it is then ended)
};

// Runs bin/<program> (or a path relative to bin/) with each case's words, no
// display and the environment changes, and checks what it says.
void RunTable(const std::string& program, const std::string& name,
              const std::vector<OptionCase>& cases,
              const test_support::EnvironmentChanges& environment = {}) {
    test_support::EnvironmentChanges changes = environment;
    changes.emplace("DISPLAY", "");
    changes.emplace("WAYLAND_DISPLAY", "");
    changes.emplace("QT_QPA_PLATFORM", "");
    ChildOptions options;
    options.environment = EnvironmentWith(changes);
    for (const OptionCase& c : cases) {
        std::vector<std::string> argv{std::string(VISTREL_BINARY_DIR) + "/bin/" + program};
        std::string shown;
        for (const std::string& arg : c.args) {
            argv.push_back(arg);
            shown += " [" + arg + "]";
        }
        SCOPED_TRACE(program + shown);
        const ProgramResult result =
            RunProgram(argv, options, std::chrono::seconds(c.endsByItself ? 20 : 3));
        const std::vector<std::string> lines = TextLines(result.errors);
        ASSERT_FALSE(lines.empty()) << "stdout: " << result.output;
        EXPECT_EQ(lines[0], name + ": " + c.firstLine) << result.errors;
        if (c.endsByItself) {
            EXPECT_TRUE(result.finished) << result.errors;
            EXPECT_EQ(result.exitCode, c.status) << result.errors;
        } else if (result.finished) {
            EXPECT_EQ(result.exitCode, c.status) << result.errors;
        }
        if (c.status == 2) {
            ASSERT_EQ(lines.size(), 2u) << result.errors;
            EXPECT_EQ(lines[1].rfind("Usage: " + name + " ", 0), 0u) << lines[1];
        } else {
            EXPECT_NE(result.exitCode, 2) << result.errors;
        }
    }
}

// The viewer: Qt's options only. Without a display a good command line
// ends with the line that says so (status 1), before any window.
TEST(ProgramOptions, Viewer) {
    const std::string noDisplay =
        "no display to show the window on: DISPLAY is not set (start it in a desktop session)";
    RunTable("quillmoor", "quillmoor",
             {
                 {{}, 1, noDisplay},
                 {{"-platform", "xcb"}, 1, noDisplay},
                 {{"--platform", "xcb"}, 1, noDisplay},
                 {{"-platform=xcb"}, 1, noDisplay},
                 {{"--platform=xcb"}, 1, noDisplay},
                 {{"-style", "fusion", "--reverse", "-stylesheet=none.qss"}, 1, noDisplay},
                 {{"--bogus"}, 2, "unrecognized option '--bogus'"},
                 {{"-x"}, 2, "unrecognized option '-x'"},
                 {{"--bogus=1"}, 2, "unrecognized option '--bogus=1'"},
                 {{"--plat=xcb"}, 2, "unrecognized option '--plat=xcb'"},
                 {{"-platform", "offscreen", "--bogus"}, 2, "unrecognized option '--bogus'"},
                 {{"-platform"}, 2, "option '-platform' requires an argument"},
                 {{"-reverse", "--display"}, 2, "option '--display' requires an argument"},
                 {{"-reverse=1"}, 2, "option '-reverse' doesn't allow an argument"},
                 {{"file"}, 2, "unexpected argument 'file'"},
                 {{"--style=fusion", "extra"}, 2, "unexpected argument 'extra'"},
                 {{"--", "-reverse"}, 2, "unexpected argument '-reverse'"},
                 {{"extra", "--bogus"}, 2, "unrecognized option '--bogus'"},
             });
}

// Both builds of the agent take the same command lines. A good one starts
// the run of --headless, which first says which back end runs at what
// pacing; with --no-reconnect and no viewer to reach it then ends.
std::vector<OptionCase> AgentCases(const std::string& automatic) {
    const std::string every200 = "Screen: " + automatic + ", at most every 200 ms";
    const std::string every16 = "Screen: " + automatic + ", at most every 16 ms";
    const std::string interval = "--interval takes milliseconds from 1 to 60000, not ";
    const std::string backend = "--backend takes x11, wayland or fb, not ";
    const std::vector<std::string> run{"--headless", "--no-reconnect"};
    const auto with = [&run](std::vector<std::string> more) {
        std::vector<std::string> args = run;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    return {
        {run, 1, every200},
        {with({"--interval", "16"}), 1, every16},
        {with({"--interval=16"}), 1, every16},
        {{"-headless", "-no-reconnect", "-interval", "16"}, 1, every16},
        {{"-headless", "-no-reconnect", "-interval=16"}, 1, every16},
        {with({"--interval", "1"}), 1, "Screen: " + automatic + ", at most every 1 ms"},
        {with({"--interval=60000"}), 1, "Screen: " + automatic + ", at most every 60000 ms"},
        {with({"--backend", "x11"}), 1, "Screen: x11, at most every 200 ms"},
        {with({"--backend=x11", "--interval", "16"}), 1, "Screen: x11, at most every 16 ms"},
        {with({"-platform", "offscreen"}), 1, every200},
        {with({"--platform=offscreen", "-display", ":1"}), 1, every200},
        {with({"/LAUNCHBYPC"}), 1, every200},
        {with({std::string("/LAUNCHBYPC ") + kToken}), 1, every200},
        {with({"/LAUNCHBYPC", kToken, "more"}), 1, every200},
        {with({"--", "/LAUNCHBYPC"}), 1, every200},
        {{"--headless", "--reconnect", "--no-reconnect"}, 1, every200},
        {{"--headless", "--no-reconnect", "--reconnect"}, 1, every200, false},
        {{"--bogus"}, 2, "unrecognized option '--bogus'"},
        {{"/LAUNCHBYPC", "--bogus=1"}, 2, "unrecognized option '--bogus=1'"},
        {{"-x"}, 2, "unrecognized option '-x'"},
        {{"--back=x11"}, 2, "unrecognized option '--back=x11'"},
        {{"--interval"}, 2, "option '--interval' requires an argument"},
        {{"--headless", "-backend"}, 2, "option '-backend' requires an argument"},
        {{"--headless=yes"}, 2, "option '--headless' doesn't allow an argument"},
        {{"--interval", "0"}, 2, interval + "\"0\"."},
        {{"--interval=60001"}, 2, interval + "\"60001\"."},
        {{"--interval", "16ms"}, 2, interval + "\"16ms\"."},
        {{"--interval", "-5"}, 2, interval + "\"-5\"."},
        {{"--backend", "vnc"}, 2, backend + "\"vnc\"."},
        {{"--backend="}, 2, backend + "\"\"."},
        {{"hello"}, 2, "unexpected argument 'hello'"},
        {{"--", "--headless"}, 2, "unexpected argument '--headless'"},
        // The token's digits are scrubbed before the options are read.
        {{kToken}, 2, "unexpected argument '/LINKTOKEN:" + std::string(32, 'x') + "'"},
        // One problem is told: a word that is no option first, then a bad
        // value, then a stray operand.
        {{"--interval=0", "--bogus"}, 2, "unrecognized option '--bogus'"},
        {{"hello", "--interval=0"}, 2, interval + "\"0\"."},
    };
}

TEST(ProgramOptions, WindowAgent) {
    RunTable("cevistrel", "cevistrel", AgentCases("fb"));
}

TEST(ProgramOptions, DeviceBuildOfTheAgent) {
#ifdef VISTREL_HOST_DEVICE_AGENT
    RunTable(VISTREL_HOST_DEVICE_AGENT, "cevistrel", AgentCases("fb"));
#else
    GTEST_SKIP() << "no device build of the agent for this computer's architecture";
#endif
}

// The emulated handheld; --status and --stop with no device running end at
// once (status 3) after the other options were read.
TEST(ProgramOptions, Handheld) {
    test_support::TempFolder runtime;
    const std::string size = "--size takes WxH, each from 64 to 4096, not ";
    const std::vector<OptionCase> cases = {
        {{"--status"}, 3, ""},
        {{"-status"}, 3, ""},
        {{"--stop"}, 3, ""},
        {{"--size=480x640", "--status"}, 3, ""},
        {{"--size", "480x640", "-root", runtime.Path(), "--status"}, 3, ""},
        {{"--root=" + runtime.Path(), "--window", "--background", "--status"}, 3, ""},
        {{"--size", "240"}, 2, size + "\"240\""},
        {{"--size=10x10"}, 2, size + "\"10x10\""},
        {{"--size", "64x4097"}, 2, size + "\"64x4097\""},
        {{"--size"}, 2, "option '--size' requires an argument"},
        {{"--root"}, 2, "option '--root' requires an argument"},
        {{"--root="}, 2, "--root needs a folder"},
        {{"--stop=now"}, 2, "option '--stop' doesn't allow an argument"},
        {{"--bogus"}, 2, "unrecognized option '--bogus'"},
        {{"-x"}, 2, "unrecognized option '-x'"},
        {{"--stat"}, 2, "unrecognized option '--stat'"},
        {{"extra"}, 2, "unexpected argument 'extra'"},
    };
    // Status 3 says so on stdout and nothing on stderr.
    std::vector<OptionCase> bad;
    test_support::EnvironmentChanges environment{{"VISTREL_RUNTIME_DIR", runtime.Path()}};
    ChildOptions options;
    options.environment = EnvironmentWith(environment);
    for (const OptionCase& c : cases) {
        if (c.status == 2) {
            bad.push_back(c);
            continue;
        }
        std::vector<std::string> argv{std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-handheld"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProgramResult result = RunProgram(argv, options, std::chrono::seconds(20));
        EXPECT_EQ(result.exitCode, c.status) << c.args[0] << ": " << result.errors;
        EXPECT_EQ(result.output, "vistrel-handheld: no emulated handheld is running\n")
            << c.args[0];
        EXPECT_EQ(result.errors, "") << c.args[0];
    }
    RunTable("vistrel-handheld", "vistrel-handheld", bad, environment);
}

// The build's cabinet tool has operands only.
TEST(ProgramOptions, CabinetTool) {
    test_support::TempFolder folder;
    const std::string missing = folder.Path() + "/missing.exe";
    const std::string out = folder.Path() + "/out.cab";
    RunTable("vistrel-mkcab", "vistrel-mkcab",
             {
                 {{missing, out}, 1, "cannot read " + missing + ": No such file or directory"},
                 {{"--", "-a", out}, 1, "cannot read -a: No such file or directory"},
                 {{"-x", missing, out}, 2, "unrecognized option '-x'"},
                 {{missing, "--bogus", out}, 2, "unrecognized option '--bogus'"},
                 {{missing}, 2, "missing operand"},
                 {{missing, out, "info.h", "more"}, 2, "extra operand"},
             });
}

// The device installer: its words are split again as the device splits a
// command line; "/" words are accepted, "-" words refused.
TEST(ProgramOptions, DeviceInstaller) {
    test_support::TempFolder root;
    const std::string one = "exactly one cabinet device path is needed";
    RunTable("wceload.exe", "wceload.exe",
             {
                 {{"/noui", "\\Missing.cab"},
                  1,
                  "\\Missing.cab: cannot open \\Missing.cab: no such file"},
                 {{"-x", "\\Vistrel.cab"}, 2, "unrecognized option '-x'"},
                 {{"\\Vistrel.cab -x"}, 2, "unrecognized option '-x'"},
                 {{"\\Vistrel.cab", "--help"}, 2, "unrecognized option '--help'"},
                 {{"/noui"}, 2, one},
                 {{"\\a.cab", "\\b.cab"}, 2, one},
             },
             {{"VISTREL_DEVICE_ROOT", root.Path()}});
}

}  // namespace
