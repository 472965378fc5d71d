/*
 * Edits a list of picture files and hands it to a generator that writes one GIF. m_files holds all
 * entries, while the list box shows only the usable ones; m_rows translates a row into an entry
 * index and m_reasons says why an entry is hidden. Handlers that change m_files call Refresh,
 * which rebuilds all three views of it, and then select a row again. Generating passes the list by
 * pointer and waits in the modal summary, while the generator's messages arrive through event().
 */
#include "viewer/AnimWorkshopDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>

#include "platform/imagekit/Image.h"
#include "viewer/DialogUnits.h"
#include "viewer/FileDialog.h"
#include "viewer/FrameMessage.h"
#include "viewer/GifOptionsDlg.h"
#include "viewer/MessageBox.h"
#include "viewer/PictureFile.h"
#include "viewer/ResourceIds.h"
#include "viewer/SettingsStore.h"
#include "viewer/SnapshotOutput.h"
#include "viewer/Strings.h"

namespace {

// Control ids. They become object names such as "control1027", and Button() finds a button by that
// name.
constexpr int kListId = 1027;
constexpr int kAddId = 1028;
constexpr int kDeleteId = 1029;
constexpr int kUpId = 1030;
constexpr int kDownId = 1031;
constexpr int kGenerateId = 1032;
constexpr int kPreferenceId = 1033;
constexpr int kCloseId = 2;
// Shortest output name (without its folder) accepted, as for End Animation Record.
constexpr int kMinOutputName = 5;

// The file name and extension of path, or empty when either part is missing.
QString ShownName(const QString& path) {
    QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.b.gif" passes whole; "name", ".gif" and "name." have no dot, no name or no extension and
    // give empty text.
    if (dot <= 0 || dot == name.size() - 1) {
        return {};
    }
    return name;
}

}  // namespace

CAnimWorkshopDlg::CAnimWorkshopDlg(SettingsStore* settings, QWidget* parent)
    : QDialog(parent), m_pSettings(settings), m_summary(this) {
    CFrameMessageEvent::RegisterTypes();
    setObjectName(QStringLiteral("dialog%1").arg(IDD_ANIM_WORKSHOP));
    setWindowTitle(Translated(texts::kWorkshopTitle));
    // Set before any conversion, because dialog units are measured in the dialog's font; changing
    // it later would leave the controls at the old scale.
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    const QFont dialogFont = font();
    auto at = [&dialogFont](int x, int y, int w, int h) {
        return DialogUnitsToPixels(dialogFont, QRect(x, y, w, h));
    };
    setFixedSize(DialogUnitsToPixels(dialogFont, QSize(409, 271)));

    auto* label = new QLabel(Translated(texts::kWorkshopFileList), this);
    label->setGeometry(at(18, 9, 102, 14));
    m_pList = new QListWidget(this);
    m_pList->setObjectName(QStringLiteral("control%1").arg(kListId));
    m_pList->setGeometry(at(17, 28, 102, 205));
    m_pList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Refresh can trigger this signal while it clears the list. The current row is then -1, so
    // ShowPreview just empties the frame.
    connect(m_pList, &QListWidget::currentRowChanged, this, [this] { ShowPreview(); });

    m_pPreview = new QLabel(this);
    m_pPreview->setObjectName(QStringLiteral("workshopPreview"));
    m_pPreview->setAlignment(Qt::AlignCenter);
    QFrame* frame = m_pPreview;
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Plain);
    frame->setLineWidth(1);
    QPalette black = frame->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    frame->setPalette(black);
    frame->setGeometry(at(158, 22, 167, 209));

    // One row per button, with the rectangle in dialog units. A null handler marks the button that
    // closes the dialog through reject().
    const struct {
        int id;
        const char* text;
        QRect rect;
        void (CAnimWorkshopDlg::*handler)();
    } buttons[] = {
        {kUpId, texts::kWorkshopUp, QRect(123, 89, 20, 19), &CAnimWorkshopDlg::OnMoveUp},
        {kDownId, texts::kWorkshopDown, QRect(123, 112, 21, 17), &CAnimWorkshopDlg::OnMoveDown},
        {kAddId, texts::kWorkshopAdd, QRect(16, 238, 50, 14), &CAnimWorkshopDlg::OnAdd},
        {kDeleteId, texts::kWorkshopDelete, QRect(69, 238, 50, 14), &CAnimWorkshopDlg::OnDelete},
        {kGenerateId, texts::kWorkshopGenerate, QRect(162, 238, 50, 14),
         &CAnimWorkshopDlg::OnGenerate},
        {kPreferenceId, texts::kWorkshopPreference, QRect(216, 238, 50, 14),
         &CAnimWorkshopDlg::OnPreference},
        {kCloseId, texts::kWorkshopClose, QRect(270, 238, 50, 14), nullptr},
    };
    for (const auto& entry : buttons) {
        auto* button = new QPushButton(this);
        button->setObjectName(QStringLiteral("control%1").arg(entry.id));
        button->setGeometry(DialogUnitsToPixels(dialogFont, entry.rect));
        // Push buttons in a dialog are auto-default otherwise, and Enter could then press one of
        // them.
        button->setAutoDefault(false);
        if (entry.id == kUpId || entry.id == kDownId) {
            // The arrow buttons show arrows; their resource captions stay
            // their accessible names.
            button->setAccessibleName(Translated(entry.text));
            button->setIcon(style()->standardIcon(entry.id == kUpId ? QStyle::SP_ArrowUp
                                                                    : QStyle::SP_ArrowDown));
        } else {
            button->setText(Translated(entry.text));
        }
        if (entry.handler) {
            // Copied because the table lives only as long as the constructor, while the lambda is
            // called on later clicks.
            const auto handler = entry.handler;
            connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        } else {
            connect(button, &QPushButton::clicked, this, &QDialog::reject);
        }
        m_buttons.push_back(button);
    }
}

