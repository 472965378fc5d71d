// What the viewer remembers of each device it has shown: the view it was
// shown in when it went. Kept by SettingsStore per device name (the live
// link's GetDevice), restored when that device connects or comes back. A
// device seen the first time gets the view as it is.
//
// In the settings file each device is one group, "Devices/<escaped name>"
// (EscapeDeviceName), with the values "Zoom" (1..3), "Rotation" (0, 90, 180,
// 270), "FullScreen" (0/1), "AlwaysOnTop" (0/1), "AutoSize" (0/1) and
// "Geometry" ("x,y,width,height" of the frame, empty: none); the value
// "DeviceViews" of the key lists the escaped names, separated by ";".
//
// The device the viewer showed or waited for when it last ended (unless the
// user's Disconnect ended that device before): its name, address and screen
// size in the group "LastDevice" ("Name", "Address", "Width", "Height"; an
// empty name: none). The next run gives that name to the first agent from
// that address with that screen size, so a device whose agent outlived the
// viewer comes back under its own name and view.
#pragma once

#include <cstdint>
#include <string>

struct DeviceView {
    int nZoom = 1;
    int nRotation = 0;
    bool bFullScreen = false;
    bool bAlwaysOnTop = false;
    bool bAutoSize = true;
    bool bGeometry = false;  // the four below hold the frame's place and size
    int nX = 0;
    int nY = 0;
    int nWidth = 0;
    int nHeight = 0;
};

struct LastDevice {
    std::string name;     // empty: none
    std::string address;  // dotted IPv4
    int nWidth = 0;
    int nHeight = 0;
};

// name with every byte outside A-Z a-z 0-9 . - _ written as %XX (upper-case
// hex), so that it is one settings group and never holds "/" or ";".
std::string EscapeDeviceName(const std::string& name);
// The inverse; a malformed escape is kept as it stands.
std::string UnescapeDeviceName(const std::string& escaped);
// "x,y,width,height" and back; false for text that is not four integers with
// a positive width and height.
std::string GeometryText(const DeviceView& view);
bool ParseGeometry(const std::string& text, DeviceView* view);
