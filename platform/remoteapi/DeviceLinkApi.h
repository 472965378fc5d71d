// The provider's own interface beside the eleven remote-API functions: which
// device the link reaches, and what a failed link attempt found. These exports
// are optional for a caller: a viewer that does not look them up gets the
// emulated handheld, exactly as before, and the eleven functions behave as
// RemoteApi.h says whichever device is chosen.
//
// Two device links:
//   VISTREL_LINK_HANDHELD  the emulated handheld on this computer (default)
//   VISTREL_LINK_SSH       a device reached with the system's OpenSSH client
//                          (ssh(1)): ~/.ssh/config, the key agent, ProxyJump
//                          work as the user expects; no password is asked for
//                          or stored (BatchMode: key or agent authentication).
//
// The SSH link. CeRapiInitEx opens one connection to the device (a control
// master) that forwards the device's 127.0.0.1:15532 to this computer's
// 127.0.0.1:15532, so an agent on the device reaches the viewer at
// "localhost" with nothing opened on the network. The forward must be
// granted (ExitOnForwardFailure): a port already taken on the device fails
// the link. Host keys are checked against a known-hosts file of the caller's
// own (pszKnownHostsFile) and nothing else: an unknown key fails with
// CE_RAPI_E_HOST_UNKNOWN (VistrelScanHostKey / VistrelTrustHostKey let the
// user accept it), a changed one with CE_RAPI_E_HOST_KEY_CHANGED. CeRapiUninit
// ends the connection, its forward and so the agent's connection through it.
//
// On the device, device paths name files in the device root folder
// (pszDeviceRoot), the same layout as the emulated handheld's: "\windows"
// holds the device's installer wceload.exe (at each link the provider puts
// the one it carries for the device's uname -m there when it differs: the
// device build of amd64, arm64 or armhf), "\Programs" the shortcuts. File calls
// run over the control connection with the device's POSIX shell; create-new
// checks for an existing file first (80), a missing file gives 2, a missing
// folder 3, a symbolic link on the way or a file with a second name opened for
// writing 5. CeCreateProcess starts the program detached on the device, in the
// device root, with a clean environment: the device's PATH and language, HOME
// and VISTREL_DEVICE_ROOT set to the root, and the display of the device's
// session (DISPLAY, XAUTHORITY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR) taken from a
// running program of the device user; or, when pszDisplay names the display,
// DISPLAY as it says and the XAUTHORITY of a program of the user on that
// display (no Wayland session's variables then: the program runs there).
//
// Threads: as RemoteApi.h; these calls are serialised with the eleven.
#pragma once

#include <cstdint>

inline constexpr std::int32_t VISTREL_LINK_HANDHELD = 0;
inline constexpr std::int32_t VISTREL_LINK_SSH = 1;

// Further link results (CeRapiInit::nResult, CeRapiGetError) of the SSH link.
inline constexpr std::int32_t CE_RAPI_E_UNREACHABLE = -5;       // no answer from the host
inline constexpr std::int32_t CE_RAPI_E_HOST_UNKNOWN = -6;      // host key not yet trusted
inline constexpr std::int32_t CE_RAPI_E_HOST_KEY_CHANGED = -7;  // host key differs from the trusted
inline constexpr std::int32_t CE_RAPI_E_AUTH_REFUSED = -8;      // no key or agent key was accepted
inline constexpr std::int32_t CE_RAPI_E_PORT_TAKEN = -9;        // the device's 15532 is in use
inline constexpr std::int32_t CE_RAPI_E_NO_SSH = -10;           // no ssh program here
inline constexpr std::int32_t CE_RAPI_E_DEVICE_SETUP = -11;     // the device root cannot be made

