// The answers every Vistrel program gives to --help and --version, in the
// form of GNU programs: --help prints the usage lines, a description, the
// options and where to report bugs; --version prints "<program> (Vistrel)
// <version>" and the copyright line. Both go to stdout and the program then
// ends with status 0.
//
// A request is "--help" or "--version" as a whole argument before a "--";
// the first one found wins. Programs look for it before anything else (a Qt
// program before it makes its application object, so the answer needs no
// display).
#pragma once

#include <cstdio>

struct ProgramHelp {
    const char* program;      // the program's name, "quillmoor"
    const char* usage;        // what follows "Usage: ": one or more lines, each ending in '\n'
                              // (further lines start with "  or:  ")
    const char* description;  // a paragraph, ending in '\n'
    const char* options;      // the option lines, ending in '\n'; --help and --version are
                              // added after them; may be empty
    const char* notes = "";   // paragraphs after the options (exit status, ...), each
                              // starting with an empty line; may be empty
};

enum class InfoRequest { kNone, kHelp, kVersion };

// Which request argv holds (argv[0] is the program and is not looked at).
InfoRequest FindInfoRequest(int argc, char* const* argv);

// The whole --help text, and the --version text, onto out.
void PrintHelp(std::FILE* out, const ProgramHelp& help);
void PrintVersion(std::FILE* out, const char* program);

// The line to give after a usage error: "Try '<program> --help' for more
// information." onto stderr.
void PrintTryHelp(const char* program);

// A usage error onto stderr, in two lines: "<program>: <problem>" and one
// line of usage, the first of help.usage, followed by "('<program> --help'
// for more)". The caller then ends with kExitUsageError.
void PrintUsageError(const ProgramHelp& help, const char* problem);
inline constexpr int kExitUsageError = 2;

// Answers a request in argv on stdout and returns 0 (the exit status), or
// returns -1 when argv holds none.
int AnswerInfoRequest(int argc, char* const* argv, const ProgramHelp& help);

// The release, "2.5.0".
const char* VistrelVersion();
