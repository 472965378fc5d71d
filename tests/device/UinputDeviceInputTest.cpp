// The framebuffer back end's input: the evdev events it writes for each
// kind of input, into a recording sink (the uinput device's place).
#include "platform/device/fb/UinputDeviceInput.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/EvdevKeyMap.h"
#include "platform/device/HeldInputTracker.h"

namespace {

// One evdev write. Equality covers all three fields, so comparing two vectors of these checks the
// content, the order and the number of writes at once.
struct Event {
    std::uint16_t type, code;
    std::int32_t value;
    bool operator==(const Event& o) const {
        return type == o.type && code == o.code && value == o.value;
    }
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of Event. Without it, a failure would show the raw bytes of the struct.
void PrintTo(const Event& e, std::ostream* os) {
    *os << "{" << e.type << ", " << e.code << ", " << e.value << "}";
}

class RecordingSink : public IEvdevEventSink {
public:
    // The input under test owns the sink through a unique_ptr, so the events go into a vector that
    // the test owns and can read directly. That vector must outlive the input.
    explicit RecordingSink(std::vector<Event>* events) : m_events(events) {}
    bool Write(std::uint16_t type, std::uint16_t code, std::int32_t value) override {
        m_events->push_back({type, code, value});
        return true;
    }

private:
    std::vector<Event>* m_events;
};

// Ends each group of events. The expected lists spell it out after every group, so a missing or an
// extra report fails the case.
constexpr Event kSyn{EV_SYN, SYN_REPORT, 0};

struct InputCase {
    const char* name;
    // Takes the interface rather than the device class, so the same kind of case can drive a
    // UinputDeviceInput directly or a HeldInputTracker in front of one.
    std::function<void(IDeviceInput&)> act;
    std::vector<Event> expected;
};

TEST(UinputDeviceInput, EachInputBecomesItsEvdevEvents) {
    const InputCase cases[] = {
        {"move to the middle",
         [](IDeviceInput& in) {
             // Positions are fractions of the screen in 65536ths. 32768 is one half, which gives
             // 120 of 240 columns and 160 of 320 rows.
             in.SynthesizePointer(kPointerAbsolute | kPointerMove, 32768, 32768);
         },
         {{EV_ABS, ABS_X, 120}, {EV_ABS, ABS_Y, 160}, kSyn}},
        {"press at the bottom-right pixel",
         [](IDeviceInput& in) {
             // The integer division leaves 65262, and 65262 * 240 / 65536 is 238.997. Column 239
             // is expected, so plain truncation on the way back would land one pixel short; row
             // 319 works the same way.
             in.SynthesizePointer(kPointerAbsolute | kPointerLeftDown, 239 * 65536 / 240,
                                  319 * 65536 / 320);
         },
         {{EV_ABS, ABS_X, 239}, {EV_ABS, ABS_Y, 319}, kSyn, {EV_KEY, BTN_LEFT, 1}, kSyn}},
        {"release at the origin",
         [](IDeviceInput& in) { in.SynthesizePointer(kPointerAbsolute | kPointerLeftUp, 0, 0); },
         {{EV_ABS, ABS_X, 0}, {EV_ABS, ABS_Y, 0}, kSyn, {EV_KEY, BTN_LEFT, 0}, kSyn}},
        {"right click",
         [](IDeviceInput& in) {
             in.SynthesizePointer(kPointerAbsolute | kPointerRightDown, 0, 0);
             // There is no kPointerAbsolute here, so the coordinates are not used: the expected
             // events hold the button alone, with no ABS_X or ABS_Y before it.
             in.SynthesizePointer(kPointerRightUp, 0, 0);
         },
         {{EV_ABS, ABS_X, 0},
          {EV_ABS, ABS_Y, 0},
          kSyn,
          {EV_KEY, BTN_RIGHT, 1},
          kSyn,
          {EV_KEY, BTN_RIGHT, 0},
          kSyn}},
        {"middle click",
         [](IDeviceInput& in) {
             in.SynthesizePointer(kPointerMiddleDown, 0, 0);
             in.SynthesizePointer(kPointerMiddleUp, 0, 0);
         },
         {{EV_KEY, BTN_MIDDLE, 1}, kSyn, {EV_KEY, BTN_MIDDLE, 0}, kSyn}},
        {"key A down then up",
         [](IDeviceInput& in) {
             in.SynthesizeKey('A', 0x1E, 0, 0);
             in.SynthesizeKey('A', 0x1E, kKeyRelease, 0);
         },
         {{EV_KEY, KEY_A, 1}, kSyn, {EV_KEY, KEY_A, 0}, kSyn}},
        {"return and F24",
         [](IDeviceInput& in) {
             // The second argument is 0, unlike in the case above, so the key has to be found from
             // the virtual key alone.
             in.SynthesizeKey(0x0D, 0, 0, 0);
             in.SynthesizeKey(0x87, 0, 0, 0);
         },
         {{EV_KEY, KEY_ENTER, 1}, kSyn, {EV_KEY, KEY_F24, 1}, kSyn}},
        {"an unknown virtual key does nothing",
         [](IDeviceInput& in) { in.SynthesizeKey(0xE8, 0, 0, 0); },
         {}},
        {"two notches away from the user",
         [](IDeviceInput& in) { in.SynthesizeWheel(240); },
         {{EV_REL, REL_WHEEL_HI_RES, 240}, {EV_REL, REL_WHEEL, 2}, kSyn}},
        {"half notches add up to one",
         [](IDeviceInput& in) {
             // A notch is 120 units. The first -60 is passed on as high-resolution movement only;
             // the second brings the total to -120, and only then does REL_WHEEL -1 follow. The
             // remainder is kept in the input between calls.
             in.SynthesizeWheel(-60);
             in.SynthesizeWheel(-60);
         },
         {{EV_REL, REL_WHEEL_HI_RES, -60},
          kSyn,
          {EV_REL, REL_WHEEL_HI_RES, -60},
          {EV_REL, REL_WHEEL, -1},
          kSyn}},
        {"a lower-case character",
         [](IDeviceInput& in) { in.SynthesizeCharacter('q'); },
         {{EV_KEY, KEY_Q, 1}, kSyn, {EV_KEY, KEY_Q, 0}, kSyn}},
        {"a shifted character",
         [](IDeviceInput& in) { in.SynthesizeCharacter('?'); },
         {{EV_KEY, KEY_LEFTSHIFT, 1},
          kSyn,
          {EV_KEY, KEY_SLASH, 1},
          kSyn,
          {EV_KEY, KEY_SLASH, 0},
          kSyn,
          {EV_KEY, KEY_LEFTSHIFT, 0},
          kSyn}},
        {"a character no US key gives is not typed",
         [](IDeviceInput& in) { in.SynthesizeCharacter(0x00DC); },
         {}},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Event> events;
        // A new input for each case, so a wheel remainder from one case can't reach the next. It
        // is declared after events and therefore destroyed before the vector its sink writes to.
        UinputDeviceInput input(std::make_unique<RecordingSink>(&events), 240, 320);
        c.act(input);
        EXPECT_EQ(events, c.expected);
    }
}

// The keys and the button a session left down, released at its end through
// the uinput device: what the tracker in front of it writes then.
TEST(HeldInputTracker, ReleasesWhatTheSessionLeftDown) {
    const InputCase cases[] = {
        {"nothing pressed", [](IDeviceInput&) {}, {}},
        {"Shift and the left button held",
         [](IDeviceInput& in) {
             in.SynthesizeKey(0x10, 0x2A, 0, 0);
             in.SynthesizePointer(kPointerAbsolute | kPointerLeftDown, 32768, 32768);
             // Moving without a button flag must not count as letting go: the left button is still
             // expected in the release list.
             in.SynthesizePointer(kPointerAbsolute | kPointerMove, 100, 100);
         },
         {{EV_KEY, KEY_LEFTSHIFT, 0}, kSyn, {EV_KEY, BTN_LEFT, 0}, kSyn}},
        {"the right and middle buttons held: left, middle, right released",
         [](IDeviceInput& in) {
             // Pressed in the order right, middle, left, but released as left, middle, right.
             // Buttons go up in a fixed order, unlike keys, which go in reverse order of pressing.
             in.SynthesizePointer(kPointerAbsolute | kPointerRightDown, 1, 1);
             in.SynthesizePointer(kPointerAbsolute | kPointerMiddleDown, 1, 1);
             in.SynthesizePointer(kPointerAbsolute | kPointerLeftDown, 1, 1);
         },
         {{EV_KEY, BTN_LEFT, 0},
          kSyn,
          {EV_KEY, BTN_MIDDLE, 0},
          kSyn,
          {EV_KEY, BTN_RIGHT, 0},
          kSyn}},
        {"a right click leaves nothing down, a middle button still down is let go",
         [](IDeviceInput& in) {
             in.SynthesizePointer(kPointerAbsolute | kPointerMiddleDown, 1, 1);
             in.SynthesizePointer(kPointerAbsolute | kPointerRightDown, 1, 1);
             in.SynthesizePointer(kPointerAbsolute | kPointerRightUp, 1, 1);
         },
         {{EV_KEY, BTN_MIDDLE, 0}, kSyn}},
        {"the last key pressed goes first; released keys stay released",
         [](IDeviceInput& in) {
             // After A down, Ctrl down, A up and Shift down, Ctrl and Shift are held in that
             // order. The second Ctrl press neither adds an entry nor moves Ctrl to the end, so
             // Shift is released first and Ctrl after it, once each.
             in.SynthesizeKey('A', 0x1E, 0, 0);
             in.SynthesizeKey(0x11, 0x1D, 0, 0);
             in.SynthesizeKey('A', 0x1E, kKeyRelease, 0);
             in.SynthesizeKey(0x10, 0x2A, 0, 0);
             in.SynthesizeKey(0x11, 0x1D, 0, 0);  // pressed again: still one key
         },
         {{EV_KEY, KEY_LEFTSHIFT, 0}, kSyn, {EV_KEY, KEY_LEFTCTRL, 0}, kSyn}},
        {"clicks, the wheel and characters leave nothing down",
         [](IDeviceInput& in) {
             in.SynthesizePointer(kPointerAbsolute | kPointerLeftDown, 1, 1);
             in.SynthesizePointer(kPointerAbsolute | kPointerLeftUp, 1, 1);
             in.SynthesizeWheel(120);
             in.SynthesizeCharacter('Q');
         },
         {}},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Event> events;
        UinputDeviceInput device(std::make_unique<RecordingSink>(&events), 240, 320);
        for (const bool byDestructor : {false, true}) {
            SCOPED_TRACE(byDestructor ? "tracker ends" : "ReleaseHeld");
            {
                // The inner scope ends the tracker before the events are compared. In the
                // ReleaseHeld pass its destructor runs too, so the comparison also shows that
                // nothing is released a second time.
                HeldInputTracker tracker(device);
                c.act(tracker);
                EXPECT_EQ(tracker.IsAnythingHeld(), !c.expected.empty());
                // Drops what the act itself wrote, so that only the releases are compared with the
                // expected list.
                events.clear();
                if (!byDestructor) {
                    tracker.ReleaseHeld();
                    EXPECT_FALSE(tracker.IsAnythingHeld());
                }
            }
            EXPECT_EQ(events, c.expected);
        }
    }
}

TEST(UinputDeviceInput, WithoutADeviceNothingIsWrittenAndTheSizeIsUnknown) {
    UinputDeviceInput input(nullptr, 240, 320);
    // Both outputs are null, so the call has to fail without storing through them.
    EXPECT_FALSE(input.GetScreenSize(nullptr, nullptr));
    // With no sink there is nothing to inspect; these calls only have to return.
    input.SynthesizePointer(kPointerAbsolute | kPointerLeftDown, 1, 1);
    input.SynthesizeKey('A', 0, 0, 0);
    input.SynthesizeWheel(120);
    input.SynthesizeCharacter('a');

    std::vector<Event> events;
    UinputDeviceInput sized(std::make_unique<RecordingSink>(&events), 240, 320);
    int w = 0;
    int h = 0;
    ASSERT_TRUE(sized.GetScreenSize(&w, &h));
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, 320);
}

TEST(EvdevKeyMap, EveryKeyGivenIsACapabilityOfTheDevice) {
    // The binary searches below need this list in ascending order. A uinput device passes on only
    // the key codes it was registered with, so a mapped key missing from the list would be lost
    // silently.
    const std::vector<std::uint16_t> all = AllEvdevKeys();
    for (int vk = 0; vk < 256; ++vk) {
        const std::uint16_t key = EvdevKeyFromVirtualKey(static_cast<std::uint8_t>(vk));
        // 0 means that the virtual key has no evdev key.
        if (key != 0) {
            EXPECT_TRUE(std::binary_search(all.begin(), all.end(), key)) << vk;
        }
    }
    // Printable ASCII, space to tilde: unlike virtual keys, every one of these must have a key.
    for (std::uint32_t c = 0x20; c < 0x7F; ++c) {
        std::uint16_t key = 0;
        bool shift = false;
        ASSERT_TRUE(EvdevKeyForCharacter(c, &key, &shift)) << c;
        EXPECT_TRUE(std::binary_search(all.begin(), all.end(), key)) << c;
    }
    EXPECT_EQ(EvdevKeyFromVirtualKey(0xBA), KEY_SEMICOLON);
    EXPECT_EQ(EvdevKeyFromVirtualKey(0xE2), KEY_102ND);
}

}  // namespace
