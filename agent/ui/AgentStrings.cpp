#include "agent/ui/AgentStrings.h"

#include <QCoreApplication>
#include <iterator>

namespace {

struct StringEntry {
    int id;
    const char* text;
    bool translated;
};

constexpr StringEntry kStrings[] = {
    {IDS_APP_TITLE, "Norvale Vistrel", false},
    {IDS_TOOLS, QT_TRANSLATE_NOOP("cevistrel", "Tools"), true},
    {IDS_CONNECT_FAILED, QT_TRANSLATE_NOOP("cevistrel", "Failed to connect to the viewer."), true},
    {IDS_CONNECTED, QT_TRANSLATE_NOOP("cevistrel", "Connection established."), true},
    {IDS_DISCONNECTED, QT_TRANSLATE_NOOP("cevistrel", "Disconnected with viewer."), true},
    {IDS_CONNECTING, QT_TRANSLATE_NOOP("cevistrel", "Connecting viewer..."), true},
    {IDS_ADDRESS_INVALID,
     QT_TRANSLATE_NOOP("cevistrel", "Failed to connect this address. Please input valid address."),
     true},
    {IDS_RESOLVING, QT_TRANSLATE_NOOP("cevistrel", "Try to parse to address..."), true},
    {IDS_WAITING, QT_TRANSLATE_NOOP("cevistrel", "Waiting for the viewer..."), true},
};

constexpr const char* kNamedTexts[] = {
    agent_texts::kExit,
    agent_texts::kAbout,
    agent_texts::kConnect,
    agent_texts::kDisconnect,
    agent_texts::kHide,
    agent_texts::kAboutTitle,
    agent_texts::kConnectionTitle,
    agent_texts::kConnectToPc,
    agent_texts::kIpAddress,
    agent_texts::kCancel,
    agent_texts::kDeviceLine,
};

}  // namespace

QString AgentText(const char* source) {
    return QCoreApplication::translate(kAgentTextContext, source);
}

QString AgentString(int id) {
    for (const StringEntry& entry : kStrings) {
        if (entry.id == id) {
            const QString text =
                entry.translated ? AgentText(entry.text) : QString::fromLatin1(entry.text);
            return text.left(kMaxStringChars);
        }
    }
    return {};
}

std::vector<const char*> AgentSourceTexts() {
    std::vector<const char*> texts;
    for (const StringEntry& entry : kStrings) {
        if (entry.translated) {
            texts.push_back(entry.text);
        }
    }
    texts.insert(texts.end(), std::begin(kNamedTexts), std::end(kNamedTexts));
    return texts;
}
