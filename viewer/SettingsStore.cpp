/*
 * Holds the viewer's settings in memory and moves them between there and a settings key. Load
 * reads the capture record, which counts only as a whole, then the switches, trusted devices,
 * device views and last device, each of which may be missing. The setters compare first and call
 * Changed for a real difference; with m_bSaveOnChange set that runs Save, which writes the full
 * set in one flush. Load and Save share m_key and both leave it closed. A failed Save leaves a
 * text that TakeWriteFailureNotice hands out once.
 */
#include "viewer/SettingsStore.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include "viewer/MessageBox.h"
#include "viewer/Strings.h"

namespace {

// Copies at most size - 1 bytes of text and a terminator, never ending the
// copy inside a UTF-8 sequence.
void CopyCut(char* destination, std::size_t size, const char* text) {
    std::size_t length = std::strlen(text);
    if (length > size - 1) {
        length = size - 1;
        // text[length] is the first byte left out; while it is a continuation byte (10xxxxxx) the
        // cut would split a character, so it moves back. With size 4, "abé" (61 62 C3 A9) is first
        // cut to 3 bytes, then to 2, giving "ab".
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    std::memcpy(destination, text, length);
    destination[length] = '\0';
}

// A folder path into destination (size bytes): as CopyCut, but a path that
// has to be cut still ends with "/", so the cut names a folder.
void CopyCutFolder(char* destination, std::size_t size, const char* text) {
    CopyCut(destination, size, text);
    const std::size_t length = std::strlen(destination);
    // A path that fitted is left as it is, without a "/" added.
    if (length == std::strlen(text) || length == 0 || destination[length - 1] == '/') {
        return;
    }
    // Cuts one byte shorter to make room for the "/": with size 6, "/photos/" becomes "/phot",
    // then "/pho", then "/pho/".
    CopyCut(destination, size - 1, text);
    const std::size_t kept = std::strlen(destination);
    destination[kept] = '/';
    destination[kept + 1] = '\0';
}

// A folder typed or stored relative to nothing in particular is taken as
// relative to the home folder ("~/" too), never to the working folder.
std::string ResolveAgainstHome(const std::string& path) {
    // An empty path stays empty, which lets Load see that none is set and put the default there.
    if (path.empty() || path.front() == '/') {
        return path;
    }
    // With the home folder /home/u, both "shots" and "~/shots" give /home/u/shots. Only a "~"
    // alone or before a "/" means home; "~x/y" is a plain name below it.
    std::string home = QDir::homePath().toUtf8().toStdString();
    if (home.empty() || home.back() != '/') {
        home += '/';
    }
    if (path == "~") {
        return home;
    }
    if (path.rfind("~/", 0) == 0) {
        return home + path.substr(2);
    }
    return home + path;
}

// Why the settings file cannot be written, as the system says it: the
// settings are written as a new file beside the old one and renamed onto it,
// so what counts is whether a file can be made in its folder (or the folder
// made). A probe that succeeds leaves the file itself to blame (EIO).
int WriteFailureCause(const std::string& file) {
    const std::size_t slash = file.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : file.substr(0, slash);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return errno;
    }
    // mkstemp puts the name it chose into this same string, so unlink removes the very file it
    // made.
    std::string probe = folder + "/.vistrel-probe-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return EIO;
}

}  // namespace

SettingsStore::SettingsStore() {
    // Zeroes the whole record, as CopyOut copies it byte for byte; the capture path starts out
    // empty.
    std::memset(&m_settings, 0, sizeof m_settings);
}

