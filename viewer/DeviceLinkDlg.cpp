/*
 * Lets the user choose and try out the link to a device. The constructor builds the widgets, fills
 * them from the given settings and connects their signals; from then on the widgets hold the
 * edited values. Settings() reads them back, both for the Test button and for the caller once the
 * dialog is accepted. UpdateEnabled keeps the fields in line with the chosen kind of link.
 */
#include "viewer/DeviceLinkDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/remoteapi/DeviceLinkApi.h"
#include "viewer/Strings.h"
#include "viewer/deploy/DeviceFileSend.h"

// The tester may be empty, in which case Test stays disabled. The widgets are children of the
// dialog, which deletes them, so the member pointers own nothing.
CDeviceLinkDlg::CDeviceLinkDlg(const DeviceLinkSettings& settings, Tester tester, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_tester(std::move(tester)) {
    setWindowTitle(tr("Device Link"));
    auto* layout = new QVBoxLayout(this);
    // Radio buttons with the same parent exclude each other, so checking one clears the other.
    // That is why listening to this one's toggled signal is enough to notice a change of kind.
    m_pHandheld = new QRadioButton(tr("&Emulated handheld on this computer"), this);
    m_pSsh = new QRadioButton(tr("Device over &SSH"), this);
    layout->addWidget(m_pHandheld);
    layout->addWidget(m_pSsh);

    auto* form = new QFormLayout;
    m_pHost = new QLineEdit(QString::fromStdString(settings.host), this);
    // Placeholders show only while a field is empty, so for the optional fields they tell what
    // leaving them empty means.
    m_pHost->setPlaceholderText(tr("host name, address or ssh_config Host"));
    m_pUser = new QLineEdit(QString::fromStdString(settings.user), this);
    m_pUser->setPlaceholderText(tr("ssh's choice"));
    m_pPort = new QSpinBox(this);
    // The range has to come before the value: a spin box starts with 0 to 99 and would cut a port
    // such as 2222 down to 99.
    m_pPort->setRange(0, 65535);
    // This text replaces the lowest value, 0, which stands for no port of one's own. A port typed
    // as 22 is kept as 22.
    m_pPort->setSpecialValueText(tr("22 (ssh's choice)"));
    m_pPort->setValue(settings.port);
    m_pIdentity = new QLineEdit(QString::fromStdString(settings.identityFile), this);
    m_pIdentity->setPlaceholderText(tr("key agent / ssh's default keys"));
    m_pBrowse = new QPushButton(tr("&Browse..."), this);
    auto* identityRow = new QHBoxLayout;
    identityRow->addWidget(m_pIdentity);
    identityRow->addWidget(m_pBrowse);
    m_pDisplay = new QLineEdit(QString::fromStdString(settings.display), this);
    m_pDisplay->setPlaceholderText(tr("the device session's"));
    form->addRow(tr("&Host:"), m_pHost);
    form->addRow(tr("&User:"), m_pUser);
    form->addRow(tr("&Port:"), m_pPort);
    // A row of a layout gets a label without buddy, which would show its "&".
    auto* identityLabel = new QLabel(tr("&Identity file:"), this);
    identityLabel->setBuddy(m_pIdentity);
    form->addRow(identityLabel, identityRow);
    form->addRow(tr("&Display:"), m_pDisplay);
    m_pSendFolder = new QLineEdit(QString::fromStdString(settings.sendFolder), this);
    m_pSendFolder->setObjectName(QStringLiteral("sendFolder"));
    m_pSendFolder->setPlaceholderText(QString::fromLatin1(kDefaultSendFolder));
    m_pSendFolder->setToolTip(Translated(texts::kSendFolderTip));
    auto* sendFolderLabel = new QLabel(Translated(texts::kSendFolderLabel), this);
    sendFolderLabel->setBuddy(m_pSendFolder);
    form->addRow(sendFolderLabel, m_pSendFolder);
    layout->addLayout(form);
    m_pStartAgent = new QCheckBox(tr("Start the &agent with the device"), this);
    m_pStartAgent->setObjectName(QStringLiteral("startAgentWithDevice"));
    m_pStartAgent->setToolTip(
        tr("Connect To Device installs a start entry on the device (a systemd user "
           "unit, an XDG autostart entry or a busybox inittab line), so the agent "
           "starts with the device and keeps trying to reach this viewer"));
    m_pStartAgent->setChecked(settings.bStartAgentWithDevice);
    layout->addWidget(m_pStartAgent);

    m_pTest = new QPushButton(tr("&Test"), this);
    m_pReport = new QPlainTextEdit(this);
    m_pReport->setReadOnly(true);
    m_pReport->setPlaceholderText(
        tr("Test reports whether the device is reachable, whether it accepts the key, "
           "its architecture and display."));
    m_pReport->setMinimumHeight(90);
    layout->addWidget(m_pTest, 0, Qt::AlignLeft);
    layout->addWidget(m_pReport);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    // Accepting only closes the dialog and stores nothing; the caller has to fetch Settings()
    // while the dialog object still exists.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pHandheld, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
    // The host matters to UpdateEnabled because Test over SSH needs one.
    connect(m_pHost, &QLineEdit::textChanged, this, [this] { UpdateEnabled(); });
    connect(m_pTest, &QPushButton::clicked, this, [this] { OnTest(); });
    connect(m_pBrowse, &QPushButton::clicked, this, [this] { OnBrowseIdentity(); });

    (settings.kind == VISTREL_LINK_SSH ? m_pSsh : m_pHandheld)->setChecked(true);
    // Needed for the first display: when SSH is chosen above, the handheld button was unchecked
    // and stays so, and its toggled signal does not fire.
    UpdateEnabled();
}

DeviceLinkSettings CDeviceLinkDlg::Settings() const {
    // Starting from the settings passed in keeps the values of fields that have no widget here.
    DeviceLinkSettings settings = m_settings;
    settings.kind = m_pSsh->isChecked() ? VISTREL_LINK_SSH : VISTREL_LINK_HANDHELD;
    // Blanks around the text, as pasting may bring along, are cut off here and in the other text
    // fields; blanks inside stay.
    settings.host = m_pHost->text().trimmed().toStdString();
    settings.user = m_pUser->text().trimmed().toStdString();
    settings.port = m_pPort->value();
    settings.identityFile = m_pIdentity->text().trimmed().toStdString();
    settings.display = m_pDisplay->text().trimmed().toStdString();
    settings.bStartAgentWithDevice = m_pStartAgent->isChecked();
    // One line only: the folder goes to the device as one word.
    const QString folder = m_pSendFolder->text().trimmed();
    // An empty folder or one with a line break falls back to the default, without a message to the
    // user. "  ~/in  " becomes "~/in", and three blanks give the default.
    settings.sendFolder =
        folder.isEmpty() || folder.contains(QLatin1Char('\n')) || folder.contains(QLatin1Char('\r'))
            ? std::string(kDefaultSendFolder)
            : folder.toStdString();
    return settings;
}

// Fields are disabled but not cleared, so switching to the handheld and back loses nothing, and
// Settings() returns their text for either kind. The start-agent box is left out because it
// applies to both.
void CDeviceLinkDlg::UpdateEnabled() {
    const bool ssh = m_pSsh->isChecked();
    for (QWidget* field : {static_cast<QWidget*>(m_pHost), static_cast<QWidget*>(m_pUser),
                           static_cast<QWidget*>(m_pPort), static_cast<QWidget*>(m_pIdentity),
                           static_cast<QWidget*>(m_pBrowse), static_cast<QWidget*>(m_pDisplay),
                           static_cast<QWidget*>(m_pSendFolder)}) {
        field->setEnabled(ssh);
    }
    // The handheld can be tested without a host; over SSH a host of blanks counts as none.
    m_pTest->setEnabled(m_tester != nullptr && (!ssh || !m_pHost->text().trimmed().isEmpty()));
}

void CDeviceLinkDlg::OnTest() {
    m_pReport->setPlainText(tr("Testing..."));
    // The tester runs on this thread and the dialog handles no events until it returns, so the
    // repaint is asked for directly and not left to the event loop.
    m_pReport->repaint();
    // What is tested is what the widgets show now, accepted or not. An empty tester would throw
    // when called; the disabled button prevents that.
    m_pReport->setPlainText(QString::fromStdString(m_tester(Settings())));
}

void CDeviceLinkDlg::OnBrowseIdentity() {
    const QString file =
        QFileDialog::getOpenFileName(this, tr("Identity File"), m_pIdentity->text());
    // Cancelling the file dialog gives an empty name, and the earlier path stays.
    if (!file.isEmpty()) {
        m_pIdentity->setText(file);
    }
}
