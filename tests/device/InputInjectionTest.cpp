/*
 * Checks how a 52-byte input event becomes pointer, wheel, key and character requests on a device.
 * Small builders encode an event into a body, InjectInput decodes it, and a recording device keeps
 * the requests in order for comparison with an expected list. Pixel positions reach the device
 * scaled by 65536 over the screen size, so the size a device reports shapes the pointer results.
 * The later tests use an X11 device on a virtual X server and read the outcome back through a
 * separate client.
 */
#include "stream/capture/InputInjection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestDisplay.h"
#include "platform/device/DeviceInput.h"
#include "platform/device/x11/X11DeviceInput.h"
#include "platform/device/x11/X11Screen.h"
#include "session/InputEvent.h"
#include "stream/capture/ScreenFrameSource.h"
#include "tests/support/XvfbServer.h"

using test_support::XvfbServer;

namespace {

// Records what the injection asks of the device.
class RecordingDeviceInput : public IDeviceInput {
public:
    struct Call {
        char kind;  // 'P' pointer, 'K' key, 'W' wheel, 'C' character
        std::uint32_t a, b, c, d;
        bool operator==(const Call&) const = default;
    };

    // Counts the read before it can fail, so a test can tell a body rejected up front (0 reads)
    // from a screen that gave no size. On failure width and height are left untouched.
    bool GetScreenSize(int* width, int* height) override {
        ++sizeReads;
        if (!sizeReadable) {
            return false;
        }
        *width = screenWidth;
        *height = screenHeight;
        return true;
    }
    void SynthesizePointer(std::uint32_t flags, std::uint32_t nx, std::uint32_t ny) override {
        calls.push_back({'P', flags, nx, ny, 0});
    }
    void SynthesizeKey(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags,
                       std::uint32_t extra) override {
        calls.push_back({'K', vk, scan, flags, extra});
    }
    void SynthesizeWheel(std::int32_t delta) override {
        calls.push_back({'W', static_cast<std::uint32_t>(delta), 0, 0, 0});
    }
    void SynthesizeCharacter(std::uint32_t codePoint) override {
        calls.push_back({'C', codePoint, 0, 0, 0});
    }

