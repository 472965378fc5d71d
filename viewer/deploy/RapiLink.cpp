/*
 * Loads the provider library at run time and wraps its C functions for the viewer. Load resolves
 * the functions, Connect hands over the chosen device and opens the link, and the device calls
 * follow until Disconnect; m_bLoaded and m_bLinkOpen record how far this has come. Functions the
 * library must have are called without a check once it is loaded, while the optional ones are
 * tested for null at each use. Text the provider writes into buffers passes through
 * CleanDeviceText before it is returned.
 */
#include "viewer/deploy/RapiLink.h"

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <QString>

#include "core/ProgramLocation.h"
#include "viewer/deploy/DeviceText.h"

namespace {

using WideBuffer = std::array<CeWChar, CRapiLink::kMaxWideChars>;

// Converts a narrow string into buffer; false when it does not fit. A null
// pointer is the empty string.
bool ToWide(const char* pszNarrow, WideBuffer& buffer) {
    const QString text = QString::fromLocal8Bit(pszNarrow != nullptr ? pszNarrow : "");
    // The size counts UTF-16 units, and one place is kept for the closing 0: a text of exactly
    // kMaxWideChars units is refused, one unit less fits.
    if (text.size() >= static_cast<qsizetype>(buffer.size())) {
        return false;
    }
    std::memcpy(buffer.data(), text.utf16(), static_cast<std::size_t>(text.size()) * 2);
    buffer[static_cast<std::size_t>(text.size())] = 0;
    return true;
}

// Waits for fd to become readable, at most timeoutMs. True when it did.
bool WaitReadable(int fd, int timeoutMs) {
    // Connect starts with -1 in the event field, so a provider that sets no event fails here at
    // once instead of after the whole timeout.
    if (fd < 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The time left is worked out anew in each round, so signals that interrupt poll cannot
        // stretch the wait past the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{fd, POLLIN, 0};
        // A negative timeout would make poll wait without end, so a passed deadline becomes 0, one
        // last look.
        const int ready = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready > 0) {
            // poll also reports a hang-up or an error as ready; without POLLIN that is not the
            // event awaited.
            return (p.revents & POLLIN) != 0;
        }
        // Only an interrupted poll with time left goes round again; a timeout or another error
        // ends the wait.
        if (ready == 0 || errno != EINTR || left <= 0) {
            return false;
        }
    }
}

// Stores the address of the function at index in the name table, null when the library lacks it.
// The type comes from the pointer passed, so index and pointer must belong together; the compiler
// cannot check that.
template <typename Function>
bool Resolve(void* library, int index, Function* function) {
    *function = reinterpret_cast<Function>(::dlsym(library, kRemoteApiFunctionNames[index]));
    return *function != nullptr;
}

}  // namespace

CRapiLink::CRapiLink() = default;

CRapiLink::CRapiLink(std::string strLibrary) : m_strLibrary(std::move(strLibrary)) {}

CRapiLink::~CRapiLink() {
    Disconnect();
    Unload();
}

bool CRapiLink::Open(const std::string& strName) {
    // RTLD_NOW makes a library with unresolved functions fail here and not in the middle of a
    // later call; RTLD_LOCAL keeps its names from serving libraries loaded afterwards.
    m_hLibrary = ::dlopen(strName.c_str(), RTLD_NOW | RTLD_LOCAL);
    return m_hLibrary != nullptr;
}

