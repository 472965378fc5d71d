// The option reader of the programs without Qt: getopt_long_only over a
// table of long options. An option is "--name" or "-name" (there are no
// one-letter options, as in the Qt programs), its value either after "="
// or as the next argument; only full names count (no abbreviations), so
// that a program reads a command line exactly as its Qt sibling does. The
// words that are no options (operands) come in their order among the
// options; "--" ends the options, every word after it is an operand.
//
// The reader reads the whole command line and names one problem in one line:
// the first option it cannot read, else the first value an option does not
// take, else the first operand the program does not take (the Qt programs'
// reader tells the same one). The words are GNU getopt's:
//   unrecognized option '--bogus'
//   option '--size' requires an argument
//   option '--stop' doesn't allow an argument
// and what the handlers say about a value or an operand.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

struct LongOption {
    const char* name;  // without the leading dashes
    bool takesValue;
};

// Called for each option found, with its index in the table and its value
// (empty for an option without one); false with the problem in *problem
// when the value is not one the option takes.
using LongOptionHandler =
    std::function<bool(std::size_t index, std::string_view value, std::string* problem)>;
// Called for each operand; false with the problem in *problem when the
// program takes no such word.
using OperandHandler = std::function<bool(std::string_view word, std::string* problem)>;

// Reads argv[1..argc-1] (argv[0] is the program); argv is not changed. The
// handlers are called for every option and operand, also after a problem.
// The problem, or empty when every word was taken.
std::string ReadLongOptions(int argc, const char* const* argv, std::span<const LongOption> options,
                            const LongOptionHandler& onOption, const OperandHandler& onOperand);

// The lines of the problems the readers name, for the word as typed.
std::string UnrecognizedOptionText(std::string_view word);
std::string MissingValueText(std::string_view option);     // "--size", as typed
std::string UnexpectedValueText(std::string_view option);  // "--stop", without "=..."
std::string UnexpectedOperandText(std::string_view word);  // "unexpected argument 'file'"

// The option's name in a word: "--size=1x2" and "-size" give "size"; empty
// for a word that is no option ("-", "--", "file").
std::string_view OptionNameOf(std::string_view word);
