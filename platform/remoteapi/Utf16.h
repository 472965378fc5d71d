// The remote API's UTF-16 strings as this system's UTF-8 strings.
#pragma once

#include <cstddef>
#include <string>

// Converts a 0-terminated UTF-16 string of at most maxUnits units before the
// terminator. False when a surrogate is unpaired or no terminator comes within
// maxUnits + 1 units.
bool Utf16ToUtf8(const char16_t* text, std::size_t maxUnits, std::string* out);
