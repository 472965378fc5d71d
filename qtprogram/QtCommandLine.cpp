/*
 * Parses a command line that mixes the program's own options with Qt's and sorts the result into
 * own options, Qt options and operands. QCommandLineParser does the parsing; when it refuses,
 * FirstProblem walks the raw words again to word the error. QtArguments then offers a list of
 * words as an argc and argv pair.
 */
#include "qtprogram/QtCommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include "core/QtOptionNames.h"

namespace {

struct KnownOption {
    std::string name;
    bool takesValue = false;
    bool own = false;
    std::size_t index = 0;  // in the program's table, when own
};

// The program's options come first, so Find prefers them over a Qt option of the same name.
std::vector<KnownOption> KnownOptions(std::span<const LongOption> own) {
    std::vector<KnownOption> known;
    for (std::size_t i = 0; i < own.size(); ++i) {
        known.push_back({own[i].name, own[i].takesValue, true, i});
    }
    for (const QtOptionName& option : kQtOptionNames) {
        known.push_back({option.name, option.takesValue, false, 0});
    }
    return known;
}

// The result points into known; ReadQtCommandLine subtracts known.data() from it to get an index,
// so the vector must not change meanwhile.
const KnownOption* Find(const std::vector<KnownOption>& known, std::string_view name) {
    for (const KnownOption& option : known) {
        if (!name.empty() && name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

// The first problem on the command line, read word by word as the parser
// reads it; only asked once the parser has found one.
std::string FirstProblem(int argc, const char* const* argv, const std::vector<KnownOption>& known) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") {
            break;
        }
        const std::string_view name = OptionNameOf(word);
        if (name.empty()) {
            continue;  // an operand
        }
        const KnownOption* option = Find(known, name);
        const bool inlineValue = word.find('=') != std::string_view::npos;
        if (option == nullptr) {
            return UnrecognizedOptionText(word);
        }
        if (!option->takesValue && inlineValue) {
            return UnexpectedValueText(word.substr(0, word.find('=')));
        }
        // The next word is the value and is skipped, even if it begins with a dash; otherwise it
        // would be judged as an option.
        if (option->takesValue && !inlineValue) {
            if (i + 1 >= argc || argv[i + 1] == nullptr) {
                return MissingValueText(word);
            }
            ++i;
        }
    }
    return "unreadable command line";  // not reached: the parser found a problem
}

}  // namespace

// Goes through the whole list so that the last occurrence wins. *value is unchanged when the
// option was not given.
bool QtCommandLine::FindQtOption(const std::string& name, std::string* value) const {
    bool found = false;
    for (const auto& [given, givenValue] : qtOptions) {
        if (given == name) {
            *value = givenValue;
            found = true;
        }
    }
    return found;
}

// Returns an empty string on success and the problem's text otherwise; *out is assigned only on
// success.
std::string ReadQtCommandLine(int argc, const char* const* argv, std::span<const LongOption> own,
                              QtCommandLine* out) {
    const std::vector<KnownOption> known = KnownOptions(own);
    QCommandLineParser parser;
    // "-platform" is one option, not -p -l -a ...: Qt's own style.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const KnownOption& option : known) {
        QCommandLineOption declared(QString::fromStdString(option.name));
        if (option.takesValue) {
            declared.setValueName(QStringLiteral("value"));
        }
        parser.addOption(declared);
    }
    QStringList arguments;
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    // The parser expects a program name as first element, and front() below needs one.
    if (arguments.isEmpty()) {
        arguments.append(QString());
    }
    if (!parser.parse(arguments)) {
        return FirstProblem(argc, argv, known);
    }
    QtCommandLine line;
    line.qtArguments.push_back(arguments.front().toStdString());
    // The options in their order, each with the next of its values.
    std::vector<qsizetype> taken(known.size(), 0);
    for (const QString& name : parser.optionNames()) {
        const std::string bare = name.toStdString();
        const KnownOption* option = Find(known, bare);
        if (option == nullptr) {
            continue;  // not reached: the parser knows only these
        }
        std::string value;
        if (option->takesValue) {
            const QStringList values = parser.values(name);
            // optionNames repeats a name per occurrence while values returns all its values, so a
            // counter per option pairs them: for -o a -o b the first round takes a and the second
            // b.
            qsizetype& next = taken[static_cast<std::size_t>(option - known.data())];
            value = next < values.size() ? values.at(next).toStdString() : std::string();
            ++next;
        }
        if (option->own) {
            line.options.emplace_back(option->index, value);
        } else {
            line.qtOptions.emplace_back(bare, value);
            // Qt's options are rebuilt in one form, so --platform=xcb becomes the two words
            // -platform and xcb.
            line.qtArguments.push_back("-" + bare);
            if (option->takesValue) {
                line.qtArguments.push_back(value);
            }
        }
    }
    for (const QString& operand : parser.positionalArguments()) {
        line.operands.push_back(operand.toStdString());
    }
    *out = std::move(line);
    return {};
}

// The pointers refer to the characters of m_words, so those strings must stay unchanged while the
// pointers are used. Three words give m_argc 3 and four pointers, the last being the null that
// ends argv.
QtArguments::QtArguments(std::vector<std::string> words) : m_words(std::move(words)) {
    for (std::string& word : m_words) {
        m_pointers.push_back(word.data());
    }
    m_argc = static_cast<int>(m_words.size());
    m_pointers.push_back(nullptr);
}
