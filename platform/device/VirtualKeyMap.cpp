#include "platform/device/VirtualKeyMap.h"

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

namespace {

struct KeyEntry {
    std::uint8_t vk;
    std::uint32_t keysym;
};

// Codes that are not in one of the contiguous ranges handled below.
constexpr KeyEntry kKeys[] = {
    {0x08, XK_BackSpace},     // VK_BACK
    {0x09, XK_Tab},           // VK_TAB
    {0x0C, XK_Clear},         // VK_CLEAR
    {0x0D, XK_Return},        // VK_RETURN
    {0x10, XK_Shift_L},       // VK_SHIFT
    {0x11, XK_Control_L},     // VK_CONTROL
    {0x12, XK_Alt_L},         // VK_MENU
    {0x13, XK_Pause},         // VK_PAUSE
    {0x14, XK_Caps_Lock},     // VK_CAPITAL
    {0x1B, XK_Escape},        // VK_ESCAPE
    {0x20, XK_space},         // VK_SPACE
    {0x21, XK_Prior},         // VK_PRIOR (page up)
    {0x22, XK_Next},          // VK_NEXT (page down)
    {0x23, XK_End},           // VK_END
    {0x24, XK_Home},          // VK_HOME
    {0x25, XK_Left},          // VK_LEFT
    {0x26, XK_Up},            // VK_UP
    {0x27, XK_Right},         // VK_RIGHT
    {0x28, XK_Down},          // VK_DOWN
    {0x29, XK_Select},        // VK_SELECT
    {0x2A, XK_Print},         // VK_PRINT
    {0x2B, XK_Execute},       // VK_EXECUTE
    {0x2C, XK_Print},         // VK_SNAPSHOT
    {0x2D, XK_Insert},        // VK_INSERT
    {0x2E, XK_Delete},        // VK_DELETE
    {0x2F, XK_Help},          // VK_HELP
    {0x5B, XK_Super_L},       // VK_LWIN
    {0x5C, XK_Super_R},       // VK_RWIN
    {0x5D, XK_Menu},          // VK_APPS
    {0x6A, XK_KP_Multiply},   // VK_MULTIPLY
    {0x6B, XK_KP_Add},        // VK_ADD
    {0x6C, XK_KP_Separator},  // VK_SEPARATOR
    {0x6D, XK_KP_Subtract},   // VK_SUBTRACT
    {0x6E, XK_KP_Decimal},    // VK_DECIMAL
    {0x6F, XK_KP_Divide},     // VK_DIVIDE
    {0x90, XK_Num_Lock},      // VK_NUMLOCK
    {0x91, XK_Scroll_Lock},   // VK_SCROLL
    {0xA0, XK_Shift_L},       // VK_LSHIFT
    {0xA1, XK_Shift_R},       // VK_RSHIFT
    {0xA2, XK_Control_L},     // VK_LCONTROL
    {0xA3, XK_Control_R},     // VK_RCONTROL
    {0xA4, XK_Alt_L},         // VK_LMENU
    {0xA5, XK_Alt_R},         // VK_RMENU
    {0xBA, XK_semicolon},     // VK_OEM_1
    {0xBB, XK_equal},         // VK_OEM_PLUS
    {0xBC, XK_comma},         // VK_OEM_COMMA
    {0xBD, XK_minus},         // VK_OEM_MINUS
    {0xBE, XK_period},        // VK_OEM_PERIOD
    {0xBF, XK_slash},         // VK_OEM_2
    {0xC0, XK_grave},         // VK_OEM_3
    {0xDB, XK_bracketleft},   // VK_OEM_4
    {0xDC, XK_backslash},     // VK_OEM_5
    {0xDD, XK_bracketright},  // VK_OEM_6
    {0xDE, XK_apostrophe},    // VK_OEM_7
    {0xE2, XK_less},          // VK_OEM_102
};

}  // namespace

std::uint32_t KeysymFromVirtualKey(std::uint8_t vk) {
    if (vk >= '0' && vk <= '9') {
        return XK_0 + (vk - '0');
    }
    if (vk >= 'A' && vk <= 'Z') {
        return XK_a + (vk - 'A');
    }
    if (vk >= 0x60 && vk <= 0x69) {  // VK_NUMPAD0..9
        return XK_KP_0 + (vk - 0x60);
    }
    if (vk >= 0x70 && vk <= 0x87) {  // VK_F1..VK_F24
        return XK_F1 + (vk - 0x70);
    }
    for (const KeyEntry& entry : kKeys) {
        if (entry.vk == vk) {
            return entry.keysym;
        }
    }
    return 0;
}
