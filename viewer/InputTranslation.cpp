/*
 * Translates Qt input events into message, wParam and lParam triples, and builds the same triples
 * for key combinations typed by the program. TranslateInputEvent picks a mouse, wheel or key
 * translator by event type, and an empty result means that nothing is forwarded. For keys two
 * facts are gathered separately, the virtual key from the Qt key and the scan code from the native
 * code, and each stands in for the other when it is missing. The tables are constant and no state
 * is kept between calls, so a result depends on the arguments alone.
 */
#include "viewer/InputTranslation.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {

// Desktop virtual-key codes used below.
enum : std::uint8_t {
    // Letters and digits have no names here because their virtual keys equal their ASCII codes, so
    // the tables write them as 'A' or '1'. Function keys and keypad digits run consecutively,
    // which lets the code compute them from VK_F1 and VK_NUMPAD0.
    VK_CANCEL = 0x03,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_CLEAR = 0x0C,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SELECT = 0x29,
    VK_EXECUTE = 0x2B,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_HELP = 0x2F,
    VK_LWIN = 0x5B,
    VK_RWIN = 0x5C,
    VK_APPS = 0x5D,
    VK_SLEEP = 0x5F,
    VK_NUMPAD0 = 0x60,
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70,
    VK_F10 = 0x79,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_BROWSER_BACK = 0xA6,
    VK_BROWSER_FORWARD = 0xA7,
    VK_BROWSER_REFRESH = 0xA8,
    VK_BROWSER_STOP = 0xA9,
    VK_BROWSER_SEARCH = 0xAA,
    VK_BROWSER_FAVORITES = 0xAB,
    VK_BROWSER_HOME = 0xAC,
    VK_VOLUME_MUTE = 0xAD,
    VK_VOLUME_DOWN = 0xAE,
    VK_VOLUME_UP = 0xAF,
    VK_MEDIA_NEXT_TRACK = 0xB0,
    VK_MEDIA_PREV_TRACK = 0xB1,
    VK_MEDIA_STOP = 0xB2,
    VK_MEDIA_PLAY_PAUSE = 0xB3,
    VK_LAUNCH_MAIL = 0xB4,
    VK_OEM_1 = 0xBA,  // ;:
    VK_OEM_PLUS = 0xBB,
    VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF,  // /?
    VK_OEM_3 = 0xC0,  // `~
    VK_OEM_4 = 0xDB,  // [{
    VK_OEM_5 = 0xDC,  // \|
    VK_OEM_6 = 0xDD,  // ]}
    VK_OEM_7 = 0xDE,  // '"
    VK_OEM_102 = 0xE2,
};

// qtKey needs a full int because Qt numbers its non-character keys from 0x01000000 upwards.
struct KeyEntry {
    int qtKey;
    std::uint8_t vk;
};

