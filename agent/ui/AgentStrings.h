// The agent's string table: every text the user sees in the status lines, the
// title and the menu bar, by resource id.
#pragma once

#include <QString>

inline constexpr int IDS_APP_TITLE = 1;  // window title, single-instance key
inline constexpr int IDS_TOOLS = 104;    // menu bar button
inline constexpr int IDS_CONNECT_FAILED = 301;
inline constexpr int IDS_CONNECTED = 302;
inline constexpr int IDS_DISCONNECTED = 303;
inline constexpr int IDS_CONNECTING = 304;
inline constexpr int IDS_ADDRESS_INVALID = 305;
inline constexpr int IDS_RESOLVING = 306;
inline constexpr int IDS_WAITING = 307;  // a run that keeps trying, between attempts

// Longest text a status line shows (longer strings are cut).
inline constexpr int kMaxStringChars = 256;

// The string with the given id, at most kMaxStringChars characters; empty for
// an unknown id.
QString AgentString(int id);
