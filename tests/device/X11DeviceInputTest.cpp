/*
 * Drives the X11 input back end against a live Xvfb server and checks the result through a second,
 * independent client connection. Each check follows one path: synthesise input, call Sync on the
 * input, then ask the observer for the pointer state or the events that arrived. The Sync in
 * between is needed because the server keeps no order between requests from two connections. The
 * fixture gives every test its own server, so pointer position, held buttons and keyboard mapping
 * start afresh each time.
 */
#include "platform/device/x11/X11DeviceInput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

#include "TestDisplay.h"
#include "platform/device/VirtualKeyMap.h"
#include "platform/device/x11/XConnection.h"
#include "tests/support/XvfbServer.h"

using test_support::XvfbServer;

namespace {

// The two sides differ, so swapping width and height anywhere shows up as a wrong position.
constexpr int kWidth = 240;
constexpr int kHeight = 320;

// Turns a pixel into 65536ths of the screen, rounding down: pixel 100 of 240 gives 27306. A p
// equal to size gives 65536, just past the last pixel. The product fits in 32 bits only while p is
// below 65536.
std::uint32_t Normalise(std::uint32_t p, std::uint32_t size) {
    return (p * 65536u) / size;
}

class X11DeviceInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server must be up before either client connects. A fatal failure in SetUp makes
        // GoogleTest skip the test body, so the tests can use both pointers without checking them.
        ASSERT_TRUE(m_server.Start(kWidth, kHeight, 16));
        m_display = std::make_unique<TestDisplay>(m_server.Display());
        ASSERT_TRUE(m_display->IsOpen());
        m_input = std::make_unique<X11DeviceInput>(m_server.Display());
        ASSERT_TRUE(m_input->IsOpen());
    }

    // Moves without any button flag and waits for the server. The ASSERT leaves only this helper,
    // not the calling test, which goes on to its own checks.
    void MoveTo(int x, int y) {
        m_input->SynthesizePointer(kPointerAbsolute | kPointerMove, Normalise(x, kWidth),
                                   Normalise(y, kHeight));
        ASSERT_TRUE(m_input->Sync());
    }

    // Declared first and so destroyed last: both clients disconnect before the server goes away.
    XvfbServer m_server;
    std::unique_ptr<TestDisplay> m_display;
    std::unique_ptr<X11DeviceInput> m_input;
};

TEST_F(X11DeviceInputTest, ScreenSizeIsTheRootGeometry) {
    int width = 0;
    int height = 0;
    ASSERT_TRUE(m_input->GetScreenSize(&width, &height));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
}

TEST_F(X11DeviceInputTest, PressAndReleaseLandOnThePixelSent) {
    struct Point {
        int x, y;              // sent
        int expectX, expectY;  // where the pointer must be
    };
    // Corners, their neighbours and inner points must come back exactly. The last entry normalises
    // to 65536 on both axes and has to be held at the last pixel, 239 and 319.
    const Point points[] = {
        {0, 0, 0, 0},
        {kWidth - 1, kHeight - 1, kWidth - 1, kHeight - 1},
        {kWidth - 1, 0, kWidth - 1, 0},
        {0, kHeight - 1, 0, kHeight - 1},
        {100, 200, 100, 200},
        {1, 1, 1, 1},
        {kWidth - 2, kHeight - 2, kWidth - 2, kHeight - 2},
        {kWidth / 2, kHeight / 2, kWidth / 2, kHeight / 2},
        {kWidth, kHeight, kWidth - 1, kHeight - 1},  // one beyond the edge (turned picture)
    };
    for (const Point& p : points) {
        SCOPED_TRACE(::testing::Message() << "point " << p.x << "," << p.y);
        const std::uint32_t nx = Normalise(p.x, kWidth);
        const std::uint32_t ny = Normalise(p.y, kHeight);
        int x = -1;
        int y = -1;
        std::uint16_t mask = 0;

        // No move comes first: the press itself has to bring the pointer to the point.
        m_input->SynthesizePointer(kPointerAbsolute | kPointerLeftDown, nx, ny);
        ASSERT_TRUE(m_input->Sync());
        ASSERT_TRUE(m_display->QueryPointer(&x, &y, &mask));
        EXPECT_EQ(x, p.expectX);
        EXPECT_EQ(y, p.expectY);
        EXPECT_NE(mask & XCB_KEY_BUT_MASK_BUTTON_1, 0);

        m_input->SynthesizePointer(kPointerAbsolute | kPointerLeftUp, nx, ny);
        ASSERT_TRUE(m_input->Sync());
        ASSERT_TRUE(m_display->QueryPointer(&x, &y, &mask));
        EXPECT_EQ(x, p.expectX);
        EXPECT_EQ(y, p.expectY);
        EXPECT_EQ(mask & XCB_KEY_BUT_MASK_BUTTON_1, 0);
    }
}