// Keys whose virtual key does not depend on the keypad.
constexpr KeyEntry kQtKeys[] = {
    {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Tab, VK_TAB},
    {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Backspace, VK_BACK},
    {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},
    {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_Print, VK_SNAPSHOT},
    {Qt::Key_SysReq, VK_SNAPSHOT},
    {Qt::Key_Clear, VK_CLEAR},
    {Qt::Key_Home, VK_HOME},
    {Qt::Key_End, VK_END},
    {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, VK_DOWN},
    {Qt::Key_PageUp, VK_PRIOR},
    {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL},
    {Qt::Key_Meta, VK_LWIN},
    {Qt::Key_Super_L, VK_LWIN},
    {Qt::Key_Super_R, VK_RWIN},
    {Qt::Key_Alt, VK_MENU},
    {Qt::Key_AltGr, VK_MENU},
    {Qt::Key_CapsLock, VK_CAPITAL},
    {Qt::Key_NumLock, VK_NUMLOCK},
    {Qt::Key_ScrollLock, VK_SCROLL},
    {Qt::Key_Menu, VK_APPS},
    {Qt::Key_Help, VK_HELP},
    {Qt::Key_Select, VK_SELECT},
    {Qt::Key_Execute, VK_EXECUTE},
    {Qt::Key_Cancel, VK_CANCEL},
    {Qt::Key_Sleep, VK_SLEEP},
    {Qt::Key_Space, VK_SPACE},
    {Qt::Key_Exclam, '1'},
    {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},
    {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'},
    {Qt::Key_ParenLeft, '9'},
    {Qt::Key_ParenRight, '0'},
    {Qt::Key_Underscore, VK_OEM_MINUS},
    {Qt::Key_Equal, VK_OEM_PLUS},
    {Qt::Key_BracketLeft, VK_OEM_4},
    {Qt::Key_BraceLeft, VK_OEM_4},
    {Qt::Key_BracketRight, VK_OEM_6},
    {Qt::Key_BraceRight, VK_OEM_6},
    {Qt::Key_Backslash, VK_OEM_5},
    {Qt::Key_Bar, VK_OEM_5},
    {Qt::Key_Semicolon, VK_OEM_1},
    {Qt::Key_Colon, VK_OEM_1},
    {Qt::Key_Apostrophe, VK_OEM_7},
    {Qt::Key_QuoteDbl, VK_OEM_7},
    {Qt::Key_QuoteLeft, VK_OEM_3},
    {Qt::Key_AsciiTilde, VK_OEM_3},
    {Qt::Key_Comma, VK_OEM_COMMA},
    {Qt::Key_Less, VK_OEM_COMMA},
    {Qt::Key_Greater, VK_OEM_PERIOD},
    {Qt::Key_Question, VK_OEM_2},
    {Qt::Key_Back, VK_BROWSER_BACK},
    {Qt::Key_Forward, VK_BROWSER_FORWARD},
    {Qt::Key_Refresh, VK_BROWSER_REFRESH},
    {Qt::Key_Stop, VK_BROWSER_STOP},
    {Qt::Key_Search, VK_BROWSER_SEARCH},
    {Qt::Key_Favorites, VK_BROWSER_FAVORITES},
    {Qt::Key_HomePage, VK_BROWSER_HOME},
    {Qt::Key_VolumeMute, VK_VOLUME_MUTE},
    {Qt::Key_VolumeDown, VK_VOLUME_DOWN},
    {Qt::Key_VolumeUp, VK_VOLUME_UP},
    {Qt::Key_MediaNext, VK_MEDIA_NEXT_TRACK},
    {Qt::Key_MediaPrevious, VK_MEDIA_PREV_TRACK},
    {Qt::Key_MediaStop, VK_MEDIA_STOP},
    {Qt::Key_MediaPlay, VK_MEDIA_PLAY_PAUSE},
    {Qt::Key_MediaTogglePlayPause, VK_MEDIA_PLAY_PAUSE},
    {Qt::Key_LaunchMail, VK_LAUNCH_MAIL},
};

// A scan code names a key only together with its extended flag: 0x47 is keypad 7 without it and
// Home with it. Searches by scan code must therefore compare both fields.
struct ScanEntry {
    std::uint8_t vk;
    std::uint8_t scan;
    bool bExtended;
};

// The US layout's scan codes (set 1) of the virtual keys.
constexpr ScanEntry kScanCodes[] = {
    {VK_ESCAPE, 0x01, false},
    {'1', 0x02, false},
    {'2', 0x03, false},
    {'3', 0x04, false},
    {'4', 0x05, false},
    {'5', 0x06, false},
    {'6', 0x07, false},
    {'7', 0x08, false},
    {'8', 0x09, false},
    {'9', 0x0A, false},
    {'0', 0x0B, false},
    {VK_OEM_MINUS, 0x0C, false},
    {VK_OEM_PLUS, 0x0D, false},
    {VK_BACK, 0x0E, false},
    {VK_TAB, 0x0F, false},
    {'Q', 0x10, false},
    {'W', 0x11, false},
    {'E', 0x12, false},
    {'R', 0x13, false},
    {'T', 0x14, false},
    {'Y', 0x15, false},
    {'U', 0x16, false},
    {'I', 0x17, false},
    {'O', 0x18, false},
    {'P', 0x19, false},
    {VK_OEM_4, 0x1A, false},
    {VK_OEM_6, 0x1B, false},
    {VK_RETURN, 0x1C, false},
    {VK_CONTROL, 0x1D, false},
    {'A', 0x1E, false},
    {'S', 0x1F, false},
    {'D', 0x20, false},
    {'F', 0x21, false},
    {'G', 0x22, false},
    {'H', 0x23, false},
    {'J', 0x24, false},
    {'K', 0x25, false},
    {'L', 0x26, false},
    {VK_OEM_1, 0x27, false},
    {VK_OEM_7, 0x28, false},
    {VK_OEM_3, 0x29, false},
    {VK_SHIFT, 0x2A, false},
    {VK_OEM_5, 0x2B, false},
    {'Z', 0x2C, false},
    {'X', 0x2D, false},
    {'C', 0x2E, false},
    {'V', 0x2F, false},
    {'B', 0x30, false},
    {'N', 0x31, false},
    {'M', 0x32, false},
    {VK_OEM_COMMA, 0x33, false},
    {VK_OEM_PERIOD, 0x34, false},
    {VK_OEM_2, 0x35, false},
    {VK_MULTIPLY, 0x37, false},
    {VK_MENU, 0x38, false},
    {VK_SPACE, 0x39, false},
    {VK_CAPITAL, 0x3A, false},
    {VK_F1, 0x3B, false},
    {VK_F1 + 1, 0x3C, false},
    {VK_F1 + 2, 0x3D, false},
    {VK_F1 + 3, 0x3E, false},
    {VK_F1 + 4, 0x3F, false},
    {VK_F1 + 5, 0x40, false},
    {VK_F1 + 6, 0x41, false},
    {VK_F1 + 7, 0x42, false},
    {VK_F1 + 8, 0x43, false},
    {VK_F10, 0x44, false},
    {VK_PAUSE, 0x45, false},
    {VK_NUMLOCK, 0x45, true},
    {VK_SCROLL, 0x46, false},
    {VK_NUMPAD0 + 7, 0x47, false},
    {VK_NUMPAD0 + 8, 0x48, false},
    {VK_NUMPAD0 + 9, 0x49, false},
    {VK_SUBTRACT, 0x4A, false},
    {VK_NUMPAD0 + 4, 0x4B, false},
    {VK_NUMPAD0 + 5, 0x4C, false},
    {VK_NUMPAD0 + 6, 0x4D, false},
    {VK_ADD, 0x4E, false},
    {VK_NUMPAD0 + 1, 0x4F, false},
    {VK_NUMPAD0 + 2, 0x50, false},
    {VK_NUMPAD0 + 3, 0x51, false},
    {VK_NUMPAD0, 0x52, false},
    {VK_DECIMAL, 0x53, false},
    {VK_OEM_102, 0x56, false},
    {VK_F1 + 10, 0x57, false},
    {VK_F1 + 11, 0x58, false},
    {VK_CLEAR, 0x4C, false},
    {VK_HOME, 0x47, true},
    {VK_UP, 0x48, true},
    {VK_PRIOR, 0x49, true},
    {VK_LEFT, 0x4B, true},
    {VK_RIGHT, 0x4D, true},
    {VK_END, 0x4F, true},
    {VK_DOWN, 0x50, true},
    {VK_NEXT, 0x51, true},
    {VK_INSERT, 0x52, true},
    {VK_DELETE, 0x53, true},
    {VK_DIVIDE, 0x35, true},
    {VK_SNAPSHOT, 0x37, true},
    {VK_LWIN, 0x5B, true},
    {VK_RWIN, 0x5C, true},
    {VK_APPS, 0x5D, true},
    {VK_VOLUME_MUTE, 0x20, true},
    {VK_VOLUME_DOWN, 0x2E, true},
    {VK_VOLUME_UP, 0x30, true},
};

// Evdev codes above the block where evdev and set 1 agree.
struct EvdevEntry {
    std::uint16_t evdev;
    std::uint8_t scan;
    bool bExtended;
};

// A code without a row here counts as unknown, and TranslateKey then derives the scan code from
// the virtual key. Pause is the one row without the extended flag, because NumLock holds 0x45 with
// the flag set.
constexpr EvdevEntry kEvdevExtended[] = {
    {96, 0x1C, true},    // keypad Enter
    {97, 0x1D, true},    // right Ctrl
    {98, 0x35, true},    // keypad /
    {99, 0x37, true},    // SysRq / Print
    {100, 0x38, true},   // right Alt
    {102, 0x47, true},   // Home
    {103, 0x48, true},   // Up
    {104, 0x49, true},   // Page Up
    {105, 0x4B, true},   // Left
    {106, 0x4D, true},   // Right
    {107, 0x4F, true},   // End
    {108, 0x50, true},   // Down
    {109, 0x51, true},   // Page Down
    {110, 0x52, true},   // Insert
    {111, 0x53, true},   // Delete
    {113, 0x20, true},   // Mute
    {114, 0x2E, true},   // Volume Down
    {115, 0x30, true},   // Volume Up
    {119, 0x45, false},  // Pause
    {125, 0x5B, true},   // left Super
    {126, 0x5C, true},   // right Super
    {127, 0x5D, true},   // Menu
};

// Key code 9 is thus evdev 1, which is Escape.
constexpr std::uint32_t kXkbKeycodeOffset = 8;
// Evdev 69 is 0x45, and copied unchanged it would read as Pause in kScanCodes. NumLock therefore
// gets a case of its own that sets the extended flag.
constexpr std::uint32_t kEvdevNumLock = 69;
// Evdev 88 is 0x58, the scan code that kScanCodes gives VK_F1 + 11.
constexpr std::uint32_t kEvdevLastPlain = 88;  // F12

// Covers just the keys that mean something else on the keypad than on the main block. Zero tells
// VirtualKeyFromQtKey to go on with its general rules, which is how keypad Enter, or Home with
// NumLock off, finds its virtual key.
std::uint8_t KeypadVirtualKey(int key) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        // Keypad 7 gives 0x60 + 7 = 0x67.
        return static_cast<std::uint8_t>(VK_NUMPAD0 + (key - Qt::Key_0));
    }
    switch (key) {
        case Qt::Key_Asterisk:
            return VK_MULTIPLY;
        case Qt::Key_Plus:
            return VK_ADD;
        case Qt::Key_Minus:
            return VK_SUBTRACT;
        // The decimal key types a point or a comma depending on the keyboard layout, and both must
        // name the same key.
        case Qt::Key_Period:
        case Qt::Key_Comma:
            return VK_DECIMAL;
        case Qt::Key_Slash:
            return VK_DIVIDE;
        default:
            return 0;
    }
}