CAnimWorkshopDlg::~CAnimWorkshopDlg() {
    // The generator reads m_files and reports to this dialog, so it is stopped while both still
    // exist.
    m_generator.Stop();
}

// Searches only the buttons made by the constructor's table; another id, such as that of the list
// box, gives nullptr.
QPushButton* CAnimWorkshopDlg::Button(int id) const {
    const QString name = QStringLiteral("control%1").arg(id);
    for (QPushButton* button : m_buttons) {
        if (button->objectName() == name) {
            return button;
        }
    }
    return nullptr;
}

void CAnimWorkshopDlg::OnAdd() {
    FileDialogRequest request;
    request.kind = FileDialogRequest::kOpenMultiple;
    request.owner = this;
    request.nameFilters = NameFiltersFromPairs(Translated(texts::kWorkshopFilter));
    request.defaultSuffix = SuffixOfDefaultExtension(QString::fromUtf8(texts::kGifDefaultExt));
    // A cancelled dialog needs no check here, since AddFiles ignores an empty list.
    AddFiles(RunFileDialog(request));
}

void CAnimWorkshopDlg::AddFiles(const QStringList& paths) {
    if (paths.isEmpty()) {
        return;
    }
    // Marks where the new entries begin, so that only they are reported: with 3 entries present
    // and 2 added, the loop below visits 3 and 4. Older hidden entries are not named again.
    const int before = m_files.GetCount();
    for (const QString& path : paths) {
        // Counts the characters of the whole path. A shorter one is dropped without a message, as
        // it never becomes an entry.
        if (path.size() > 4) {
            m_files.Append(QFile::encodeName(path).toStdString());
        }
    }
    // Must come before the loop below, because it gives m_reasons one element per entry, including
    // the new ones.
    Refresh();
    // The files just added that the list does not show, and why.
    QStringList problems;
    for (int i = before; i < m_files.GetCount(); ++i) {
        const QString& reason = m_reasons[static_cast<std::size_t>(i)];
        if (!reason.isEmpty()) {
            problems << Translated(texts::kWorkshopFileProblem)
                            .arg(QFile::decodeName(m_files.GetName(i)->c_str()), reason);
        }
    }
    if (!problems.isEmpty()) {
        ShowViewerMessage(
            this, Translated(texts::kWorkshopNotListed).arg(problems.join(QLatin1Char('\n'))),
            QMessageBox::Warning);
    }
}

