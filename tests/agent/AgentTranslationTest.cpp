// The agent in German: the catalogue the agent carries translates every text
// of its table and its window, keeping the numbered places, and a window made
// while that translator is installed shows its menu, button, line and dialog
// in German; the title, the key other instances find the window by, stays.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <map>
#include <memory>

#include "AgentTestSupport.h"
#include "QtTestSupport.h"
#include "agent/AddressHistory.h"
#include "agent/ui/AgentStrings.h"
#include "agent/ui/AgentWindow.h"
#include "agent/ui/ConnectionDialog.h"
#include "tests/support/TempFolder.h"

using namespace agent_test;

namespace {

// The numbered places of a text ("%1", "%2", ...), with their counts.
std::map<QString, int> Places(const QString& text) {
    std::map<QString, int> places;
    // Matches one or two digits without a leading zero, so "%1" and "%12" count as places while
    // "%0" and a bare "%" do not.
    static const QRegularExpression place(QStringLiteral("%[1-9][0-9]?"));
    for (auto it = place.globalMatch(text); it.hasNext();) {
        // A map entry starts at 0, so "%1 of %2, %1" gives {"%1": 2, "%2": 1}. Two texts compare
        // equal when they hold the same places equally often, in whatever order the translation
        // puts them.
        ++places[it.next().captured()];
    }
    return places;
}

TEST(AgentGermanTranslation, TheEmbeddedCatalogueTranslatesEveryTextKeepingItsPlaces) {
    QTranslator german;
    ASSERT_TRUE(german.load(QStringLiteral(":/i18n/cevistrel_de.qm")));
    for (const char* source : AgentSourceTexts()) {
        SCOPED_TRACE(source);
        // Asks the translator directly without installing it, so the result depends on the
        // catalogue alone. QTranslator returns an empty string for a text it does not hold, which
        // the first check below catches.
        const QString translation = german.translate(kAgentTextContext, source);
        EXPECT_FALSE(translation.isEmpty());
        // An entry that only repeats the source fails too, so a table text whose German wording is
        // identical would break this test.
        EXPECT_NE(translation, QString::fromLatin1(source));
        EXPECT_EQ(Places(translation), Places(QString::fromLatin1(source)));
    }
}

TEST(AgentGermanTranslation, AWindowMadeInGermanShowsGermanTexts) {
    // Installing a translator needs an application object, so this has to come first.
    EnsureApplication();
    auto german = std::make_unique<QTranslator>();
    ASSERT_TRUE(german->load(QStringLiteral(":/i18n/cevistrel_de.qm")));
    ASSERT_TRUE(QCoreApplication::installTranslator(german.get()));
    {
        // The inner scope destroys the window and the dialog while the translator is still
        // installed.
        test_support::TempFolder folder;
        SyntheticScreen screen{16, 16, SyntheticScreen::Content::kStatic};
        RecordingInput input;
        AgentWindowOptions options;
        options.historyPath = folder.File("VISTREL.DAT");
        // The back end's name and the interval reappear as the two filled-in places of the German
        // device line checked below.
        options.backendName = "x11";
        options.nFrameIntervalMs = 16;
        CAgentWindow window(screen, input, options);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Norvale Vistrel"));
        const QList<QAction*> menus = window.menuBar()->actions();
        ASSERT_EQ(menus.size(), 1);
        EXPECT_EQ(menus[0]->text(), QStringLiteral("Extras"));
        const QList<QAction*> items = menus[0]->menu()->actions();
        ASSERT_EQ(items.size(), 4);
        EXPECT_EQ(items[0]->text(), QStringLiteral("Beenden"));
        EXPECT_EQ(items[2]->text(), QStringLiteral("Verbinden"));
        EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("control1"))->text(),
                  QStringLiteral("Ausblenden"));
        EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("deviceText"))->text(),
                  QStringLiteral("Bildschirm: x11, höchstens alle 16 ms"));
        // The text is looked up at the time of the call, which the same call after the removal
        // confirms by returning English.
        EXPECT_EQ(AgentString(IDS_CONNECTING),
                  QStringLiteral("Verbindung zum Viewer wird hergestellt..."));

        CAddressHistory history;
        QString address;
        CConnectionDialog dialog(history, options.historyPath, &address);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Verbindungsart wählen"));
        EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("control2"))->text(),
                  QStringLiteral("Abbrechen"));
    }
    // The application is shared by the tests of this process, so a translator left installed would
    // turn the texts of later tests German. It is taken out before its owner frees it.
    QCoreApplication::removeTranslator(german.get());
    EXPECT_EQ(AgentString(IDS_CONNECTING), QStringLiteral("Connecting viewer..."));
}

}  // namespace