bool CRapiLink::Load() {
    if (m_bLoaded) {
        return true;
    }
    bool opened = false;
    // A library named in the constructor is the only one tried; there is no falling back to the
    // others.
    if (!m_strLibrary.empty()) {
        opened = Open(m_strLibrary);
    } else {
        const std::string folder = ProgramFolder();
        // Tried in order: the program's folder, the private folder, then the bare name, which
        // leaves the search to the system's loader. Folder and name are joined as they are, so the
        // folder texts must end in a separator.
        opened = (!folder.empty() && Open(folder + kRemoteApiLibraryName)) ||
                 (!folder.empty() && Open(PrivateFolder() + kRemoteApiLibraryName)) ||
                 Open(kRemoteApiLibraryName);
    }
    if (!opened) {
        return false;
    }
    // Every lookup is made, in the table's order, before the result is judged.
    bool found = true;
    // Resolve stands left of && so that it still runs after an earlier lookup has failed.
    found = Resolve(m_hLibrary, 0, &m_pfnCeRapiInitEx) && found;
    found = Resolve(m_hLibrary, 1, &m_pfnCeRapiUninit) && found;
    found = Resolve(m_hLibrary, 2, &m_pfnCeCreateFile) && found;
    found = Resolve(m_hLibrary, 3, &m_pfnCeWriteFile) && found;
    found = Resolve(m_hLibrary, 4, &m_pfnCeReadFile) && found;
    found = Resolve(m_hLibrary, 5, &m_pfnCeCloseHandle) && found;
    found = Resolve(m_hLibrary, 6, &m_pfnCeGetLastError) && found;
    found = Resolve(m_hLibrary, 7, &m_pfnCeGetFileSize) && found;
    found = Resolve(m_hLibrary, 8, &m_pfnCeCreateProcess) && found;
    found = Resolve(m_hLibrary, 9, &m_pfnCeGetSpecialFolderPath) && found;
    found = Resolve(m_hLibrary, 10, &m_pfnCeRapiGetError) && found;
    // Stops the build when the table grows without a lookup here. It does not notice a changed
    // order, which would put addresses into the wrong pointers.
    static_assert(kRemoteApiFunctionCount == 11);
    // One missing function refuses the whole library, so m_bLoaded means that all eleven can be
    // called.
    if (!found) {
        Unload();
        return false;
    }
    // The provider's own link choice is optional: absent, the emulated
    // handheld is the device.
    m_pfnSetDeviceLink = reinterpret_cast<PFN_VistrelSetDeviceLink>(
        ::dlsym(m_hLibrary, kDeviceLinkFunctionNames[0]));
    // This and the lookups below may give null without failing Load; the method that uses each one
    // then answers with its own "not available" result.
    m_pfnGetLinkReport = reinterpret_cast<PFN_VistrelGetLinkReport>(
        ::dlsym(m_hLibrary, kDeviceLinkFunctionNames[1]));
    m_pfnScanHostKey =
        reinterpret_cast<PFN_VistrelScanHostKey>(::dlsym(m_hLibrary, kDeviceLinkFunctionNames[2]));
    m_pfnTrustHostKey =
        reinterpret_cast<PFN_VistrelTrustHostKey>(::dlsym(m_hLibrary, kDeviceLinkFunctionNames[3]));
    m_pfnProbeDevice =
        reinterpret_cast<PFN_VistrelProbeDevice>(::dlsym(m_hLibrary, kDeviceLinkFunctionNames[4]));
    m_pfnCheckLibraries = reinterpret_cast<PFN_VistrelCheckLibraries>(
        ::dlsym(m_hLibrary, kDeviceLinkFunctionNames[5]));
    m_pfnLinkAlive =
        reinterpret_cast<PFN_VistrelLinkAlive>(::dlsym(m_hLibrary, kDeviceLinkFunctionNames[6]));
    m_pfnSetStartEntry = reinterpret_cast<PFN_VistrelSetStartEntry>(
        ::dlsym(m_hLibrary, kDeviceLinkFunctionNames[7]));
    m_pfnEndAgent =
        reinterpret_cast<PFN_VistrelEndAgent>(::dlsym(m_hLibrary, kDeviceLinkFunctionNames[8]));
    m_bLoaded = true;
    return true;
}

