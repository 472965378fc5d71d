// Length rules of the agent's address texts and their conversions.
//
// The main window keeps the address text in 32 wide characters (31 and a
// terminator); a run's parameters hold 20 (19 and a terminator). Text that
// does not fit the parameters is refused before a run starts, never cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "agent/SessionParams.h"

// Wide characters of the main window's address text, terminator included.
inline constexpr std::size_t kAddressTextChars = 32;

// Bytes of the narrow form of an address text, terminator included.
inline constexpr std::size_t kNarrowAddressBytes = 32;

// Whether text fits SessionParams::szAddress with its terminator.
bool FitsSessionAddress(std::u16string_view text);

// Copies text into params->szAddress, terminated. False, and params
// unchanged, when it does not fit.
bool FillSessionAddress(std::u16string_view text, SessionParams* params);

// The narrow form of wide text that ends at its first NUL or after maxChars
// characters: at most maxBytes - 1 bytes (maxBytes >= 1), each character
// below 0x80 as itself and every other as '?' (an address is plain ASCII; any
// other character makes the name lookup fail, as it should).
std::string NarrowAddress(const char16_t* text, std::size_t maxChars, std::size_t maxBytes);
