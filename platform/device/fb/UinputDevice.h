// The agent's virtual input device, made through uinput with libevdev: one
// device with an absolute pointer (ABS_X 0..width-1, ABS_Y 0..height-1, as
// the screen's pixels), the left button, a wheel (REL_WHEEL and its
// high-resolution form) and every key EvdevKeyMap gives.
//
// Threading: Write is called under the caller's lock (UinputDeviceInput's).
#pragma once

#include <memory>
#include <string>

#include "platform/device/fb/EvdevEventSink.h"

struct libevdev;
struct libevdev_uinput;

class UinputDevice final : public IEvdevEventSink {
public:
    // Opens path (normally /dev/uinput) and makes the device. Null when that
    // fails; *error (when not null) is then the errno of the failure.
    static std::unique_ptr<UinputDevice> Create(const std::string& path, int width, int height,
                                                int* error);
    ~UinputDevice() override;
    UinputDevice(const UinputDevice&) = delete;
    UinputDevice& operator=(const UinputDevice&) = delete;

    // The event node the kernel made for the device (/dev/input/eventN), or
    // empty when it is not known.
    std::string EventNode() const;

    bool Write(std::uint16_t type, std::uint16_t code, std::int32_t value) override;

    // The device's name, as the kernel lists it.
    static constexpr const char* kName = "Vistrel virtual input";

private:
    UinputDevice() = default;

    int m_fd = -1;
    libevdev* m_pDevice = nullptr;
    libevdev_uinput* m_pUinput = nullptr;
};