TEST_F(X11DeviceInputTest, EveryColumnAndRowIsReachable) {
    int x = -1;
    int y = -1;
    std::uint16_t mask = 0;
    // Each column is tried because rounding differs between them. Column 1 normalises to 273,
    // which scales back to 0.9998 and must become 1, while column 15 gives exactly 4096 and must
    // stay 15.
    for (int px = 0; px < kWidth; ++px) {
        MoveTo(px, kHeight / 3);
        ASSERT_TRUE(m_display->QueryPointer(&x, &y, &mask));
        // ASSERT rather than EXPECT, so a systematic error stops at the first wrong column instead
        // of reporting hundreds.
        ASSERT_EQ(x, px);
        ASSERT_EQ(y, kHeight / 3);
    }
    for (int py = 0; py < kHeight; ++py) {
        MoveTo(kWidth / 3, py);
        ASSERT_TRUE(m_display->QueryPointer(&x, &y, &mask));
        ASSERT_EQ(x, kWidth / 3);
        ASSERT_EQ(y, py);
    }
}

TEST_F(X11DeviceInputTest, DragMovesWithTheButtonHeld) {
    m_input->SynthesizePointer(kPointerAbsolute | kPointerLeftDown, Normalise(10, kWidth),
                               Normalise(10, kHeight));
    // The press above has no Sync of its own. Both requests are made by the same input, and the
    // Sync in here covers them together. The move names no button, yet button 1 must still be down
    // afterwards.
    MoveTo(50, 60);
    int x = -1;
    int y = -1;
    std::uint16_t mask = 0;
    ASSERT_TRUE(m_display->QueryPointer(&x, &y, &mask));
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
    EXPECT_NE(mask & XCB_KEY_BUT_MASK_BUTTON_1, 0);
    m_input->SynthesizePointer(kPointerAbsolute | kPointerLeftUp, Normalise(50, kWidth),
                               Normalise(60, kHeight));
    ASSERT_TRUE(m_input->Sync());
    ASSERT_TRUE(m_display->QueryPointer(&x, &y, &mask));
    EXPECT_EQ(mask & XCB_KEY_BUT_MASK_BUTTON_1, 0);
}