bool SettingsStore::Load() {
    std::string path;
    std::uint32_t number = 0;
    bool complete = false;
    if (m_key.Open(kSettingsOrganisation, kSettingsApplication) &&
        m_key.ReadString(kValueCapturePath, path) && m_key.ReadNumber(kValueImageFormat, number)) {
        m_settings.ImageFormat = static_cast<std::int32_t>(number);
        CopyCutFolder(m_settings.CapturePath, kCapturePathSize, ResolveAgainstHome(path).c_str());
        if (m_settings.CapturePath[0] == '\0') {
            GetDefaultCapturePath(m_settings.CapturePath);
        }
        // The stored folder may be gone and impossible to make, for example on a drive that is not
        // mounted. The default then takes its place in memory, the user is told, and making that
        // folder is tried.
        if (!EnsureCaptureFolder()) {
            GetDefaultCapturePath(m_settings.CapturePath);
            const QString text = LoadString(IDS_CAPTURE_FOLDER_FAILED)
                                     .arg(QString::fromUtf8(m_settings.CapturePath));
            ShowViewerMessage(nullptr, text);
            EnsureCaptureFolder();
        }
        if (m_key.ReadNumber(kValueFrameDelay, number)) {
            // A delay the GIF options refuse is read as the default, so it
            // is neither used nor written back; 16 bits would wrap above 32767.
            const auto delay = static_cast<std::int32_t>(number);
            m_settings.FrameDelay = delay >= kMinFrameDelay && delay <= kMaxFrameDelay
                                        ? static_cast<std::int16_t>(delay)
                                        : kDefaultFrameDelay;
            if (m_key.ReadNumber(kValueLoops, number)) {
                // Keeps the low 16 bits: 65535 and -1 both become -1.
                m_settings.Loops = static_cast<std::int16_t>(number & 0xFFFF);
                if (m_key.ReadNumber(kValueDisposal, number)) {
                    m_settings.Disposal = static_cast<std::int32_t>(number);
                    complete = true;
                }
            }
        }
    }
    // If one of the record's five values (format, path, delay, loops, disposal) is missing, those
    // already read are replaced by defaults too.
    if (!complete) {
        ResetToDefaults();
    }
    // These values are read even when the record above was incomplete, and each keeps its present
    // value when missing.
    if (m_key.IsOpen() || m_key.Open(kSettingsOrganisation, kSettingsApplication)) {
        if (m_key.ReadNumber(kValueAcceptOtherComputers, number)) {
            m_bAcceptOtherComputers = number != 0;
        }
        if (m_key.ReadNumber(kValueSmoothScaling, number)) {
            m_bSmoothScaling = number != 0;
        }
        if (m_key.ReadNumber(kValueShareClipboard, number)) {
            m_bShareClipboard = number != 0;
        }
        std::string trusted;
        if (m_key.ReadString(kValueTrustedDevices, trusted)) {
            std::size_t start = 0;
            while (start < trusted.size()) {
                // Without a further ";" find gives npos, and min turns that into the end of the
                // text. Empty entries are skipped: "a;;b" gives "a" and "b".
                const std::size_t end = std::min(trusted.find(';', start), trusted.size());
                if (end > start) {
                    AddTrustedDevice(trusted.substr(start, end - start));
                }
                start = end + 1;
            }
        }
        LoadDeviceViews();
        LoadLastDevice();
    }
    m_key.Close();
    return complete;
}

// The stored list names the devices; each escaped name is also the group that holds its values, so
// it is unescaped only for the map.
void SettingsStore::LoadDeviceViews() {
    std::string names;
    if (!m_key.ReadString(kValueDeviceViews, names)) {
        return;
    }
    std::size_t start = 0;
    while (start < names.size()) {
        const std::size_t end = std::min(names.find(';', start), names.size());
        const std::string escaped = names.substr(start, end - start);
        start = end + 1;
        const std::string group = "Devices/" + escaped + "/";
        DeviceView view;
        std::uint32_t number = 0;
        // Zoom marks a stored view: without it the device is skipped, while the other values may
        // be missing and keep their defaults.
        if (escaped.empty() || !m_key.ReadNumber((group + "Zoom").c_str(), number)) {
            continue;
        }
        view.nZoom = number >= 1 && number <= 3 ? static_cast<int>(number) : 1;
        // Takes 0, 90, 180 or 270. A stored -90 reads as 4294967206 and is refused by the first
        // test.
        if (m_key.ReadNumber((group + "Rotation").c_str(), number) && number < 360 &&
            number % 90 == 0) {
            view.nRotation = static_cast<int>(number);
        }
        if (m_key.ReadNumber((group + "FullScreen").c_str(), number)) {
            view.bFullScreen = number != 0;
        }
        if (m_key.ReadNumber((group + "AlwaysOnTop").c_str(), number)) {
            view.bAlwaysOnTop = number != 0;
        }
        if (m_key.ReadNumber((group + "AutoSize").c_str(), number)) {
            view.bAutoSize = number != 0;
        }
        std::string geometry;
        if (m_key.ReadString((group + "Geometry").c_str(), geometry)) {
            ParseGeometry(geometry, &view);
        }
        m_deviceViews[UnescapeDeviceName(escaped)] = view;
    }
}

