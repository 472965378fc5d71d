// Every text the viewer shows, in one place.
//
// String resources are looked up by number (LoadString); the menu items of
// menus 128 and 138 by their command id (MenuText); texts that the program
// shows without a number of their own (dialog labels, fixed messages, file
// filters, progress lines) are the named constants below. Texts are UTF-8
// and exactly as an English user sees them, "\n" included; a value put into
// a text is a numbered place ("%1", "%2"), filled with QString::arg, so that a
// translation can put the values in its own order.
//
// Each text is the source of its translation, in the translation context
// "quillmoor" (marked with QT_TRANSLATE_NOOP so that lupdate finds it):
// LoadString, MenuItemText and Translated give the text in the language of
// the translators the program installed (ProgramTranslations.h), the English
// source when there is none. FindString and MenuText give the source.
// Texts that are not language (file name formats, extensions, the GIF
// comment) carry no mark and are used as they stand.
#pragma once

#include <QString>
#include <vector>

// String resource ids without a command of their own.
inline constexpr int IDS_TITLE = 128;                // "Vistrel", the frame's title
inline constexpr int AFX_IDS_APP_TITLE = 57344;      // "Vistrel", the application's name
inline constexpr int AFX_IDS_IDLEMESSAGE = 57345;    // "Ready"
inline constexpr int IDS_CONNECTION_STATUS = 61204;  // the icon pane's name
inline constexpr int IDS_SELECT_CAPTURE_FOLDER = 61205;
inline constexpr int IDS_COMMAND_FAILED = 63000;  // "...Error Code:%1."
inline constexpr int IDS_NETWORK_INIT_FAILED = 63001;
inline constexpr int IDS_MAINFRAME_FAILED = 63002;
inline constexpr int IDS_NO_ACTIVESYNC_LINK = 63003;
inline constexpr int IDS_CAPTURE_FOLDER_FAILED = 63009;  // "...folder:\n%1."
inline constexpr int IDS_AGENT_INSTALLED = 64000;
inline constexpr int IDS_NO_ACTIVESYNC = 64001;
inline constexpr int IDS_DEVICE_LINK_FAILED = 64002;
inline constexpr int IDS_TOO_MANY_FRAMES = 64003;  // "...record %1 frames..."
inline constexpr int IDS_AGENT_INSTALL_FAILED = 64004;

// The translation context of every text of the viewer's table.
inline constexpr char kTextContext[] = "quillmoor";

// The string resource with this id (its English source), or nullptr when
// there is none.
const char* FindString(int id);
// The same translated; empty when there is none.
QString LoadString(int id);
// A source text of this table (one of the texts:: constants) translated.
QString Translated(const char* source);
// The prompt of a command split at the first "\n": the status-bar text and
// the tooltip (empty when the prompt has no "\n" or the command no prompt).
QString CommandStatusTip(int commandId);
QString CommandToolTip(int commandId);
// The menu item text of a command in menus 128 and 138 ("&Full Screen\tAlt+Enter"),
// or nullptr for a command without a menu item.
const char* MenuText(int commandId);
// The same translated; empty for a command without a menu item.
QString MenuItemText(int commandId);
// Every source text of the string table and the menu items, in table order
// (what a complete translation has to translate, with the texts:: ones).
std::vector<const char*> TableSourceTexts();

