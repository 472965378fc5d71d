// The device's clipboard text, for a back end that can watch and serve it.
//
// Threading: the object runs a thread of its own that watches the device's
// clipboard. TakeChanged and SetText may be called from any thread (the
// session thread takes, the connection's service thread sets); neither waits
// for the device.
#pragma once

#include <string>

class IDeviceClipboard {
public:
    virtual ~IDeviceClipboard() = default;

    // Starts watching; false when the device's clipboard cannot be reached.
    virtual bool Start() = 0;
    // Stops watching and gives up the clipboard (the destructor does too).
    virtual void Stop() = 0;

    // The text another program of the device put on the clipboard since the
    // last call (true, *text set), valid UTF-8; false when nothing new came.
    // Text the device gave out because of SetText is never reported.
    virtual bool TakeChanged(std::string* text) = 0;
    // Puts text (valid UTF-8) on the device's clipboard: the device's
    // programs paste it until another one copies.
    virtual void SetText(const std::string& text) = 0;
};
