/*
 * Shows the progress of a file transfer that runs in a CDeviceFileSend and gathers what is worth
 * telling at its end. Send hands the files to the running sender, or to a new one, and starts the
 * timer. Each tick runs Poll, which takes the results through Collect, refreshes the labels and
 * bar, and, once the sender has stopped, ends the timer, hides the window and shows the notes
 * gathered in m_notes.
 */
#include "viewer/SendFilesDlg.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "viewer/MessageBox.h"
#include "viewer/Strings.h"

namespace {

QString Shown(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Size(std::uint64_t bytes) {
    return QLocale().formattedDataSize(static_cast<qint64>(bytes));
}

}  // namespace

CSendFilesDlg::CSendFilesDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Translated(texts::kSendFilesTitle));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_pName = new QLabel(this);
    // Plain text, so that a file name that looks like markup is shown as it is.
    m_pName->setTextFormat(Qt::PlainText);
    m_pName->setObjectName(QStringLiteral("sendFileName"));
    m_pName->setMinimumWidth(320);
    m_pBar = new QProgressBar(this);
    m_pBar->setRange(0, 1000);
    m_pBar->setTextVisible(false);
    m_pBytes = new QLabel(this);
    m_pBytes->setTextFormat(Qt::PlainText);
    m_pBytes->setObjectName(QStringLiteral("sendFileBytes"));
    auto* buttons = new QDialogButtonBox(this);
    m_pCancel = buttons->addButton(Translated(texts::kCancel), QDialogButtonBox::RejectRole);
    layout->addWidget(m_pName);
    layout->addWidget(m_pBar);
    layout->addWidget(m_pBytes);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSendFilesDlg::reject);
    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(kPollMs);
    connect(m_pTimer, &QTimer::timeout, this, [this] { Poll(); });
}

CSendFilesDlg::~CSendFilesDlg() = default;

bool CSendFilesDlg::IsSending() const {
    return m_sender != nullptr && m_sender->IsRunning();
}

void CSendFilesDlg::Send(const FileSendTarget& target, const QStringList& paths) {
    std::vector<FileSendItem> items;
    for (const QString& path : paths) {
        FileSendItem item;
        item.localPath = QFile::encodeName(path).toStdString();
        item.deviceName = QFile::encodeName(QFileInfo(path).fileName()).toStdString();
        items.push_back(std::move(item));
    }
    if (items.empty()) {
        return;
    }
    // Files sent while others are in flight join them (and their target).
    if (m_sender == nullptr || !m_sender->IsRunning()) {
        // Takes the finished sender's last results before it is replaced, or their notes would be
        // lost.
        Collect();
        m_sender = std::make_unique<CDeviceFileSend>(target);
    }
    if (!m_sender->Send(items)) {
        ShowViewerMessage(parentWidget(), Translated(texts::kSendThreadFailed));
        return;
    }
    // An earlier cancel may have left the button disabled.
    m_pCancel->setEnabled(true);
    Poll();
    show();
    raise();
    m_pTimer->start();
}

// While the sender still runs, the window stays up with Cancel disabled; Poll hides it once the
// sender has stopped.
void CSendFilesDlg::reject() {
    if (m_sender != nullptr) {
        m_sender->Cancel();
        m_pCancel->setEnabled(false);
    }
    if (!IsSending()) {
        hide();
    }
}

void CSendFilesDlg::Collect() {
    if (m_sender == nullptr) {
        return;
    }
    for (const FileSendResult& result : m_sender->TakeResults()) {
        const QString name = Shown(result.item.deviceName);
        switch (result.outcome) {
            case FileSendOutcome::kSent:
                // Sent, but under another name than the one asked for, which is worth a note.
                if (result.deviceName != result.item.deviceName) {
                    m_notes.append(
                        Translated(texts::kSendRenamed).arg(name, Shown(result.deviceName)));
                }
                break;
            case FileSendOutcome::kRefusedName:
                m_notes.append(Translated(texts::kSendRefusedName).arg(name));
                break;
            case FileSendOutcome::kUnreadable:
                // Both texts go in through one arg call, so a "%2" in the file name is not taken
                // for a placeholder.
                m_notes.append(Translated(texts::kSendUnreadable).arg(name, Shown(result.detail)));
                break;
            case FileSendOutcome::kDeviceFailed:
                m_notes.append(
                    Translated(texts::kSendDeviceFailed).arg(name, Shown(result.detail)));
                break;
            case FileSendOutcome::kLinkFailed:
                m_notes.append(Translated(texts::kSendLinkFailed).arg(name, Shown(result.detail)));
                break;
            case FileSendOutcome::kCancelled:
                break;
        }
    }
}

void CSendFilesDlg::Poll() {
    if (m_sender == nullptr) {
        return;
    }
    Collect();
    const FileSendProgress progress = m_sender->Progress();
    if (progress.running) {
        m_pName->setText(Translated(texts::kSendingFile)
                             .arg(Shown(progress.name))
                             .arg(progress.index + 1)
                             .arg(progress.count));
        // Thousandths of the file: 2,500,000 of 10,000,000 bytes give 250. A total of 0 shows 0
        // rather than dividing by zero.
        m_pBar->setValue(
            progress.total == 0 ? 0 : static_cast<int>(progress.done * 1000 / progress.total));
        // Bytes per second: 3,000,000 bytes in 1500 ms give 2,000,000.
        const std::uint64_t rate =
            progress.elapsedMs > 0
                ? progress.done * 1000 / static_cast<std::uint64_t>(progress.elapsedMs)
                : 0;
        m_pBytes->setText(Translated(texts::kSendProgress)
                              .arg(Size(progress.done), Size(progress.total), Size(rate)));
    }
    if (m_sender->IsRunning()) {
        return;
    }
    // The sender may have finished after the Collect above, so what came in between is fetched
    // before the notes are shown.
    Collect();
    m_pTimer->stop();
    hide();
    if (!m_notes.isEmpty()) {
        const QString text = m_notes.join(QLatin1Char('\n'));
        // Emptied before the message, so that a Poll running while it is up does not tell the same
        // notes again.
        m_notes.clear();
        ShowViewerMessage(parentWidget(), text);
    }
}
