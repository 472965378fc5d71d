// CRapiLink: the viewer's binding to the remote-API provider (librapi.so, see
// platform/remoteapi/RemoteApi.h). The viewer never links against the
// provider: Load opens it by name at run time and looks up its eleven
// functions, so the viewer starts and works without device deployment where
// no provider is installed.
//
// What it offers is the link to the device and the three remote operations
// the "Connect To Device" command needs: a device file's size, writing a new
// device file, starting a device program.
//
// Strings. Device paths and command lines are the program's narrow strings
// (the locale's encoding, UTF-8 here), converted to UTF-16 just before each
// call into a buffer of kMaxWideChars units, terminator included. A string
// that does not fit is not passed on (see each operation).
//
// Every text the provider hands back (reports, fingerprint, probe, missing
// libraries) is the device's: it is cleaned of control characters here
// (DeviceText.h) before anyone makes a message of it.
//
// Threads: one thread (the main frame's) uses an instance. Connect blocks that
// thread for up to kConnectTimeoutMs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/remoteapi/DeviceLinkApi.h"
#include "platform/remoteapi/RemoteApi.h"
#include "viewer/deploy/DeviceLinkSettings.h"

// The value of key in ProbeDevice's text; empty when it is not there.
std::string ProbeValue(const std::string& probe, const std::string& key);

class CRapiLink {
public:
    // Room of each converted string, in UTF-16 units with the terminator.
    static constexpr int kMaxWideChars = 260;
    // Longest wait for the device's answer to a link attempt.
    static constexpr int kConnectTimeoutMs = 3000;
    // Size of the link initialisation record.
    static constexpr std::uint32_t kInitRecordSize = 12;

    // Load looks for the provider beside the running program first
    // (<folder of /proc/self/exe>/librapi.so), then in the installed private
    // folder (core/ProgramLocation.h), then by name on the library search
    // path ("librapi.so").
    CRapiLink();
    // Load opens exactly strLibrary (a path, or a bare name looked up on the
    // library search path). For tests and other provider builds.
    explicit CRapiLink(std::string strLibrary);
    // Disconnect, then Unload.
    ~CRapiLink();

    CRapiLink(const CRapiLink&) = delete;
    CRapiLink& operator=(const CRapiLink&) = delete;

    // Opens the provider and looks up all eleven functions in the order of
    // kRemoteApiFunctionNames. True when all were found; when the library
    // cannot be opened or any function is missing it is released again and
    // false is returned. Already loaded: true, nothing done.
    bool Load();
    // Closes an open link (Disconnect), forgets every function, releases the
    // library, clears the loaded flag. Safe when not loaded.
    void Unload();
    // True while all eleven functions are at hand.
    bool IsLoaded() const { return m_bLoaded; }

    // The device the next Connect reaches (DeviceLinkApi.h). Kept here and
    // handed to the provider at each Connect; a provider without its own link
    // choice (no VistrelSetDeviceLink) reaches the emulated handheld only, and
    // a choice of SSH then fails the link.
    void SetDeviceLink(const DeviceLinkSettings& settings) { m_deviceLink = settings; }
    const DeviceLinkSettings& DeviceLink() const { return m_deviceLink; }

    // The last link attempt's result (CeRapiInit::nResult, CE_RAPI_ codes of
    // RemoteApi.h and DeviceLinkApi.h); CE_RAPI_OK before any.
    std::int32_t LastLinkResult() const { return m_nLastLinkResult; }
    // What the provider said about the last failed attempt; empty when it
    // says nothing.
    std::string LinkReport() const;
    // SSH: the device's host key fingerprint, fetched for the user to judge;
    // empty when it cannot be fetched. TrustHostKey adds that key to the
    // link's known hosts; true when it did.
    std::string ScanHostKey();
    bool TrustHostKey();
    // SSH, with the link open: "arch=...\ndisplay=..." of the device; empty
    // otherwise. ProbeValue picks one value out of it.
    std::string ProbeDevice();
    // SSH, with the link open: VistrelCheckLibraries for the program's bytes;
    // *missing gets the libraries the device lacks, one a line. 0 when the
    // provider has no such check, the link is not open or the check failed.
    std::int32_t CheckLibraries(const std::uint8_t* program, std::uint32_t size,
                                std::string* missing);
    // SSH, with the link open: true when its connection has ended by itself
    // (VistrelLinkAlive); LinkReport then says so. False for an open link
    // that runs, no link, the emulated handheld, a provider without the
    // check. Asks this computer's ssh only.
    bool LinkLost();
    // With the link open: VistrelSetStartEntry (the kind of start entry now
    // on the device, VISTREL_START_ENTRY_*); VISTREL_START_ENTRY_FAILED when
    // the provider has no such call, the link is not open or the device
    // refused (LinkReport says why).
    std::int32_t SetStartEntry(bool wanted, const std::string& arguments);
    // With the link open: VistrelEndAgent (every agent of the device root
    // ended); how many, or -1 when the provider has no such call, no link is
    // open or the device call failed. The user's Disconnect calls it before
    // Disconnect(), so an agent that keeps trying does not outlive it.
    std::int32_t EndAgent();

