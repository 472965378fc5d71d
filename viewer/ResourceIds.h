// Numbers that name the viewer's commands, resources, bars and private
// messages. Commands and string resources share their numbers: the string
// with a command's id is that command's prompt (Strings.h).
#pragma once

#include <cstdint>

#include "session/WindowMessages.h"

// Commands (menu items, toolbar buttons, accelerators).
inline constexpr int ID_CONNECT_TO_DEVICE = 32773;
inline constexpr int ID_DISCONNECT_DEVICE = 32774;
inline constexpr int ID_ZOOM_IN = 32775;
inline constexpr int ID_ZOOM_OUT = 32777;
inline constexpr int ID_SAVE_IMAGE_AS = 32779;
inline constexpr int ID_ORIGINAL_SIZE = 32780;
inline constexpr int ID_COPY_TO_CLIPBOARD = 32785;
inline constexpr int ID_FULL_SCREEN = 32787;
inline constexpr int ID_AUTO_SIZE = 32788;
inline constexpr int ID_QUICK_CAPTURE = 32791;
inline constexpr int ID_ALWAYS_ON_TOP = 32795;
inline constexpr int ID_GIF_OPTIONS = 32796;
inline constexpr int ID_START_ANIMATION_RECORD = 32799;
inline constexpr int ID_END_ANIMATION_RECORD = 32800;
inline constexpr int ID_ANIMATION_WORKSHOP = 32803;
inline constexpr int ID_ROTATE_CW = 32804;
inline constexpr int ID_ROTATE_CCW = 32805;
// Tools > "Device Link..." (MainFrameDeploy.cpp).
inline constexpr int ID_DEVICE_LINK = 32810;
// The preferences page as a dialog (Tools menu), also while a device is shown.
inline constexpr int ID_PREFERENCES = 32811;
// View: "Fit to Window" (a view mode beside the zoom steps), "Smooth
// Scaling" (of a fitted picture), "Keyboard Capture" (every key to the
// device; the host key Right Ctrl toggles it). Help: "Keyboard Shortcuts".
inline constexpr int ID_FIT_TO_WINDOW = 32812;
inline constexpr int ID_SMOOTH_SCALING = 32813;
inline constexpr int ID_KEYBOARD_CAPTURE = 32814;
inline constexpr int ID_KEYBOARD_SHORTCUTS = 32815;
// View > "Send Keys": key combinations typed on the device, in menu order.
inline constexpr int ID_SEND_CTRL_C = 32820;
inline constexpr int ID_SEND_CTRL_D = 32821;
inline constexpr int ID_SEND_CTRL_Z = 32822;
inline constexpr int ID_SEND_CTRL_ALT_DEL = 32823;
inline constexpr int ID_SEND_CTRL_ALT_F1 = 32824;  // F1..F6: 32824..32829
inline constexpr int ID_SEND_CTRL_ALT_F6 = 32829;
inline constexpr int ID_SEND_ALT_TAB = 32830;
inline constexpr int ID_SEND_SUPER = 32831;
// File > "Send Files..." (MainFrameSendFiles.cpp).
inline constexpr int ID_SEND_FILES = 32832;
// File: "Start Video Recording" and "Stop Video Recording" (MainFrameVideo.cpp).
inline constexpr int ID_START_VIDEO_RECORD = 32840;
inline constexpr int ID_STOP_VIDEO_RECORD = 32841;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;

// Resources.
inline constexpr int IDD_ABOUTBOX = 100;            // about box
inline constexpr int IDR_MAINFRAME = 128;           // menu, accelerators, title, icon, toolbar
inline constexpr int IDB_TOOLBAR_HOT = 130;         // toolbar strip, pointed-at buttons
inline constexpr int IDB_TOOLBAR_DISABLED = 131;    // toolbar strip, disabled buttons
inline constexpr int IDB_TOOLBAR_NORMAL = 132;      // toolbar strip, normal buttons
inline constexpr int IDI_CONNECTED = 133;           // status icon, state 2
inline constexpr int IDI_NOT_CONNECTED = 134;       // status icon, states 0 and 1
inline constexpr int IDD_GIF_OPTIONS = 134;         // "Option" dialog (another resource kind)
inline constexpr int IDB_PAGE_BACKGROUND = 135;     // preferences page picture
inline constexpr int IDD_QUICK_CAPTURE_PAGE = 136;  // preferences page
inline constexpr int IDR_VIEW_POPUP = 138;          // the view's popup menu
inline constexpr int IDI_BROWSE = 140;              // browse button icon
inline constexpr int IDR_SHUTTER_WAVE = 141;        // shutter sound
inline constexpr int IDR_SETUP_CAB = 142;           // installation cabinet
inline constexpr int IDB_ABOUT_BANNER = 146;        // about box banner
inline constexpr int IDD_GEN_SUMMARY = 148;         // "Animation Generator Summary"
inline constexpr int IDB_ANIM_PREVIEW = 149;        // GIF options preview strip
inline constexpr int IDD_ANIM_WORKSHOP = 150;       // "Animation Workshop"
inline constexpr int IDD_PREFERENCES = 151;         // "Preferences", the page as a dialog

// Bars and panes.
inline constexpr int AFX_IDW_TOOLBAR = 59392;
inline constexpr int AFX_IDW_STATUS_BAR = 59393;
inline constexpr int AFX_IDW_PANE_FIRST = 59648;       // the main view
inline constexpr int ID_INDICATOR_CONNECTION = 61204;  // the status bar's icon pane

// The main frame's private window messages are in session/WindowMessages.h.