// Reads and decodes the files again on each call and picks the reference size afresh, so deleting
// or moving an entry can change which others are shown. Hidden entries stay in m_files. The list
// box loses its current row, so callers that want a selection must set it afterwards.
void CAnimWorkshopDlg::Refresh() {
    m_pList->clear();
    m_rows.clear();
    m_reasons.assign(static_cast<std::size_t>(m_files.GetCount()), QString());
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool haveReference = false;
    for (int i = 0; i < m_files.GetCount(); ++i) {
        const std::string& path = *m_files.GetName(i);
        QString& reason = m_reasons[static_cast<std::size_t>(i)];
        const QString text = ShownName(QFile::decodeName(path.c_str()));
        if (text.isEmpty()) {
            // Listed by file name and extension: a name without both is not.
            reason = Translated(texts::kWorkshopNoExtension);
            continue;
        }
        imagekit::Image picture;
        // A name without a type the viewer writes is read by trying each.
        if (!ReadPictureFile(path, SnapshotTypeFromName(QFile::decodeName(path.c_str())), &picture,
                             &reason)) {
            continue;
        }
        if (!haveReference) {
            haveReference = true;
            width = picture.GetWidth();
            height = picture.GetHeight();
        }
        // With sizes 240x320, 240x320 and 320x240 the third entry is hidden. Once the first two
        // are deleted, it becomes the reference itself and is shown.
        if (picture.GetWidth() != width || picture.GetHeight() != height) {
            reason = Translated(texts::kWorkshopOtherSize)
                         .arg(picture.GetWidth())
                         .arg(picture.GetHeight())
                         .arg(width)
                         .arg(height);
            continue;
        }
        // The row and its m_rows element are added together, so row r always stands for entry
        // m_rows[r]. If entry 1 of 0..3 is hidden, m_rows is 0, 2, 3.
        m_pList->addItem(text);
        m_rows.push_back(i);
    }
}

// Decodes the file again instead of keeping pictures from Refresh, so a file that has vanished
// since then leaves the frame empty, without a message.
void CAnimWorkshopDlg::ShowPreview() {
    const int row = m_pList->currentRow();
    QImage picture;
    if (row >= 0 && row < static_cast<int>(m_rows.size())) {
        const std::string* path = m_files.GetName(m_rows[static_cast<std::size_t>(row)]);
        imagekit::Image decoded;
        if (path && ReadPictureFile(*path, imagekit::kTypeNone, &decoded, nullptr)) {
            picture = ToQImage(decoded);
        }
    }
    if (picture.isNull()) {
        m_pPreview->clear();
        return;
    }
    // The contents rectangle leaves out the border line, so the picture does not cover it.
    const QSize room = m_pPreview->contentsRect().size();
    // Shrunk to the frame when larger, never enlarged: the file as it is.
    if (picture.width() > room.width() || picture.height() > room.height()) {
        picture = picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    m_pPreview->setPixmap(QPixmap::fromImage(picture));
}

// Returns an index into m_files, not a row, or -1. A row can be current without being selected,
// and then it does not count, so Delete and the arrows do nothing.
int CAnimWorkshopDlg::SelectedEntry() const {
    const int row = m_pList->currentRow();
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || !m_pList->item(row)->isSelected()) {
        return -1;
    }
    return m_rows[static_cast<std::size_t>(row)];
}

// Takes an index into m_files and looks for its row. If the entry is hidden, the current row stays
// as it was.
void CAnimWorkshopDlg::SelectEntry(int listIndex) {
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row] == listIndex) {
            m_pList->setCurrentRow(static_cast<int>(row));
            return;
        }
    }
}

void CAnimWorkshopDlg::OnDelete() {
    // Read before Refresh, which clears the list box and with it the current row.
    const int row = m_pList->currentRow();
    const int entry = SelectedEntry();
    if (entry < 0) {
        return;
    }
    m_files.Remove(entry);
    Refresh();
    if (m_pList->count() > 0) {
        // The row number is kept, so the selection falls on the entry that moved up into the gap.
        // If the rest stay shown, deleting row 1 of 0..3 selects the former row 2, and deleting
        // row 3 selects row 2.
        m_pList->setCurrentRow(std::min(row, m_pList->count() - 1));
    }
}

