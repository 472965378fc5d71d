#include "viewer/Strings.h"

#include "viewer/ResourceIds.h"

namespace {

struct Entry {
    int id;
    const char* text;
};

// The string table.
constexpr Entry kStrings[] = {
    {IDS_TITLE, "Vistrel"},
    {ID_CONNECT_TO_DEVICE,
     "Install the agent on the linked device, or start it there\nConnect the device"},
    {ID_DISCONNECT_DEVICE, "Disconnect from mobile device\nDisconnect"},
    {ID_ZOOM_IN, "Zoom in mobile screen."},
    {ID_ZOOM_OUT, "Zoom out mobile screen."},
    {ID_SAVE_IMAGE_AS, "Save current mobile device screen to a specified filename.\nSave to file."},
    {ID_ORIGINAL_SIZE, "Original size of mobile screen."},
    {ID_COPY_TO_CLIPBOARD, "Copy current mobile screen to clipboard.\nCopy to clipboard"},
    {ID_FULL_SCREEN, "View mobile screen in full screen window."},
    {ID_AUTO_SIZE, "Auto resize view.\nAuto Size"},
    {ID_QUICK_CAPTURE, "Capture current screen to an image file\nQuick Capture"},
    {ID_ALWAYS_ON_TOP, "Always on top when view mobile screen."},
    {ID_START_ANIMATION_RECORD,
     "Every Quick Capture screenshot will be one frame of the animation.\n Start animation "
     "record. Every Quick Capture will be recorded."},
    {ID_END_ANIMATION_RECORD,
     "Save the captured screenshots to a multi-frame GIF.\nStop record and save the animation "
     "file. "},
    {ID_ANIMATION_WORKSHOP, texts::kWorkshopPrompt},
    {ID_PREFERENCES,
     "Change the quick capture folder and format and the animation options.\nPreferences"},
    {ID_FIT_TO_WINDOW,
     "Scale the mobile screen to the window, keeping its aspect ratio.\nFit to Window"},
    {ID_SMOOTH_SCALING, "Draw a picture fitted to the window smoothed instead of crisp."},
    {ID_KEYBOARD_CAPTURE,
     "Send every key to the device, accelerators and Alt combinations included (Right Ctrl "
     "turns it on and off).\nKeyboard Capture"},
    {ID_KEYBOARD_SHORTCUTS, "List the keys of the viewer and how they reach the device."},
    {ID_SEND_CTRL_C, "Type Ctrl+C on the device."},
    {ID_SEND_CTRL_D, "Type Ctrl+D on the device."},
    {ID_SEND_CTRL_Z, "Type Ctrl+Z on the device."},
    {ID_SEND_CTRL_ALT_DEL, "Type Ctrl+Alt+Del on the device."},
    {ID_SEND_CTRL_ALT_F1, "Type Ctrl+Alt+F1 on the device."},
    {ID_SEND_CTRL_ALT_F1 + 1, "Type Ctrl+Alt+F2 on the device."},
    {ID_SEND_CTRL_ALT_F1 + 2, "Type Ctrl+Alt+F3 on the device."},
    {ID_SEND_CTRL_ALT_F1 + 3, "Type Ctrl+Alt+F4 on the device."},
    {ID_SEND_CTRL_ALT_F1 + 4, "Type Ctrl+Alt+F5 on the device."},
    {ID_SEND_CTRL_ALT_F6, "Type Ctrl+Alt+F6 on the device."},
    {ID_SEND_ALT_TAB, "Type Alt+Tab on the device."},
    {ID_SEND_SUPER, "Press and release the Super (Windows) key on the device."},
    {AFX_IDS_APP_TITLE, "Vistrel"},
    {AFX_IDS_IDLEMESSAGE, "Ready"},
    {IDS_CONNECTION_STATUS, "Connection Status"},
    {IDS_SELECT_CAPTURE_FOLDER, "Select a folder to save the quick capture images."},
    {IDS_COMMAND_FAILED, "Can't perform this command.Error Code:%d."},
    {IDS_NETWORK_INIT_FAILED, "Failed to initialize network communication."},
    {IDS_MAINFRAME_FAILED, "Failed to create CMainFrame.(critical error)"},
    {IDS_NO_ACTIVESYNC_LINK,
     "Can't load the device link (librapi.so). Connect To Device is not available; the agent on "
     "a device can still connect to this computer."},
    {IDS_CAPTURE_FOLDER_FAILED,
     "Failed to create quick capture directory.Quick capture to this folder:\n%s."},
    {IDS_AGENT_INSTALLED, "Congratulations! Vistrel is installed to device. \nYou can use it now!"},
    {IDS_NO_ACTIVESYNC,
     "The device link (librapi.so) is not installed. \nStart Vistrel on the device and connect "
     "it to this computer (port 15532)."},
    {IDS_DEVICE_LINK_FAILED,
     "Can't reach the device link. Start the emulated handheld (vistrel-handheld) or choose a "
     "device under Tools > Device Link."},
    {IDS_TOO_MANY_FRAMES,
     "You can only record %d frames to animation.\nThe frame count exceed this limit will not be "
     "save to animation file."},
    {IDS_AGENT_INSTALL_FAILED,
     "Failed to install Vistrel to device. \nRemove \\Vistrel.cab from the device if an "
     "earlier installation was interrupted, and try again."},
};

// Menu item texts of menus 128 and 138, by command.
constexpr Entry kMenuTexts[] = {
    {ID_CONNECT_TO_DEVICE, "&Connect To Device"},
    {ID_DISCONNECT_DEVICE, "&Disconnect with Device"},
    {ID_START_ANIMATION_RECORD, "&Start Animation Record"},
    {ID_END_ANIMATION_RECORD, "&End Animation Record"},
    {ID_COPY_TO_CLIPBOARD, "Copy To Cli&pboard\tCtrl+C"},
    {ID_QUICK_CAPTURE, "&Quick Capture\tCtrl+Q"},
    {ID_SAVE_IMAGE_AS, "Save Image &As..."},
    {ID_APP_EXIT, "E&xit"},
    // Not "&Original Size": Alt+O is "Zoom &Out"'s in the same menus.
    {ID_ORIGINAL_SIZE, "Original &Size"},
    {ID_ZOOM_IN, "Zoom &In"},
    {ID_ZOOM_OUT, "Zoom &Out"},
    {ID_FULL_SCREEN, "&Full Screen\tAlt+Enter"},
    {ID_AUTO_SIZE, "&Auto Size"},
    {ID_ALWAYS_ON_TOP, "Always On &Top"},
    {ID_ROTATE_CW, "Rotate &CW"},
    {ID_ROTATE_CCW, "Rotate CC&W"},
    {ID_APP_ABOUT, "&About Vistrel"},
    {ID_GIF_OPTIONS, "&GIF Options..."},
    {ID_ANIMATION_WORKSHOP, "Animation &Workshop..."},
    {ID_PREFERENCES, "&Preferences..."},
    {ID_FIT_TO_WINDOW, "Fit to Wi&ndow"},
    {ID_SMOOTH_SCALING, "S&mooth Scaling"},
    {ID_KEYBOARD_CAPTURE, "&Keyboard Capture\tRight Ctrl"},
    {ID_KEYBOARD_SHORTCUTS, "&Keyboard Shortcuts"},
    {ID_SEND_CTRL_C, "Ctrl+&C"},
    {ID_SEND_CTRL_D, "Ctrl+&D"},
    {ID_SEND_CTRL_Z, "Ctrl+&Z"},
    {ID_SEND_CTRL_ALT_DEL, "Ctrl+Alt+De&l"},
    {ID_SEND_CTRL_ALT_F1, "Ctrl+Alt+F&1"},
    {ID_SEND_CTRL_ALT_F1 + 1, "Ctrl+Alt+F&2"},
    {ID_SEND_CTRL_ALT_F1 + 2, "Ctrl+Alt+F&3"},
    {ID_SEND_CTRL_ALT_F1 + 3, "Ctrl+Alt+F&4"},
    {ID_SEND_CTRL_ALT_F1 + 4, "Ctrl+Alt+F&5"},
    {ID_SEND_CTRL_ALT_F6, "Ctrl+Alt+F&6"},
    {ID_SEND_ALT_TAB, "Alt+&Tab"},
    {ID_SEND_SUPER, "&Super"},
};

template <std::size_t N>
const char* Find(const Entry (&table)[N], int id) {
    for (const Entry& e : table) {
        if (e.id == id) {
            return e.text;
        }
    }
    return nullptr;
}

}  // namespace

const char* FindString(int id) {
    return Find(kStrings, id);
}

QString LoadString(int id) {
    const char* text = FindString(id);
    return text ? QString::fromUtf8(text) : QString();
}

QString CommandStatusTip(int commandId) {
    const QString prompt = LoadString(commandId);
    const qsizetype split = prompt.indexOf(QLatin1Char('\n'));
    return split < 0 ? prompt : prompt.left(split);
}

QString CommandToolTip(int commandId) {
    const QString prompt = LoadString(commandId);
    const qsizetype split = prompt.indexOf(QLatin1Char('\n'));
    return split < 0 ? QString() : prompt.mid(split + 1);
}

const char* MenuText(int commandId) {
    return Find(kMenuTexts, commandId);
}