    int screenWidth = 240;
    int screenHeight = 320;
    bool sizeReadable = true;
    int sizeReads = 0;
    std::vector<Call> calls;
};

void PrintTo(const RecordingDeviceInput::Call& c, std::ostream* os) {
    *os << c.kind << "(" << std::hex << c.a << ", " << c.b << ", " << c.c << ", " << c.d << ")";
}

std::vector<std::uint8_t> Pointer(std::uint32_t msg, std::uint32_t x, std::uint32_t y) {
    InputEvent e;
    e.dwSize = 52;
    e.wType = kInputPointer;
    e.uMsg = msg;
    e.dwX = x;
    e.dwY = y;
    std::vector<std::uint8_t> body(52);
    WriteInputEvent(e, body.data());
    return body;
}

std::vector<std::uint8_t> Key(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags,
                              std::uint32_t msg = WM_KEYDOWN_MSG) {
    InputEvent e;
    e.dwSize = 52;
    e.wType = kInputKey;
    e.bVirtualKey = vk;
    e.bScanCode = scan;
    e.dwKeyFlags = flags;
    e.uMsg = msg;
    std::vector<std::uint8_t> body(52);
    WriteInputEvent(e, body.data());
    return body;
}

std::vector<std::uint8_t> Wheel(std::uint32_t x, std::uint32_t y, std::int32_t delta) {
    std::vector<std::uint8_t> body = Pointer(WM_MOUSEWHEEL_MSG, x, y);
    const auto d = static_cast<std::uint32_t>(delta);
    for (int i = 0; i < 4; ++i) {
        // Least significant byte first: 240 becomes F0 00 00 00 and -120 becomes 88 FF FF FF. The
        // unsigned copy made above carries the sign bits along.
        body[28 + i] = static_cast<std::uint8_t>(d >> (8 * i));
    }
    return body;
}

// Non-zero flags make this a release, because only then is the key-up message chosen. The code
// point takes the same four bytes that hold the delta in a wheel event, so U+20AC is stored as AC
// 20 00 00.
std::vector<std::uint8_t> Character(std::uint32_t codePoint, std::uint32_t flags = 0) {
    std::vector<std::uint8_t> body =
        Key(kVirtualKeyPacket, 0, flags, flags != 0 ? WM_KEYUP_MSG : WM_KEYDOWN_MSG);
    for (int i = 0; i < 4; ++i) {
        body[28 + i] = static_cast<std::uint8_t>(codePoint >> (8 * i));
    }
    return body;
}

using Call = RecordingDeviceInput::Call;

// The body is spelled out instead of built with Pointer, so a layout mistake made alike in writing
// and reading would still show: the message 0x0201 sits at byte 16, x at 20 and y at 24.
TEST(InjectInput, ClickAt100x200IsNormalisedAsTheDesktopExpects) {
    // The event of a left-button press at (100, 200), byte for byte.
    std::uint8_t body[52] = {0x34, 0, 0,    0,    0x01, 0, 0,    0, 0, 0, 0,    0, 0, 0,
                             0,    0, 0x01, 0x02, 0,    0, 0x64, 0, 0, 0, 0xC8, 0, 0, 0};
    RecordingDeviceInput device;
    InjectInput(device, body, 52);
    ASSERT_EQ(device.calls.size(), 1u);
    // 0x8002 combines the absolute-position flag 0x8000 with left-button-down 0x0002. 100 * 65536
    // / 240 is 27306.67, cut to 27306, and 200 * 65536 / 320 is exactly 40960.
    EXPECT_EQ(device.calls[0], (Call{'P', 0x8002, 27306, 40960, 0}));
}

struct InjectCase {
    const char* name;
    std::vector<std::uint8_t> body;
    std::int32_t length;  // -1: the body's size
    std::vector<Call> expected;
};

void PrintTo(const InjectCase& c, std::ostream* os) {
    *os << c.name;
}

class InjectInputCases : public ::testing::TestWithParam<InjectCase> {};

TEST_P(InjectInputCases, ActsOnlyOnAcceptedEvents) {
    const InjectCase& c = GetParam();
    RecordingDeviceInput device;
    // As -1 is taken for the real size, the negative-length case has to pass -2. Cases with other
    // explicit lengths stay below the buffer's 52 bytes, so the pointer is valid for whatever
    // length is claimed.
    const std::int32_t length =
        c.length == -1 ? static_cast<std::int32_t>(c.body.size()) : c.length;
    InjectInput(device, c.body.data(), length);
    EXPECT_EQ(device.calls, c.expected);
}

std::vector<std::uint8_t> WithByte(std::vector<std::uint8_t> body, std::size_t at,
                                   std::uint8_t value) {
    body[at] = value;
    return body;
}

// Only the buffer grows; its dwSize still says 52. That separates a wrong length argument from a
// wrong size field, which size_not_52 tests with 52 real bytes.
std::vector<std::uint8_t> Longer(std::vector<std::uint8_t> body) {
    body.push_back(0);
    return body;
}

// Scaled values are cut, not rounded: the far corner (239, 319) gives 65262 and 65331, still short
// of 65536. A wheel event first moves the pointer and then turns the wheel, and a zero delta
// leaves just the move. Invalid bodies expect an empty list, so a half-handled event fails as
// well.
const InjectCase kCases[] = {
    {"move", Pointer(0x0200, 100, 200), -1, {{'P', 0x8001, 27306, 40960, 0}}},
    {"down", Pointer(0x0201, 100, 200), -1, {{'P', 0x8002, 27306, 40960, 0}}},
    {"up", Pointer(0x0202, 100, 200), -1, {{'P', 0x8004, 27306, 40960, 0}}},
    {"origin", Pointer(0x0201, 0, 0), -1, {{'P', 0x8002, 0, 0, 0}}},
    {"far_corner", Pointer(0x0201, 239, 319), -1, {{'P', 0x8002, 65262, 65331, 0}}},
    {"beyond_edge", Pointer(0x0201, 240, 320), -1, {{'P', 0x8002, 65536, 65536, 0}}},
    // dwX * 65536 is computed in 32 bits: 65537 * 65536 wraps to 65536.
    {"wrapping_product", Pointer(0x0201, 65537, 0), -1, {{'P', 0x8002, 273, 0, 0}}},
    {"double_click_message_ignored", Pointer(0x0203, 1, 1), -1, {}},
    {"right_down", Pointer(0x0204, 100, 200), -1, {{'P', 0x8008, 27306, 40960, 0}}},
    {"right_up", Pointer(0x0205, 100, 200), -1, {{'P', 0x8010, 27306, 40960, 0}}},
    {"right_double_click_message_ignored", Pointer(0x0206, 100, 200), -1, {}},
    {"middle_down", Pointer(0x0207, 0, 0), -1, {{'P', 0x8020, 0, 0, 0}}},
    {"middle_up", Pointer(0x0208, 239, 319), -1, {{'P', 0x8040, 65262, 65331, 0}}},
    {"middle_double_click_message_ignored", Pointer(0x0209, 1, 1), -1, {}},
    {"unknown_pointer_message_ignored", Pointer(0x020B, 1, 1), -1, {}},
    {"wheel_away_two_notches",
     Wheel(100, 200, 240),
     -1,
     {{'P', 0x8001, 27306, 40960, 0}, {'W', 240, 0, 0, 0}}},
    {"wheel_towards_one_notch",
     Wheel(0, 0, -120),
     -1,
     {{'P', 0x8001, 0, 0, 0}, {'W', static_cast<std::uint32_t>(-120), 0, 0, 0}}},
    {"wheel_without_delta_only_moves", Wheel(1, 1, 0), -1, {{'P', 0x8001, 273, 204, 0}}},
    {"character_u_umlaut", Character(0xDC), -1, {{'C', 0xDC, 0, 0, 0}}},
    {"character_euro", Character(0x20AC), -1, {{'C', 0x20AC, 0, 0, 0}}},
    {"character_beyond_the_bmp", Character(0x1F600), -1, {{'C', 0x1F600, 0, 0, 0}}},
    {"character_release_types_nothing", Character(0xDC, kKeyRelease), -1, {}},
    {"character_control_ignored", Character(0x07), -1, {}},
    {"character_surrogate_ignored", Character(0xD800), -1, {}},
    {"character_past_unicode_ignored", Character(0x110000), -1, {}},
    {"key_down", Key(0x26, 0x48, 0), -1, {{'K', 0x26, 0x48, 0, 0}}},
    {"key_up", Key(0x26, 0x48, 2, WM_KEYUP_MSG), -1, {{'K', 0x26, 0x48, 2, 0}}},
    {"key_ignores_message", Key(0x41, 0x1E, 0, 0x1234), -1, {{'K', 0x41, 0x1E, 0, 0}}},
    {"key_extra_info_passed",
     WithByte(Key(0x41, 0x1E, 0), 12, 0x07),
     -1,
     {{'K', 0x41, 0x1E, 0, 7}}},
    {"size_not_52", WithByte(Pointer(0x0201, 100, 200), 0, 53), -1, {}},
    {"size_high_byte_set", WithByte(Pointer(0x0201, 100, 200), 3, 1), -1, {}},
    {"body_of_53_bytes", Longer(Pointer(0x0201, 100, 200)), -1, {}},
    {"body_of_51_bytes", Pointer(0x0201, 100, 200), 51, {}},
    {"negative_length", Pointer(0x0201, 100, 200), -2, {}},
    {"zero_length", Pointer(0x0201, 100, 200), 0, {}},
    {"type_0", WithByte(Pointer(0x0201, 100, 200), 4, 0), -1, {}},
    {"type_3", WithByte(Pointer(0x0201, 100, 200), 4, 3), -1, {}},
    {"type_high_byte", WithByte(Pointer(0x0201, 100, 200), 5, 1), -1, {}},
};

INSTANTIATE_TEST_SUITE_P(Bodies, InjectInputCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InjectCase>& info) {
                             // The name becomes part of the test's name, so each must be unique
                             // and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST(InjectInput, NullBodyIsIgnored) {
    RecordingDeviceInput device;
    InjectInput(device, nullptr, 52);
    EXPECT_TRUE(device.calls.empty());
    // The length is valid here, so the null pointer alone must stop the event, before the screen
    // is even asked for its size.
    EXPECT_EQ(device.sizeReads, 0);
}

TEST(InjectInput, ScreenSizeIsReadForEveryPointerEvent) {
    RecordingDeviceInput device;
    const std::vector<std::uint8_t> body = Pointer(0x0201, 160, 120);
    InjectInput(device, body.data(), 52);
    // Turning the screen between two identical bodies changes the result: x = 160 is 43690 on a
    // width of 240 but 32768 on 320, and y = 120 goes from 24576 to 32768. A size cached from the
    // first event would give the first pair twice.
    device.screenWidth = 320;
    device.screenHeight = 240;
    InjectInput(device, body.data(), 52);
    const std::vector<Call> expected = {{'P', 0x8002, 43690, 24576, 0},
                                        {'P', 0x8002, 32768, 32768, 0}};
    EXPECT_EQ(device.calls, expected);
    EXPECT_EQ(device.sizeReads, 2);
}

TEST(InjectInput, UnreadableOrEmptyScreenSynthesizesNothing) {
    const std::vector<std::uint8_t> body = Pointer(0x0201, 10, 10);
    RecordingDeviceInput unreadable;
    unreadable.sizeReadable = false;
    InjectInput(unreadable, body.data(), 52);
    EXPECT_TRUE(unreadable.calls.empty());
    RecordingDeviceInput empty;
    // Width is a divisor in the scaling, so a zero must be caught before the division; the height
    // stays 320, which shows that one empty side is enough.
    empty.screenWidth = 0;
    InjectInput(empty, body.data(), 52);
    EXPECT_TRUE(empty.calls.empty());
}

// The whole agent-side path on a real display: body -> InjectInput ->
// X11DeviceInput -> XTEST -> the server's pointer.
TEST(InjectInputOnDisplay, ClicksLandOnThePixelSent) {
    XvfbServer server;
    ASSERT_TRUE(server.Start(240, 320, 16));
    TestDisplay display(server.Display());
    ASSERT_TRUE(display.IsOpen());
    X11DeviceInput input(server.Display());
    ASSERT_TRUE(input.IsOpen());

    struct Point {
        std::uint32_t x, y;
        int expectX, expectY;
    };
    // (240, 320) lies one pixel outside on both axes and must end on the last pixel (239, 319).
    // For x = 17 the device receives 4642, and 4642 * 240 / 65536 is 16.9995, so a mapping that
    // merely truncated on the way back would land on 16.
    const Point points[] = {{100, 200, 100, 200}, {0, 0, 0, 0},     {239, 319, 239, 319},
                            {239, 0, 239, 0},     {0, 319, 0, 319}, {240, 320, 239, 319},
                            {17, 301, 17, 301}};
    for (const Point& p : points) {
        SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
        int x = -1;
        int y = -1;
        std::uint16_t mask = 0;
        const std::vector<std::uint8_t> down = Pointer(0x0201, p.x, p.y);
        InjectInput(input, down.data(), 52);
        // Injection and query travel over different connections, and X keeps requests in order
        // only within one, so the query has to wait for the injecting side.
        ASSERT_TRUE(input.Sync());
        ASSERT_TRUE(display.QueryPointer(&x, &y, &mask));
        EXPECT_EQ(x, p.expectX);
        EXPECT_EQ(y, p.expectY);
        EXPECT_NE(mask & XCB_KEY_BUT_MASK_BUTTON_1, 0);

        const std::vector<std::uint8_t> up = Pointer(0x0202, p.x, p.y);
        InjectInput(input, up.data(), 52);
        ASSERT_TRUE(input.Sync());
        ASSERT_TRUE(display.QueryPointer(&x, &y, &mask));
        // The release is checked in each round, since a button left down would let the next
        // round's press check pass without a press.
        EXPECT_EQ(mask & XCB_KEY_BUT_MASK_BUTTON_1, 0);
    }

    // The right and middle buttons press their X buttons where they are sent;
    // their double-click messages change nothing.
    struct ButtonCase {
        std::uint32_t down, up, doubleClick;
        std::uint16_t mask;
    };
    constexpr std::uint16_t kAnyButton =
        XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 | XCB_KEY_BUT_MASK_BUTTON_3;
    for (const ButtonCase& c : {ButtonCase{0x0204, 0x0205, 0x0206, XCB_KEY_BUT_MASK_BUTTON_3},
                                ButtonCase{0x0207, 0x0208, 0x0209, XCB_KEY_BUT_MASK_BUTTON_2}}) {
        SCOPED_TRACE(c.down);
        int x = -1;
        int y = -1;
        std::uint16_t mask = 0;
        const std::vector<std::uint8_t> down = Pointer(c.down, 50, 60);
        InjectInput(input, down.data(), 52);
        ASSERT_TRUE(input.Sync());
        ASSERT_TRUE(display.QueryPointer(&x, &y, &mask));
        EXPECT_EQ(x, 50);
        EXPECT_EQ(y, 60);
        EXPECT_EQ(mask & kAnyButton, c.mask);
        const std::vector<std::uint8_t> up = Pointer(c.up, 50, 60);
        InjectInput(input, up.data(), 52);
        // Sent to (10, 10), away from the last click: had the message been handled as a move or a
        // click, the pointer would have left (50, 60).
        const std::vector<std::uint8_t> twice = Pointer(c.doubleClick, 10, 10);
        InjectInput(input, twice.data(), 52);
        ASSERT_TRUE(input.Sync());
        ASSERT_TRUE(display.QueryPointer(&x, &y, &mask));
        EXPECT_EQ(x, 50);
        EXPECT_EQ(y, 60);
        EXPECT_EQ(mask & kAnyButton, 0);
    }
}

TEST(InjectInputOnDisplay, KeyEventsReachTheFocusedWindow) {
    XvfbServer server;
    ASSERT_TRUE(server.Start(240, 320, 16));
    TestDisplay display(server.Display());
    ASSERT_TRUE(display.IsOpen());
    // X delivers key events to the window with the input focus, so without this window the test
    // would see none.
    ASSERT_TRUE(display.CreateFocusedWindow());
    X11DeviceInput input(server.Display());
    ASSERT_TRUE(input.IsOpen());

    // Up arrow: press, an automatic repeat (flags 2 as well) and the release.
    const std::vector<std::uint8_t> press = Key(0x26, 0x48, 0);
    const std::vector<std::uint8_t> release = Key(0x26, 0x48, 2, WM_KEYUP_MSG);
    InjectInput(input, press.data(), 52);
    InjectInput(input, release.data(), 52);
    ASSERT_TRUE(input.Sync());
    const std::vector<KeyEventSeen> seen = display.TakeKeyEvents();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].press);
    EXPECT_EQ(seen[0].keysym, 0xFF52u);  // XK_Up
    EXPECT_FALSE(seen[1].press);
    EXPECT_EQ(seen[1].keysym, 0xFF52u);
}