void CRapiLink::Unload() {
    // First, because closing an open link calls m_pfnCeRapiUninit, which is cleared next. After a
    // failed Load no link is open and this does nothing.
    Disconnect();
    m_pfnCeRapiInitEx = nullptr;
    m_pfnCeRapiUninit = nullptr;
    m_pfnCeCreateFile = nullptr;
    m_pfnCeWriteFile = nullptr;
    m_pfnCeReadFile = nullptr;
    m_pfnCeCloseHandle = nullptr;
    m_pfnCeGetLastError = nullptr;
    m_pfnCeGetFileSize = nullptr;
    m_pfnCeCreateProcess = nullptr;
    m_pfnCeGetSpecialFolderPath = nullptr;
    m_pfnCeRapiGetError = nullptr;
    m_pfnSetDeviceLink = nullptr;
    m_pfnGetLinkReport = nullptr;
    m_pfnScanHostKey = nullptr;
    m_pfnTrustHostKey = nullptr;
    m_pfnProbeDevice = nullptr;
    m_pfnCheckLibraries = nullptr;
    m_pfnLinkAlive = nullptr;
    m_pfnSetStartEntry = nullptr;
    m_pfnEndAgent = nullptr;
    // The addresses above point into the library and would dangle after dlclose, so they are
    // cleared as well.
    if (m_hLibrary != nullptr) {
        ::dlclose(m_hLibrary);
        m_hLibrary = nullptr;
    }
    m_bLoaded = false;
}

int CRapiLink::Connect() {
    // "No event" is -1 here: descriptor 0 is a real one.
    m_init = CeRapiInit{};
    m_init.cbSize = kInitRecordSize;
    m_init.nEventFd = -1;
    m_nLastLinkResult = CE_RAPI_OK;
    if (!m_bLoaded) {
        return 1;
    }
    // The settings are handed over at each Connect, so a change made since the last one takes
    // effect here.
    if (!ApplyDeviceLink()) {
        m_nLastLinkResult = CE_RAPI_E_INVALID_ARG;
        return 1;
    }
    m_pfnCeRapiInitEx(&m_init);
    // The outcome is judged by the event and the result field, not by what the call returns. The
    // field is looked at only after the event has come, and a negative value is a failure.
    if (!WaitReadable(m_init.nEventFd, kConnectTimeoutMs) || m_init.nResult < 0) {
        // A provider that gave no reason before the time ran out leaves nResult at 0, which is
        // reported as no device.
        m_nLastLinkResult = m_init.nResult < 0 ? m_init.nResult : CE_RAPI_E_NO_DEVICE;
        // A failed start is ended too. m_bLinkOpen is not set on this path, so Disconnect would
        // not do it.
        m_pfnCeRapiUninit();
        return 1;
    }
    m_bLinkOpen = true;
    return 0;
}

bool CRapiLink::ApplyDeviceLink() {
    if (m_pfnSetDeviceLink == nullptr) {
        // A provider without this function can only reach the emulated handheld. Asking it for SSH
        // must fail, or the viewer would talk to another device than the one chosen.
        return m_deviceLink.kind == VISTREL_LINK_HANDHELD;
    }
    VistrelDeviceLink link{};
    link.cbSize = sizeof link;
    link.nKind = m_deviceLink.kind;
    // The record points into m_deviceLink's strings, so these must not change while the provider's
    // call runs.
    link.pszHost = m_deviceLink.host.c_str();
    link.pszUser = m_deviceLink.user.c_str();
    link.nPort = m_deviceLink.port;
    link.pszIdentityFile = m_deviceLink.identityFile.c_str();
    link.pszKnownHostsFile = m_deviceLink.knownHostsFile.c_str();
    link.pszDeviceRoot = m_deviceLink.deviceRoot.c_str();
    link.pszDisplay = m_deviceLink.display.c_str();
    link.pszSshConfig = m_deviceLink.sshConfig.c_str();
    return m_pfnSetDeviceLink(&link) == CE_RAPI_OK;
}

