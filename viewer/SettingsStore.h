// The viewer's settings: the CaptureSettings record, loaded from the current
// user's settings key "Norvale"/"Vistrel" once at start-up, changed in memory
// while the program runs, written back at a normal exit and, once
// SetSaveOnChange is on (the program turns it on after Load), also at every
// change, so that a run that does not end normally loses nothing. Each write
// replaces the file whole (RegistryKey.h).
//
// All operations run on the UI thread. Readers take a copy (CopyOut) and pass
// values on by copy, so no lock guards the record.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "viewer/CaptureSettings.h"
#include "viewer/DeviceView.h"
#include "viewer/RegistryKey.h"

// Where the settings live.
inline constexpr char kSettingsOrganisation[] = "Norvale";
inline constexpr char kSettingsApplication[] = "Vistrel";

// Value names inside the key.
inline constexpr char kValueCapturePath[] = "CapturePath";
inline constexpr char kValueImageFormat[] = "ImageFormat";
inline constexpr char kValueFrameDelay[] = "FrameDelay";
inline constexpr char kValueLoops[] = "Loops";
inline constexpr char kValueDisposal[] = "Disposal";
// Whether agents from other computers may connect (1, the default) or only
// ones from this computer (0); and the addresses of the devices the user
// chose to always accept, separated by ";". Both are optional: a missing or
// unreadable one keeps its default and changes nothing else.
inline constexpr char kValueAcceptOtherComputers[] = "AcceptOtherComputers";
inline constexpr char kValueTrustedDevices[] = "TrustedDevices";
// Whether "Fit to Window" draws the picture smoothed (1) or crisp (0, the
// default); optional like the two above.
inline constexpr char kValueSmoothScaling[] = "SmoothScaling";
// Whether the desktop's clipboard text is shared with an agent that speaks
// the rectangle stream (1, the default) or not (0); optional as well.
inline constexpr char kValueShareClipboard[] = "ShareClipboard";
// The devices whose view is remembered (DeviceView.h); optional as well.
inline constexpr char kValueDeviceViews[] = "DeviceViews";
// The device of the viewer's last end (DeviceView.h); optional as well.
inline constexpr char kValueLastDeviceName[] = "LastDevice/Name";
inline constexpr char kValueLastDeviceAddress[] = "LastDevice/Address";
inline constexpr char kValueLastDeviceWidth[] = "LastDevice/Width";
inline constexpr char kValueLastDeviceHeight[] = "LastDevice/Height";

// Defaults.
inline constexpr std::int32_t kDefaultImageFormat = kImageFormatBitmap;
inline constexpr std::int16_t kDefaultFrameDelay = 200;
inline constexpr std::int16_t kDefaultLoops = 0;
inline constexpr std::int32_t kDefaultDisposal = 0;

class SettingsStore {
public:
    // The record starts zeroed; it means nothing until Load has run.
    SettingsStore();

    // Fills the record from the key. "CapturePath" and "ImageFormat" first;
    // an empty path becomes the default path; the capture folder is created
    // (a folder that cannot be created: the default path replaces it, message
    // 63009 names it, and the default folder is created); then "FrameDelay"
    // (a stored delay outside 1 to 32767 is read as the default 200, so it
    // is not written back), "Loops" (low 16 bits) and "Disposal". Any missing
    // or unreadable value resets all five fields to their defaults and
    // returns false, with no message and no folder created. True only if all
    // five were read.
    bool Load();
    // Writes all five values ("ImageFormat", "CapturePath", "FrameDelay",
    // "Loops", "Disposal"), creating the key if needed, and the optional
    // ones, in one replacement of the file. True when all reached the file;
    // false otherwise (NoteWriteFailure has then run).
    bool Save();
    // On: every setter below that changes a value saves at once (Save); a
    // set that changes nothing writes nothing. Off (the start): only Save
    // writes.
    void SetSaveOnChange(bool on) { m_bSaveOnChange = on; }
    // A write of the settings file failed (here or elsewhere, for instance
    // the device link's keys): remembers the text that tells the user so
    // (kSettingsNotSaved with the file and the reason the system gives for
    // its folder), for TakeWriteFailureNotice.
    void NoteWriteFailure();
    // The text of the first write failure, once a run: non-empty the first
    // time it is asked after a failure, empty every other time, so the user
    // is told once however many writes fail.
    std::string TakeWriteFailureNotice();
    // ImageFormat 2, Loops 0, Disposal 0, FrameDelay 200, the default path.
    // Touches no file.
    void ResetToDefaults();

