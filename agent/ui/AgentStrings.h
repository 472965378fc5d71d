// The agent's string table: every text the user sees in the status lines, the
// title and the menu bar, by resource id; and the texts of its window and
// dialogs without an id of their own (the named constants below).
//
// Each text is the source of its translation, in the translation context
// "cevistrel" (marked with QT_TRANSLATE_NOOP so that lupdate finds it):
// AgentString and AgentText give it in the language of the translators the
// program installed (qtprogram/ProgramTranslations.h), the English source
// when there is none. The title is no language: it is the product's name and
// the key other instances find the window by, the same in every language.
#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

// The translation context of every agent text.
inline constexpr char kAgentTextContext[] = "cevistrel";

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

// The string with the given id, translated, at most kMaxStringChars
// characters; empty for an unknown id.
QString AgentString(int id);

// A source text below (or of the table), translated.
QString AgentText(const char* source);

// Every translatable source text of the table and below (for the tests).
std::vector<const char*> AgentSourceTexts();

namespace agent_texts {

// The menu "Tools".
inline constexpr char kExit[] = QT_TRANSLATE_NOOP("cevistrel", "Exit");
inline constexpr char kAbout[] = QT_TRANSLATE_NOOP("cevistrel", "About");
inline constexpr char kConnect[] = QT_TRANSLATE_NOOP("cevistrel", "Connect");
inline constexpr char kDisconnect[] = QT_TRANSLATE_NOOP("cevistrel", "Disconnect");
// The main window's line of the back end and pacing (DeviceLine's words):
// %1 the back end, %2 the milliseconds.
inline constexpr char kDeviceLine[] =
    QT_TRANSLATE_NOOP("cevistrel", "Screen: %1, at most every %2 ms");
// The main window's button.
inline constexpr char kHide[] = QT_TRANSLATE_NOOP("cevistrel", "Hide");
// The about dialog (103).
inline constexpr char kAboutTitle[] = QT_TRANSLATE_NOOP("cevistrel", "About Vistrel");
// The connection dialog (104); its "Connect" button is kConnect.
inline constexpr char kConnectionTitle[] = QT_TRANSLATE_NOOP("cevistrel", "Select Connection Type");
inline constexpr char kConnectToPc[] = QT_TRANSLATE_NOOP("cevistrel", "Connect to this PC:");
inline constexpr char kIpAddress[] = QT_TRANSLATE_NOOP("cevistrel", "IP Address:");
inline constexpr char kCancel[] = QT_TRANSLATE_NOOP("cevistrel", "Cancel");

}  // namespace agent_texts