void CAnimWorkshopDlg::MoveSelected(int step) {
    const int row = m_pList->currentRow();
    const int entry = SelectedEntry();
    const int target = row + step;
    // Moving the first row up or the last row down ends here, as does a call without a selection.
    if (entry < 0 || target < 0 || target >= static_cast<int>(m_rows.size())) {
        return;
    }
    const int other = m_rows[static_cast<std::size_t>(target)];
    // Swaps with the neighbour on screen, not the neighbour in m_files. With m_rows 0, 2, 3,
    // moving row 1 up swaps entries 2 and 0, and hidden entry 1 keeps its place.
    m_files.Swap(entry, other);
    Refresh();
    // The moved file now sits at index other. It is looked up by index because Refresh may have
    // changed the rows.
    SelectEntry(other);
}

void CAnimWorkshopDlg::OnMoveUp() {
    MoveSelected(-1);
}

void CAnimWorkshopDlg::OnMoveDown() {
    MoveSelected(1);
}

void CAnimWorkshopDlg::OnGenerate() {
    FileDialogRequest request;
    request.kind = FileDialogRequest::kSave;
    request.owner = this;
    request.nameFilters = NameFiltersFromPairs(Translated(texts::kGifFilter));
    request.defaultSuffix = SuffixOfDefaultExtension(QString::fromUtf8(texts::kGifDefaultExt));
    const QStringList chosen = RunFileDialog(request);
    if (chosen.isEmpty()) {
        return;
    }
    CaptureSettings settings{};
    if (m_pSettings) {
        m_pSettings->CopyOut(&settings);
    } else {
        // Without a settings store only the delay gets a default; the other options keep their
        // initial values.
        settings.FrameDelay = kDefaultFrameDelay;
    }
    // Only the name counts, not its folder: "a.gif" has 5 characters and passes, ".gif" has 4 and
    // is refused.
    if (QFileInfo(chosen.first()).fileName().size() < kMinOutputName) {
        ShowViewerMessage(this, Translated(texts::kInvalidFileName));
        return;
    }
    const GifOptions options{settings.FrameDelay, settings.Loops, settings.Disposal};
    // Kept in a member because the failure message that names it is shown later, from event().
    m_strOutput = chosen.first();
    m_generator.Setup(QFile::encodeName(chosen.first()).toStdString(), this, WM_FILEGEN_NOTIFY,
                      options, &m_files);
    // Blocks here in a nested event loop, which delivers the generator's messages to event().
    // Being modal, it also keeps the user from editing m_files while the generator reads it.
    m_summary.exec();
    // Once this returns, the list may be changed again.
    m_generator.Stop();
}

void CAnimWorkshopDlg::ReportGenFailure() {
    GenResult result;
    m_generator.GetResult(&result);
    if (result.nWriteError == 0) {
        return;
    }
    // nWriteError is either kGenEncodeFailed or an errno value, and only the latter has a system
    // text. strerror gives that text in the local encoding.
    const QString reason = result.nWriteError == kGenEncodeFailed
                               ? Translated(texts::kImageNotEncoded)
                               : QString::fromLocal8Bit(std::strerror(result.nWriteError));
    ShowViewerMessage(this, Translated(texts::kImageNotWritten).arg(m_strOutput, reason));
}

void CAnimWorkshopDlg::OnPreference() {
    // OnGenerate copies the settings anew for each file, so changes made to the store here apply
    // from the next one.
    CGifOptionsDlg dialog(m_pSettings, this);
    dialog.exec();
}

// Receives the generator's progress while the summary window is open. ReportFileGenProgress
// updates that window and returns true when the result is due to be checked; returning true here
// marks the message as handled, and other events go to QDialog.
bool CAnimWorkshopDlg::event(QEvent* event) {
    if (CFrameMessageEvent::MessageOf(event->type()) == WM_FILEGEN_NOTIFY) {
        if (const auto* message = dynamic_cast<const CFrameMessageEvent*>(event)) {
            // The workshop keeps its list after the file is written.
            if (ReportFileGenProgress(message->WParam(), message->LParam(), m_generator,
                                      m_summary)) {
                ReportGenFailure();
            }
            return true;
        }
    }
    return QDialog::event(event);
}
