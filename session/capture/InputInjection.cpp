/*
 * Turns one received input record into a call on the device: a pointer event scaled from screen
 * pixels to 65536ths of the screen, or a key event passed on with its codes and flags. Records
 * that do not parse, and those of other types, are ignored.
 */
#include "session/capture/InputInjection.h"

#include "platform/device/DeviceInput.h"
#include "session/InputEvent.h"

void InjectInput(IDeviceInput& device, const void* body, std::int32_t length) {
    InputEvent event;
    if (!ParseInputEvent(body, length, &event)) {
        return;
    }
    if (event.wType == kInputPointer) {
        std::uint32_t flags = 0;
        switch (event.uMsg) {
            case WM_MOUSEMOVE_MSG:
                flags = kPointerAbsolute | kPointerMove;
                break;
            case WM_LBUTTONDOWN_MSG:
                flags = kPointerAbsolute | kPointerLeftDown;
                break;
            case WM_LBUTTONUP_MSG:
                flags = kPointerAbsolute | kPointerLeftUp;
                break;
            default:
                return;
        }
        int width = 0;
        int height = 0;
        // Without a readable, non-empty screen there is nothing to divide by.
        if (!device.GetScreenSize(&width, &height) || width <= 0 || height <= 0) {
            return;
        }
        // Multiplying before dividing keeps the fraction in integer arithmetic: x 540 on a screen
        // 1080 wide gives 540 * 65536 / 1080 = 32768, the middle.
        const std::uint32_t nx = (event.dwX * 65536u) / static_cast<std::uint32_t>(width);
        const std::uint32_t ny = (event.dwY * 65536u) / static_cast<std::uint32_t>(height);
        device.SynthesizePointer(flags, nx, ny);
    } else if (event.wType == kInputKey) {
        device.SynthesizeKey(event.bVirtualKey, event.bScanCode, event.dwKeyFlags,
                             event.dwExtraInfo);
    }
}
