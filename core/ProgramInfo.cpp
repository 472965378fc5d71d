/*
 * Scans the arguments for a help or version request and prints the matching text from the caller's
 * ProgramHelp and the build's macros. AnswerInfoRequest joins the scan to the printers and turns
 * the outcome into an exit status, while the usage error printers write to stderr and leave
 * exiting to the caller.
 */
#include "core/ProgramInfo.h"

#include <cstring>

#ifndef VISTREL_VERSION
#error "VISTREL_VERSION is set by core/CMakeLists.txt"
#endif
#ifndef VISTREL_BUG_REPORT_URL
#error "VISTREL_BUG_REPORT_URL is set by core/CMakeLists.txt"
#endif

namespace {

constexpr char kCopyright[] = "Copyright (C) 2026 Norvale.\n";

}  // namespace

const char* VistrelVersion() {
    return VISTREL_VERSION;
}

InfoRequest FindInfoRequest(int argc, char* const* argv) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        // Words after "--" are operands, so a "--help" there is not a request.
        if (std::strcmp(argv[i], "--") == 0) {
            break;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            return InfoRequest::kHelp;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            return InfoRequest::kVersion;
        }
    }
    return InfoRequest::kNone;
}

void PrintHelp(std::FILE* out, const ProgramHelp& help) {
    // The texts bring their own line ends, so the format puts none between usage and description.
    std::fprintf(out, "Usage: %s%s\n%s", help.usage, help.description, help.options);
    std::fputs(
        "      --help     display this help and exit\n"
        "      --version  output version information and exit\n",
        out);
    std::fprintf(out, "%s\nReport bugs to: <%s>\n", help.notes, VISTREL_BUG_REPORT_URL);
}

void PrintVersion(std::FILE* out, const char* program) {
    std::fprintf(out, "%s (Vistrel) %s\n%s", program, VISTREL_VERSION, kCopyright);
}

void PrintTryHelp(const char* program) {
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
}

void PrintUsageError(const ProgramHelp& help, const char* problem) {
    const char* end = std::strchr(help.usage, '\n');
    // The "%.*s" precision must be an int, hence the casts. "quillmoor [FILE]\n" gives 16, which
    // leaves out the newline and any further usage lines.
    const int length =
        end ? static_cast<int>(end - help.usage) : static_cast<int>(std::strlen(help.usage));
    std::fprintf(stderr, "%s: %s\nUsage: %.*s ('%s --help' for more)\n", help.program, problem,
                 length, help.usage, help.program);
}

int AnswerInfoRequest(int argc, char* const* argv, const ProgramHelp& help) {
    switch (FindInfoRequest(argc, argv)) {
        case InfoRequest::kHelp:
            PrintHelp(stdout, help);
            return 0;
        case InfoRequest::kVersion:
            PrintVersion(stdout, help.program);
            return 0;
        case InfoRequest::kNone:
            break;
    }
    // Differs from the status 0 of an answered request, so the caller knows to carry on.
    return -1;
}