// Fills a local record first, so m_lastDevice changes only when a name that is not empty, an
// address, and a width and height of 1 to 32767 are all there.
void SettingsStore::LoadLastDevice() {
    LastDevice device;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (m_key.ReadString(kValueLastDeviceName, device.name) && !device.name.empty() &&
        m_key.ReadString(kValueLastDeviceAddress, device.address) &&
        m_key.ReadNumber(kValueLastDeviceWidth, width) &&
        m_key.ReadNumber(kValueLastDeviceHeight, height) && width > 0 && width <= 0x7FFF &&
        height > 0 && height <= 0x7FFF) {
        device.nWidth = static_cast<int>(width);
        device.nHeight = static_cast<int>(height);
        m_lastDevice = device;
    }
}

bool SettingsStore::FindDeviceView(const std::string& device, DeviceView* out) const {
    const auto found = m_deviceViews.find(device);
    if (found == m_deviceViews.end()) {
        return false;
    }
    *out = found->second;
    return true;
}

namespace {

// Position and size count only when both views have a geometry, so leftover numbers in views
// without one make no difference.
bool SameView(const DeviceView& a, const DeviceView& b) {
    return a.nZoom == b.nZoom && a.nRotation == b.nRotation && a.bFullScreen == b.bFullScreen &&
           a.bAlwaysOnTop == b.bAlwaysOnTop && a.bAutoSize == b.bAutoSize &&
           a.bGeometry == b.bGeometry &&
           (!a.bGeometry ||
            (a.nX == b.nX && a.nY == b.nY && a.nWidth == b.nWidth && a.nHeight == b.nHeight));
}

}  // namespace

void SettingsStore::SetDeviceView(const std::string& device, const DeviceView& view) {
    if (device.empty()) {
        return;
    }
    const auto found = m_deviceViews.find(device);
    // An unchanged view returns here, which spares rewriting the settings file.
    if (found != m_deviceViews.end() && SameView(found->second, view)) {
        return;
    }
    m_deviceViews[device] = view;
    Changed();
}

void SettingsStore::SetLastDevice(const LastDevice& device) {
    if (device.name == m_lastDevice.name && device.address == m_lastDevice.address &&
        device.nWidth == m_lastDevice.nWidth && device.nHeight == m_lastDevice.nHeight) {
        return;
    }
    m_lastDevice = device;
    Changed();
}

// Load adds its entries through here as well, so a stored address that occurs twice is kept once,
// in the place where it first came.
void SettingsStore::AddTrustedDevice(const std::string& address) {
    if (std::find(m_trustedDevices.begin(), m_trustedDevices.end(), address) ==
        m_trustedDevices.end()) {
        m_trustedDevices.push_back(address);
        Changed();
    }
}

void SettingsStore::SetAcceptOtherComputers(bool accept) {
    if (accept != m_bAcceptOtherComputers) {
        m_bAcceptOtherComputers = accept;
        Changed();
    }
}

void SettingsStore::SetSmoothScaling(bool smooth) {
    if (smooth != m_bSmoothScaling) {
        m_bSmoothScaling = smooth;
        Changed();
    }
}

void SettingsStore::SetShareClipboard(bool share) {
    if (share != m_bShareClipboard) {
        m_bShareClipboard = share;
        Changed();
    }
}

// The setters end here after a real change. Without m_bSaveOnChange the change stays in memory
// until Save is called.
void SettingsStore::Changed() {
    if (m_bSaveOnChange) {
        Save();
    }
}

