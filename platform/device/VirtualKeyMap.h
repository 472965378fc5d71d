// The desktop's virtual-key codes as X keysyms.
#pragma once

#include <cstdint>

// The keysym of the key that virtual-key code vk names, unshifted (VK 'A'
// gives "a", VK_OEM_1 gives ";"); the viewer sends shift and the other
// modifiers as keys of their own. 0 for codes without a keysym here.
std::uint32_t KeysymFromVirtualKey(std::uint8_t vk);
