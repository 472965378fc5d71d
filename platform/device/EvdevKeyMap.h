// The desktop's virtual-key codes and printable ASCII characters as Linux
// evdev key codes (linux/input-event-codes.h), for the virtual keyboards of
// the framebuffer (uinput) and Wayland back ends.
#pragma once

#include <cstdint>
#include <vector>

// The evdev key of virtual-key code vk (VK 'A' gives KEY_A, VK_OEM_1
// KEY_SEMICOLON); 0 for codes without one here.
std::uint16_t EvdevKeyFromVirtualKey(std::uint8_t vk);

// How a US keyboard types a printable ASCII character (0x20..0x7E), plus
// Tab and Return: the key and whether Shift is held. False for any other
// code point.
bool EvdevKeyForCharacter(std::uint32_t codePoint, std::uint16_t* key, bool* shift);

// Every key either function can give, once each, for the device's
// capabilities.
std::vector<std::uint16_t> AllEvdevKeys();