// Results of VistrelSetStartEntry: the kind of start entry now on the device.
inline constexpr std::int32_t VISTREL_START_ENTRY_FAILED = -1;  // VistrelGetLinkReport says why
inline constexpr std::int32_t VISTREL_START_ENTRY_NONE = 0;     // none (removed, or there was none)
inline constexpr std::int32_t VISTREL_START_ENTRY_SYSTEMD = 1;  // a systemd user unit
inline constexpr std::int32_t VISTREL_START_ENTRY_XDG = 2;      // an XDG autostart entry
inline constexpr std::int32_t VISTREL_START_ENTRY_INITTAB = 3;  // a busybox /etc/inittab line
inline constexpr std::int32_t VISTREL_START_ENTRY_HANDHELD = 4;  // the handheld's Autostart folder

// The program a start entry starts (the installed agent).
inline constexpr char kStartEntryProgram[] = "\\windows\\cevistrel.exe";

// Results of VistrelCheckLibraries.
inline constexpr std::int32_t VISTREL_LIBRARIES_PRESENT = 1;
inline constexpr std::int32_t VISTREL_LIBRARIES_MISSING = 2;
inline constexpr std::int32_t VISTREL_LIBRARIES_UNKNOWN = 3;

// The chosen link. Strings are UTF-8, 0-terminated; null or "" = the default
// noted. The provider copies what it needs.
struct VistrelDeviceLink {
    std::uint32_t cbSize;           // sizeof(VistrelDeviceLink)
    std::int32_t nKind;             // VISTREL_LINK_
    const char* pszHost;            // SSH: host name or address (or a Host of ssh_config)
    const char* pszUser;            // SSH: user on the device; "": ssh's choice
    std::int32_t nPort;             // SSH: 0 = ssh's choice (22)
    const char* pszIdentityFile;    // SSH: private key file; "": the agent / ssh's defaults
    const char* pszKnownHostsFile;  // SSH: the trusted host keys; required
    const char* pszDeviceRoot;      // SSH: device root, absolute or below the device
                                    //      user's home; "": ".local/share/vistrel/device-root"
    const char* pszDisplay;         // SSH: DISPLAY on the device; "": the running session's
    const char* pszSshConfig;       // SSH: ssh -F file; "": the user's own configuration
};

