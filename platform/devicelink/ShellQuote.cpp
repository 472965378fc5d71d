/*
 * Builds one quoted shell word: it's becomes 'it'\''s', and an empty word becomes '', still an
 * argument.
 */
#include "platform/devicelink/ShellQuote.h"

std::string ShellQuote(std::string_view word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}