// The range 0x21 to 0x28 holds Page Up, Page Down, End, Home and the four arrows. Insert and
// Delete are tested by name because Select, Execute and Print Screen lie between them and the
// range.
bool IsNavigationKey(std::uint8_t vk) {
    return (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE;
}

}  // namespace

// The keypad test has to come first: Qt reports the same key value for a digit on the keypad and
// in the top row, and only KeypadModifier tells them apart. Tested later, keypad 5 would leave as
// '5' instead of VK_NUMPAD0 + 5.
std::uint8_t VirtualKeyFromQtKey(int key, Qt::KeyboardModifiers modifiers) {
    if (modifiers.testFlag(Qt::KeypadModifier)) {
        if (const std::uint8_t vk = KeypadVirtualKey(key)) {
            return vk;
        }
    }
    // Qt's values for these keys are the ASCII codes of the upper-case letters and the digits, the
    // same numbers as the virtual keys, so the cast alone converts them.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        return static_cast<std::uint8_t>(key);
    }
    // F12 gives 0x70 + 11 = 0x7B, and F24, the end of the range, gives 0x87.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return static_cast<std::uint8_t>(VK_F1 + (key - Qt::Key_F1));
    }
    // These characters also exist on the keypad, where KeypadVirtualKey has already returned
    // another key for them. Here they stand for the main block, so an asterisk is the shifted 8.
    switch (key) {
        case Qt::Key_Asterisk:
            return '8';
        case Qt::Key_Plus:
            return VK_OEM_PLUS;
        case Qt::Key_Minus:
            return VK_OEM_MINUS;
        case Qt::Key_Period:
            return VK_OEM_PERIOD;
        case Qt::Key_Slash:
            return VK_OEM_2;
        default:
            break;
    }
    // Shifted and unshifted symbols have separate rows with the same virtual key, since Qt reports
    // the symbol and not the key beneath it.
    for (const KeyEntry& entry : kQtKeys) {
        if (entry.qtKey == key) {
            return entry.vk;
        }
    }
    return 0;
}

