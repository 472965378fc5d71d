// The desktop's keyboard in the mission test: a key of its own for
// characters the test types, as on a keyboard of the user's language (the
// server's own map is a US one).
#pragma once

#include <cstdint>
#include <string>

namespace mission {

// Puts unshifted and shifted (the key's two levels, as "udiaeresis" and
// "Udiaeresis" on a German keyboard) on a keycode of display's keyboard that
// holds nothing, the highest such, unless a key gives unshifted already.
// Every client of the display sees the new map (MappingNotify). False when
// the display cannot be reached or no keycode is free.
bool AddKey(const std::string& display, std::uint32_t unshifted, std::uint32_t shifted);

}  // namespace mission
