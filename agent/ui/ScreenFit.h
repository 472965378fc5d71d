// The device shell's full-screen set-up: a window or dialog of the agent
// covers the available area of the device screen, also where no window
// manager maximises it.
#pragma once

class QWidget;

// Places widget over the primary screen's available area and marks it
// maximised (not minimised). Call before showing or running it.
void FitToScreen(QWidget* widget);