ScanCode ScanCodeFromXkbKeycode(std::uint32_t keycode) {
    // Stops the unsigned subtraction below from wrapping round for key codes under 8. Key code 8
    // itself would give evdev 0, which is no key.
    if (keycode <= kXkbKeycodeOffset) {
        return {};
    }
    const std::uint32_t evdev = keycode - kXkbKeycodeOffset;
    if (evdev == kEvdevNumLock) {
        return {0x45, true};
    }
    // In this block the evdev code is the scan code: key code 38 is evdev 30, or 0x1E, the A key.
    // Code 84 is left out and, having no row in kEvdevExtended, ends as unknown. The limit of 88
    // keeps the cast lossless.
    if (evdev <= kEvdevLastPlain && evdev != 84) {
        return {static_cast<std::uint8_t>(evdev), false};
    }
    // Key code 111 is evdev 103, which gives 0x48 with the extended flag, the Up arrow.
    for (const EvdevEntry& entry : kEvdevExtended) {
        if (entry.evdev == evdev) {
            return {entry.scan, entry.bExtended};
        }
    }
    return {};
}

ScanCode ScanCodeFromVirtualKey(std::uint8_t virtualKey, bool keypad) {
    for (const ScanEntry& entry : kScanCodes) {
        if (entry.vk == virtualKey) {
            // The table holds the navigation keys as the separate, extended ones. Their keypad
            // twins have the same code without the flag, so Home from the keypad gives plain 0x47.
            // Keypad divide is not a navigation key and keeps its flag.
            const bool extended = entry.bExtended && !(keypad && IsNavigationKey(virtualKey));
            return {entry.scan, extended};
        }
    }
    return {};
}