TEST_F(X11DeviceInputTest, RightAndMiddleButtonsPressAndReleaseTheirXButtons) {
    struct ButtonCase {
        std::uint32_t down, up;
        std::uint16_t mask;  // the X button held
    };
    // X counts the middle button as 2 and the right one as 3, so the masks are not in the order
    // left, right, middle.
    const ButtonCase cases[] = {
        {kPointerRightDown, kPointerRightUp, XCB_KEY_BUT_MASK_BUTTON_3},
        {kPointerMiddleDown, kPointerMiddleUp, XCB_KEY_BUT_MASK_BUTTON_2},
    };
    // The pointer mask also carries modifier keys. Cutting it to the three buttons lets the checks
    // below demand that exactly one is down, and later none.
    constexpr std::uint16_t kAnyButton =
        XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 | XCB_KEY_BUT_MASK_BUTTON_3;
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.mask);
        int x = -1;
        int y = -1;
        std::uint16_t mask = 0;
        m_input->SynthesizePointer(kPointerAbsolute | c.down, Normalise(30, kWidth),
                                   Normalise(40, kHeight));
        ASSERT_TRUE(m_input->Sync());
        ASSERT_TRUE(m_display->QueryPointer(&x, &y, &mask));
        EXPECT_EQ(x, 30);
        EXPECT_EQ(y, 40);
        EXPECT_EQ(mask & kAnyButton, c.mask);
        m_input->SynthesizePointer(kPointerAbsolute | c.up, Normalise(30, kWidth),
                                   Normalise(40, kHeight));
        ASSERT_TRUE(m_input->Sync());
        ASSERT_TRUE(m_display->QueryPointer(&x, &y, &mask));
        EXPECT_EQ(mask & kAnyButton, 0);
    }
}

struct KeyCase {
    // The keysym is the unshifted one, as KeyEventSeen reports column 0 of the keycode: virtual
    // key 'A' is therefore paired with XK_a.
    std::uint8_t vk;
    std::uint32_t keysym;
};

TEST_F(X11DeviceInputTest, KeysArriveWithTheirKeysymsPressedThenReleased) {
    // Key events go to the window with the input focus, so it has to exist before the first key is
    // sent.
    ASSERT_TRUE(m_display->CreateFocusedWindow());
    const KeyCase cases[] = {
        {'A', XK_a},           {'Z', XK_z},
        {'0', XK_0},           {'9', XK_9},
        {0x0D, XK_Return},     {0x1B, XK_Escape},
        {0x08, XK_BackSpace},  {0x09, XK_Tab},
        {0x20, XK_space},      {0x25, XK_Left},
        {0x26, XK_Up},         {0x27, XK_Right},
        {0x28, XK_Down},       {0x70, XK_F1},
        {0x7B, XK_F12},        {0x10, XK_Shift_L},
        {0x11, XK_Control_L},  {0x12, XK_Alt_L},
        {0x2E, XK_Delete},     {0x24, XK_Home},
        {0x23, XK_End},        {0x21, XK_Prior},
        {0x22, XK_Next},       {0x2D, XK_Insert},
        {0xBA, XK_semicolon},  {0xBB, XK_equal},
        {0xBC, XK_comma},      {0xBD, XK_minus},
        {0xBE, XK_period},     {0xBF, XK_slash},
        {0xC0, XK_grave},      {0xDB, XK_bracketleft},
        {0xDC, XK_backslash},  {0xDD, XK_bracketright},
        {0xDE, XK_apostrophe}, {0xE2, XK_less},
        {0x14, XK_Caps_Lock},  {0x5D, XK_Menu},
        {0xA1, XK_Shift_R},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "virtual key 0x" << std::hex << int{c.vk});
        // Checked before anything is sent, so an error in the mapping table is told apart from one
        // in delivery.
        ASSERT_EQ(KeysymFromVirtualKey(c.vk), c.keysym);
        m_input->SynthesizeKey(c.vk, 0, 0, 0);
        m_input->SynthesizeKey(c.vk, 0, kKeyRelease, 0);
        ASSERT_TRUE(m_input->Sync());
        const std::vector<KeyEventSeen> seen = m_display->TakeKeyEvents();
        // Exactly one press and one release: an added modifier or an event left over from the case
        // before would change the count.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_TRUE(seen[0].press);
        EXPECT_EQ(seen[0].keysym, c.keysym);
        EXPECT_FALSE(seen[1].press);
        EXPECT_EQ(seen[1].keycode, seen[0].keycode);
    }
}

