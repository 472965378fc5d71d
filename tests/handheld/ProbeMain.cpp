// A tiny device program for the tests: it writes what it was started with into
// probe.out in its working folder (via a temporary file, so a reader never
// sees half of it) and ends. Its whole environment follows as env.NAME=value
// lines.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/EnvironmentNames.h"

extern char** environ;

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    char cwd[4096] = "";
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
        return 1;
    }
    std::string text = "display=" + Env("DISPLAY") + "\n";
    text += "cwd=" + std::string(cwd) + "\n";
    text += "root=" + Env(kDeviceRootVariable) + "\n";
    text += "home=" + Env("HOME") + "\n";
    text += "qpa=" + Env("QT_QPA_PLATFORM") + "\n";
    text += "argc=" + std::to_string(argc) + "\n";
    for (int i = 1; i < argc; ++i) {
        text += "arg" + std::to_string(i) + "=" + argv[i] + "\n";
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
        text += "env." + std::string(*entry) + "\n";
    }
    std::FILE* out = std::fopen("probe.out.tmp", "w");
    if (out == nullptr) {
        return 1;
    }
    std::fputs(text.c_str(), out);
    if (std::fclose(out) != 0 || std::rename("probe.out.tmp", "probe.out") != 0) {
        return 1;
    }
    return 0;
}