std::uint8_t VirtualKeyFromScanCode(ScanCode scan) {
    // Code 0 marks an unknown scan code and must not be looked up as a key.
    if (scan.code == 0) {
        return 0;
    }
    // The first match wins, so row order matters where a code occurs twice: plain 0x4C is listed
    // for keypad 5 and, further down, for VK_CLEAR, and it resolves to keypad 5.
    for (const ScanEntry& entry : kScanCodes) {
        if (entry.scan == scan.code && entry.bExtended == scan.bExtended) {
            return entry.vk;
        }
    }
    return 0;
}

// Releasing A, scan code 0x1E, gives 0x001E0001 from the count and the code, and bits 30 and 31
// turn that into 0xC01E0001.
std::uint32_t MakeKeyLParam(ScanCode scan, bool wasDown, bool released) {
    std::uint32_t lParam = 1;
    lParam |= std::uint32_t{scan.code} << 16;
    if (scan.bExtended) {
        lParam |= 1u << 24;
    }
    // A key being released was necessarily down, so bit 30 is set whatever wasDown says.
    // TranslateKey relies on this, as it passes false for wasDown on releases.
    if (wasDown || released) {
        lParam |= 1u << 30;
    }
    if (released) {
        lParam |= 1u << 31;
    }
    return lParam;
}

// Each coordinate is masked after the cast, so a negative one keeps its 16-bit two's complement
// form. Without the mask on x its sign bits would overwrite y: (-1, 10) gives 0x000AFFFF.
std::uint32_t MakeMouseLParam(int x, int y) {
    return (static_cast<std::uint32_t>(y) & 0xFFFF) << 16 |
           (static_cast<std::uint32_t>(x) & 0xFFFF);
}

// The highest flag is 0x0010, so the result fits the low 16 bits that TranslateWheel leaves for
// it. A left-button drag with Ctrl held gives 0x0009.
std::uint32_t MouseKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    std::uint32_t state = 0;
    if (buttons & Qt::LeftButton) {
        state |= MK_LBUTTON;
    }
    if (buttons & Qt::RightButton) {
        state |= MK_RBUTTON;
    }
    if (buttons & Qt::MiddleButton) {
        state |= MK_MBUTTON;
    }
    if (modifiers & Qt::ShiftModifier) {
        state |= MK_SHIFT;
    }
    if (modifiers & Qt::ControlModifier) {
        state |= MK_CONTROL;
    }
    return state;
}