namespace texts {

// Menu bar titles of menu 128.
inline constexpr char kMenuFile[] = QT_TRANSLATE_NOOP("quillmoor", "&File");
inline constexpr char kMenuView[] = QT_TRANSLATE_NOOP("quillmoor", "&View");
inline constexpr char kMenuHelp[] = QT_TRANSLATE_NOOP("quillmoor", "&Help");

// About box (dialog 100).
inline constexpr char kAboutTitle[] = QT_TRANSLATE_NOOP("quillmoor", "About Vistrel");
inline constexpr char kOk[] = QT_TRANSLATE_NOOP("quillmoor", "OK");
inline constexpr char kCancel[] = QT_TRANSLATE_NOOP("quillmoor", "Cancel");

// Full-screen window.
inline constexpr char kFullScreenWindowName[] =
    QT_TRANSLATE_NOOP("quillmoor", "Vistrel FullScreen Window");

// Preferences page (dialog 136).
inline constexpr char kPageCaptureFolder[] =
    QT_TRANSLATE_NOOP("quillmoor", "&Quick Capture Folder:");
inline constexpr char kPageSaveImageAs[] = QT_TRANSLATE_NOOP("quillmoor", "Save Image As:");
inline constexpr char kPageFormatBitmap[] = QT_TRANSLATE_NOOP("quillmoor", "&BMP image");
inline constexpr char kPageFormatJpeg[] = QT_TRANSLATE_NOOP("quillmoor", "&JPEG");
inline constexpr char kPageFormatGif[] = QT_TRANSLATE_NOOP("quillmoor", "&GIF");
inline constexpr char kPageFormatPng[] = QT_TRANSLATE_NOOP("quillmoor", "&PNG");
// Not "&Format Detail": Alt+F is the File menu's.
inline constexpr char kPageFormatDetail[] = QT_TRANSLATE_NOOP("quillmoor", "Format &Detail");

// Snapshots.
inline constexpr char kClipboardFailed[] =
    QT_TRANSLATE_NOOP("quillmoor", "Failed to copy current screen to clipboard.");
inline constexpr char kSaveImageFilter[] = QT_TRANSLATE_NOOP(
    "quillmoor",
    "BMP image(*.bmp)|*.BMP|JPEG image(*.jpg *.jpeg)|*.JPG *.JPEG|PNG image(*.png)|*.PNG|"
    "GIF image(*.gif)|*.GIF||");
inline constexpr char kSaveImageDefaultExt[] = "*.BMP";
// A snapshot or animation file that was not written: %1 the file, %2 why.
inline constexpr char kImageNotWritten[] =
    QT_TRANSLATE_NOOP("quillmoor", "Failed to write the image file %1.\n%2");
inline constexpr char kUnsupportedImageType[] =
    QT_TRANSLATE_NOOP("quillmoor", "Its name must end with .bmp, .jpg, .jpeg, .png or .gif.");
inline constexpr char kImageNotEncoded[] =
    QT_TRANSLATE_NOOP("quillmoor", "The picture could not be encoded.");
// An animation that was not written: %1 the file, %2 why.
inline constexpr char kAnimationNotWritten[] = QT_TRANSLATE_NOOP(
    "quillmoor",
    "Failed to write the animation file %1.\n%2\nThe recorded frames are kept: choose End "
    "Animation Record to try again.");
// The quick-capture folder that could not be made: %1 the folder, %2 why.
inline constexpr char kCaptureFolderNotMade[] = QT_TRANSLATE_NOOP(
    "quillmoor",
    "Failed to create the quick capture folder %1.\n%2\nChoose another folder in Tools > "
    "Preferences.");
// The settings that could not be written: %1 the settings file, %2 why.
inline constexpr char kSettingsNotSaved[] = QT_TRANSLATE_NOOP(
    "quillmoor",
    "Failed to save the settings to %1.\n%2\nThe settings changed in this run are lost.");
// A folder chosen in a save dialog that does not exist: %1 the folder.
inline constexpr char kFolderMissing[] =
    QT_TRANSLATE_NOOP("quillmoor", "The folder %1 does not exist.");
// The status bar's link pane: figures of the live link once a second, the
// frames recorded, and a listener that cannot open (%1 the port).
inline constexpr char kLinkFigures[] =
    QT_TRANSLATE_NOOP("quillmoor", "%1 fps  %2 kB/s  compressed %3:1");
inline constexpr char kFramesRecorded[] = QT_TRANSLATE_NOOP("quillmoor", "%1 frames recorded");
inline constexpr char kPortTaken[] = QT_TRANSLATE_NOOP(
    "quillmoor", "Port %1 is taken by another program; trying again every 5 seconds");
inline constexpr char kCannotListen[] = QT_TRANSLATE_NOOP(
    "quillmoor", "Can't listen on port %1 (error %2); trying again every 5 seconds");
// The frame's title while a device is connected: %1 the device's address.
inline constexpr char kTitleWithDevice[] = QT_TRANSLATE_NOOP("quillmoor", "Vistrel - %1");
// The status bar after a capture was written: %1 the file.
inline constexpr char kCaptureSaved[] = QT_TRANSLATE_NOOP("quillmoor", "Saved %1");
inline constexpr char kQuickCaptureNameFormat[] = "%04d-%02d-%02d-%02d-%02d-%02d-%02d";

// Animation recording and the generator.
inline constexpr char kGifFilter[] = QT_TRANSLATE_NOOP("quillmoor", "GIF image(*.gif)|*.GIF||");
inline constexpr char kGifDefaultExt[] = "*.GIF";
inline constexpr char kInvalidFileName[] = QT_TRANSLATE_NOOP("quillmoor", "Invalid file name.");
inline constexpr char kGenStart[] = QT_TRANSLATE_NOOP("quillmoor", "Start animation generator...");
inline constexpr char kGenConvertSnapshot[] =
    QT_TRANSLATE_NOOP("quillmoor", "Convert snapshot %1 to 8 bit color depth.");
inline constexpr char kGenComposing[] =
    QT_TRANSLATE_NOOP("quillmoor", "Composing multi-frame animation GIF...");
inline constexpr char kGenComplete[] = QT_TRANSLATE_NOOP("quillmoor", "Convert complete.");
inline constexpr char kGifComment[] = "Norvale Vistrel Animation Workshop";

// Summary window (dialog 148).
inline constexpr char kSummaryTitle[] =
    QT_TRANSLATE_NOOP("quillmoor", "Animation Generator Summary");
inline constexpr char kSummaryHeading[] =
    QT_TRANSLATE_NOOP("quillmoor", "Vistrel animation generator information:");
inline constexpr char kSummaryResultFormat[] = QT_TRANSLATE_NOOP(
    "quillmoor",
    "File name:%1\r\nFile Size:%2 bytes\r\nCompress ratio:%3 % \r\nTotal frame count:%4\n");

// GIF options (dialog 134).
inline constexpr char kGifOptionsTitle[] = QT_TRANSLATE_NOOP("quillmoor", "Option");
inline constexpr char kGifOptionsGroup[] =
    QT_TRANSLATE_NOOP("quillmoor", "Animation GIF generation Options");
inline constexpr char kGifOptionsDelay[] =
    QT_TRANSLATE_NOOP("quillmoor", "&Delay on each frame(0.01s):");
inline constexpr char kGifOptionsFrameRateInitial[] =
    QT_TRANSLATE_NOOP("quillmoor", "Frame rate: 1 fps");
inline constexpr char kGifOptionsFrameRateFormat[] =
    QT_TRANSLATE_NOOP("quillmoor", "Frame rate :%1 FPS");
inline constexpr char kGifOptionsPreview[] = QT_TRANSLATE_NOOP("quillmoor", "&Preview:");

// Animation Workshop (dialog 150).
inline constexpr char kWorkshopTitle[] = QT_TRANSLATE_NOOP("quillmoor", "Animation Workshop");
inline constexpr char kWorkshopFileList[] = QT_TRANSLATE_NOOP("quillmoor", "Image File List:");
inline constexpr char kWorkshopUp[] = QT_TRANSLATE_NOOP("quillmoor", "Button3");
inline constexpr char kWorkshopDown[] = QT_TRANSLATE_NOOP("quillmoor", "Button4");
inline constexpr char kWorkshopAdd[] = QT_TRANSLATE_NOOP("quillmoor", "Add");
inline constexpr char kWorkshopDelete[] = QT_TRANSLATE_NOOP("quillmoor", "Delete");
inline constexpr char kWorkshopGenerate[] = QT_TRANSLATE_NOOP("quillmoor", "&Generate");
inline constexpr char kWorkshopPreference[] = QT_TRANSLATE_NOOP("quillmoor", "&Preference");
inline constexpr char kWorkshopClose[] = QT_TRANSLATE_NOOP("quillmoor", "&Close");
// Add in the workshop: every type the viewer writes.
inline constexpr char kWorkshopFilter[] = QT_TRANSLATE_NOOP(
    "quillmoor",
    "Pictures(*.bmp *.jpg *.jpeg *.png *.gif)|*.BMP *.JPG *.JPEG *.PNG *.GIF|BMP image(*.bmp)|"
    "*.BMP|JPEG image(*.jpg *.jpeg)|*.JPG *.JPEG|PNG image(*.png)|*.PNG|GIF image(*.gif)|*.GIF||");
// Files added to the workshop that the list does not show: %1 one line per
// file, each kWorkshopFileProblem.
inline constexpr char kWorkshopNotListed[] = QT_TRANSLATE_NOOP(
    "quillmoor",
    "These files are not in the list:\n%1\nThe animation is made of the pictures the list "
    "shows.");
// %1 the file's name, %2 why.
inline constexpr char kWorkshopFileProblem[] = QT_TRANSLATE_NOOP("quillmoor", "%1: %2");
// %1 x %2 the file's picture, %3 x %4 the first listed picture.
inline constexpr char kWorkshopOtherSize[] =
    QT_TRANSLATE_NOOP("quillmoor", "Its picture is %1 x %2 pixels, the list's are %3 x %4.");
inline constexpr char kWorkshopNoExtension[] =
    QT_TRANSLATE_NOOP("quillmoor", "Its name has no extension.");
// A file that opens but holds no picture the viewer reads.
inline constexpr char kPictureNotRead[] =
    QT_TRANSLATE_NOOP("quillmoor", "It is not a BMP, JPEG, PNG or GIF picture.");
inline constexpr char kWorkshopPrompt[] = QT_TRANSLATE_NOOP(
    "quillmoor",
    "Make exist screenshots to an animation GIF.\nMake exist screenshots to an animation GIF.");

// The preferences page as a dialog (Tools > Preferences...).
inline constexpr char kPreferencesTitle[] = QT_TRANSLATE_NOOP("quillmoor", "Preferences");
inline constexpr char kClose[] = QT_TRANSLATE_NOOP("quillmoor", "&Close");

// Menu bar title of the capture tools (GIF options, Animation Workshop).
inline constexpr char kMenuTools[] = QT_TRANSLATE_NOOP("quillmoor", "&Tools");
// The range check of a number field (the delay of the GIF options).
inline constexpr char kValidateIntegerRange[] =
    QT_TRANSLATE_NOOP("quillmoor", "Please enter an integer between %1 and %2.");

// Agents from other computers (preferences page and the question).
inline constexpr char kPageAcceptOtherComputers[] =
    QT_TRANSLATE_NOOP("quillmoor", "Accept agents from &other computers");
// Clipboard text between the desktop and the device (preferences page).
inline constexpr char kPageShareClipboard[] =
    QT_TRANSLATE_NOOP("quillmoor", "Share the c&lipboard with the device");
inline constexpr char kStrangerQuestion[] =
    QT_TRANSLATE_NOOP("quillmoor",
                      "An agent on another computer asks to show its screen here: %1. "
                      "Only accept a device you know.");
inline constexpr char kLocalTakeoverQuestion[] =
    QT_TRANSLATE_NOOP("quillmoor",
                      "Another agent on this computer (%1) asks to take over this session. "
                      "Only accept it if you started it yourself.");
// No mnemonics: no key may answer the question.
inline constexpr char kStrangerAccept[] = QT_TRANSLATE_NOOP("quillmoor", "Accept");
inline constexpr char kStrangerRefuse[] = QT_TRANSLATE_NOOP("quillmoor", "Refuse");
inline constexpr char kStrangerRemember[] =
    QT_TRANSLATE_NOOP("quillmoor", "Always accept this device");

// "Connect To Device", in the status bar while it reaches the device,
// installs and starts the agent.
inline constexpr char kInstallingAgent[] = QT_TRANSLATE_NOOP(
    "quillmoor",
    "Connecting to the device, installing and starting Vistrel there (Disconnect ends it)...");

// quillmoor on stderr when it has no display (after "quillmoor: ").
inline constexpr char kNoDisplay[] =
    "no display to show the window on: DISPLAY is not set (start it in a desktop session)";
inline constexpr char kDisplayFailed[] = "cannot open the display to show the window on";

// View > "Send Keys" (the submenu's title) and the keyboard pane of the
// status bar (%1 the host key).
inline constexpr char kMenuSendKeys[] = QT_TRANSLATE_NOOP("quillmoor", "Sen&d Keys");
inline constexpr char kKeyboardCaptured[] =
    QT_TRANSLATE_NOOP("quillmoor", "Keys to device (%1 releases)");
inline constexpr char kKeyboardNotCaptured[] = QT_TRANSLATE_NOOP("quillmoor", "%1 captures keys");
// Help > "Keyboard Shortcuts": the window's title and its table's headings.
inline constexpr char kShortcutsTitle[] = QT_TRANSLATE_NOOP("quillmoor", "Keyboard Shortcuts");
inline constexpr char kShortcutsKey[] = QT_TRANSLATE_NOOP("quillmoor", "Key");
inline constexpr char kShortcutsAction[] = QT_TRANSLATE_NOOP("quillmoor", "What it does");

// The live link, in the status bar (and over the kept picture while the
// device is waited for).
inline constexpr char kWaitingForDevice[] = QT_TRANSLATE_NOOP("quillmoor", "Waiting for %1...");
inline constexpr char kInputHeldBack[] = QT_TRANSLATE_NOOP(
    "quillmoor",
    "The device is not taking input: clicks and keys are dropped until it catches up.");

// File > "Send Files...": files of this computer copied to a folder on the
// device (SendFilesDlg.h). %1 a file's name, %2 a second name or a reason.
inline constexpr char kMenuSendFiles[] = QT_TRANSLATE_NOOP("quillmoor", "Send Files...");
inline constexpr char kSendFilesTip[] =
    QT_TRANSLATE_NOOP("quillmoor", "Copy files to a folder on the device");
inline constexpr char kSendFilesTitle[] = QT_TRANSLATE_NOOP("quillmoor", "Send Files");
// %1 the name, %2 its number among the files, %3 how many there are.
inline constexpr char kSendingFile[] = QT_TRANSLATE_NOOP("quillmoor", "Sending %1 (%2 of %3)");
// %1 bytes sent, %2 the file's size, %3 bytes per second (all formatted).
inline constexpr char kSendProgress[] = QT_TRANSLATE_NOOP("quillmoor", "%1 of %2, %3/s");
inline constexpr char kSendNoDevice[] = QT_TRANSLATE_NOOP(
    "quillmoor",
    "No device takes the files. Start the emulated handheld (vistrel-handheld) or choose a "
    "device over SSH under Tools > Device Link.");
inline constexpr char kSendRefusedName[] = QT_TRANSLATE_NOOP(
    "quillmoor", "%1 was not sent: its name would leave the folder on the device.");
inline constexpr char kSendUnreadable[] =
    QT_TRANSLATE_NOOP("quillmoor", "%1 was not sent: it cannot be read here (%2).");
inline constexpr char kSendDeviceFailed[] =
    QT_TRANSLATE_NOOP("quillmoor", "%1 was not sent. The device says: %2");
inline constexpr char kSendLinkFailed[] =
    QT_TRANSLATE_NOOP("quillmoor", "%1 was not sent: the device cannot be reached over SSH (%2).");
inline constexpr char kSendRenamed[] = QT_TRANSLATE_NOOP(
    "quillmoor", "%1 is named %2 on the device: the folder already holds a file of that name.");
inline constexpr char kSendThreadFailed[] =
    QT_TRANSLATE_NOOP("quillmoor", "The files cannot be sent: no worker thread can be started.");
// The folder of the Device Link dialog; its field's hint.
inline constexpr char kSendFolderLabel[] = QT_TRANSLATE_NOOP("quillmoor", "Send &files to:");
inline constexpr char kSendFolderTip[] = QT_TRANSLATE_NOOP(
    "quillmoor",
    "The folder on the device that dropped files and File > Send Files... copy into "
    "(~ is the device user's home)");
// Video recording (MainFrameVideo.cpp): the save dialog's filter, the status
// bar's indicator (%1 minutes, %2 seconds), and the messages: %1 the file,
// %2 frames written, %3 frames dropped, %4 why.
inline constexpr char kVideoFilter[] = QT_TRANSLATE_NOOP(
    "quillmoor", "WebM video (VP9)(*.webm)|*.webm|MP4 video (H.264)(*.mp4)|*.mp4||");
inline constexpr char kVideoDefaultExt[] = "*.webm";
inline constexpr char kVideoIndicator[] = QT_TRANSLATE_NOOP("quillmoor", "REC %1:%2");
inline constexpr char kVideoNotStarted[] =
    QT_TRANSLATE_NOOP("quillmoor", "The video recording could not start in %1.\n%2");
inline constexpr char kVideoUnsupportedName[] =
    QT_TRANSLATE_NOOP("quillmoor", "Its name must end with .webm or .mp4.");
inline constexpr char kVideoDiskFull[] = QT_TRANSLATE_NOOP(
    "quillmoor",
    "The disk is full: the video recording ended.\n%1 holds the %2 frames recorded until then and "
    "plays; %3 frames were dropped.");
inline constexpr char kVideoFailed[] = QT_TRANSLATE_NOOP(
    "quillmoor",
    "The video recording ended: %4.\n%1 holds the %2 frames recorded until then; %3 "
    "frames were dropped.");
inline constexpr char kVideoSaved[] =
    QT_TRANSLATE_NOOP("quillmoor", "Saved %1: %2 frames, %3 dropped");
inline constexpr char kVideoDropped[] = QT_TRANSLATE_NOOP(
    "quillmoor",
    "The video %1 is saved with %2 frames. The encoder could not keep up: %3 frames were dropped.");
inline constexpr char kVideoEmpty[] =
    QT_TRANSLATE_NOOP("quillmoor", "No picture arrived while recording: no video was saved.");
// Why a video could not be made (VideoError).
inline constexpr char kVideoNoEncoder[] =
    QT_TRANSLATE_NOOP("quillmoor", "The video encoder is not available (FFmpeg's libvpx or x264).");
inline constexpr char kVideoCannotCreate[] =
    QT_TRANSLATE_NOOP("quillmoor", "The file cannot be created there.");
inline constexpr char kVideoWriteFailed[] =
    QT_TRANSLATE_NOOP("quillmoor", "the file cannot be written");
inline constexpr char kVideoEncodeFailed[] = QT_TRANSLATE_NOOP("quillmoor", "the encoder failed");
inline constexpr char kVideoNoMemory[] = QT_TRANSLATE_NOOP("quillmoor", "not enough memory");
inline constexpr char kVideoNoRoom[] =
    QT_TRANSLATE_NOOP("quillmoor", "The disk has no room for the video.");

}  // namespace texts
