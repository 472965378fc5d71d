/*
 * Finds the agent's texts by id or by source text and passes them through Qt's translation.
 * kStrings is searched by id, while kNamedTexts only serves AgentSourceTexts, which joins both
 * tables into one list.
 */
#include "agent/ui/AgentStrings.h"

#include <QCoreApplication>
#include <iterator>

namespace {

struct StringEntry {
    const char* text;
    int id;
    // False keeps a text out of both the translation and the list of AgentSourceTexts.
    bool translated;
};

constexpr StringEntry kStrings[] = {
    {"Norvale Vistrel", IDS_APP_TITLE, false},
    {QT_TRANSLATE_NOOP("cevistrel", "Tools"), IDS_TOOLS, true},
    {QT_TRANSLATE_NOOP("cevistrel", "Failed to connect to the viewer."), IDS_CONNECT_FAILED, true},
    {QT_TRANSLATE_NOOP("cevistrel", "Connection established."), IDS_CONNECTED, true},
    {QT_TRANSLATE_NOOP("cevistrel", "Disconnected with viewer."), IDS_DISCONNECTED, true},
    {QT_TRANSLATE_NOOP("cevistrel", "Connecting viewer..."), IDS_CONNECTING, true},
    {QT_TRANSLATE_NOOP("cevistrel", "Failed to connect this address. Please input valid address."),
     IDS_ADDRESS_INVALID, true},
    {QT_TRANSLATE_NOOP("cevistrel", "Try to parse to address..."), IDS_RESOLVING, true},
    {QT_TRANSLATE_NOOP("cevistrel", "Waiting for the viewer..."), IDS_WAITING, true},
};

// A constant added to agent_texts must be entered here as well, or AgentSourceTexts leaves it out;
// AgentText translates it either way.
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
            // The cut comes after the translation, so it also limits a translation longer than its
            // source: 300 characters come back as the first 256.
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