namespace {

// The messages of a button: down, up, double-click; none for other buttons.
struct ButtonMessages {
    std::uint32_t down, up, doubleClick;
};

std::optional<ButtonMessages> MessagesOfButton(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return ButtonMessages{WM_LBUTTONDOWN_MSG, WM_LBUTTONUP_MSG, WM_LBUTTONDBLCLK_MSG};
        case Qt::RightButton:
            return ButtonMessages{WM_RBUTTONDOWN_MSG, WM_RBUTTONUP_MSG, WM_RBUTTONDBLCLK_MSG};
        case Qt::MiddleButton:
            return ButtonMessages{WM_MBUTTONDOWN_MSG, WM_MBUTTONUP_MSG, WM_MBUTTONDBLCLK_MSG};
        default:
            return std::nullopt;
    }
}

std::optional<DesktopMessage> TranslateMouse(const QMouseEvent& mouse, QPoint clientOrigin) {
    std::uint32_t message = 0;
    // Empty for move events, which name no button of their own, so it is tested only in the press,
    // release and double-click cases.
    const std::optional<ButtonMessages> button = MessagesOfButton(mouse.button());
    switch (mouse.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (!button) {
                return std::nullopt;
            }
            // Qt reports the second press of a double-click as MouseButtonDblClick in place of a
            // press, so that message takes the place of a down message, and an ordinary release
            // follows it.
            message = mouse.type() == QEvent::MouseButtonPress     ? button->down
                      : mouse.type() == QEvent::MouseButtonRelease ? button->up
                                                                   : button->doubleClick;
            break;
        case QEvent::MouseMove:
            // A drag with any of the three buttons: the device sees where it goes.
            if (!(mouse.buttons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton))) {
                return std::nullopt;
            }
            message = WM_MOUSEMOVE_MSG;
            break;
        default:
            return std::nullopt;
    }
    // The position is rounded to whole pixels before the origin is taken off. Position (150.6,
    // 80.2) with origin (100, 50) becomes (51, 30) and is packed as 0x001E0033. A drag beyond the
    // top or left edge gives negative values.
    const QPoint point = mouse.position().toPoint() - clientOrigin;
    // Qt counts the button of a press in buttons() but no longer that of a release, so a left
    // press carries MK_LBUTTON and its release does not.
    return DesktopMessage{message, MouseKeyState(mouse.buttons(), mouse.modifiers()),
                          MakeMouseLParam(point.x(), point.y())};
}

std::optional<DesktopMessage> TranslateWheel(const QWheelEvent& wheel, QPoint clientOrigin) {
    // The delta must fit a signed 16-bit field; without the clamp a larger one would lose its high
    // bits and could change direction. A purely horizontal scroll has a y of 0 and is dropped
    // below.
    const int delta = std::clamp(wheel.angleDelta().y(), -32768, 32767);
    if (delta == 0) {
        return std::nullopt;
    }
    const QPoint point = wheel.position().toPoint() - clientOrigin;
    // One notch towards the user with Ctrl held is a delta of -120, cut to 0xFF88, which gives
    // 0xFF880008.
    const std::uint32_t wParam = (static_cast<std::uint32_t>(delta) & 0xFFFF) << 16 |
                                 MouseKeyState(wheel.buttons(), wheel.modifiers());
    return DesktopMessage{WM_MOUSEWHEEL_MSG, wParam, MakeMouseLParam(point.x(), point.y())};
}

