// Every text the viewer shows, in one place.
//
// String resources are looked up by number (LoadString); the menu items of
// menus 128 and 138 by their command id (MenuText); texts that the program
// shows without a number of their own (dialog labels, fixed messages, file
// filters, progress lines) are the named constants below. Texts are UTF-8
// and exactly as the user sees them, "\n" and "%d" included.
#pragma once

#include <QString>

// String resource ids without a command of their own.
inline constexpr int IDS_TITLE = 128;                // "Vistrel", the frame's title
inline constexpr int AFX_IDS_APP_TITLE = 57344;      // "Vistrel", the application's name
inline constexpr int AFX_IDS_IDLEMESSAGE = 57345;    // "Ready"
inline constexpr int IDS_CONNECTION_STATUS = 61204;  // the icon pane's name
inline constexpr int IDS_SELECT_CAPTURE_FOLDER = 61205;
inline constexpr int IDS_COMMAND_FAILED = 63000;  // "...Error Code:%d."
inline constexpr int IDS_NETWORK_INIT_FAILED = 63001;
inline constexpr int IDS_MAINFRAME_FAILED = 63002;
inline constexpr int IDS_NO_ACTIVESYNC_LINK = 63003;
inline constexpr int IDS_CAPTURE_FOLDER_FAILED = 63009;  // "...folder:\n%s."
inline constexpr int IDS_AGENT_INSTALLED = 64000;
inline constexpr int IDS_NO_ACTIVESYNC = 64001;
inline constexpr int IDS_DEVICE_LINK_FAILED = 64002;
inline constexpr int IDS_TOO_MANY_FRAMES = 64003;  // "...record %d frames..."
inline constexpr int IDS_AGENT_INSTALL_FAILED = 64004;

// The string resource with this id, or nullptr when there is none.
const char* FindString(int id);
// The same as text; empty when there is none.
QString LoadString(int id);
// The prompt of a command split at the first "\n": the status-bar text and
// the tooltip (empty when the prompt has no "\n" or the command no prompt).
QString CommandStatusTip(int commandId);
QString CommandToolTip(int commandId);
// The menu item text of a command in menus 128 and 138 ("&Full Screen\tAlt+Enter"),
// or nullptr for a command without a menu item.
const char* MenuText(int commandId);