std::string CRapiLink::LinkReport() const {
    if (m_pfnGetLinkReport == nullptr) {
        return {};
    }
    char buffer[1024] = {};
    m_pfnGetLinkReport(buffer, sizeof buffer);
    // Made one line, as the report is set into sentences and brackets.
    return CleanDeviceText(buffer, DeviceTextLines::kOne);
}

std::string CRapiLink::ScanHostKey() {
    char buffer[512] = {};
    // Needs no open link, since it is used after Connect was refused for an unknown key; it
    // therefore hands over the settings itself. A missing function, refused settings and a scan
    // without a result all give the empty string.
    if (m_pfnScanHostKey == nullptr || !ApplyDeviceLink() ||
        m_pfnScanHostKey(buffer, sizeof buffer) == 0) {
        return {};
    }
    return CleanDeviceText(buffer, DeviceTextLines::kOne);
}

bool CRapiLink::TrustHostKey() {
    // No key is passed along: which one is meant rests with the provider.
    return m_pfnTrustHostKey != nullptr && m_pfnTrustHostKey() != 0;
}

std::string CRapiLink::ProbeDevice() {
    char buffer[1024] = {};
    if (m_pfnProbeDevice == nullptr || !m_bLinkOpen ||
        m_pfnProbeDevice(buffer, sizeof buffer) == 0) {
        return {};
    }
    // Line feeds are kept because ProbeValue tells the "key=value" lines apart by them.
    return CleanDeviceText(buffer, DeviceTextLines::kSeveral);
}

std::int32_t CRapiLink::CheckLibraries(const std::uint8_t* program, std::uint32_t size,
                                       std::string* missing) {
    // Cleared before the early return, so a caller never reads names left from an earlier check;
    // missing must not be null.
    missing->clear();
    if (m_pfnCheckLibraries == nullptr || !m_bLinkOpen) {
        return 0;
    }
    char buffer[2048] = {};
    const std::int32_t found = m_pfnCheckLibraries(program, size, buffer, sizeof buffer);
    *missing = CleanDeviceText(buffer, DeviceTextLines::kSeveral);
    return found;
}

std::string ProbeValue(const std::string& probe, const std::string& key) {
    const std::string line = key + "=";
    // The key has to begin a line, at the start of the text or after a line feed, so that "arch"
    // is not found inside a longer key.
    std::size_t at = probe.compare(0, line.size(), line) == 0 ? 0 : probe.find("\n" + line);
    if (at == std::string::npos) {
        return {};
    }
    // In "arch=aarch64\ndisplay=:0" the key "display" is found at 12, the line feed; the next '='
    // is at 20 and the value begins at 21. A '=' inside the value stays in it.
    at = probe.find('=', at) + 1;
    // On the last line find gives npos, and the huge length that results is cut by substr to the
    // end of the text.
    return probe.substr(at, probe.find('\n', at) - at);
}

std::int32_t CRapiLink::SetStartEntry(bool wanted, const std::string& arguments) {
    if (m_pfnSetStartEntry == nullptr || !m_bLinkOpen) {
        return VISTREL_START_ENTRY_FAILED;
    }
    // The arguments go along when the entry is to be removed as well.
    return m_pfnSetStartEntry(wanted ? 1 : 0, arguments.c_str());
}

std::int32_t CRapiLink::EndAgent() {
    if (m_pfnEndAgent == nullptr || !m_bLinkOpen) {
        // -1 means that the agent was not asked to end: the function is absent or no link is open.
        return -1;
    }
    return m_pfnEndAgent();
}

bool CRapiLink::LinkLost() {
    // False for a link that was never opened or was closed by Disconnect, so only one that ended
    // by itself counts. The emulated handheld is not watched, nor is a provider that cannot tell.
    // m_bLinkOpen stays set on a loss, so Disconnect still ends the provider's side.
    return m_bLinkOpen && m_deviceLink.kind == VISTREL_LINK_SSH && m_pfnLinkAlive != nullptr &&
           m_pfnLinkAlive() == 0;
}

