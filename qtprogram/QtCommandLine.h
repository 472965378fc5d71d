// The option reader of the Qt programs: QCommandLineParser over the
// program's own options (a table as the programs without Qt have,
// core/LongOptions.h) and Qt's own options (core/QtOptionNames.h). Each
// option is "--name" or "-name", its value after "=" or as the next
// argument; "--" ends the options. The problems are named in the same
// words as the programs without Qt name them (core/LongOptions.h), the
// first one on the command line.
//
// It runs before the application object exists, so that a usage error is
// told also without a display. Qt itself reads its options only as "-name"
// followed by the value, so the reader hands them on in that form.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/LongOptions.h"

struct QtCommandLine {
    // The program's own options, in the order given: index in the program's
    // table, value (empty for an option without one).
    std::vector<std::pair<std::size_t, std::string>> options;
    // The words that are no options, in their order.
    std::vector<std::string> operands;
    // Qt's options, in the order given: name ("platform"), value (empty for
    // an option without one).
    std::vector<std::pair<std::string, std::string>> qtOptions;
    // The arguments for the application object: the program, then each of
    // Qt's options given as "-name", followed by its value when it has one.
    std::vector<std::string> qtArguments;

    // Whether Qt's option name ("platform") was given; *value gets the value
    // of its last one.
    bool FindQtOption(const std::string& name, std::string* value) const;
};

// Reads argv[1..argc-1] into *out; the problem, or empty when every option
// is known and has the value it needs. Operands are not judged here.
std::string ReadQtCommandLine(int argc, const char* const* argv, std::span<const LongOption> own,
                              QtCommandLine* out);

// The argc and argv an application object is made with, holding the words
// for as long as the object lives.
class QtArguments {
public:
    explicit QtArguments(std::vector<std::string> words);
    QtArguments(const QtArguments&) = delete;
    QtArguments& operator=(const QtArguments&) = delete;

    int& Argc() { return m_argc; }
    char** Argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_words;
    std::vector<char*> m_pointers;
    int m_argc = 0;
};