bool SettingsStore::Save() {
    bool saved = false;
    // Open fails while there is no file yet; Create then makes the key.
    if (m_key.Open(kSettingsOrganisation, kSettingsApplication) ||
        m_key.Create(kSettingsOrganisation, kSettingsApplication)) {
        saved = true;
        // One replacement of the file for all the values.
        m_key.HoldFlushes();
        const auto number = [&](const char* name, std::uint32_t value) {
            // The write stands before && so that it runs even after an earlier failure; one bad
            // value does not keep the others from being stored.
            saved = m_key.WriteNumber(name, value) && saved;
        };
        number(kValueImageFormat, static_cast<std::uint32_t>(m_settings.ImageFormat));
        saved = m_key.WriteString(kValueCapturePath, m_settings.CapturePath) && saved;
        // Sign-extended from 16 bits.
        number(kValueFrameDelay, static_cast<std::uint32_t>(std::int32_t{m_settings.FrameDelay}));
        // A loop count of -1 goes out as 4294967295, is stored as -1 and comes back through the
        // 16-bit mask in Load as -1.
        number(kValueLoops, static_cast<std::uint32_t>(std::int32_t{m_settings.Loops}));
        number(kValueDisposal, static_cast<std::uint32_t>(m_settings.Disposal));
        number(kValueAcceptOtherComputers, m_bAcceptOtherComputers ? 1 : 0);
        number(kValueSmoothScaling, m_bSmoothScaling ? 1 : 0);
        number(kValueShareClipboard, m_bShareClipboard ? 1 : 0);
        std::string trusted;
        for (const std::string& address : m_trustedDevices) {
            trusted += (trusted.empty() ? "" : ";") + address;
        }
        saved = m_key.WriteString(kValueTrustedDevices, trusted.c_str()) && saved;
        std::string names;
        for (const auto& [device, view] : m_deviceViews) {
            // The same escaped text serves as list entry and as group name. It must hold no ";",
            // since Load splits the list there.
            const std::string escaped = EscapeDeviceName(device);
            const std::string group = "Devices/" + escaped + "/";
            names += (names.empty() ? "" : ";") + escaped;
            number((group + "Zoom").c_str(), static_cast<std::uint32_t>(view.nZoom));
            number((group + "Rotation").c_str(), static_cast<std::uint32_t>(view.nRotation));
            number((group + "FullScreen").c_str(), view.bFullScreen ? 1 : 0);
            number((group + "AlwaysOnTop").c_str(), view.bAlwaysOnTop ? 1 : 0);
            number((group + "AutoSize").c_str(), view.bAutoSize ? 1 : 0);
            saved = m_key.WriteString((group + "Geometry").c_str(), GeometryText(view).c_str()) &&
                    saved;
        }
        // Load finds views only through this list; a group whose name is not in it is not read.
        saved = m_key.WriteString(kValueDeviceViews, names.c_str()) && saved;
        saved = m_key.WriteString(kValueLastDeviceName, m_lastDevice.name.c_str()) && saved;
        saved = m_key.WriteString(kValueLastDeviceAddress, m_lastDevice.address.c_str()) && saved;
        number(kValueLastDeviceWidth, static_cast<std::uint32_t>(m_lastDevice.nWidth));
        number(kValueLastDeviceHeight, static_cast<std::uint32_t>(m_lastDevice.nHeight));
        // With flushes held, the writes above only tell that the values were stored; whether the
        // file was replaced shows here.
        saved = m_key.Flush() && saved;
    }
    m_key.Close();
    if (!saved) {
        NoteWriteFailure();
    }
    return saved;
}

// Keeps the first failure's text only. The cause comes from a fresh probe, as QSettings reports no
// errno.
void SettingsStore::NoteWriteFailure() {
    if (!m_strWriteFailure.empty()) {
        return;
    }
    const std::string file = RegistryKey::FileName(kSettingsOrganisation, kSettingsApplication);
    m_strWriteFailure = Translated(texts::kSettingsNotSaved)
                            .arg(QFile::decodeName(file.c_str()),
                                 QString::fromLocal8Bit(std::strerror(WriteFailureCause(file))))
                            .toStdString();
}

std::string SettingsStore::TakeWriteFailureNotice() {
    if (m_strWriteFailure.empty() || m_bWriteFailureTold) {
        return {};
    }
    // The text itself stays set, so NoteWriteFailure returns early on later failures and no second
    // notice comes.
    m_bWriteFailureTold = true;
    return m_strWriteFailure;
}

