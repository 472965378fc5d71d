// Where the handheld's window (the nested X server's) opens on the desktop:
// beside the viewer's frame, never under it. The viewer opens its frame at
// an outer size of kViewerFrameWidth x kViewerFrameHeight centred in the
// desktop's work area; the device window goes to its right, its top level
// with the frame's, or to its left when the right has no room, or against
// the work area's right edge when neither side has.
#pragma once

#include <string>

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The viewer's frame as it first opens (outer size, decorations included).
inline constexpr int kViewerFrameWidth = 548;
inline constexpr int kViewerFrameHeight = 438;
// Room between the two windows, for the window manager's borders.
inline constexpr int kWindowGap = 24;

// The top-left corner (x, y of the result; its size is width x height) of a
// device window of width x height on a desktop with workArea.
ScreenRect HandheldWindowPlace(const ScreenRect& workArea, int width, int height);

// The work area of display's first screen: the window manager's
// _NET_WORKAREA for the current desktop, else the whole screen. False when
// the display cannot be reached. Connects and disconnects at once.
bool QueryWorkArea(const std::string& display, ScreenRect* area);
