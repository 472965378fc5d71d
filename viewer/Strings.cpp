/*
 * Holds the viewer's numbered texts in two constant tables, one of prompts and messages and one of
 * menu item texts, and looks them up by id. Find does the search for both; FindString and MenuText
 * hand out the English source, and LoadString and MenuItemText pass that source through
 * Translated. The status tip and the tooltip of a command are the two halves of one prompt, cut
 * after translation. The same command id may stand in both tables with different texts, so the
 * function called decides which text comes back.
 */
#include "viewer/Strings.h"

#include <QCoreApplication>

#include "viewer/ResourceIds.h"

namespace {

// One row of either table: an id and its English source text. Ids should be unique within a table,
// because Find stops at the first match and a later row with the same id would never be reached.
// The order of the rows matters only to that rule and to TableSourceTexts.
struct Entry {
    // Usually a named constant, but the rows for Ctrl+Alt+F2 to F5 use ID_SEND_CTRL_ALT_F1 + 1 to
    // + 4. Those four numbers must stay free of other commands when ids are assigned; F6 has a
    // constant of its own.
    int id;
    // Points to a string literal or a texts:: constant, so it stays valid for the whole run and
    // nobody frees it. The text is also the key of its translation: after a change to the English
    // wording, even to a space, the old translation is no longer found and the English shows until
    // the translation files follow.
    const char* text;
};

// The string table.
constexpr Entry kStrings[] = {
    {IDS_TITLE, QT_TRANSLATE_NOOP("quillmoor", "Vistrel")},
    {ID_CONNECT_TO_DEVICE,
     QT_TRANSLATE_NOOP(
         "quillmoor",
         "Install the agent on the linked device, or start it there\nConnect the device")},
    {ID_DISCONNECT_DEVICE,
     QT_TRANSLATE_NOOP("quillmoor", "Disconnect from mobile device\nDisconnect")},
    {ID_ZOOM_IN, QT_TRANSLATE_NOOP("quillmoor", "Zoom in mobile screen.")},
    {ID_ZOOM_OUT, QT_TRANSLATE_NOOP("quillmoor", "Zoom out mobile screen.")},
    {ID_SAVE_IMAGE_AS,
     QT_TRANSLATE_NOOP(
         "quillmoor", "Save current mobile device screen to a specified filename.\nSave to file.")},
    {ID_ORIGINAL_SIZE, QT_TRANSLATE_NOOP("quillmoor", "Original size of mobile screen.")},
    {ID_COPY_TO_CLIPBOARD,
     QT_TRANSLATE_NOOP("quillmoor", "Copy current mobile screen to clipboard.\nCopy to clipboard")},
    {ID_FULL_SCREEN, QT_TRANSLATE_NOOP("quillmoor", "View mobile screen in full screen window.")},
    {ID_AUTO_SIZE, QT_TRANSLATE_NOOP("quillmoor", "Auto resize view.\nAuto Size")},
    {ID_QUICK_CAPTURE,
     QT_TRANSLATE_NOOP("quillmoor", "Capture current screen to an image file\nQuick Capture")},
    {ID_ALWAYS_ON_TOP, QT_TRANSLATE_NOOP("quillmoor", "Always on top when view mobile screen.")},
    {ID_START_ANIMATION_RECORD,
     QT_TRANSLATE_NOOP(
         "quillmoor",
         "Every Quick Capture screenshot will be one frame of the animation.\n Start animation "
         "record. Every Quick Capture will be recorded.")},
    {ID_END_ANIMATION_RECORD,
     QT_TRANSLATE_NOOP(
         "quillmoor",
         "Save the captured screenshots to a multi-frame GIF.\nStop record and save the animation "
         "file. ")},
    {ID_ANIMATION_WORKSHOP, texts::kWorkshopPrompt},
    {ID_START_VIDEO_RECORD,
     QT_TRANSLATE_NOOP("quillmoor",
                       "Record the device's screen as it arrives into a WebM or MP4 video.\nStart "
                       "Video Recording")},
    {ID_STOP_VIDEO_RECORD,
     QT_TRANSLATE_NOOP("quillmoor",
                       "End the video recording and close its file.\nStop Video "
                       "Recording")},
    {ID_PREFERENCES,
     QT_TRANSLATE_NOOP(
         "quillmoor",
         "Change the quick capture folder and format and the animation options.\nPreferences")},
    {ID_FIT_TO_WINDOW,
     QT_TRANSLATE_NOOP(
         "quillmoor",
         "Scale the mobile screen to the window, keeping its aspect ratio.\nFit to Window")},
    {ID_SMOOTH_SCALING,
     QT_TRANSLATE_NOOP("quillmoor",
                       "Draw a picture fitted to the window smoothed instead of crisp.")},
    {ID_KEYBOARD_CAPTURE,
     QT_TRANSLATE_NOOP(
         "quillmoor",
         "Send every key to the device, accelerators and Alt combinations included (Right Ctrl "
         "turns it on and off).\nKeyboard Capture")},
    {ID_KEYBOARD_SHORTCUTS,
     QT_TRANSLATE_NOOP("quillmoor", "List the keys of the viewer and how they reach the device.")},
    {ID_SEND_CTRL_C, QT_TRANSLATE_NOOP("quillmoor", "Type Ctrl+C on the device.")},
    {ID_SEND_CTRL_D, QT_TRANSLATE_NOOP("quillmoor", "Type Ctrl+D on the device.")},
    {ID_SEND_CTRL_Z, QT_TRANSLATE_NOOP("quillmoor", "Type Ctrl+Z on the device.")},
    {ID_SEND_CTRL_ALT_DEL, QT_TRANSLATE_NOOP("quillmoor", "Type Ctrl+Alt+Del on the device.")},
    {ID_SEND_CTRL_ALT_F1, QT_TRANSLATE_NOOP("quillmoor", "Type Ctrl+Alt+F1 on the device.")},
    {ID_SEND_CTRL_ALT_F1 + 1, QT_TRANSLATE_NOOP("quillmoor", "Type Ctrl+Alt+F2 on the device.")},
    {ID_SEND_CTRL_ALT_F1 + 2, QT_TRANSLATE_NOOP("quillmoor", "Type Ctrl+Alt+F3 on the device.")},
    {ID_SEND_CTRL_ALT_F1 + 3, QT_TRANSLATE_NOOP("quillmoor", "Type Ctrl+Alt+F4 on the device.")},
    {ID_SEND_CTRL_ALT_F1 + 4, QT_TRANSLATE_NOOP("quillmoor", "Type Ctrl+Alt+F5 on the device.")},
    {ID_SEND_CTRL_ALT_F6, QT_TRANSLATE_NOOP("quillmoor", "Type Ctrl+Alt+F6 on the device.")},
    {ID_SEND_ALT_TAB, QT_TRANSLATE_NOOP("quillmoor", "Type Alt+Tab on the device.")},
    {ID_SEND_SUPER,
     QT_TRANSLATE_NOOP("quillmoor", "Press and release the Super (Windows) key on the device.")},
    {AFX_IDS_APP_TITLE, QT_TRANSLATE_NOOP("quillmoor", "Vistrel")},
    {AFX_IDS_IDLEMESSAGE, QT_TRANSLATE_NOOP("quillmoor", "Ready")},
    {IDS_CONNECTION_STATUS, QT_TRANSLATE_NOOP("quillmoor", "Connection Status")},
    {IDS_SELECT_CAPTURE_FOLDER,
     QT_TRANSLATE_NOOP("quillmoor", "Select a folder to save the quick capture images.")},
    {IDS_COMMAND_FAILED,
     QT_TRANSLATE_NOOP("quillmoor", "Can't perform this command.Error Code:%1.")},
    {IDS_NETWORK_INIT_FAILED,
     QT_TRANSLATE_NOOP("quillmoor", "Failed to initialize network communication.")},
    {IDS_MAINFRAME_FAILED,
     QT_TRANSLATE_NOOP("quillmoor", "Failed to create CMainFrame.(critical error)")},
    {IDS_NO_ACTIVESYNC_LINK, QT_TRANSLATE_NOOP("quillmoor",
                                               "Can't load the device link (librapi.so). Connect "
                                               "To Device is not available; the agent on "
                                               "a device can still connect to this computer.")},
    {IDS_CAPTURE_FOLDER_FAILED,
     QT_TRANSLATE_NOOP(
         "quillmoor",
         "Failed to create quick capture directory.Quick capture to this folder:\n%1.")},
    {IDS_AGENT_INSTALLED,
     QT_TRANSLATE_NOOP("quillmoor",
                       "Congratulations! Vistrel is installed to device. \nYou can use it now!")},
    {IDS_NO_ACTIVESYNC,
     QT_TRANSLATE_NOOP(
         "quillmoor",
         "The device link (librapi.so) is not installed. \nStart Vistrel on the device and connect "
         "it to this computer (port 15532).")},
    {IDS_DEVICE_LINK_FAILED,
     QT_TRANSLATE_NOOP(
         "quillmoor",
         "Can't reach the device link. Start the emulated handheld (vistrel-handheld) or choose a "
         "device under Tools > Device Link.")},
    {IDS_TOO_MANY_FRAMES, QT_TRANSLATE_NOOP("quillmoor",
                                            "You can only record %1 frames to animation.\nThe "
                                            "frame count exceed this limit will not be "
                                            "save to animation file.")},
    {IDS_AGENT_INSTALL_FAILED,
     QT_TRANSLATE_NOOP(
         "quillmoor",
         "Failed to install Vistrel to device. \nRemove \\Vistrel.cab from the device if an "
         "earlier installation was interrupted, and try again.")},
};

// Menu item texts of menus 128 and 138, by command.
constexpr Entry kMenuTexts[] = {
    {ID_CONNECT_TO_DEVICE, QT_TRANSLATE_NOOP("quillmoor", "&Connect To Device")},
    {ID_DISCONNECT_DEVICE, QT_TRANSLATE_NOOP("quillmoor", "&Disconnect with Device")},
    {ID_START_ANIMATION_RECORD, QT_TRANSLATE_NOOP("quillmoor", "&Start Animation Record")},
    {ID_END_ANIMATION_RECORD, QT_TRANSLATE_NOOP("quillmoor", "&End Animation Record")},
    {ID_START_VIDEO_RECORD, QT_TRANSLATE_NOOP("quillmoor", "Start &Video Recording\tCtrl+Shift+R")},
    {ID_STOP_VIDEO_RECORD, QT_TRANSLATE_NOOP("quillmoor", "Stop Video &Recording\tCtrl+Shift+R")},
    {ID_COPY_TO_CLIPBOARD, QT_TRANSLATE_NOOP("quillmoor", "Copy To Cli&pboard\tCtrl+C")},
    {ID_QUICK_CAPTURE, QT_TRANSLATE_NOOP("quillmoor", "&Quick Capture\tCtrl+Q")},
    {ID_SAVE_IMAGE_AS, QT_TRANSLATE_NOOP("quillmoor", "Save Image &As...")},
    {ID_APP_EXIT, QT_TRANSLATE_NOOP("quillmoor", "E&xit")},
    // Not "&Original Size": Alt+O is "Zoom &Out"'s in the same menus.
    {ID_ORIGINAL_SIZE, QT_TRANSLATE_NOOP("quillmoor", "Original &Size")},
    {ID_ZOOM_IN, QT_TRANSLATE_NOOP("quillmoor", "Zoom &In")},
    {ID_ZOOM_OUT, QT_TRANSLATE_NOOP("quillmoor", "Zoom &Out")},
    {ID_FULL_SCREEN, QT_TRANSLATE_NOOP("quillmoor", "&Full Screen\tAlt+Enter")},
    {ID_AUTO_SIZE, QT_TRANSLATE_NOOP("quillmoor", "&Auto Size")},
    {ID_ALWAYS_ON_TOP, QT_TRANSLATE_NOOP("quillmoor", "Always On &Top")},
    {ID_ROTATE_CW, QT_TRANSLATE_NOOP("quillmoor", "Rotate &CW")},
    {ID_ROTATE_CCW, QT_TRANSLATE_NOOP("quillmoor", "Rotate CC&W")},
    {ID_APP_ABOUT, QT_TRANSLATE_NOOP("quillmoor", "&About Vistrel")},
    {ID_GIF_OPTIONS, QT_TRANSLATE_NOOP("quillmoor", "&GIF Options...")},
    {ID_ANIMATION_WORKSHOP, QT_TRANSLATE_NOOP("quillmoor", "Animation &Workshop...")},
    {ID_PREFERENCES, QT_TRANSLATE_NOOP("quillmoor", "&Preferences...")},
    {ID_FIT_TO_WINDOW, QT_TRANSLATE_NOOP("quillmoor", "Fit to Wi&ndow")},
    {ID_SMOOTH_SCALING, QT_TRANSLATE_NOOP("quillmoor", "S&mooth Scaling")},
    {ID_KEYBOARD_CAPTURE, QT_TRANSLATE_NOOP("quillmoor", "&Keyboard Capture\tRight Ctrl")},
    {ID_KEYBOARD_SHORTCUTS, QT_TRANSLATE_NOOP("quillmoor", "&Keyboard Shortcuts")},
    {ID_SEND_CTRL_C, QT_TRANSLATE_NOOP("quillmoor", "Ctrl+&C")},
    {ID_SEND_CTRL_D, QT_TRANSLATE_NOOP("quillmoor", "Ctrl+&D")},
    {ID_SEND_CTRL_Z, QT_TRANSLATE_NOOP("quillmoor", "Ctrl+&Z")},
    {ID_SEND_CTRL_ALT_DEL, QT_TRANSLATE_NOOP("quillmoor", "Ctrl+Alt+De&l")},
    {ID_SEND_CTRL_ALT_F1, QT_TRANSLATE_NOOP("quillmoor", "Ctrl+Alt+F&1")},
    {ID_SEND_CTRL_ALT_F1 + 1, QT_TRANSLATE_NOOP("quillmoor", "Ctrl+Alt+F&2")},
    {ID_SEND_CTRL_ALT_F1 + 2, QT_TRANSLATE_NOOP("quillmoor", "Ctrl+Alt+F&3")},
    {ID_SEND_CTRL_ALT_F1 + 3, QT_TRANSLATE_NOOP("quillmoor", "Ctrl+Alt+F&4")},
    {ID_SEND_CTRL_ALT_F1 + 4, QT_TRANSLATE_NOOP("quillmoor", "Ctrl+Alt+F&5")},
    {ID_SEND_CTRL_ALT_F6, QT_TRANSLATE_NOOP("quillmoor", "Ctrl+Alt+F&6")},
    {ID_SEND_ALT_TAB, QT_TRANSLATE_NOOP("quillmoor", "Alt+&Tab")},
    {ID_SEND_SUPER, QT_TRANSLATE_NOOP("quillmoor", "&Super")},
};

// Searches a table from its start and returns the text of the first row with this id. N is deduced
// from the array argument, so a table can grow without a count to keep in step. The linear scan
// needs no sorted ids, which lets the rows stand in any order.
template <std::size_t N>
const char* Find(const Entry (&table)[N], int id) {
    for (const Entry& e : table) {
        if (e.id == id) {
            return e.text;
        }
    }
    // An unknown id is an ordinary result, not an error: LoadString and MenuItemText turn this
    // nullptr into an empty QString.
    return nullptr;
}

}  // namespace

