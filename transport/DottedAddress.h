// The dotted IPv4 test shared by RCConnect (dotted text is converted
// directly, anything else goes to the name lookup) and RCOpenPort (the bind
// address must be dotted).
#pragma once

#include <cstdint>

// True when text is dotted IPv4: not empty, only decimal digits and full
// stops, exactly three full stops, no empty part, each part's decimal value at
// most 255 (leading zeros allowed: "010" is ten). On success *address (when
// not null) receives the address in host byte order.
bool ParseDottedAddress(const char* text, std::uint32_t* address);