    // The pictures folder + "/" + "Vistrel" + "/", cut to 259 bytes (at a
    // character boundary, still ending with "/"), into buffer (260 bytes).
    // Always true.
    static bool GetDefaultCapturePath(char (&buffer)[kCapturePathSize]);

    // Creates every missing folder level of CapturePath (read as if it ended
    // with "/"; the root "/" itself is never created). True when the last
    // failing level failed because a folder of that name already exists, or
    // nothing failed; false for an empty path or when a level could not be
    // made or names something that is not a folder (a file). *error (when
    // not null) receives the errno of the failure that decided (ENOTDIR for
    // a file in the way), 0 on success.
    bool EnsureCaptureFolder(int* error = nullptr) const;

    // Copies the whole record into *destination; null is ignored.
    void CopyOut(CaptureSettings* destination) const;
    // Stores the value unchecked.
    void SetImageFormat(std::int32_t value);
    // Stores text as the capture folder: a relative path (or one starting
    // with "~/") is taken from the home folder; at most 259 bytes are kept
    // (cut at a character boundary, and a cut path still ends with "/") and
    // a terminator. Does not create the folder. Load treats the stored
    // "CapturePath" the same way.
    void SetCapturePath(const char* text);
    // Stores the three fields, a negative Loops or Disposal replaced by 0; a
    // FrameDelay below 1 is not stored (the record keeps its delay).
    void SetGifOptions(const GifOptions& options);

    // "Accept agents from other computers" and the devices always accepted.
    bool AcceptsOtherComputers() const { return m_bAcceptOtherComputers; }
    void SetAcceptOtherComputers(bool accept);
    const std::vector<std::string>& TrustedDevices() const { return m_trustedDevices; }
    // Adds address (dotted text) unless it is there already.
    void AddTrustedDevice(const std::string& address);
    // "Smooth Scaling" of a picture fitted to the window.
    bool SmoothScaling() const { return m_bSmoothScaling; }
    void SetSmoothScaling(bool smooth);
    bool ShareClipboard() const { return m_bShareClipboard; }
    void SetShareClipboard(bool share);

    // The view remembered for the device of this name (DeviceView.h): false
    // when none is (a device seen the first time). SetDeviceView remembers
    // it (written by Save with the rest).
    bool FindDeviceView(const std::string& device, DeviceView* out) const;
    void SetDeviceView(const std::string& device, const DeviceView& view);
    // The device of the viewer's last end (DeviceView.h); an empty name: none.
    // Written by Save with the rest.
    const LastDevice& GetLastDevice() const { return m_lastDevice; }
    void SetLastDevice(const LastDevice& device);

private:
    // Inside Load, with the key open.
    void LoadDeviceViews();
    void LoadLastDevice();
    // A value changed: saved at once when asked to.
    void Changed();

    RegistryKey m_key;
    CaptureSettings m_settings;
    bool m_bAcceptOtherComputers = true;
    bool m_bSmoothScaling = false;
    bool m_bShareClipboard = true;
    std::vector<std::string> m_trustedDevices;
    std::map<std::string, DeviceView> m_deviceViews;
    LastDevice m_lastDevice;
    std::string m_strWriteFailure;  // kSettingsNotSaved, filled in
    bool m_bWriteFailureTold = false;
    bool m_bSaveOnChange = false;
};
