// The connection dialog "Select Connection Type" under the offscreen platform.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "AgentTestSupport.h"
#include "QtTestSupport.h"
#include "agent/AddressHistory.h"
#include "agent/ui/ConnectionDialog.h"

using namespace agent_test;

namespace {

const QString kResolving = QStringLiteral("Try to parse to address...");
const QString kInvalid =
    QStringLiteral("Failed to connect this address. Please input valid address.");

// Gives each test its own folder, an empty history and an address variable for the dialog to write
// to. Tests either show the dialog and call OnConnect directly, or call Run and let a
// DialogAnswerer act on the dialog.
class ConnectionDialogTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }

    std::unique_ptr<CConnectionDialog> MakeDialog() {
        auto dialog = std::make_unique<CConnectionDialog>(m_history, HistoryPath(), &m_address);
        // Shown without Run, so the test keeps control and can read the visibility and result
        // right after each call.
        dialog->show();
        return dialog;
    }

    std::string HistoryPath() const { return m_folder.File("VISTREL.DAT"); }

    TempFolder m_folder;
    CAddressHistory m_history;
    // A recognisable start value, so a test can tell that a cancelled dialog left the address
    // alone.
    QString m_address = QStringLiteral("previous");
};

TEST_F(ConnectionDialogTest, ShowsItsControls) {
    auto dialog = MakeDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select Connection Type"));
    QStringList labels;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        labels << label->text();
    }
    EXPECT_TRUE(labels.contains(QStringLiteral("Connect to this PC:")));
    EXPECT_TRUE(labels.contains(QStringLiteral("IP Address:")));
    EXPECT_TRUE(dialog->StatusText().isEmpty());
    auto* connect = dialog->findChild<QPushButton*>(QStringLiteral("control1"));
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("control2"));
    ASSERT_NE(connect, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(connect->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(connect->isDefault());
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    QComboBox* box = dialog->AddressBox();
    EXPECT_TRUE(box->isEditable());
    EXPECT_EQ(box->lineEdit()->maxLength(), 31);
    EXPECT_EQ(box->count(), 0) << "first use: no history";
}

TEST_F(ConnectionDialogTest, ListsTheHistoryWithTheLastSelected) {
    // The blank middle line must survive as an empty entry, while the final newline must not add a
    // fourth one.
    ASSERT_TRUE(WriteWholeFile(HistoryPath(), "10.0.0.1\n\n10.0.0.3\n"));
    auto dialog = MakeDialog();
    QComboBox* box = dialog->AddressBox();
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(box->itemText(1), QString());
    EXPECT_EQ(box->itemText(2), QStringLiteral("10.0.0.3"));
    EXPECT_EQ(box->currentIndex(), 2);
    EXPECT_EQ(box->currentText(), QStringLiteral("10.0.0.3"));
}

// A history of n lines "10.0.0.1" .. "10.0.0.<n>": the list holds the newest
// 64 with the last line preselected; connecting to it (or to a new address)
// and saving, as the agent does once connected, writes the newest 64.
struct LongHistoryCase {
    int lines;
    int firstListed;         // the oldest line still listed
    int firstSavedAfterNew;  // the oldest line saved after connecting to a new address
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. It makes failure messages show the line count instead of raw bytes.
void PrintTo(const LongHistoryCase& c, std::ostream* os) {
    *os << c.lines << " lines";
}

std::string HistoryLines(int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) {
        text += "10.0.0." + std::to_string(i) + "\n";
    }
    return text;
}

class ConnectionDialogLongHistoryTest : public ConnectionDialogTest,
                                        public ::testing::WithParamInterface<LongHistoryCase> {};

TEST_P(ConnectionDialogLongHistoryTest, PreselectsTheLastLineAndSavesTheNewest) {
    const LongHistoryCase& c = GetParam();
    // Both passes use the same m_history, and the file is written anew for each. The second pass
    // expects the same count as the first, so entries left over from the first pass must not show
    // up in the new list.
    for (const bool newAddress : {false, true}) {
        SCOPED_TRACE(newAddress ? "a new address" : "the preselected address");
        ASSERT_TRUE(WriteWholeFile(HistoryPath(), HistoryLines(1, c.lines)));
        auto dialog = MakeDialog();
        QComboBox* box = dialog->AddressBox();
        // With 71 lines the oldest one listed is 8, so 71 - 8 + 1 = 64 entries are expected.
        ASSERT_EQ(box->count(), c.lines - c.firstListed + 1);
        EXPECT_EQ(box->itemText(0), QStringLiteral("10.0.0.%1").arg(c.firstListed));
        EXPECT_EQ(box->currentIndex(), box->count() - 1);
        EXPECT_EQ(box->currentText(), QStringLiteral("10.0.0.%1").arg(c.lines));
        if (newAddress) {
            box->setEditText(QStringLiteral("192.168.0.5"));
        }
        dialog->OnConnect();
        ASSERT_EQ(dialog->result(), CConnectionDialog::kConnect);
        EXPECT_EQ(m_address, newAddress ? QStringLiteral("192.168.0.5")
                                        : QStringLiteral("10.0.0.%1").arg(c.lines));

        // Adding the preselected address must not change the saved lines, as it is already the
        // newest. A new one pushes out the oldest: of 71 lines, 9 to 71 remain, which is 63, and
        // the new address makes 64.
        m_history.Add(m_address.toStdString());
        ASSERT_TRUE(m_history.Save(HistoryPath()));
        EXPECT_EQ(ReadWholeFile(HistoryPath()),
                  newAddress ? HistoryLines(c.firstSavedAfterNew, c.lines) + "192.168.0.5\n"
                             : HistoryLines(c.firstListed, c.lines));
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ConnectionDialogLongHistoryTest,
                         ::testing::Values(LongHistoryCase{64, 1, 2}, LongHistoryCase{65, 2, 3},
                                           LongHistoryCase{71, 8, 9}),
                         [](const ::testing::TestParamInfo<LongHistoryCase>& info) {
                             return std::to_string(info.param.lines) + "Lines";
                         });

struct AcceptCase {
    const char* name;
    const char* typed;
    const char* address;  // the address text on acceptance
};

// Covers text that is taken over as typed and a host name that is replaced by its resolved
// address. The name field of a case becomes the test's name, so it may hold only letters, digits
// and underscores.
class ConnectionDialogAcceptTest : public ConnectionDialogTest,
                                   public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(ConnectionDialogAcceptTest, AcceptsWithTheAddressText) {
    auto dialog = MakeDialog();
    dialog->AddressBox()->setEditText(QString::fromLatin1(GetParam().typed));
    dialog->OnConnect();
    EXPECT_EQ(dialog->result(), CConnectionDialog::kConnect);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(m_address, QString::fromLatin1(GetParam().address));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ConnectionDialogAcceptTest,
    ::testing::Values(AcceptCase{"Dotted", "192.168.0.5", "192.168.0.5"},
                      // Passes the dotted test; the run's transport refuses it later.
                      AcceptCase{"DottedAbove255", "999.1.1.1", "999.1.1.1"},
                      AcceptCase{"HostNameResolved", "localhost", "127.0.0.1"}),
    [](const ::testing::TestParamInfo<AcceptCase>& info) { return info.param.name; });

TEST_F(ConnectionDialogTest, UnknownNameStaysOpenWithTheInvalidStatus) {
    auto dialog = MakeDialog();
    // The top-level domain "invalid" is reserved and never resolves, so the lookup fails on
    // whatever network the test runs.
    dialog->AddressBox()->setEditText(QStringLiteral("no-such-host.invalid"));
    dialog->OnConnect();
    EXPECT_EQ(dialog->StatusText(), kInvalid);
    EXPECT_TRUE(dialog->isVisible());
    // A QDialog's result stays 0 until it is ended, so this shows that the failed attempt did not
    // finish the dialog.
    EXPECT_EQ(dialog->result(), 0);
}

// Dotted text longer than a run's parameters hold is refused, not cut.
TEST_F(ConnectionDialogTest, DottedTextTooLongForARunIsRefused) {
    auto dialog = MakeDialog();
    // These 21 characters fit the edit field's limit of 31, so the whole text reaches OnConnect
    // and the refusal has to come from there.
    dialog->AddressBox()->setEditText(QStringLiteral("123456789012345.1.1.1"));
    dialog->OnConnect();
    EXPECT_EQ(dialog->StatusText(), kInvalid);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(ConnectionDialogTest, EmptyTextDoesNothing) {
    auto dialog = MakeDialog();
    dialog->AddressBox()->setEditText(QString());
    dialog->OnConnect();
    EXPECT_TRUE(dialog->isVisible());
    // An empty field is not treated as a wrong address: no status appears, unlike for an unknown
    // name.
    EXPECT_TRUE(dialog->StatusText().isEmpty());
    EXPECT_EQ(dialog->result(), 0);
}

TEST_F(ConnectionDialogTest, TypedTextHoldsAtMost31Characters) {
    auto dialog = MakeDialog();
    QLineEdit* edit = dialog->AddressBox()->lineEdit();
    edit->clear();
    // Inserting goes through the line edit's length limit as typing does, so 31 of the 40
    // characters remain.
    edit->insert(QString(40, u'a'));
    EXPECT_EQ(dialog->AddressBox()->currentText().size(), 31);
}

TEST_F(ConnectionDialogTest, CancelAndEscapeEndWithTwo) {
    {
        auto dialog = std::make_unique<CConnectionDialog>(m_history, HistoryPath(), &m_address);
        // The answerer has to exist before Run, which does not return until the dialog has ended.
        DialogAnswerer answerer([](QDialog* shown) {
            shown->findChild<QPushButton*>(QStringLiteral("control2"))->click();
        });
        EXPECT_EQ(dialog->Run(), CConnectionDialog::kCancel);
    }
    {
        auto dialog = std::make_unique<CConnectionDialog>(m_history, HistoryPath(), &m_address);
        // QDialog handles the Escape key by calling reject, so this stands in for the key press.
        DialogAnswerer answerer([](QDialog* shown) { shown->reject(); });
        EXPECT_EQ(dialog->Run(), CConnectionDialog::kCancel);
    }
    EXPECT_EQ(m_address, QStringLiteral("previous"));
}

TEST_F(ConnectionDialogTest, RunEndsWithOneOnConnect) {
    auto dialog = std::make_unique<CConnectionDialog>(m_history, HistoryPath(), &m_address);
    DialogAnswerer answerer([](QDialog* shown) {
        auto* connection = qobject_cast<CConnectionDialog*>(shown);
        connection->AddressBox()->setEditText(QStringLiteral("10.0.0.7"));
        connection->findChild<QPushButton*>(QStringLiteral("control1"))->click();
    });
    EXPECT_EQ(dialog->Run(), CConnectionDialog::kConnect);
    EXPECT_EQ(m_address, QStringLiteral("10.0.0.7"));
}

// The window manager's close button stands for the done button, "Connect":
// with no text the dialog stays open; with an address it ends with 1.
TEST_F(ConnectionDialogTest, CloseButtonMeansConnect) {
    auto dialog = std::make_unique<CConnectionDialog>(m_history, HistoryPath(), &m_address);
    bool stayedOpen = false;
    int answers = 0;
    DialogAnswerer answerer([&](QDialog* shown) {
        auto* connection = qobject_cast<CConnectionDialog*>(shown);
        ++answers;
        connection->AddressBox()->setEditText(QString());
        // QWidget::close returns false when the close event is ignored, which is how a dialog that
        // refuses to close shows itself here.
        stayedOpen = !connection->close() && connection->isVisible();
        connection->AddressBox()->setEditText(QStringLiteral("10.0.0.7"));
        connection->close();
    });
    EXPECT_EQ(dialog->Run(), CConnectionDialog::kConnect);
    // One call proves that both close requests went to the same dialog and that it was not opened
    // a second time.
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(m_address, QStringLiteral("10.0.0.7"));
}

// A 4 MiB history file: the list holds the bounded number of entries and
// the agent's log (stderr) says that the older ones were left out.
TEST_F(ConnectionDialogTest, LargeHistoryIsCutAndTheLogSaysSo) {
    std::string content;
    // 2 * 1024 * 1024 lines of two bytes each make the 4 MiB.
    for (int i = 0; i < 2 * 1024 * 1024; ++i) {
        content += "7\n";
    }
    ASSERT_TRUE(WriteWholeFile(HistoryPath(), content));
    const std::string logPath = m_folder.File("stderr.log");
    // Empties the buffer first, so that earlier output does not end up in the log file.
    std::fflush(stderr);
    // Keeps a copy of the real stderr to restore later. Both descriptors are checked before the
    // switch, because an ASSERT returns from the test and would leave stderr redirected if it
    // failed afterwards.
    const int saved = ::dup(STDERR_FILENO);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(saved, 0);
    ASSERT_GE(log, 0);
    ::dup2(log, STDERR_FILENO);
    ::close(log);
    // The dialog reads the history while it is being made, so only this step has to run with
    // stderr redirected.
    auto dialog = MakeDialog();
    // Pushes out buffered text while descriptor 2 still points to the log file; after the switch
    // back it would miss the file.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    EXPECT_EQ(dialog->AddressBox()->count(), kMaxHistoryEntries);
    EXPECT_NE(ReadWholeFile(logPath).find("the older ones were left out"), std::string::npos)
        << ReadWholeFile(logPath);
}

}  // namespace
