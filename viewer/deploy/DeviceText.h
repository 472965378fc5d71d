// Text that comes from a device (what the provider reports: ssh's reasons,
// the host key's fingerprint, uname -m, ldd's library names, file names) is
// the device's to choose, so it is cleaned where it enters the viewer, in
// CRapiLink, before any message is made of it: control characters go (C0
// but line feed and tab where the text has lines, DEL, C1, and the
// bidirectional embeddings, overrides and isolates that can reorder what a
// message seems to say). Markup is left as it is: every message and label
// shows its text as plain text, so "<b>" reads as "<b>".
#pragma once

#include <string>
#include <string_view>

enum class DeviceTextLines {
    kOne,      // one line: line breaks and tabs become spaces
    kSeveral,  // line feeds and tabs are kept; carriage returns go
};

// raw (UTF-8, possibly invalid) cleaned as above. Bytes that are not valid
// UTF-8 are kept; the conversion to a QString replaces them.
std::string CleanDeviceText(std::string_view raw, DeviceTextLines lines);
