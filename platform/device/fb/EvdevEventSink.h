// Where the framebuffer back end's input events go: one evdev event at a
// time (type, code, value as in struct input_event). The device is a uinput
// device (UinputDevice); tests record the events instead.
#pragma once

#include <cstdint>

class IEvdevEventSink {
public:
    virtual ~IEvdevEventSink() = default;
    // False when the event could not be written.
    virtual bool Write(std::uint16_t type, std::uint16_t code, std::int32_t value) = 0;
};