// Searches the prompts and messages only. ID_ROTATE_CW, for example, has a row in the menu table
// but none here, so its menu text must be asked for through MenuText.
const char* FindString(int id) {
    return Find(kStrings, id);
}

// The text comes back with its places unfilled: IDS_TOO_MANY_FRAMES still contains "%1", which the
// caller replaces with QString::arg.
QString LoadString(int id) {
    const char* text = FindString(id);
    // The null check has to come before Translated, which expects a real source text.
    return text ? Translated(text) : QString();
}

// Looks the text up at each call and caches nothing, so a translator installed later affects later
// calls but not strings already returned. With no matching translation, Qt returns the source
// itself. kTextContext must equal the context written in the QT_TRANSLATE_NOOP marks, because a
// translation is found by context and source together.
QString Translated(const char* source) {
    return QCoreApplication::translate(kTextContext, source);
}

// Takes the part of the prompt before the first line break. "Disconnect from mobile
// device\nDisconnect" has its break at index 29, so the tip is the 29 characters "Disconnect from
// mobile device".
QString CommandStatusTip(int commandId) {
    const QString prompt = LoadString(commandId);
    // The break is searched in the translated prompt, so a translation must keep the "\n" of its
    // source; without it the whole text becomes the status tip and the tooltip is empty.
    const qsizetype split = prompt.indexOf(QLatin1Char('\n'));
    return split < 0 ? prompt : prompt.left(split);
}