// The level-0 keysym that the server's keyboard map holds for keycode now.
std::uint32_t ServerKeysym(xcb_connection_t* c, xcb_keycode_t keycode) {
    // Asks for the mapping of this one keycode. xcb allocates the reply, and the caller has to
    // free it.
    xcb_get_keyboard_mapping_reply_t* reply =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, keycode, 1), nullptr);
    if (reply == nullptr) {
        return 0;
    }
    // The list is empty when the server holds no keysyms per keycode, so its length is checked
    // before the first entry is read. 0 is also NoSymbol, the value of an unmapped entry.
    const std::uint32_t keysym = xcb_get_keyboard_mapping_keysyms_length(reply) > 0
                                     ? xcb_get_keyboard_mapping_keysyms(reply)[0]
                                     : 0;
    std::free(reply);
    return keysym;
}

// Characters arrive as the keys that give them: on the keyboard's own keys
// (with Shift for a second level), or on a spare keycode mapped for them.
TEST_F(X11DeviceInputTest, CharactersArriveWithTheirKeysyms) {
    ASSERT_TRUE(m_display->CreateFocusedWindow());
    // Latin-1 keysyms equal their code points, such as 0xDC. Other characters use 0x01000000 plus
    // the code point, so 0x20AC becomes 0x010020AC.
    const struct {
        std::uint32_t codePoint;
        std::uint32_t keysym;  // what the typed key gives
        bool shifted;
    } cases[] = {
        {'a', XK_a, false},
        {'A', XK_a, true},  // the "a" key, level 2
        {'?', XK_slash, true},
        {0xDC, XK_Udiaeresis, false},  // not on a US map: a spare keycode
        {0x20AC, 0x010020AC, false},   // the euro sign as a Unicode keysym
        {0x1F600, 0x0101F600, false},  // beyond the basic plane
        {0xDC, XK_Udiaeresis, false},  // again: the same spare keycode
    };
    // The keycode that first carried U+00DC; 0 until then, which is never a valid X keycode.
    xcb_keycode_t umlautKey = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "U+" << std::hex << c.codePoint);
        m_input->SynthesizeCharacter(c.codePoint);
        ASSERT_TRUE(m_input->Sync());
        const std::vector<KeyEventSeen> seen = m_display->TakeKeyEvents();
        // A shifted character gives Shift down, key down, key up, Shift up, which puts the key
        // itself at 1 and 2. Without Shift it is at 0 and 1.
        ASSERT_EQ(seen.size(), c.shifted ? 4u : 2u);
        const KeyEventSeen& press = seen[c.shifted ? 1 : 0];
        const KeyEventSeen& release = seen[c.shifted ? 2 : 1];
        EXPECT_TRUE(press.press);
        EXPECT_FALSE(release.press);
        EXPECT_EQ(release.keycode, press.keycode);
        // Read from the server at this moment, since a spare keycode gets its keysym only while
        // the test runs.
        EXPECT_EQ(ServerKeysym(m_display->Get(), press.keycode), c.keysym);
        if (c.shifted) {
            EXPECT_TRUE(seen[0].press);
            EXPECT_EQ(ServerKeysym(m_display->Get(), seen[0].keycode), XK_Shift_L);
            EXPECT_FALSE(seen[3].press);
            EXPECT_EQ(seen[3].keycode, seen[0].keycode);
        }
        // U+00DC comes twice, with two other unmapped characters in between. The first pass
        // records its keycode; the second must find the same one, so those characters may not have
        // taken it over.
        if (c.codePoint == 0xDC) {
            if (umlautKey != 0) {
                EXPECT_EQ(press.keycode, umlautKey);
            }
            umlautKey = press.keycode;
        }
    }
    // The spare keycodes are emptied again when the input goes.
    m_input.reset();
    // The keyboard mapping belongs to the server, not to the client that changed it, so the
    // observer can still read it after the input is gone.
    EXPECT_EQ(ServerKeysym(m_display->Get(), umlautKey), 0u);
}

