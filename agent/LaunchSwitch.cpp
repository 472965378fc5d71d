/*
 * Joins the arguments into one string, searches it for the launch switch and blanks link tokens in
 * the arguments themselves. The joined string is a copy, so main reads the token from it and
 * scrubs argv afterwards; the other order would leave only x's to read.
 */
#include "agent/LaunchSwitch.h"

#include <cstring>

#include "session/LinkToken.h"

std::string JoinCommandLine(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        if (argv[i] == nullptr) {
            continue;
        }
        if (!line.empty()) {
            line += ' ';
        }
        line += argv[i];
    }
    return line;
}

bool HasLaunchSwitch(std::string_view commandLine) {
    return commandLine.find(kLaunchSwitch) != std::string_view::npos;
}

void ScrubLinkToken(int argc, char** argv) {
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        for (char* word = argv[i]; word != nullptr;) {
            word = std::strstr(word, kLinkTokenWord.data());
            if (word == nullptr) {
                break;
            }
            word += kLinkTokenWord.size();
            // Two characters are overwritten per token byte, stopping early at the terminator, so
            // a short token never leads past its argument and the argument keeps its length.
            for (std::size_t n = 0; n < 2 * kLinkTokenSize && *word != '\0'; ++n, ++word) {
                *word = 'x';
            }
        }
    }
}
