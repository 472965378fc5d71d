/*
 * Checks how Qt key, mouse and wheel events become desktop messages with the Win32 layout of
 * message number, wParam and lParam. Most tests build a Qt event, pass it to TranslateInputEvent
 * and compare the packed fields bit for bit; an empty result means the event is not forwarded. The
 * helpers Key and Mouse build the common events. The lookups behind the key messages, from Qt key
 * to virtual key and from XKB keycode to scan code, are also tested directly, as is the packing of
 * a mouse point.
 */
#include <string>

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "viewer/InputTranslation.h"

namespace {

constexpr std::uint32_t kXkbUp = 111;  // evdev KEY_UP + 8

// The event carries no text, so the result rests on the Qt key, the XKB keycode in native and the
// modifiers. Cases that need a text build their own QKeyEvent.
std::optional<DesktopMessage> Key(QEvent::Type type, int key, std::uint32_t native,
                                  Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                                  bool autoRepeat = false) {
    QKeyEvent event(type, key, modifiers, native, 0, 0, QString(), autoRepeat);
    return TranslateInputEvent(event, {}, true);
}

struct KeyVector {
    const char* name;
    QEvent::Type type;
    bool autoRepeat;
    std::uint32_t native;
    std::uint32_t message;
    // Traced for Up: repeat count 1 in the low word, scan code 0x48 from bit 16 and the extended
    // flag in bit 24 give 0x01480001. An auto-repeated press adds bit 30 (key was already down),
    // giving 0x41480001; a release adds bits 30 and 31, giving 0xC1480001.
    std::uint32_t lParam;
};

class UpArrowTest : public ::testing::TestWithParam<KeyVector> {};

TEST_P(UpArrowTest, LaysOutTheKeyMessage) {
    const KeyVector& v = GetParam();
    const auto message = Key(v.type, Qt::Key_Up, v.native, Qt::NoModifier, v.autoRepeat);
    // Has to be an ASSERT: the lines below dereference the optional.
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->message, v.message);
    EXPECT_EQ(message->wParam, 0x26u);
    EXPECT_EQ(message->lParam, v.lParam) << std::hex << message->lParam;
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, UpArrowTest,
    ::testing::Values(KeyVector{"Down", QEvent::KeyPress, false, kXkbUp, 0x0100, 0x01480001},
                      KeyVector{"Up", QEvent::KeyRelease, false, kXkbUp, 0x0101, 0xC1480001},
                      KeyVector{"Repeat", QEvent::KeyPress, true, kXkbUp, 0x0100, 0x41480001},
                      // Without a native scan code the table of the virtual key gives it.
                      KeyVector{"DownNoNative", QEvent::KeyPress, false, 0, 0x0100, 0x01480001},
                      KeyVector{"UpNoNative", QEvent::KeyRelease, false, 0, 0x0101, 0xC1480001}),
    [](const auto& info) { return std::string(info.param.name); });

struct CharacterCase {
    const char* name;
    int key;
    const char* text;
    // Held in 32 bits because a character may lie above 0xFFFF, as 0x1F600 does.
    char32_t codePoint;
};

class PacketKeyTest : public ::testing::TestWithParam<CharacterCase> {};

// Characters the desktop's virtual keys do not name go as the packet key with
// their code point above it, pressed and released.
TEST_P(PacketKeyTest, CarriesTheCharacter) {
    const CharacterCase& c = GetParam();
    for (const bool released : {false, true}) {
        QKeyEvent event(released ? QEvent::KeyRelease : QEvent::KeyPress, c.key, Qt::NoModifier,
                        200, 0, 0, QString::fromUtf8(c.text));
        const auto message = TranslateInputEvent(event, {}, true);
        ASSERT_TRUE(message.has_value()) << c.name;
        EXPECT_EQ(message->message, released ? WM_KEYUP_MSG : WM_KEYDOWN_MSG);
        // For the euro sign the code point 0x20AC is shifted to 0x20AC00, with the packet key in
        // the low byte. 0x1F600 becomes 0x1F60000, so the sum does not fit in 16 bits.
        EXPECT_EQ(message->wParam,
                  kVirtualKeyPacket | (static_cast<std::uint32_t>(c.codePoint) << 8));
        // The scan code field stays zero although the event has native keycode 200; what remains
        // is the repeat count and, on release, bits 30 and 31.
        EXPECT_EQ(message->lParam, released ? 0xC0000001u : 0x00000001u);
    }
}

