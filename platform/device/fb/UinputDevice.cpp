/*
 * Creates a virtual input device through uinput and writes events into it. Create describes the
 * device in a libevdev object, has the kernel make it from that description, and hands over the
 * finished object or null. The three handles are owned by the object, whose destructor also cleans
 * up after a Create that stopped halfway.
 */
#include "platform/device/fb/UinputDevice.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <cerrno>

#include "platform/device/EvdevKeyMap.h"

std::unique_ptr<UinputDevice> UinputDevice::Create(const std::string& path, int width, int height,
                                                   int* error) {
    // Each failure returns through here; the half-built device then goes out of scope and its
    // destructor frees whatever was already acquired.
    auto fail = [error](int code) {
        if (error != nullptr) {
            *error = code;
        }
        return nullptr;
    };
    if (width <= 0 || height <= 0) {
        return fail(EINVAL);
    }
    std::unique_ptr<UinputDevice> device(new UinputDevice());
    device->m_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (device->m_fd < 0) {
        return fail(errno);
    }
    device->m_pDevice = libevdev_new();
    if (device->m_pDevice == nullptr) {
        return fail(ENOMEM);
    }
    libevdev* dev = device->m_pDevice;
    libevdev_set_name(dev, kName);
    libevdev_set_id_bustype(dev, BUS_VIRTUAL);
    // The third value is the axis maximum, inclusive: a width of 1920 gives 0 to 1919.
    input_absinfo x{0, 0, width - 1, 0, 0, 0};
    input_absinfo y{0, 0, height - 1, 0, 0, 0};
    libevdev_enable_event_type(dev, EV_ABS);
    libevdev_enable_event_code(dev, EV_ABS, ABS_X, &x);
    libevdev_enable_event_code(dev, EV_ABS, ABS_Y, &y);
    libevdev_enable_property(dev, INPUT_PROP_DIRECT);
    libevdev_enable_event_type(dev, EV_REL);
    libevdev_enable_event_code(dev, EV_REL, REL_WHEEL, nullptr);
    libevdev_enable_event_code(dev, EV_REL, REL_WHEEL_HI_RES, nullptr);
    // Event codes have to be enabled before the device is made, since the kernel drops events with
    // codes the device did not declare.
    libevdev_enable_event_type(dev, EV_KEY);
    libevdev_enable_event_code(dev, EV_KEY, BTN_LEFT, nullptr);
    libevdev_enable_event_code(dev, EV_KEY, BTN_RIGHT, nullptr);
    libevdev_enable_event_code(dev, EV_KEY, BTN_MIDDLE, nullptr);
    for (std::uint16_t key : AllEvdevKeys()) {
        libevdev_enable_event_code(dev, EV_KEY, key, nullptr);
    }
    // libevdev reports failure as a negative errno, hence the sign change below. The descriptor
    // passed in stays ours to close.
    const int rc = libevdev_uinput_create_from_device(dev, device->m_fd, &device->m_pUinput);
    if (rc != 0) {
        return fail(-rc);
    }
    return device;
}

UinputDevice::~UinputDevice() {
    // The uinput device goes first, because destroying it still uses m_fd.
    if (m_pUinput != nullptr) {
        libevdev_uinput_destroy(m_pUinput);
    }
    if (m_pDevice != nullptr) {
        libevdev_free(m_pDevice);
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::string UinputDevice::EventNode() const {
    const char* node = m_pUinput != nullptr ? libevdev_uinput_get_devnode(m_pUinput) : nullptr;
    return node != nullptr ? node : "";
}

bool UinputDevice::Write(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    return m_pUinput != nullptr && libevdev_uinput_write_event(m_pUinput, type, code, value) == 0;
}
