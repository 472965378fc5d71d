// Events as an evdev node gives them, for the tests that read the agent's
// input device (in a virtual machine or an emulated device).
#pragma once

#include <linux/input-event-codes.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/LittleEndian.h"

// One event (struct input_event without its time).
struct EvdevEvent {
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::int32_t value = 0;
    bool operator==(const EvdevEvent& other) const {
        return type == other.type && code == other.code && value == other.value;
    }
};

inline void PrintTo(const EvdevEvent& e, std::ostream* os) {
    *os << "{" << e.type << ", " << e.code << ", " << e.value << "}";
}

// The records read from an evdev node, each recordSize bytes: the time (two
// longs), then type (2 bytes), code (2) and value (4), little-endian.
inline std::vector<EvdevEvent> ParseEvdevRecords(const std::uint8_t* bytes, std::size_t size,
                                                 std::size_t recordSize) {
    std::vector<EvdevEvent> events;
    for (std::size_t at = 0; recordSize >= 8 && at + recordSize <= size; at += recordSize) {
        const std::uint8_t* e = bytes + at + recordSize - 8;
        events.push_back(
            EvdevEvent{LoadLE16(e), LoadLE16(e + 2), static_cast<std::int32_t>(LoadLE32(e + 4))});
    }
    return events;
}

// What a click at (x, y) and then the key A give on the agent's device: the
// kernel passes on no axis value that did not change and no report that
// carries nothing, so the release holds the button alone.
inline std::vector<EvdevEvent> ClickThenKeyAEvents(std::int32_t x, std::int32_t y) {
    const EvdevEvent syn{EV_SYN, SYN_REPORT, 0};
    return {{EV_ABS, ABS_X, x},
            {EV_ABS, ABS_Y, y},
            syn,
            {EV_KEY, BTN_LEFT, 1},
            syn,
            {EV_KEY, BTN_LEFT, 0},
            syn,
            {EV_KEY, KEY_A, 1},
            syn,
            {EV_KEY, KEY_A, 0},
            syn};
}