// Covers the capture record only; the switches, devices and views keep what they have.
void SettingsStore::ResetToDefaults() {
    m_settings.ImageFormat = kDefaultImageFormat;
    m_settings.Loops = kDefaultLoops;
    m_settings.Disposal = kDefaultDisposal;
    m_settings.FrameDelay = kDefaultFrameDelay;
    GetDefaultCapturePath(m_settings.CapturePath);
}

bool SettingsStore::GetDefaultCapturePath(char (&buffer)[kCapturePathSize]) {
    std::memset(buffer, 0, sizeof buffer);
    // Captures are pictures: the user's pictures folder (XDG_PICTURES_DIR)
    // takes the place of the documents folder. A stored path is never
    // replaced by it, so a setting made before keeps its folder.
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty()) {
        // No pictures folder: the home folder stands in for it.
        pictures = QDir::homePath();
    }
    std::string path = pictures.toUtf8().toStdString();
    // A path that already fills the buffer gets no "/" here, since the cut below ends it with one
    // anyway.
    if ((path.empty() || path.back() != '/') && path.size() < kCapturePathSize - 1) {
        path += '/';
    }
    path += FindString(AFX_IDS_APP_TITLE);
    path += '/';
    CopyCutFolder(buffer, sizeof buffer, path.c_str());
    return true;
}

// Makes the levels of the path in turn: "/a/b/" tries "/a", then "/a/b". A folder that exists
// already counts as success. On failure, error (when given) receives the errno value.
bool SettingsStore::EnsureCaptureFolder(int* error) const {
    if (error) {
        *error = 0;
    }
    if (m_settings.CapturePath[0] == '\0') {
        if (error) {
            *error = ENOENT;
        }
        return false;
    }
    std::string copy = m_settings.CapturePath;
    if (copy.back() != '/') {
        copy += '/';
    }
    bool result = true;
    // Position 0 is the root "/", which is never made.
    for (std::size_t i = 1; i < copy.size(); ++i) {
        if (copy[i] != '/') {
            continue;
        }
        const std::string level = copy.substr(0, i);
        if (::mkdir(level.c_str(), 0777) == 0) {
            continue;
        }
        // Saved at once, as the stat below may overwrite errno.
        int failure = errno;
        struct stat info {};
        if (failure == EEXIST && (::stat(level.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
            // A file (or a dangling link) of that name is no folder.
            failure = ENOTDIR;
        }
        result = (failure == EEXIST);
        if (error) {
            *error = result ? 0 : failure;
        }
    }
    return result;
}

void SettingsStore::CopyOut(CaptureSettings* destination) const {
    if (destination) {
        std::memcpy(destination, &m_settings, sizeof m_settings);
    }
}

void SettingsStore::SetImageFormat(std::int32_t value) {
    if (value != m_settings.ImageFormat) {
        m_settings.ImageFormat = value;
        Changed();
    }
}

void SettingsStore::SetCapturePath(const char* text) {
    const std::string resolved = ResolveAgainstHome(text ? text : "");
    char path[kCapturePathSize];
    CopyCutFolder(path, kCapturePathSize, resolved.c_str());
    // Compared after resolving and cutting, so another spelling of the folder already stored
    // ("~/shots/" for its full path) causes no write.
    if (std::strcmp(path, m_settings.CapturePath) != 0) {
        std::memcpy(m_settings.CapturePath, path, sizeof path);
        Changed();
    }
}

void SettingsStore::SetGifOptions(const GifOptions& options) {
    const CaptureSettings before = m_settings;
    // A delay below 1 is one the GIF options refuse: the record keeps its own.
    if (options.FrameDelay >= kMinFrameDelay) {
        m_settings.FrameDelay = options.FrameDelay;
    }
    // Negative loops and disposal are stored as 0.
    m_settings.Loops = options.Loops < 0 ? std::int16_t{0} : options.Loops;
    m_settings.Disposal = options.Disposal < 0 ? 0 : options.Disposal;
    // Compares what was really stored, so options that were refused, or corrected back to the old
    // values, cause no write.
    if (m_settings.FrameDelay != before.FrameDelay || m_settings.Loops != before.Loops ||
        m_settings.Disposal != before.Disposal) {
        Changed();
    }
}
