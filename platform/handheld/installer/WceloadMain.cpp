// wceload.exe: the emulated handheld's cabinet installer. It runs on the
// device (started through the remote API or by hand there) with the cabinet's
// device path as its command line:
//
//   wceload.exe "\Vistrel.cab"
//
// The command line may come as one argument or several; they are joined with
// spaces and split again the way the device splits a command line (double
// quotes group). Words starting with '/' are the device installer's options
// and are accepted and ignored; a word starting with '-' is a usage error
// (unless after a "--");
// exactly one other word, the cabinet's device path, must remain.
//
// The device root is $VISTREL_DEVICE_ROOT, or the working folder when that is
// not set. Any failure installs nothing (CabinetInstaller.h). Exit status: 0 installed, 1 not
// installed (the reason on stderr), 2 usage error. "--help" and "--version" as
// the only argument answer as GNU programs do.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/EnvironmentNames.h"
#include "core/LongOptions.h"
#include "core/ProgramInfo.h"
#include "platform/devicelink/DeviceRoot.h"
#include "platform/handheld/installer/CabinetInstaller.h"

namespace {

constexpr ProgramHelp kHelp = {
    "wceload.exe",
    "wceload.exe [/OPTION]... CABINET\n",
    "Installs an installation cabinet on the emulated handheld: unpacks its files\n"
    "into their device folders and makes the shortcuts it names. CABINET is a\n"
    "device path such as \\Vistrel.cab; words starting with '/' are accepted\n"
    "and ignored. The device root is $VISTREL_DEVICE_ROOT, else the working\n"
    "folder.\n",
    "",
};

std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) {
                words.push_back(word);
            }
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

}  // namespace

int main(int argc, char** argv) {
    // Only as the whole command line: a cabinet's path may be any word.
    if (argc == 2) {
        if (const int answered = AnswerInfoRequest(argc, argv, kHelp); answered >= 0) {
            return answered;
        }
    }
    // A file-size limit makes a write fail (EFBIG) instead of ending the
    // installer half-way, so it can take its work back.
    std::signal(SIGXFSZ, SIG_IGN);
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += ' ';
        }
        line += argv[i];
    }
    // The device's words, read as a program without Qt reads its options
    // (getopt_long_only over an empty table, core/LongOptions.h): this
    // program has none.
    const std::vector<std::string> words = SplitCommandLine(line);
    std::vector<const char*> wordArgv{kHelp.program};
    for (const std::string& word : words) {
        wordArgv.push_back(word.c_str());
    }
    wordArgv.push_back(nullptr);
    std::vector<std::string> paths;
    const std::string problem = ReadLongOptions(
        static_cast<int>(wordArgv.size() - 1), wordArgv.data(), {},
        [](std::size_t, std::string_view, std::string*) { return false; },
        [&paths](std::string_view word, std::string*) {
            if (word.empty() || word[0] != '/') {
                paths.emplace_back(word);
            }
            return true;
        });
    if (!problem.empty()) {
        // A device path starts with "\"; "-" options are this program's
        // only as the whole command line (--help, --version).
        PrintUsageError(kHelp, problem.c_str());
        return kExitUsageError;
    }
    if (paths.size() != 1 || paths[0].empty()) {
        PrintUsageError(kHelp, "exactly one cabinet device path is needed");
        return kExitUsageError;
    }

    std::string rootPath;
    if (const char* root = std::getenv(kDeviceRootVariable); root != nullptr && root[0] != '\0') {
        rootPath = root;
    } else {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) == nullptr) {
            std::fprintf(stderr, "wceload.exe: cannot tell the working folder\n");
            return 1;
        }
        rootPath = cwd;
    }
    DeviceRoot root;
    std::uint32_t error = 0;
    if (!root.Open(rootPath, &error)) {
        std::fprintf(stderr, "wceload.exe: cannot open the device root %s\n", rootPath.c_str());
        return 1;
    }
    std::string message;
    if (!InstallCabinet(root, paths[0], &message)) {
        std::fprintf(stderr, "wceload.exe: %s: %s\n", paths[0].c_str(), message.c_str());
        return 1;
    }
    std::printf("wceload.exe: %s\n", message.c_str());
    return 0;
}
