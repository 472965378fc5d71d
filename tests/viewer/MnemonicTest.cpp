// Every window of the viewer gives each mnemonic (the letter after "&") to
// one thing only: the menu bar's titles and the visible controls of a window
// share one set, the items of each menu another. A label with a mnemonic has
// a buddy, so it never shows its "&". The walk takes every window as the user
// meets it: the frame on its idle page and with a picture, the view's popup
// menu, and each dialog.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

#include "ViewerTestSupport.h"
#include "viewer/AboutDlg.h"
#include "viewer/AnimWorkshopDlg.h"
#include "viewer/DeviceLinkDlg.h"
#include "viewer/GenSummaryDlg.h"
#include "viewer/GifOptionsDlg.h"
#include "viewer/MainViewWnd.h"
#include "viewer/PreferencesDlg.h"
#include "viewer/QuickCapturePage.h"
#include "viewer/SettingsStore.h"

namespace {

using viewertest::FeedPicture;
using viewertest::RecordingFrame;
using viewertest::ScopedHome;
using viewertest::TestPicture;

// The mnemonic letter of text (lower case), or 0 when it has none ("&&" is
// a plain "&").
QChar Mnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) {
            continue;
        }
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return QChar();
}

// Who holds each letter in one scope, and what is wrong in it.
class Scope {
public:
    explicit Scope(QString name) : m_name(std::move(name)) {}
    void Add(const QString& text) {
        const QChar letter = Mnemonic(text);
        if (!letter.isNull()) {
            m_holders[letter].push_back(text);
        }
    }
    void Fault(const QString& text) { m_faults << text; }
    // One line per letter held twice or more, and per fault.
    QStringList Problems() const {
        QStringList problems;
        for (const auto& [letter, holders] : m_holders) {
            if (holders.size() > 1) {
                problems << m_name + ": Alt+" + letter.toUpper() + " is " +
                                QStringList(holders.begin(), holders.end()).join(" and ");
            }
        }
        for (const QString& fault : m_faults) {
            problems << m_name + ": " + fault;
        }
        return problems;
    }

private:
    QString m_name;
    std::map<QChar, std::vector<QString>> m_holders;
    QStringList m_faults;
};

QStringList MenuProblems(const QString& name, const QMenu* menu) {
    Scope scope(name);
    QStringList problems;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible()) {
            continue;
        }
        scope.Add(action->text());
        if (action->menu()) {
            problems << MenuProblems(name + " > " + action->text(), action->menu());
        }
    }
    return scope.Problems() + problems;
}

// The window's own scope (menu bar titles, visible buttons, labels, group
// boxes) and each of its menus.
QStringList WindowProblems(const QString& name, QWidget* window) {
    Scope scope(name);
    QStringList problems;
    if (auto* bar = window->findChild<QMenuBar*>()) {
        for (QAction* action : bar->actions()) {
            scope.Add(action->text());
            if (action->menu()) {
                problems << MenuProblems(name + " > " + action->text(), action->menu());
            }
        }
    }
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || widget->window() != window) {
            continue;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // A toolbar's buttons show their action's icon text, without "&".
            if (!qobject_cast<QToolButton*>(button)) {
                scope.Add(button->text());
            }
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (!Mnemonic(label->text()).isNull()) {
                if (label->buddy() == nullptr) {
                    scope.Fault("\"" + label->text() + "\" has no buddy and shows its \"&\"");
                } else {
                    scope.Add(label->text());
                }
            }
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            scope.Add(group->title());
        }
    }
    return scope.Problems() + problems;
}

class MnemonicTest : public ::testing::Test {
protected:
    void SetUp() override { settings.ResetToDefaults(); }
    ScopedHome home;
    SettingsStore settings;
};

TEST_F(MnemonicTest, EveryWindowGivesEachMnemonicToOneThing) {
    QStringList problems;

    RecordingFrame frame(&settings);
    ASSERT_TRUE(frame.Create());
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    ASSERT_TRUE(frame.MainView()->Page()->isVisible());
    problems << WindowProblems("the idle page", &frame);
    QMenu popup;
    frame.MainView()->BuildPopupMenu(&popup);
    problems << MenuProblems("the view's popup menu", &popup);
    const TestPicture picture(240, 320);
    FeedPicture(frame, picture);
    ASSERT_TRUE(viewertest::WaitFor([&] { return !frame.MainView()->Page()->isVisible(); }));
    problems << WindowProblems("the frame with a picture", &frame);

    struct Dialog {
        const char* name;
        std::unique_ptr<QWidget> window;
    };
    std::vector<Dialog> dialogs;
    dialogs.push_back({"Preferences", std::make_unique<CPreferencesDlg>(&settings, nullptr)});
    dialogs.push_back({"Option", std::make_unique<CGifOptionsDlg>(&settings)});
    dialogs.push_back({"Animation Workshop", std::make_unique<CAnimWorkshopDlg>(&settings)});
    dialogs.push_back({"Animation Generator Summary", std::make_unique<CGenSummaryDlg>()});
    dialogs.push_back({"About Vistrel", std::make_unique<CAboutDlg>()});
    dialogs.push_back({"Device Link", std::make_unique<CDeviceLinkDlg>(
                                          DeviceLinkSettings{}, [](const DeviceLinkSettings&) {
                                              return std::string();
                                          })});
    for (Dialog& dialog : dialogs) {
        dialog.window->show();
        problems << WindowProblems(dialog.name, dialog.window.get());
        dialog.window->hide();
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
}

}  // namespace
