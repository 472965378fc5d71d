// Quoting for the device's POSIX shell (sh), which runs every command the SSH
// link sends: a word in single quotes, each ' written as '\''.
#pragma once

#include <string>
#include <string_view>

std::string ShellQuote(std::string_view word);