// The small i with diaeresis comes with Qt's key for the capital, yet 0xEF is expected: the
// character is taken from the text, not from the key. The last row has no Qt key at all.
INSTANTIATE_TEST_SUITE_P(
    Viewer, PacketKeyTest,
    ::testing::Values(CharacterCase{"UUmlaut", Qt::Key_Udiaeresis, "\xC3\x9C", 0xDC},
                      CharacterCase{"IDiaeresis", Qt::Key_Idiaeresis, "\xC3\xAF", 0xEF},
                      CharacterCase{"Euro", 0x20AC, "\xE2\x82\xAC", 0x20AC},
                      CharacterCase{"NoQtKey", 0, "\xF0\x9F\x98\x80", 0x1F600}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PacketKey, KeysWithAVirtualKeyAndControlTextsStayAsTheyAre) {
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"));
    // The virtual key of the letter wins over its text: 0x41, not the packet key with 0x61.
    EXPECT_EQ(TranslateInputEvent(letter, {}, true)->wParam, 0x41u);
    // No Qt key, a control character: the scan code's virtual key, if any.
    QKeyEvent control(QEvent::KeyPress, 0, Qt::ControlModifier, 0, 0, 0, QStringLiteral("\x01"));
    // The native keycode is 0 here, so there is no scan code to fall back on and nothing is sent.
    EXPECT_FALSE(TranslateInputEvent(control, {}, true).has_value());
}

TEST(Wheel, GoesAsTheWheelMessageWithItsDeltaInTheHighWord) {
    // The negative delta checks the sign: -240 is stored as 0xFF10 in the high word and must read
    // back as -240 through the int16 cast.
    for (const int delta : {120, -240}) {
        QWheelEvent wheel(QPointF(30, 40), QPointF(330, 440), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        const auto message = TranslateInputEvent(wheel, QPoint(2, 2), true);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->message, WM_MOUSEWHEEL_MSG);
        EXPECT_EQ(static_cast<std::int16_t>(message->wParam >> 16), delta);
        EXPECT_EQ(message->wParam & 0xFFFF, MK_CONTROL);
        // Taken from the local position (30, 40) less the client's origin (2, 2), not from the
        // global position (330, 440).
        EXPECT_EQ(message->lParam, MakeMouseLParam(28, 38));
    }
    // Sideways only: nothing.
    QWheelEvent sideways(QPointF(30, 40), QPointF(330, 440), QPoint(), QPoint(120, 0), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
    EXPECT_FALSE(TranslateInputEvent(sideways, {}, true).has_value());
}

struct VirtualKeyCase {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::uint8_t vk;
};

class VirtualKeyTest : public ::testing::TestWithParam<VirtualKeyCase> {};

TEST_P(VirtualKeyTest, MapsQtKeys) {
    EXPECT_EQ(VirtualKeyFromQtKey(GetParam().key, GetParam().modifiers), GetParam().vk)
        << std::hex << GetParam().key;
}

// The keypad modifier separates keys that share a Qt code: 7 is 0x37, or 0x67 on the keypad.
// Shifted symbols go back to the key that bears them on a US layout, so the exclamation mark gives
// 0x31, the key of 1. An unknown key gives 0.
INSTANTIATE_TEST_SUITE_P(
    Viewer, VirtualKeyTest,
    ::testing::Values(VirtualKeyCase{Qt::Key_A, Qt::NoModifier, 0x41},
                      VirtualKeyCase{Qt::Key_Z, Qt::ShiftModifier, 0x5A},
                      VirtualKeyCase{Qt::Key_7, Qt::NoModifier, 0x37},
                      VirtualKeyCase{Qt::Key_7, Qt::KeypadModifier, 0x67},
                      VirtualKeyCase{Qt::Key_Exclam, Qt::ShiftModifier, 0x31},
                      VirtualKeyCase{Qt::Key_Return, Qt::NoModifier, 0x0D},
                      VirtualKeyCase{Qt::Key_Enter, Qt::KeypadModifier, 0x0D},
                      VirtualKeyCase{Qt::Key_Escape, Qt::NoModifier, 0x1B},
                      VirtualKeyCase{Qt::Key_Backspace, Qt::NoModifier, 0x08},
                      VirtualKeyCase{Qt::Key_Left, Qt::NoModifier, 0x25},
                      VirtualKeyCase{Qt::Key_Down, Qt::NoModifier, 0x28},
                      VirtualKeyCase{Qt::Key_F1, Qt::NoModifier, 0x70},
                      VirtualKeyCase{Qt::Key_F12, Qt::NoModifier, 0x7B},
                      VirtualKeyCase{Qt::Key_Shift, Qt::ShiftModifier, 0x10},
                      VirtualKeyCase{Qt::Key_Control, Qt::ControlModifier, 0x11},
                      VirtualKeyCase{Qt::Key_Minus, Qt::NoModifier, 0xBD},
                      VirtualKeyCase{Qt::Key_Minus, Qt::KeypadModifier, 0x6D},
                      VirtualKeyCase{Qt::Key_Colon, Qt::ShiftModifier, 0xBA},
                      VirtualKeyCase{Qt::Key_Question, Qt::ShiftModifier, 0xBF},
                      VirtualKeyCase{Qt::Key_unknown, Qt::NoModifier, 0}),
    [](const ::testing::TestParamInfo<VirtualKeyCase>& info) {
        // Named by index because several rows share a Qt key, and names made from the key would
        // collide.
        return "Key" + std::to_string(info.index);
    });

TEST(InputTranslation, ScanCodesFromXkbKeycodes) {
    EXPECT_EQ(ScanCodeFromXkbKeycode(9).code, 0x01);  // Escape
    EXPECT_FALSE(ScanCodeFromXkbKeycode(9).bExtended);
    // An XKB keycode is the evdev code plus 8: 38 - 8 = 30 = 0x1E.
    EXPECT_EQ(ScanCodeFromXkbKeycode(38).code, 0x1E);   // A
    EXPECT_EQ(ScanCodeFromXkbKeycode(111).code, 0x48);  // Up
    // The Up arrow and keypad 8 share scan code 0x48, so the extended flag alone tells them apart.
    EXPECT_TRUE(ScanCodeFromXkbKeycode(111).bExtended);
    EXPECT_EQ(ScanCodeFromXkbKeycode(105).code, 0x1D);  // right Ctrl
    EXPECT_TRUE(ScanCodeFromXkbKeycode(105).bExtended);
    EXPECT_EQ(ScanCodeFromXkbKeycode(80).code, 0x48);  // keypad 8: not extended
    EXPECT_FALSE(ScanCodeFromXkbKeycode(80).bExtended);
    // Code 0 stands for no scan code, both for keycode 0 and for 250, which has no entry.
    EXPECT_EQ(ScanCodeFromXkbKeycode(0).code, 0);
    EXPECT_EQ(ScanCodeFromXkbKeycode(250).code, 0);
}

TEST(InputTranslation, LettersOfAnotherLayoutTakeTheirKeysPosition) {
    // A Cyrillic letter on the key of "F" (evdev 33): the US layout's "F".
    const auto message = Key(QEvent::KeyPress, 0x0430, 33 + 8);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->wParam, 0x46u);
    // Evdev 33 is scan code 0x21, placed from bit 16 above the repeat count 1; the extended flag
    // stays clear.
    EXPECT_EQ(message->lParam, 0x00210001u);
}

TEST(InputTranslation, SystemKeysAndRepeatReleasesAreNotForwarded) {
    EXPECT_FALSE(Key(QEvent::KeyPress, Qt::Key_F4, 70 + 8, Qt::AltModifier).has_value());
    EXPECT_FALSE(Key(QEvent::KeyPress, Qt::Key_Alt, 64, Qt::AltModifier).has_value());
    // By the time Alt is released the modifiers no longer include it, so this release has to be
    // recognised by the key itself.
    EXPECT_FALSE(Key(QEvent::KeyRelease, Qt::Key_Alt, 64).has_value());
    EXPECT_FALSE(Key(QEvent::KeyPress, Qt::Key_F10, 76).has_value());
    // Repeated presses are forwarded, as UpArrowTest shows, but their releases are not: a held key
    // gives a run of key-down messages and a single key-up at the end.
    EXPECT_FALSE(Key(QEvent::KeyRelease, Qt::Key_Up, kXkbUp, Qt::NoModifier, true).has_value());
    // Ctrl+Alt is not a system combination.
    EXPECT_TRUE(
        Key(QEvent::KeyPress, Qt::Key_A, 38, Qt::ControlModifier | Qt::AltModifier).has_value());
}

// As in Qt, buttons is the state after the event: it includes the button on a press and no longer
// on its release. The origin (2, 2) is subtracted from position to get the client point.
std::optional<DesktopMessage> Mouse(QEvent::Type type, QPointF position, Qt::MouseButton button,
                                    Qt::MouseButtons buttons,
                                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, position, position, button, buttons, modifiers);
    return TranslateInputEvent(event, QPoint(2, 2), true);
}