void CRapiLink::Disconnect() {
    // The flag allows one uninit for each opened link; the destructor comes through here twice,
    // directly and by way of Unload.
    if (m_bLinkOpen) {
        m_pfnCeRapiUninit();
        m_bLinkOpen = false;
    }
}

std::uint32_t CRapiLink::LastDeviceError() {
    const std::uint32_t error = m_pfnCeGetLastError();
    // The callers' 0 means success, so a failed call that left no error code must not hand on its
    // 0.
    return error != CE_ERROR_SUCCESS ? error : CE_ERROR_GEN_FAILURE;
}

std::uint32_t CRapiLink::GetRemoteFileSize(const char* pszPath) {
    if (!m_bLoaded) {
        return 1;
    }
    WideBuffer path;
    if (!ToWide(pszPath, path)) {
        return 0;
    }
    const CeHandle file = m_pfnCeCreateFile(path.data(), CE_GENERIC_READ, CE_FILE_SHARE_READ,
                                            nullptr, CE_OPEN_EXISTING, CE_FILE_ATTRIBUTE_NORMAL, 0);
    if (file == CE_INVALID_HANDLE_VALUE) {
        // 0 stands for a path that does not fit, a file that cannot be opened and an empty file
        // alike.
        return 0;
    }
    std::uint32_t sizeHigh = 0;
    const std::uint32_t size = m_pfnCeGetFileSize(file, &sizeHigh);
    m_pfnCeCloseHandle(file);
    return size;
}

std::uint32_t CRapiLink::WriteRemoteFile(const char* pszPath, const void* pData,
                                         std::uint32_t nSize) {
    if (!m_bLoaded) {
        return 1;
    }
    WideBuffer path;
    if (!ToWide(pszPath, path)) {
        return CE_ERROR_FILENAME_EXCED_RANGE;
    }
    // CE_CREATE_NEW fails when the file exists already, so nothing on the device is overwritten;
    // the caller gets that error.
    const CeHandle file = m_pfnCeCreateFile(path.data(), CE_GENERIC_WRITE, CE_FILE_SHARE_WRITE,
                                            nullptr, CE_CREATE_NEW, CE_FILE_ATTRIBUTE_NORMAL, 0);
    if (file == CE_INVALID_HANDLE_VALUE) {
        return LastDeviceError();
    }
    std::uint32_t written = 0;
    // A short or failed write must not pass for a complete file: the caller
    // would hand a truncated cabinet to the installer.
    const bool complete =
        m_pfnCeWriteFile(file, pData, nSize, &written, nullptr) != 0 && written == nSize;
    // Fetched before the handle is closed, as closing is a device call that may set an error of
    // its own. If 400 of 1000 bytes were written and no error was set, the result is
    // CE_ERROR_GEN_FAILURE.
    const std::uint32_t error = complete ? CE_ERROR_SUCCESS : LastDeviceError();
    m_pfnCeCloseHandle(file);
    return error;
}

std::uint32_t CRapiLink::StartRemoteProcess(const char* pszProgram, const char* pszCommandLine) {
    if (!m_bLoaded) {
        return 1;
    }
    WideBuffer program;
    WideBuffer commandLine;
    // A null command line becomes an empty one in ToWide; a text too long for its buffer is
    // refused before the device is asked.
    if (!ToWide(pszProgram, program) || !ToWide(pszCommandLine, commandLine)) {
        return CE_ERROR_FILENAME_EXCED_RANGE;
    }
    CeProcessInformation information{};
    if (m_pfnCeCreateProcess(program.data(), commandLine.data(), nullptr, nullptr, 0, 0, nullptr,
                             nullptr, nullptr, &information) != 0) {
        // Says that the program was started; its end is not waited for.
        return 0;
    }
    return LastDeviceError();
}