std::optional<DesktopMessage> TranslateKey(const QKeyEvent& key, bool nativeIsXkb,
                                           KeyCapture capture) {
    const bool released = key.type() == QEvent::KeyRelease;
    if (released && key.isAutoRepeat()) {
        // The desktop sends only repeated key-downs while a key is held.
        return std::nullopt;
    }
    const Qt::KeyboardModifiers modifiers = key.modifiers();
    // Alt together with Ctrl does not count as Alt here, so combinations such as Ctrl+Alt+letter
    // reach the device even outside capture.
    const bool alt = (modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier);
    // Alt is also tested as a key because the modifier flags may leave it out on its own press or
    // release.
    if (capture == KeyCapture::kOff &&
        (alt || key.key() == Qt::Key_Alt || key.key() == Qt::Key_F10)) {
        return std::nullopt;  // system keys
    }
    // Stays at code 0, meaning unknown, when the native code is not an XKB one; the fallback
    // further down then fills it in.
    ScanCode scan;
    if (nativeIsXkb) {
        scan = ScanCodeFromXkbKeycode(key.nativeScanCode());
    }
    std::uint8_t vk = VirtualKeyFromQtKey(key.key(), modifiers);
    if (vk == 0) {
        // A character the desktop's keys do not name ("Ü", "€") goes as itself.
        const QString text = key.text();
        // Counted in code points, not UTF-16 units, so that a character stored as a surrogate pair
        // still counts as one.
        const char32_t character = text.isEmpty() ? 0 : text.toUcs4().value(0);
        if (character >= 0x20 && character != 0x7F && text.toUcs4().size() == 1) {
            // The euro sign, U+20AC, gives 0x0020ACE7. The highest code point, 0x10FFFF, still
            // fits above the low eight bits. The empty scan code leaves bits 16 to 24 of lParam at
            // 0.
            return DesktopMessage{released ? WM_KEYUP_MSG : WM_KEYDOWN_MSG,
                                  kVirtualKeyPacket | (static_cast<std::uint32_t>(character) << 8),
                                  MakeKeyLParam({}, !released && key.isAutoRepeat(), released)};
        }
        // Reached when the text is empty, a control character or longer than one character. The
        // key is then named by its position on a US keyboard; without a native scan code this
        // gives 0 and the event is dropped.
        vk = VirtualKeyFromScanCode(scan);
    }
    if (vk == 0) {
        return std::nullopt;
    }
    // The native code comes first because it tells apart keys that share a virtual key, such as
    // left and right Ctrl. The US layout's code is used only when there is none.
    if (scan.code == 0) {
        scan = ScanCodeFromVirtualKey(vk, modifiers.testFlag(Qt::KeypadModifier));
    }
    // Qt::Key_Meta maps to the left key whichever side was pressed, and only the scan code shows
    // the side: key code 134 is evdev 126, which gives 0x5C.
    if (vk == VK_LWIN && scan.code == 0x5C) {
        vk = VK_RWIN;
    }
    return DesktopMessage{released ? WM_KEYUP_MSG : WM_KEYDOWN_MSG, vk,
                          MakeKeyLParam(scan, !released && key.isAutoRepeat(), released)};
}

}  // namespace

std::optional<DesktopMessage> TranslateInputEvent(const QEvent& event, QPoint clientOrigin,
                                                  bool nativeIsXkb, KeyCapture capture) {
    // The type decides the casts, so an event must really be of the Qt class that belongs to its
    // type. capture and nativeIsXkb affect keys only.
    switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            return TranslateMouse(static_cast<const QMouseEvent&>(event), clientOrigin);
        case QEvent::Wheel:
            return TranslateWheel(static_cast<const QWheelEvent&>(event), clientOrigin);
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return TranslateKey(static_cast<const QKeyEvent&>(event), nativeIsXkb, capture);
        default:
            return std::nullopt;
    }
}

// Releasing in reverse order keeps the modifiers down until the keys they modify are up. Three
// keys give six messages; for Delete, pressed last, they are 0x01530001 down and 0xC1530001 up. An
// empty span gives an empty list.
std::vector<DesktopMessage> KeyComboMessages(std::span<const std::uint8_t> virtualKeys) {
    std::vector<DesktopMessage> messages;
    messages.reserve(virtualKeys.size() * 2);
    for (const std::uint8_t vk : virtualKeys) {
        messages.push_back(
            {WM_KEYDOWN_MSG, vk, MakeKeyLParam(ScanCodeFromVirtualKey(vk, false), false, false)});
    }
    for (auto vk = virtualKeys.rbegin(); vk != virtualKeys.rend(); ++vk) {
        messages.push_back(
            {WM_KEYUP_MSG, *vk, MakeKeyLParam(ScanCodeFromVirtualKey(*vk, false), true, true)});
    }
    return messages;
}
