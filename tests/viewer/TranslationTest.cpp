// The viewer in another language: the German translation is complete and
// keeps every value of its source, and the viewer started with a German
// environment shows German menus and Qt's own German buttons, with an
// English one English.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>

#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TempFolder.h"
#include "viewer/Strings.h"

namespace {

using test_support::ChildOptions;
using test_support::EnvironmentWith;
using test_support::RunProgram;
using test_support::TempFolder;

struct TsMessage {
    QString context;
    QString source;
    QString translation;
    bool finished = false;
};

// The messages of a .ts file, with the carriage returns Qt writes as
// <byte value="xd"/> put back.
std::vector<TsMessage> ReadTs(const QString& path) {
    std::vector<TsMessage> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context;
    TsMessage message;
    QString* text = nullptr;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (xml.name() == QLatin1String("message")) {
                message = TsMessage{context, {}, {}, false};
            } else if (xml.name() == QLatin1String("source")) {
                text = &message.source;
            } else if (xml.name() == QLatin1String("translation")) {
                text = &message.translation;
                message.finished = xml.attributes().value(QLatin1String("type")).isEmpty();
            } else if (xml.name() == QLatin1String("byte") && text != nullptr) {
                if (xml.attributes().value(QLatin1String("value")) == QLatin1String("xd")) {
                    text->append(QLatin1Char('\r'));
                }
            }
        } else if (xml.isCharacters() && text != nullptr) {
            text->append(xml.text());
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("source") ||
                xml.name() == QLatin1String("translation")) {
                text = nullptr;
            } else if (xml.name() == QLatin1String("message")) {
                messages.push_back(message);
            }
        }
    }
    return messages;
}

// The numbered places of a text ("%1", "%2", ...), in order of number.
std::map<QString, int> Places(const QString& text) {
    std::map<QString, int> places;
    static const QRegularExpression place(QStringLiteral("%[1-9][0-9]?"));
    for (auto it = place.globalMatch(text); it.hasNext();) {
        ++places[it.next().captured()];
    }
    return places;
}

QString SourceFile(const char* relative) {
    return QStringLiteral(VISTREL_SOURCE_DIR "/") + QString::fromLatin1(relative);
}

TEST(GermanTranslation, TranslatesEveryTextKeepingItsPlacesAndLineBreaks) {
    const std::vector<TsMessage> source = ReadTs(SourceFile("viewer/translations/quillmoor.ts"));
    const std::vector<TsMessage> german = ReadTs(SourceFile("viewer/translations/quillmoor_de.ts"));
    ASSERT_FALSE(german.empty());
    // The template and the language hold the same texts.
    ASSERT_EQ(source.size(), german.size());
    for (std::size_t i = 0; i < german.size(); ++i) {
        EXPECT_EQ(source[i].source, german[i].source);
    }
    for (const TsMessage& m : german) {
        SCOPED_TRACE(m.context.toStdString() + ": " + m.source.toStdString());
        EXPECT_TRUE(m.finished);
        EXPECT_FALSE(m.translation.isEmpty());
        EXPECT_EQ(Places(m.translation), Places(m.source));
        EXPECT_EQ(m.translation.count(QLatin1Char('\n')), m.source.count(QLatin1Char('\n')));
        // A menu item keeps its shortcut text after the tab.
        EXPECT_EQ(m.translation.section(QLatin1Char('\t'), 1),
                  m.source.section(QLatin1Char('\t'), 1));
    }
}

// Every text of the string table and the menus is in the German catalogue
// the viewer carries, so a text added to the table without its translation
// is found here.
TEST(GermanTranslation, TheEmbeddedCatalogueHoldsEveryTableText) {
    QTranslator german;
    ASSERT_TRUE(german.load(QStringLiteral(":/i18n/quillmoor_de.qm")));
    for (const char* source : TableSourceTexts()) {
        EXPECT_FALSE(german.translate(kTextContext, source).isEmpty()) << source;
    }
    EXPECT_EQ(german.translate(kTextContext, texts::kMenuFile), QStringLiteral("&Datei"));
}

struct LanguageCase {
    const char* name;
    const char* lang;  // LANG; LANGUAGE, LC_ALL and LC_MESSAGES are unset
    const char* menus;
    const char* cancel;
    const char* idle;
};

class ViewerLanguage : public ::testing::TestWithParam<LanguageCase> {};

// The viewer started as the program starts (its application object and
// start-up) under Qt's offscreen platform.
TEST_P(ViewerLanguage, ShowsTheMenusAndQtsOwnButtonsInTheEnvironmentsLanguage) {
    const LanguageCase& c = GetParam();
    TempFolder home("vistrel-language");
    ChildOptions options;
    options.environment = EnvironmentWith({{"LANG", c.lang},
                                           {"LANGUAGE", ""},
                                           {"LC_ALL", ""},
                                           {"LC_MESSAGES", ""},
                                           {"QT_QPA_PLATFORM", "offscreen"},
                                           {"HOME", home.Path()},
                                           {"XDG_CONFIG_HOME", home.Folder(".config")},
                                           {"XDG_RUNTIME_DIR", home.Path()},
                                           {"VISTREL_LOCK_DIR", home.Path()}});
    const std::string port = std::to_string(test_support::FreeLoopbackPort());
    const test_support::ProgramResult result =
        RunProgram({VIEWER_LANGUAGE_PROBE_PATH, port}, options, std::chrono::seconds(30));
    ASSERT_TRUE(result.finished) << result.errors;
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output,
              std::string("menus ") + c.menus + "\ncancel " + c.cancel + "\nidle " + c.idle + "\n")
        << result.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, ViewerLanguage,
    ::testing::Values(LanguageCase{"German", "de_DE.UTF-8", "&Datei|&Ansicht|E&xtras|&Hilfe",
                                   "Abbrechen", "Bereit"},
                      // Austrian German has no file of its own: German stands in.
                      LanguageCase{"AustrianGerman", "de_AT.UTF-8",
                                   "&Datei|&Ansicht|E&xtras|&Hilfe", "Abbrechen", "Bereit"},
                      LanguageCase{"C", "C", "&File|&View|&Tools|&Help", "Cancel", "Ready"},
                      LanguageCase{"English", "en_GB.UTF-8", "&File|&View|&Tools|&Help", "Cancel",
                                   "Ready"}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return info.param.name; });

}  // namespace