    // Opens the link to the device: 0 when it is open, 1 otherwise. Clears
    // the initialisation record (size 12, no event: -1, result 0), starts the
    // attempt and waits up to kConnectTimeoutMs for the record's event; an
    // attempt that does not complete in time (or hands out no event) or
    // reports a negative result is abandoned (CeRapiUninit). It does not look
    // at an open link first; the provider replaces it. Not loaded: 1.
    int Connect();
    // Closes the link if it is open; otherwise does nothing.
    void Disconnect();
    // True while the link is open.
    bool IsConnected() const { return m_bLinkOpen; }

    // The device file's size in bytes (low 32 bits); 0 when it cannot be
    // opened for reading (then nothing else is asked of the device) or the
    // path is too long. Not loaded: 1.
    std::uint32_t GetRemoteFileSize(const char* pszPath);

    // Creates the new device file pszPath (it must not exist yet) and writes
    // the nSize bytes at pData with one write. 0 when all bytes were written;
    // otherwise the device's error code: that of the failed creation (80 when
    // the file exists; nothing is written then) or of the failed write (the
    // partial file stays). CE_ERROR_FILENAME_EXCED_RANGE when the path is too
    // long. Not loaded: 1.
    std::uint32_t WriteRemoteFile(const char* pszPath, const void* pData, std::uint32_t nSize);

    // Starts the device program pszProgram (a device path, or a bare name the
    // device looks for in its Windows folder) with the command line
    // pszCommandLine. 0 when it was started; otherwise the device's error
    // code (2 when the program file does not exist).
    // CE_ERROR_FILENAME_EXCED_RANGE when a string is too long. Not loaded: 1.
    std::uint32_t StartRemoteProcess(const char* pszProgram, const char* pszCommandLine);

    // What the deployment starts the agent with after "/LAUNCHBYPC" (the
    // viewer's link token word, session/LinkToken.h); empty: nothing. Set
    // before the command runs, not while it runs.
    void SetAgentLaunchWords(std::string words) { m_agentLaunchWords = std::move(words); }
    const std::string& AgentLaunchWords() const { return m_agentLaunchWords; }

private:
    std::string m_agentLaunchWords;
    // Tries one dlopen name; true when the library opened.
    bool Open(const std::string& strName);
    // The device's last error, never 0 after a failed call.
    std::uint32_t LastDeviceError();

    // Hands m_deviceLink to the provider; false when it cannot take it.
    bool ApplyDeviceLink();

    std::string m_strLibrary;  // empty: the default search
    DeviceLinkSettings m_deviceLink;
    std::int32_t m_nLastLinkResult = CE_RAPI_OK;
    // The provider's own link choice; null when it has none.
    PFN_VistrelSetDeviceLink m_pfnSetDeviceLink = nullptr;
    PFN_VistrelGetLinkReport m_pfnGetLinkReport = nullptr;
    PFN_VistrelScanHostKey m_pfnScanHostKey = nullptr;
    PFN_VistrelTrustHostKey m_pfnTrustHostKey = nullptr;
    PFN_VistrelProbeDevice m_pfnProbeDevice = nullptr;
    PFN_VistrelCheckLibraries m_pfnCheckLibraries = nullptr;
    PFN_VistrelLinkAlive m_pfnLinkAlive = nullptr;
    PFN_VistrelSetStartEntry m_pfnSetStartEntry = nullptr;
    PFN_VistrelEndAgent m_pfnEndAgent = nullptr;
    void* m_hLibrary = nullptr;
    bool m_bLoaded = false;
    bool m_bLinkOpen = false;
    CeRapiInit m_init{};

    // The eleven functions, in the order of kRemoteApiFunctionNames.
    PFN_CeRapiInitEx m_pfnCeRapiInitEx = nullptr;
    PFN_CeRapiUninit m_pfnCeRapiUninit = nullptr;
    PFN_CeCreateFile m_pfnCeCreateFile = nullptr;
    PFN_CeWriteFile m_pfnCeWriteFile = nullptr;
    PFN_CeReadFile m_pfnCeReadFile = nullptr;
    PFN_CeCloseHandle m_pfnCeCloseHandle = nullptr;
    PFN_CeGetLastError m_pfnCeGetLastError = nullptr;
    PFN_CeGetFileSize m_pfnCeGetFileSize = nullptr;
    PFN_CeCreateProcess m_pfnCeCreateProcess = nullptr;
    PFN_CeGetSpecialFolderPath m_pfnCeGetSpecialFolderPath = nullptr;
    PFN_CeRapiGetError m_pfnCeRapiGetError = nullptr;
};
