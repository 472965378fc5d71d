#include "agent/ui/AgentStrings.h"

#include <iterator>

namespace {

struct StringEntry {
    int id;
    const char* text;
};

constexpr StringEntry kStrings[] = {
    {IDS_APP_TITLE, "Norvale Vistrel"},
    {IDS_TOOLS, "Tools"},
    {IDS_CONNECT_FAILED, "Failed to connect to the viewer."},
    {IDS_CONNECTED, "Connection established."},
    {IDS_DISCONNECTED, "Disconnected with viewer."},
    {IDS_CONNECTING, "Connecting viewer..."},
    {IDS_ADDRESS_INVALID, "Failed to connect this address. Please input valid address."},
    {IDS_RESOLVING, "Try to parse to address..."},
    {IDS_WAITING, "Waiting for the viewer..."},
};

}  // namespace

QString AgentString(int id) {
    for (const StringEntry& entry : kStrings) {
        if (entry.id == id) {
            return QString::fromLatin1(entry.text).left(kMaxStringChars);
        }
    }
    return {};
}
