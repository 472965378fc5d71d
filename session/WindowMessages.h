// The programs' private window messages (application range, 0x0400 and up),
// each number defined here only. In the Qt programs a message travels as a
// posted event whose type number is derived from the message number.
#pragma once

#include <cstdint>

// The viewer's main frame.
inline constexpr std::uint32_t WM_USER_BASE = 0x0400;
inline constexpr std::uint32_t WM_CONNECTION_CLOSED = 0x0470;  // wParam 3: DisconnectDevice
inline constexpr std::uint32_t WM_TOGGLE_FULL_SCREEN = 0x0472;
inline constexpr std::uint32_t WM_FILEGEN_NOTIFY = 0x047A;  // generator progress

// The agent's main window.
inline constexpr std::uint32_t WM_TRAY_NOTIFY = 0x0480;     // the notification icon
inline constexpr std::uint32_t WM_SESSION_STATUS = 0x0481;  // a status report of the run
