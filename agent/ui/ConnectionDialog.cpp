/*
 * Asks for the viewer's address and ends with kConnect only for a dotted address that fits the
 * session or a host name that resolves. LoadHistory fills the box once the widgets exist;
 * OnConnect checks the current text and hands it to the caller through m_addressText. A refused
 * text leaves the dialog open with a status line. The window's close request takes the connect
 * path too, while the cancel button and reject end with kCancel.
 */
#include "agent/ui/ConnectionDialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>

#include "agent/AddressHistory.h"
#include "agent/AddressText.h"
#include "agent/HostLookup.h"
#include "agent/LooseDottedAddress.h"
#include "agent/ui/AgentArt.h"
#include "agent/ui/AgentStrings.h"
#include "agent/ui/DialogUnits.h"
#include "agent/ui/ScreenFit.h"

namespace {

// Typed text, history entries and the text taken by OnConnect are all cut at this one length.
constexpr int kMaxAddressChars = static_cast<int>(kAddressTextChars) - 1;

}  // namespace

// addressText is kept as a pointer and written by OnConnect, so it must stay valid as long as the
// dialog is in use.
CConnectionDialog::CConnectionDialog(CAddressHistory& history, std::string historyPath,
                                     QString* addressText, QWidget* parent)
    : QDialog(parent),
      m_history(history),
      m_historyPath(std::move(historyPath)),
      m_addressText(addressText) {
    setObjectName(QStringLiteral("dialog104"));
    setWindowTitle(AgentText(agent_texts::kConnectionTitle));
    setWindowIcon(ProgramIcon());
    setFont(DialogFont("Tahoma", 7, QSize(150, 119), AvailableScreenSize()));
    const CDialogUnits units(font());
    resize(units.Size(150, 119));

    auto* pcLabel = new QLabel(AgentText(agent_texts::kConnectToPc), this);
    pcLabel->setGeometry(units.Rect(7, 10, 132, 10));
    auto* addressLabel = new QLabel(AgentText(agent_texts::kIpAddress), this);
    addressLabel->setGeometry(units.Rect(7, 25, 48, 9));

    m_address = new QComboBox(this);
    m_address->setObjectName(QStringLiteral("control1001"));
    m_address->setEditable(true);
    // Pressing Enter would otherwise add the typed text to the list, whether or not it is a usable
    // address.
    m_address->setInsertPolicy(QComboBox::NoInsert);
    m_address->setMaxVisibleItems(8);
    m_address->lineEdit()->setMaxLength(kMaxAddressChars);
    // Gives the place and the width only; the 68-unit height is not applied, as the closed box
    // takes its size hint.
    const QRect boxRect = units.Rect(53, 24, 90, 68);
    m_address->setGeometry(boxRect.x(), boxRect.y(), boxRect.width(),
                           m_address->sizeHint().height());

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("control1002"));
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_status->setGeometry(units.Rect(7, 46, 136, 37));

    auto* connectButton = new QPushButton(AgentText(agent_texts::kConnect), this);
    connectButton->setObjectName(QStringLiteral("control1"));
    connectButton->setDefault(true);
    connectButton->setGeometry(units.Rect(39, 92, 50, 14));
    connect(connectButton, &QPushButton::clicked, this, &CConnectionDialog::OnConnect);

    auto* cancelButton = new QPushButton(AgentText(agent_texts::kCancel), this);
    cancelButton->setObjectName(QStringLiteral("control2"));
    cancelButton->setGeometry(units.Rect(93, 92, 50, 14));
    connect(cancelButton, &QPushButton::clicked, this, [this] { done(kCancel); });

    LoadHistory();
}

void CConnectionDialog::LoadHistory() {
    // A false result only brings a warning: the entries that were kept are still offered.
    if (!m_history.Load(m_historyPath)) {
        std::fprintf(stderr,
                     "cevistrel: %s holds more than %d addresses; the older ones were left out\n",
                     m_historyPath.c_str(), kMaxHistoryEntries);
    }
    const int count = m_history.GetCount();
    for (int i = 0; i < count; ++i) {
        m_address->addItem(QString::fromUtf8(m_history.GetEntry(i)).left(kMaxAddressChars));
    }
    // The last entry is preselected, index 2 of three; with an empty history the box starts blank.
    if (count > 0) {
        m_address->setCurrentIndex(count - 1);
    }
}

int CConnectionDialog::Run() {
    FitToScreen(this);
    return exec() == kConnect ? kConnect : kCancel;
}

QString CConnectionDialog::StatusText() const {
    return m_status->text();
}

void CConnectionDialog::SetStatusText(int stringId) {
    m_status->setText(AgentString(stringId));
    // The lookup that may follow blocks this thread; show the text first.
    m_status->repaint();
}

// Qt calls this for the Escape key; the override replaces the base class's result with kCancel.
void CConnectionDialog::reject() {
    done(kCancel);
}

void CConnectionDialog::closeEvent(QCloseEvent* event) {
    // A dialog that is already hidden has its result, so the close is accepted without running
    // OnConnect again.
    if (!isVisible()) {
        event->accept();
        return;
    }
    // The event is refused first, so the dialog closes only if OnConnect reaches done().
    event->ignore();
    OnConnect();
}

void CConnectionDialog::OnConnect() {
    // The text goes to the caller before any check, so a refused or empty entry also replaces the
    // earlier address.
    const QString text = m_address->currentText().left(kMaxAddressChars);
    *m_addressText = text;
    if (text.isEmpty()) {
        return;
    }
    const std::u16string wide = text.toStdU16String();
    const std::string narrow = NarrowAddress(wide.c_str(), wide.size(), kNarrowAddressBytes);

    if (IsDottedAddress(narrow.c_str())) {
        // A dotted address is passed on as typed, so its own length must fit. A resolved name
        // skips this check because its numeric form replaces it below.
        if (!FitsSessionAddress(wide)) {
            SetStatusText(IDS_ADDRESS_INVALID);
            return;
        }
        done(kConnect);
        return;
    }

    SetStatusText(IDS_RESOLVING);
    std::uint8_t address[4];
    // On success the caller gets the four numbers and not the name, so the run and the saved
    // history hold the numeric form.
    if (ResolveHostIPv4(narrow.c_str(), address)) {
        *m_addressText = QString::fromStdString(FormatDottedAddress(address));
        done(kConnect);
        return;
    }
    SetStatusText(IDS_ADDRESS_INVALID);
}