TEST(InputTranslation, MouseMessagesCarryKeyStateAndClientPoint) {
    const auto down = Mouse(QEvent::MouseButtonPress, {12, 22}, Qt::LeftButton, Qt::LeftButton,
                            Qt::ShiftModifier);
    ASSERT_TRUE(down.has_value());
    EXPECT_EQ(down->message, 0x0201u);
    EXPECT_EQ(down->wParam, MK_LBUTTON | MK_SHIFT);
    // (12, 22) less the origin gives (10, 20), with y in the high word and x in the low word.
    EXPECT_EQ(down->lParam, (20u << 16) | 10u);

    const auto up = Mouse(QEvent::MouseButtonRelease, {12, 22}, Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(up.has_value());
    EXPECT_EQ(up->message, 0x0202u);
    EXPECT_EQ(up->wParam, 0u);

    const auto drag = Mouse(QEvent::MouseMove, {5, 6}, Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(drag.has_value());
    EXPECT_EQ(drag->message, 0x0200u);
    // A move names no button of its own; the held one comes from the event's button state.
    EXPECT_EQ(drag->wParam, MK_LBUTTON);

    const auto twice = Mouse(QEvent::MouseButtonDblClick, {5, 6}, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(twice.has_value());
    // A double click is a message of its own, not a second button-down.
    EXPECT_EQ(twice->message, 0x0203u);

    // Moves without a held button are not forwarded, nor are presses of the right or middle
    // button.
    EXPECT_FALSE(Mouse(QEvent::MouseMove, {5, 6}, Qt::NoButton, Qt::NoButton).has_value());
    EXPECT_FALSE(
        Mouse(QEvent::MouseButtonPress, {5, 6}, Qt::RightButton, Qt::RightButton).has_value());
    EXPECT_FALSE(
        Mouse(QEvent::MouseButtonPress, {5, 6}, Qt::MiddleButton, Qt::MiddleButton).has_value());
}

TEST(InputTranslation, PointsLeftOfTheClientBecomeLargeUnsignedCoordinates) {
    // x = -1 must be cut to 16 bits before packing; sign-extended to 32 bits it would overwrite
    // the y of 3 in the high word.
    EXPECT_EQ(MakeMouseLParam(-1, 3), (3u << 16) | 0xFFFFu);
}

}  // namespace
