// The parameters of one streaming run of the agent, and the status reports a
// run makes to the agent's main window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ViewerPort.h"
#include "session/WindowMessages.h"

// The message number of the status reports (kept in every report) is
// WM_SESSION_STATUS; the program always uses kViewerPort, tests may give a run
// another port.

// The designed pacing: the least time from the start of one cycle that sent a
// message to the start of the next capture. The agent's --interval changes it.
inline constexpr std::uint32_t kFrameIntervalMs = 200;

// Time-out handed to RCConnect.
inline constexpr std::uint32_t kConnectTimeoutMs = 2000;

// The pauses between connection attempts of a run that keeps trying (see
// SessionRetry): the first after a failed attempt or an ended connection,
// doubled after each further failure up to the longest.
inline constexpr std::uint32_t kRetryFirstDelayMs = 500;
inline constexpr std::uint32_t kRetryMaxDelayMs = 5000;

// Whether and how a run connects again when its connection ends or an
// attempt fails (SessionThread.h says how). Off: one attempt, one connection.
struct SessionRetry {
    bool bEnabled = false;
    std::uint32_t nFirstDelayMs = kRetryFirstDelayMs;
    std::uint32_t nMaxDelayMs = kRetryMaxDelayMs;
};

// Largest message the agent takes from the viewer (the 52-byte input events,
// and the clipboard records of a viewer that answered the rectangle offer,
// at most 16 KiB: ClipMessage.h); a longer length prefix ends the connection.
inline constexpr std::uint32_t kAgentReceiveLimit = 16384;

// The host name under which the device's desktop-synchronisation link makes
// the desktop reachable (mode 1).
inline constexpr const char* kSyncLinkHost = "localhost";

// Connection modes.
inline constexpr std::int32_t kModeSyncLink = 1;      // the desktop of the sync link
inline constexpr std::int32_t kModeTypedAddress = 2;  // the address of the connection dialog

// Wide characters of SessionParams::szAddress, terminator included.
inline constexpr std::size_t kSessionAddressChars = 20;

// Status codes. 1 to 4 are the transport's event codes passed on unchanged.
inline constexpr std::uint32_t kStatusReceived = 1;       // value 0
inline constexpr std::uint32_t kStatusSent = 2;           // value 0
inline constexpr std::uint32_t kStatusClosed = 3;         // value 0
inline constexpr std::uint32_t kStatusConnected = 4;      // value 0
inline constexpr std::uint32_t kStatusConnectFailed = 5;  // value = RCConnect's result code
// Only from a run that keeps trying: the connection ended or could not be
// made, and the next attempt follows after value milliseconds.
inline constexpr std::uint32_t kStatusWaiting = 6;

// Receives a status report. Called on the session thread or on the
// connection's service thread; it must only hand the report on (post it) and
// return at once, never wait for the receiver. message is the record's
// uStatusMessage.
using SessionStatusProc = void (*)(void* user, std::uint32_t message, std::uint32_t code,
                                   std::int32_t value);

struct SessionParams {
    // Receiver of the status reports (in place of a window handle) and its
    // opaque value. Null: reports are dropped. The receiver must outlive the
    // run (until EndRun or the next StartRun has returned).
    SessionStatusProc pfnStatus = nullptr;
    void* pStatusUser = nullptr;
    // Message number of the reports; always WM_SESSION_STATUS.
    std::uint32_t uStatusMessage = WM_SESSION_STATUS;
    // kModeSyncLink or kModeTypedAddress.
    std::int32_t nConnectionMode = kModeSyncLink;
    // Mode 2: the viewer's address as dotted IPv4 text, NUL-terminated.
    char16_t szAddress[kSessionAddressChars] = {};
};
