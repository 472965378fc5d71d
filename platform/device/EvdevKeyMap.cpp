/*
 * Translates virtual-key codes and typed characters into Linux evdev key codes by scanning two
 * constant tables. Letters have no entry in the character table: EvdevKeyForCharacter sends them
 * through the virtual-key lookup, where a letter's code is its uppercase ASCII value. The code 0
 * means no key throughout. AllEvdevKeys merges both tables, so it covers whatever the two lookups
 * can return, and a key added to either table appears there too.
 */
#include "platform/device/EvdevKeyMap.h"

#include <linux/input-event-codes.h>

#include <algorithm>

namespace {

// Several vk values may share one key: 0x10 and 0xA0 both give KEY_LEFTSHIFT. The mapping
// therefore cannot be reversed without ambiguity.
struct KeyEntry {
    std::uint8_t vk;
    std::uint16_t key;
};

// Letters, digits and F-keys are not contiguous in evdev: every code is listed.
constexpr KeyEntry kKeys[] = {
    {0x08, KEY_BACKSPACE}, {0x09, KEY_TAB},        {0x0C, KEY_CLEAR},      {0x0D, KEY_ENTER},
    {0x10, KEY_LEFTSHIFT}, {0x11, KEY_LEFTCTRL},   {0x12, KEY_LEFTALT},    {0x13, KEY_PAUSE},
    {0x14, KEY_CAPSLOCK},  {0x1B, KEY_ESC},        {0x20, KEY_SPACE},      {0x21, KEY_PAGEUP},
    {0x22, KEY_PAGEDOWN},  {0x23, KEY_END},        {0x24, KEY_HOME},       {0x25, KEY_LEFT},
    {0x26, KEY_UP},        {0x27, KEY_RIGHT},      {0x28, KEY_DOWN},       {0x29, KEY_SELECT},
    {0x2A, KEY_PRINT},     {0x2C, KEY_SYSRQ},      {0x2D, KEY_INSERT},     {0x2E, KEY_DELETE},
    {0x2F, KEY_HELP},      {'0', KEY_0},           {'1', KEY_1},           {'2', KEY_2},
    {'3', KEY_3},          {'4', KEY_4},           {'5', KEY_5},           {'6', KEY_6},
    {'7', KEY_7},          {'8', KEY_8},           {'9', KEY_9},           {'A', KEY_A},
    {'B', KEY_B},          {'C', KEY_C},           {'D', KEY_D},           {'E', KEY_E},
    {'F', KEY_F},          {'G', KEY_G},           {'H', KEY_H},           {'I', KEY_I},
    {'J', KEY_J},          {'K', KEY_K},           {'L', KEY_L},           {'M', KEY_M},
    {'N', KEY_N},          {'O', KEY_O},           {'P', KEY_P},           {'Q', KEY_Q},
    {'R', KEY_R},          {'S', KEY_S},           {'T', KEY_T},           {'U', KEY_U},
    {'V', KEY_V},          {'W', KEY_W},           {'X', KEY_X},           {'Y', KEY_Y},
    {'Z', KEY_Z},          {0x5B, KEY_LEFTMETA},   {0x5C, KEY_RIGHTMETA},  {0x5D, KEY_COMPOSE},
    {0x60, KEY_KP0},       {0x61, KEY_KP1},        {0x62, KEY_KP2},        {0x63, KEY_KP3},
    {0x64, KEY_KP4},       {0x65, KEY_KP5},        {0x66, KEY_KP6},        {0x67, KEY_KP7},
    {0x68, KEY_KP8},       {0x69, KEY_KP9},        {0x6A, KEY_KPASTERISK}, {0x6B, KEY_KPPLUS},
    {0x6C, KEY_KPCOMMA},   {0x6D, KEY_KPMINUS},    {0x6E, KEY_KPDOT},      {0x6F, KEY_KPSLASH},
    {0x70, KEY_F1},        {0x71, KEY_F2},         {0x72, KEY_F3},         {0x73, KEY_F4},
    {0x74, KEY_F5},        {0x75, KEY_F6},         {0x76, KEY_F7},         {0x77, KEY_F8},
    {0x78, KEY_F9},        {0x79, KEY_F10},        {0x7A, KEY_F11},        {0x7B, KEY_F12},
    {0x7C, KEY_F13},       {0x7D, KEY_F14},        {0x7E, KEY_F15},        {0x7F, KEY_F16},
    {0x80, KEY_F17},       {0x81, KEY_F18},        {0x82, KEY_F19},        {0x83, KEY_F20},
    {0x84, KEY_F21},       {0x85, KEY_F22},        {0x86, KEY_F23},        {0x87, KEY_F24},
    {0x90, KEY_NUMLOCK},   {0x91, KEY_SCROLLLOCK}, {0xA0, KEY_LEFTSHIFT},  {0xA1, KEY_RIGHTSHIFT},
    {0xA2, KEY_LEFTCTRL},  {0xA3, KEY_RIGHTCTRL},  {0xA4, KEY_LEFTALT},    {0xA5, KEY_RIGHTALT},
    {0xBA, KEY_SEMICOLON}, {0xBB, KEY_EQUAL},      {0xBC, KEY_COMMA},      {0xBD, KEY_MINUS},
    {0xBE, KEY_DOT},       {0xBF, KEY_SLASH},      {0xC0, KEY_GRAVE},      {0xDB, KEY_LEFTBRACE},
    {0xDC, KEY_BACKSLASH}, {0xDD, KEY_RIGHTBRACE}, {0xDE, KEY_APOSTROPHE}, {0xE2, KEY_102ND},
};

// One key with the characters it gives without and with Shift. Where both are the same, as for
// space, tab and enter, the unshifted test matches first and no Shift is asked for.
struct CharacterEntry {
    char unshifted;
    char shifted;
    std::uint16_t key;
};

// The US layout's printable keys other than letters.
constexpr CharacterEntry kCharacters[] = {
    {'1', '!', KEY_1},         {'2', '@', KEY_2},           {'3', '#', KEY_3},
    {'4', '$', KEY_4},         {'5', '%', KEY_5},           {'6', '^', KEY_6},
    {'7', '&', KEY_7},         {'8', '*', KEY_8},           {'9', '(', KEY_9},
    {'0', ')', KEY_0},         {'-', '_', KEY_MINUS},       {'=', '+', KEY_EQUAL},
    {'[', '{', KEY_LEFTBRACE}, {']', '}', KEY_RIGHTBRACE},  {'\\', '|', KEY_BACKSLASH},
    {';', ':', KEY_SEMICOLON}, {'\'', '"', KEY_APOSTROPHE}, {'`', '~', KEY_GRAVE},
    {',', '<', KEY_COMMA},     {'.', '>', KEY_DOT},         {'/', '?', KEY_SLASH},
    {' ', ' ', KEY_SPACE},     {'\t', '\t', KEY_TAB},       {'\r', '\r', KEY_ENTER},
    {'\n', '\n', KEY_ENTER},
};

}  // namespace

