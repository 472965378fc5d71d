/*
 * Builds the whole text of a desktop entry in memory and writes nothing to disk. Each value the
 * caller passes goes through the string escapes, so a newline in a name can't start a new key
 * line; the program path is first quoted as an Exec argument.
 */
#include "platform/handheld/installer/DesktopEntry.h"

namespace {

// The format's string escapes, applied to every value.
std::string EscapeValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case ' ':
                // Only a leading space needs an escape: readers skip blanks after the equals sign,
                // so it would be lost.
                out += i == 0 ? "\\s" : " ";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// One argument of Exec: double-quoted, with the characters that are special
// inside the quotes escaped, and '%' doubled (it starts a field code).
std::string QuoteExecArgument(std::string_view argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            out += '\\';
        }
        out += c;
        if (c == '%') {
            out += '%';
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string MakeDesktopEntry(std::string_view name, std::string_view comment,
                             std::string_view programPath, std::string_view workingFolder) {
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + EscapeValue(name) + "\n";
    text += "Comment=" + EscapeValue(comment) + "\n";
    // Quoting comes first, then value escaping, because readers undo them in the opposite order.
    // One backslash in the path becomes two by quoting and four in the file.
    text += "Exec=" + EscapeValue(QuoteExecArgument(programPath)) + "\n";
    text += "Path=" + EscapeValue(workingFolder) + "\n";
    text += "Terminal=false\n";
    text += "Categories=Utility;\n";
    return text;
}