namespace texts {

// Menu bar titles of menu 128.
inline constexpr char kMenuFile[] = "&File";
inline constexpr char kMenuView[] = "&View";
inline constexpr char kMenuHelp[] = "&Help";

// About box (dialog 100).
inline constexpr char kAboutTitle[] = "About Vistrel";
inline constexpr char kOk[] = "OK";
inline constexpr char kCancel[] = "Cancel";

// Full-screen window.
inline constexpr char kFullScreenWindowName[] = "Vistrel FullScreen Window";

// Preferences page (dialog 136).
inline constexpr char kPageCaptureFolder[] = "&Quick Capture Folder:";
inline constexpr char kPageSaveImageAs[] = "Save Image As:";
inline constexpr char kPageFormatBitmap[] = "&BMP image";
inline constexpr char kPageFormatJpeg[] = "&JPEG";
inline constexpr char kPageFormatGif[] = "&GIF";
inline constexpr char kPageFormatPng[] = "&PNG";
// Not "&Format Detail": Alt+F is the File menu's.
inline constexpr char kPageFormatDetail[] = "Format &Detail";

// Snapshots.
inline constexpr char kClipboardFailed[] = "Failed to copy current screen to clipboard.";
inline constexpr char kSaveImageFilter[] =
    "BMP image(*.bmp)|*.BMP|JPEG image(*.jpg *.jpeg)|*.JPG *.JPEG|PNG image(*.png)|*.PNG|"
    "GIF image(*.gif)|*.GIF||";
inline constexpr char kSaveImageDefaultExt[] = "*.BMP";
// A snapshot or animation file that was not written: %1 the file, %2 why.
inline constexpr char kImageNotWritten[] = "Failed to write the image file %1.\n%2";
inline constexpr char kUnsupportedImageType[] =
    "Its name must end with .bmp, .jpg, .jpeg, .png or .gif.";
inline constexpr char kImageNotEncoded[] = "The picture could not be encoded.";
// An animation that was not written: %1 the file, %2 why.
inline constexpr char kAnimationNotWritten[] =
    "Failed to write the animation file %1.\n%2\nThe recorded frames are kept: choose End "
    "Animation Record to try again.";
// The quick-capture folder that could not be made: %1 the folder, %2 why.
inline constexpr char kCaptureFolderNotMade[] =
    "Failed to create the quick capture folder %1.\n%2\nChoose another folder in Tools > "
    "Preferences.";
// The settings that could not be written: %1 the settings file, %2 why.
inline constexpr char kSettingsNotSaved[] =
    "Failed to save the settings to %1.\n%2\nThe settings changed in this run are lost.";
// A folder chosen in a save dialog that does not exist: %1 the folder.
inline constexpr char kFolderMissing[] = "The folder %1 does not exist.";
// The status bar's link pane: figures of the live link once a second, the
// frames recorded, and a listener that cannot open (%1 the port).
inline constexpr char kLinkFigures[] = "%1 fps  %2 kB/s  compressed %3:1";
inline constexpr char kFramesRecorded[] = "%1 frames recorded";
inline constexpr char kPortTaken[] =
    "Port %1 is taken by another program; trying again every 5 seconds";
inline constexpr char kCannotListen[] =
    "Can't listen on port %1 (error %2); trying again every 5 seconds";
// The frame's title while a device is connected: %1 the device's address.
inline constexpr char kTitleWithDevice[] = "Vistrel - %1";
// The status bar after a capture was written: %1 the file.
inline constexpr char kCaptureSaved[] = "Saved %1";
inline constexpr char kQuickCaptureNameFormat[] = "%04d-%02d-%02d-%02d-%02d-%02d-%02d";

// Animation recording and the generator.
inline constexpr char kGifFilter[] = "GIF image(*.gif)|*.GIF||";
inline constexpr char kGifDefaultExt[] = "*.GIF";
inline constexpr char kInvalidFileName[] = "Invalid file name.";
inline constexpr char kGenStart[] = "Start animation generator...";
inline constexpr char kGenConvertSnapshot[] = "Convert snapshot %d to 8 bit color depth.";
inline constexpr char kGenComposing[] = "Composing multi-frame animation GIF...";
inline constexpr char kGenComplete[] = "Convert complete.";
inline constexpr char kGifComment[] = "Norvale Vistrel Animation Workshop";

// Summary window (dialog 148).
inline constexpr char kSummaryTitle[] = "Animation Generator Summary";
inline constexpr char kSummaryHeading[] = "Vistrel animation generator information:";
inline constexpr char kSummaryResultFormat[] =
    "File name:%s\r\nFile Size:%d bytes\r\nCompress ratio:%d %% \r\nTotal frame count:%d\n";

// GIF options (dialog 134).
inline constexpr char kGifOptionsTitle[] = "Option";
inline constexpr char kGifOptionsGroup[] = "Animation GIF generation Options";
inline constexpr char kGifOptionsDelay[] = "&Delay on each frame(0.01s):";
inline constexpr char kGifOptionsFrameRateInitial[] = "Frame rate: 1 fps";
inline constexpr char kGifOptionsFrameRateFormat[] = "Frame rate :%3.1f FPS";
inline constexpr char kGifOptionsPreview[] = "&Preview:";

// Animation Workshop (dialog 150).
inline constexpr char kWorkshopTitle[] = "Animation Workshop";
inline constexpr char kWorkshopFileList[] = "Image File List:";
inline constexpr char kWorkshopUp[] = "Button3";
inline constexpr char kWorkshopDown[] = "Button4";
inline constexpr char kWorkshopAdd[] = "Add";
inline constexpr char kWorkshopDelete[] = "Delete";
inline constexpr char kWorkshopGenerate[] = "&Generate";
inline constexpr char kWorkshopPreference[] = "&Preference";
inline constexpr char kWorkshopClose[] = "&Close";
// Add in the workshop: every type the viewer writes.
inline constexpr char kWorkshopFilter[] =
    "Pictures(*.bmp *.jpg *.jpeg *.png *.gif)|*.BMP *.JPG *.JPEG *.PNG *.GIF|BMP image(*.bmp)|"
    "*.BMP|JPEG image(*.jpg *.jpeg)|*.JPG *.JPEG|PNG image(*.png)|*.PNG|GIF image(*.gif)|*.GIF||";
// Files added to the workshop that the list does not show: %1 one line per
// file, each kWorkshopFileProblem.
inline constexpr char kWorkshopNotListed[] =
    "These files are not in the list:\n%1\nThe animation is made of the pictures the list "
    "shows.";
// %1 the file's name, %2 why.
inline constexpr char kWorkshopFileProblem[] = "%1: %2";
// %1 x %2 the file's picture, %3 x %4 the first listed picture.
inline constexpr char kWorkshopOtherSize[] =
    "Its picture is %1 x %2 pixels, the list's are %3 x %4.";
inline constexpr char kWorkshopNoExtension[] = "Its name has no extension.";
// A file that opens but holds no picture the viewer reads.
inline constexpr char kPictureNotRead[] = "It is not a BMP, JPEG, PNG or GIF picture.";
inline constexpr char kWorkshopPrompt[] =
    "Make exist screenshots to an animation GIF.\nMake exist screenshots to an animation GIF.";

// The preferences page as a dialog (Tools > Preferences...).
inline constexpr char kPreferencesTitle[] = "Preferences";
inline constexpr char kClose[] = "&Close";

// Menu bar title of the capture tools (GIF options, Animation Workshop).
inline constexpr char kMenuTools[] = "&Tools";
// The range check of a number field (the delay of the GIF options).
inline constexpr char kValidateIntegerRange[] = "Please enter an integer between %u and %u.";

// Agents from other computers (preferences page and the question).
inline constexpr char kPageAcceptOtherComputers[] = "Accept agents from &other computers";
inline constexpr char kStrangerQuestion[] =
    "An agent on another computer asks to show its screen here: %1. "
    "Only accept a device you know.";
inline constexpr char kLocalTakeoverQuestion[] =
    "Another agent on this computer (%1) asks to take over this session. "
    "Only accept it if you started it yourself.";
// No mnemonics: no key may answer the question.
inline constexpr char kStrangerAccept[] = "Accept";
inline constexpr char kStrangerRefuse[] = "Refuse";
inline constexpr char kStrangerRemember[] = "Always accept this device";

// "Connect To Device", in the status bar while it reaches the device,
// installs and starts the agent.
inline constexpr char kInstallingAgent[] =
    "Connecting to the device, installing and starting Vistrel there (Disconnect ends it)...";

// quillmoor on stderr when it has no display (after "quillmoor: ").
inline constexpr char kNoDisplay[] =
    "no display to show the window on: DISPLAY is not set (start it in a desktop session)";
inline constexpr char kDisplayFailed[] = "cannot open the display to show the window on";

// The live link, in the status bar (and over the kept picture while the
// device is waited for).
inline constexpr char kWaitingForDevice[] = "Waiting for %1...";
inline constexpr char kInputHeldBack[] =
    "The device is not taking input: clicks and keys are dropped until it catches up.";

}  // namespace texts