// Returns 0 for a code that is not in the table. That value is KEY_RESERVED in evdev, so it cannot
// be confused with a real key.
std::uint16_t EvdevKeyFromVirtualKey(std::uint8_t vk) {
    for (const KeyEntry& entry : kKeys) {
        if (entry.vk == vk) {
            return entry.key;
        }
    }
    return 0;
}

// Finds the key, and whether Shift must be held, for a character on the US layout. Anything else,
// such as 0xE9 (e with an acute accent), returns false and leaves *key and *shift untouched.
bool EvdevKeyForCharacter(std::uint32_t codePoint, std::uint16_t* key, bool* shift) {
    std::uint16_t k = 0;
    bool s = false;
    if (codePoint >= 'a' && codePoint <= 'z') {
        // Lowercase has to be raised to uppercase before the lookup, because its ASCII values are
        // other virtual keys: 'a' is 0x61, which the table maps to KEY_KP1. For 'c' the sum is
        // 0x63 - 0x61 + 0x41 = 0x43, which finds KEY_C.
        k = EvdevKeyFromVirtualKey(static_cast<std::uint8_t>(codePoint - 'a' + 'A'));
    } else if (codePoint >= 'A' && codePoint <= 'Z') {
        // The range test makes this narrowing harmless. Without it, code point 0x141 would be cut
        // to 0x41 and typed as 'A'.
        k = EvdevKeyFromVirtualKey(static_cast<std::uint8_t>(codePoint));
        s = true;
    } else {
        for (const CharacterEntry& entry : kCharacters) {
            // The comparison uses the full 32-bit code point, so a large value cannot match by its
            // low byte. The cast keeps a signed char from being sign-extended.
            if (codePoint == static_cast<unsigned char>(entry.unshifted)) {
                k = entry.key;
                break;
            }
            if (codePoint == static_cast<unsigned char>(entry.shifted)) {
                k = entry.key;
                s = true;
                break;
            }
        }
    }
    // Catches both a character missing from the table and a letter whose virtual key has no entry.
    if (k == 0) {
        return false;
    }
    *key = k;
    *shift = s;
    return true;
}

// Returns each key code once, in ascending order.
std::vector<std::uint16_t> AllEvdevKeys() {
    std::vector<std::uint16_t> keys;
    for (const KeyEntry& entry : kKeys) {
        keys.push_back(entry.key);
    }
    for (const CharacterEntry& entry : kCharacters) {
        keys.push_back(entry.key);
    }
    // std::unique drops only neighbouring equals, so the sort must come first. Duplicates do
    // occur: KEY_ENTER is listed once in kKeys and twice in kCharacters, for '\r' and '\n'.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}