// The agent's two threads at once: the session thread captures while the
// service thread injects. Each has its own X connection.
TEST(InjectInputOnDisplay, RunsBesideTheCaptureOnAnotherThread) {
    XvfbServer server;
    ASSERT_TRUE(server.Start(240, 320, 16));
    TestDisplay display(server.Display());
    ASSERT_TRUE(display.IsOpen());
    X11DeviceInput input(server.Display());
    ASSERT_TRUE(input.IsOpen());

    display.Fill({0, 0, 240, 320, {0x40, 0x40, 0x40}});
    int frames = 0;
    // The screen and its connection are created inside the thread that uses them. frames is a
    // plain int written there alone and read after join, so it needs no lock.
    std::thread session([&] {
        CScreenFrameSource source(std::make_unique<X11Screen>(server.Display()));
        if (!source.StartCapture()) {
            return;
        }
        for (int i = 0; i < 60; ++i) {
            frames += source.NextFrame(nullptr, nullptr) ? 1 : 0;
        }
    });
    // These moves run while the thread may still be capturing. No ASSERT belongs between its start
    // and join: an early return would destroy a joinable std::thread, which ends the whole
    // program.
    for (std::uint32_t i = 0; i < 200; ++i) {
        const std::vector<std::uint8_t> move = Pointer(0x0200, i % 240, (i * 3) % 320);
        InjectInput(input, move.data(), 52);
    }
    session.join();
    EXPECT_GE(frames, 1);  // at least the first frame

    // One more move once the capture has ended gives a known end position to check, and shows that
    // the input connection still works after the parallel run.
    const std::vector<std::uint8_t> last = Pointer(0x0200, 123, 234);
    InjectInput(input, last.data(), 52);
    ASSERT_TRUE(input.Sync());
    int x = -1;
    int y = -1;
    std::uint16_t mask = 0;
    ASSERT_TRUE(display.QueryPointer(&x, &y, &mask));
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 234);
}

}  // namespace
