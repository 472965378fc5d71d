#include "core/LongOptions.h"

#include <getopt.h>

#include <vector>

namespace {

// The value getopt gives for the table's first option (0, '?', ':' and 1
// mean something else).
constexpr int kFirstOptionCode = 256;

// The table's option a word names by its full name, or null.
const LongOption* FindTyped(std::span<const LongOption> options, std::string_view word) {
    const std::string_view name = OptionNameOf(word);
    for (const LongOption& option : options) {
        if (!name.empty() && name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

// The word up to its "=".
std::string_view BeforeEquals(std::string_view word) {
    return word.substr(0, word.find('='));
}

// What is wrong with an option word getopt refused.
std::string RefusedWordText(std::span<const LongOption> options, std::string_view word) {
    const LongOption* option = FindTyped(options, word);
    if (option == nullptr) {
        return UnrecognizedOptionText(word);
    }
    if (option->takesValue) {
        return MissingValueText(word);
    }
    return UnexpectedValueText(BeforeEquals(word));
}

}  // namespace

std::string_view OptionNameOf(std::string_view word) {
    if (word.size() < 2 || word[0] != '-' || word == "--") {
        return {};
    }
    word.remove_prefix(word[1] == '-' ? 2 : 1);
    return BeforeEquals(word);
}

std::string UnrecognizedOptionText(std::string_view word) {
    return "unrecognized option '" + std::string(word) + "'";
}

std::string MissingValueText(std::string_view option) {
    return "option '" + std::string(option) + "' requires an argument";
}

std::string UnexpectedValueText(std::string_view option) {
    return "option '" + std::string(option) + "' doesn't allow an argument";
}

std::string UnexpectedOperandText(std::string_view word) {
    return "unexpected argument '" + std::string(word) + "'";
}

std::string ReadLongOptions(int argc, const char* const* argv, std::span<const LongOption> options,
                            const LongOptionHandler& onOption, const OperandHandler& onOperand) {
    std::vector<option> table;
    table.reserve(options.size() + 1);
    for (std::size_t i = 0; i < options.size(); ++i) {
        table.push_back({options[i].name, options[i].takesValue ? required_argument : no_argument,
                         nullptr, kFirstOptionCode + static_cast<int>(i)});
    }
    table.push_back({nullptr, 0, nullptr, 0});
    // "-": operands come back in their place (code 1), so argv is never
    // reordered and the word being read is always argv[optind] before the
    // call; ":": no messages of getopt's own, the reader makes them.
    static constexpr char kShortOptions[] = "-:";
    // getopt's const-free argv: with "-" it only reads it.
    char* const* words =
        const_cast<char* const*>(argv);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    opterr = 0;
    optind = 0;  // a fresh start (glibc and musl)
    // The first problem of each kind; see the header for which one is told.
    std::string wrongWord;
    std::string wrongValue;
    std::string wrongOperand;
    const auto operand = [&](std::string_view word) {
        std::string problem;
        if (!onOperand(word, &problem) && wrongOperand.empty()) {
            wrongOperand = problem;
        }
    };
    for (;;) {
        const int at = optind == 0 ? 1 : optind;
        int index = -1;
        const int code = getopt_long_only(argc, words, kShortOptions, table.data(), &index);
        if (code == -1 || at >= argc) {
            break;
        }
        const std::string_view word = argv[at];
        if (code == 1) {
            operand(word);
            continue;
        }
        std::string problem;
        if (code < kFirstOptionCode) {
            problem = RefusedWordText(options, word);
        } else if (const auto found = static_cast<std::size_t>(code - kFirstOptionCode);
                   FindTyped(options, word) != &options[found]) {
            problem = UnrecognizedOptionText(word);  // an abbreviation
        } else if (!onOption(found, optarg != nullptr ? std::string_view(optarg) : "", &problem)) {
            if (wrongValue.empty()) {
                wrongValue = problem;
            }
            continue;
        }
        if (!problem.empty() && wrongWord.empty()) {
            wrongWord = problem;
        }
    }
    for (int i = optind; i < argc; ++i) {
        operand(argv[i]);
    }
    return !wrongWord.empty() ? wrongWord : !wrongValue.empty() ? wrongValue : wrongOperand;
}