extern "C" {

// Chooses the link for the next CeRapiInitEx; an open link is closed first.
// CE_RAPI_OK, or CE_RAPI_E_INVALID_ARG (null, wrong cbSize, unknown kind, SSH
// without a host or known-hosts file, a value with a line break).
std::int32_t VistrelSetDeviceLink(const VistrelDeviceLink* pLink);

// What the last failed link attempt (or device call) found, as one line of
// English for a message (for instance ssh's own reason), with its terminator,
// cut to nBufferLength. Returns the text's full length; 0 when there is none.
std::uint32_t VistrelGetLinkReport(char* pBuffer, std::uint32_t nBufferLength);

// SSH: fetches the host's keys (ssh-keyscan) and writes the fingerprint of the
// first (for instance "ED25519 SHA256:...") into pBuffer. Nonzero on success;
// the keys are held for VistrelTrustHostKey.
std::int32_t VistrelScanHostKey(char* pBuffer, std::uint32_t nBufferLength);

// SSH: adds the keys fetched by the last VistrelScanHostKey to the known-hosts
// file. Nonzero on success. The user must have seen and accepted the
// fingerprint first.
std::int32_t VistrelTrustHostKey(void);

// SSH: what the linked device is, as "key=value" lines: "arch=<uname -m>",
// "display=<the DISPLAY its programs get>". Written with its terminator, cut
// to nBufferLength; returns the text's full length, 0 without an SSH link.
std::uint32_t VistrelProbeDevice(char* pBuffer, std::uint32_t nBufferLength);

// SSH, with the link open: whether the device has the shared libraries the
// program given needs (the nSize bytes of an executable for the device's
// architecture). The program goes to a scratch file in the device root; the
// dynamic loader its ELF header names must be on the device, then the
// device's own ldd (or, without one, that loader's --list) lists what the
// loader finds for it, and the file is removed again; nothing else changes
// on the device. Returns
//   VISTREL_LIBRARIES_PRESENT  the loader finds every library, or the
//                              program is static (pBuffer "")
//   VISTREL_LIBRARIES_MISSING  pBuffer: the missing ones, one a line, as
//                              "libfoo.so.1", "libc.so.6 (GLIBC_2.99)" or
//                              "/lib/ld-linux-armhf.so.3 (the dynamic loader)"
//   VISTREL_LIBRARIES_UNKNOWN  the device's answer was none of these
//   0                          no SSH link, or the device call failed
//                              (VistrelGetLinkReport says why)
// pBuffer gets its text with its terminator, cut to nBufferLength.
std::int32_t VistrelCheckLibraries(const void* pProgram, std::uint32_t nSize, char* pBuffer,
                                   std::uint32_t nBufferLength);

// SSH: nonzero while the link is open and its connection to the device (the
// control master) still runs. 0 when no SSH link is open, and when the
// connection has ended by itself (the network, the device's sshd or this
// computer's ssh went away): the link then counts as closed, and
// VistrelGetLinkReport says so. Asks this computer's ssh only, never the
// device, so it answers at once.
std::int32_t VistrelLinkAlive(void);

// With the link open: puts on the device (nWanted nonzero) or takes off it
// (0) the start entry that starts the installed agent "\windows\cevistrel.exe"
// with pszArguments (words of letters, digits and ._/+=:- separated by single
// spaces; null or "": none) whenever the device starts; any entry an earlier
// call made is removed first, so at most one stays. The emulated handheld:
// a script in its device root's "\Autostart" folder, which the handheld runs
// when it starts. Over SSH, the first kind the device has: a systemd user
// unit, enabled (`systemctl --user` answers; it starts at the user's login,
// or at boot where the user lingers), an XDG autostart entry (a graphical
// session of the device user runs), or a "::once:" line in the /etc/inittab
// of a busybox init (the device user may write it). Returns the kind now on
// the device (VISTREL_START_ENTRY_NONE after a removal), or
// VISTREL_START_ENTRY_FAILED: no link, the agent is not installed, the
// device has none of these kinds or may not be written (VistrelGetLinkReport
// says which).
std::int32_t VistrelSetStartEntry(std::int32_t nWanted, const char* pszArguments);

// With the link open: ends every agent of the device root that runs on the
// device as the device user (the installed "\windows\cevistrel.exe": the one
// Connect To Device started, one its start entry started, one started by
// hand): SIGTERM, then SIGKILL to what is left after 2 s. For the user's
// Disconnect: an agent that keeps trying would otherwise try on after the
// viewer let it go. Returns how many were ended, or -1 without a link or
// when the device call failed (VistrelGetLinkReport says why).
std::int32_t VistrelEndAgent(void);

}  // extern "C"

typedef std::int32_t (*PFN_VistrelSetDeviceLink)(const VistrelDeviceLink*);
typedef std::uint32_t (*PFN_VistrelGetLinkReport)(char*, std::uint32_t);
typedef std::int32_t (*PFN_VistrelScanHostKey)(char*, std::uint32_t);
typedef std::int32_t (*PFN_VistrelTrustHostKey)(void);
typedef std::uint32_t (*PFN_VistrelProbeDevice)(char*, std::uint32_t);
typedef std::int32_t (*PFN_VistrelCheckLibraries)(const void*, std::uint32_t, char*, std::uint32_t);
typedef std::int32_t (*PFN_VistrelLinkAlive)(void);
typedef std::int32_t (*PFN_VistrelSetStartEntry)(std::int32_t, const char*);
typedef std::int32_t (*PFN_VistrelEndAgent)(void);

inline constexpr int kDeviceLinkFunctionCount = 9;
inline constexpr const char* kDeviceLinkFunctionNames[kDeviceLinkFunctionCount] = {
    "VistrelSetDeviceLink", "VistrelGetLinkReport", "VistrelScanHostKey",
    "VistrelTrustHostKey",  "VistrelProbeDevice",   "VistrelCheckLibraries",
    "VistrelLinkAlive",     "VistrelSetStartEntry", "VistrelEndAgent"};