// The wheel clicks button 4 away from the user and 5 towards, once a notch.
TEST_F(X11DeviceInputTest, TheWheelClicksButtonsFourAndFivePerNotch) {
    xcb_connection_t* c = m_display->Get();
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
    // Button events go to the window under the pointer, so this one covers the screen and is
    // mapped before the pointer moves to 50, 60.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, m_display->Root(), 0, 0, kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &mask);
    xcb_map_window(c, window);
    ASSERT_TRUE(m_display->Sync());
    MoveTo(50, 60);
    auto buttons = [&] {
        // xcb_poll_for_event does not wait, so a round trip first brings in the events already
        // caused. The loop then empties the queue, and each call returns only the clicks since the
        // last.
        m_display->Sync();
        std::vector<int> seen;  // +button for a press, -button for a release
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            // The top bit only marks events sent by another client, so it is masked off before the
            // type is compared.
            const std::uint8_t type = event->response_type & 0x7F;
            if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
                // xcb gives press and release events the same layout, so one cast serves both.
                const auto* b = reinterpret_cast<const xcb_button_press_event_t*>(event);
                seen.push_back(type == XCB_BUTTON_PRESS ? b->detail : -b->detail);
            }
            std::free(event);
        }
        return seen;
    };
    // 240 is two notches of 120, each a full click of button 4.
    m_input->SynthesizeWheel(240);
    ASSERT_TRUE(m_input->Sync());
    EXPECT_EQ(buttons(), (std::vector<int>{4, -4, 4, -4}));
    // Half a notch clicks nothing yet, but it is remembered: the next -60 completes -120 and gives
    // one click of button 5.
    m_input->SynthesizeWheel(-60);
    ASSERT_TRUE(m_input->Sync());
    EXPECT_EQ(buttons(), (std::vector<int>{}));
    m_input->SynthesizeWheel(-60);
    ASSERT_TRUE(m_input->Sync());
    EXPECT_EQ(buttons(), (std::vector<int>{5, -5}));
}

TEST_F(X11DeviceInputTest, UnknownVirtualKeysDoNothing) {
    ASSERT_TRUE(m_display->CreateFocusedWindow());
    for (std::uint8_t vk : {0x00, 0x01, 0x07, 0x0A, 0x3A, 0x40, 0x88, 0xE0, 0xFF}) {
        EXPECT_EQ(KeysymFromVirtualKey(vk), 0u) << int{vk};
        // 0x1E is the second argument that goes with 'A' elsewhere. An unknown virtual key must
        // not fall back on it and type something.
        m_input->SynthesizeKey(vk, 0x1E, 0, 0);
        m_input->SynthesizeKey(vk, 0x1E, kKeyRelease, 0);
    }
    ASSERT_TRUE(m_input->Sync());
    EXPECT_TRUE(m_display->TakeKeyEvents().empty());
}

TEST_F(X11DeviceInputTest, DisplayGoneGivesNothingNotACrash) {
    // Copied now, because the name is needed again after the server has stopped.
    const std::string name = m_server.Display();
    m_display.reset();
    m_server.Stop();
    int width = 0;
    int height = 0;
    EXPECT_FALSE(m_input->GetScreenSize(&width, &height));
    // Neither call reports a result; they only have to return with the server gone.
    m_input->SynthesizePointer(kPointerAbsolute | kPointerLeftDown, 100, 100);
    m_input->SynthesizeKey('A', 0, 0, 0);
    // The input connects again to a display of the same name: a server that
    // a test running beside this one started on the freed number is one.
    const bool taken = XConnection(name).IsOpen();
    const bool synced = m_input->Sync();
    // The name is probed before and after the Sync, since another server could take it at either
    // time. The failure is demanded only when both probes found nothing there.
    if (!taken && !XConnection(name).IsOpen()) {
        EXPECT_FALSE(synced);
        EXPECT_FALSE(m_input->IsOpen());
    }
}

}  // namespace