// Takes everything after the first line break, which is left out itself: with the break at index
// 29, the tooltip of ID_DISCONNECT_DEVICE starts at index 30 and is "Disconnect".
QString CommandToolTip(int commandId) {
    const QString prompt = LoadString(commandId);
    const qsizetype split = prompt.indexOf(QLatin1Char('\n'));
    // The test is needed here: with no break split is -1, and mid(0) would return the whole prompt
    // as the tooltip. ID_ZOOM_IN is such a prompt.
    return split < 0 ? QString() : prompt.mid(split + 1);
}

// The source is returned with its markup: "&" before the mnemonic letter and, in some rows, a tab
// followed by the shortcut. Nothing here strips either, so the text suits a menu item and not a
// plain label.
const char* MenuText(int commandId) {
    return Find(kMenuTexts, commandId);
}

// The mnemonic and the shortcut after the tab are part of the translated text, so a translation
// carries its own "&" and has to repeat the shortcut.
QString MenuItemText(int commandId) {
    const char* text = MenuText(commandId);
    return text ? Translated(text) : QString();
}

// Collects the source pointers of both tables, prompts and messages first. Duplicates are kept:
// "Vistrel" comes twice, for IDS_TITLE and AFX_IDS_APP_TITLE, and kWorkshopPrompt is both a row
// here and a texts:: constant. A caller that counts distinct texts must compare their contents,
// not the pointers.
std::vector<const char*> TableSourceTexts() {
    std::vector<const char*> sources;
    for (const Entry& e : kStrings) {
        sources.push_back(e.text);
    }
    for (const Entry& e : kMenuTexts) {
        sources.push_back(e.text);
    }
    return sources;
}
