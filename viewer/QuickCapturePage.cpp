/*
 * Builds the preferences page over a background picture and ties its controls to the settings
 * store. LoadControls fills the folder field and format buttons from a copy of the settings; the
 * slots write each change straight back, so there is no apply step. The two check boxes also emit
 * a signal for listeners outside the page. Without a store the page still works, but changes are
 * not stored. BrowseForFolder, a free function, runs the folder dialog and returns the path as a
 * bounded UTF-8 string.
 */
#include "viewer/QuickCapturePage.h"

#include <cstring>

#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include "viewer/CaptureArtwork.h"
#include "viewer/FileDialog.h"
#include "viewer/GifOptionsDlg.h"
#include "viewer/ResourceIds.h"
#include "viewer/SettingsStore.h"
#include "viewer/Strings.h"

namespace {

// Which ImageFormat each format button stands for.
struct FormatChoice {
    // Serves both as the button's id in the group and as the number in its object name.
    int id;
    std::int32_t imageFormat;
    const char* text;
    QRect units;
};
// Creating the buttons, ticking the current one and storing a click all walk this table, so a
// format missing here can be neither shown nor chosen. The rectangles are in dialog units and go
// through Place.
constexpr FormatChoice kFormatChoices[] = {
    {CQuickCapturePage::kBitmapId, kImageFormatBitmap, texts::kPageFormatBitmap,
     QRect(41, 126, 154, 14)},
    {CQuickCapturePage::kJpegId, kImageFormatJpeg, texts::kPageFormatJpeg, QRect(41, 143, 154, 14)},
    {CQuickCapturePage::kGifId, kImageFormatGif, texts::kPageFormatGif, QRect(41, 159, 157, 18)},
    // Beside the JPEG button, the only room left on the picture.
    {CQuickCapturePage::kPngId, kImageFormatPng, texts::kPageFormatPng, QRect(120, 143, 60, 14)},
};

// White text on the picture, no background of its own.
void MakeTransparentWhite(QWidget* widget) {
    QPalette palette = widget->palette();
    // WindowText only: the radio buttons draw their dot in the Text colour.
    palette.setColor(QPalette::WindowText, Qt::white);
    widget->setPalette(palette);
    widget->setAutoFillBackground(false);
}

// Length of text cut to at most limit bytes without splitting a UTF-8 character.
std::size_t Utf8Cut(const QByteArray& text, std::size_t limit) {
    std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(text.size()), limit);
    // Looks at the first byte that would be dropped: while it is a continuation byte (10xxxxxx),
    // the cut lies inside a character and moves back. For the bytes 61 C3 A9 and limit 2, byte 2
    // is A9, so the length becomes 1 and the whole character goes.
    while (length > 0 && length < static_cast<std::size_t>(text.size()) &&
           (static_cast<unsigned char>(text[static_cast<qsizetype>(length)]) & 0xC0) == 0x80) {
        --length;
    }
    return length;
}

}  // namespace

CQuickCapturePage::CQuickCapturePage(SettingsStore* settings, QWidget* parent)
    : QWidget(parent), m_pSettings(settings) {
    setObjectName(QStringLiteral("CQuickCapturePage"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    OnInitDialog();
}

QRect CQuickCapturePage::Place(int x, int y, int w, int h) const {
    // Dialog units scaled onto the picture, so controls sit where it expects them.
    const double sx = static_cast<double>(kPageSize.width()) / kDialogUnits.width();
    const double sy = static_cast<double>(kPageSize.height()) / kDialogUnits.height();
    const int left = qRound(x * sx);
    const int top = qRound(y * sy);
    // Rounds the edges, not the size, so that neighbours in dialog units still meet in pixels. At
    // a scale of 1.5, x 1 and w 1 give left 2, right 3 and width 1; rounding the width itself
    // would give 2 and overlap the control starting at x 2.
    return QRect(left, top, qRound((x + w) * sx) - left, qRound((y + h) * sy) - top);
}

void CQuickCapturePage::OnInitDialog() {
    m_bBackgroundLoaded = false;
    m_background = LoadCaptureBitmap(IDB_PAGE_BACKGROUND);
    // If the picture does not load, m_size keeps its earlier value and paintEvent leaves the
    // background to QWidget. Place scales to kPageSize, not to m_size, so a picture of another
    // size changes the page but moves no control.
    if (!m_background.isNull() && !m_background.size().isEmpty()) {
        m_size = m_background.size();
        m_bBackgroundLoaded = true;
    }
    setFixedSize(m_size);

    auto* folderLabel = new QLabel(Translated(texts::kPageCaptureFolder), this);
    folderLabel->setGeometry(Place(35, 79, 133, 9).adjusted(0, -2, 0, 2));
    MakeTransparentWhite(folderLabel);

    m_pFolder = new QLineEdit(this);
    m_pFolder->setObjectName(QStringLiteral("control%1").arg(kFolderEditId));
    m_pFolder->setGeometry(Place(39, 94, 191, 12).adjusted(0, -1, 0, 1));
    folderLabel->setBuddy(m_pFolder);
    connect(m_pFolder, &QLineEdit::editingFinished, this, &CQuickCapturePage::OnFolderEdited);

    m_pBrowse = new QPushButton(this);
    m_pBrowse->setObjectName(QStringLiteral("control%1").arg(kBrowseId));
    m_pBrowse->setGeometry(Place(236, 93, 15, 14).adjusted(0, -1, 0, 1));
    connect(m_pBrowse, &QPushButton::clicked, this, &CQuickCapturePage::OnBrowse);

    auto* formatLabel = new QLabel(Translated(texts::kPageSaveImageAs), this);
    formatLabel->setGeometry(Place(36, 114, 133, 10).adjusted(0, -2, 0, 2));
    MakeTransparentWhite(formatLabel);

    m_pFormats = new QButtonGroup(this);
    for (const FormatChoice& format : kFormatChoices) {
        auto* button = new QRadioButton(Translated(format.text), this);
        button->setObjectName(QStringLiteral("control%1").arg(format.id));
        const QRect units = format.units;
        button->setGeometry(Place(units.x(), units.y(), units.width(), units.height()));
        MakeTransparentWhite(button);
        m_pFormats->addButton(button, format.id);
    }
    // idClicked comes from clicks only, not from setChecked, so LoadControls can tick buttons
    // without writing to the settings.
    connect(m_pFormats, &QButtonGroup::idClicked, this, &CQuickCapturePage::OnFormatClicked);

    m_pFormatDetail = new QPushButton(Translated(texts::kPageFormatDetail), this);
    m_pFormatDetail->setObjectName(QStringLiteral("control%1").arg(kFormatDetailId));
    m_pFormatDetail->setGeometry(Place(199, 161, 56, 14).adjusted(-4, -1, 4, 1));
    connect(m_pFormatDetail, &QPushButton::clicked, this, &CQuickCapturePage::OnFormatDetail);

    m_pAcceptOther = new QCheckBox(Translated(texts::kPageAcceptOtherComputers), this);
    m_pAcceptOther->setObjectName(QStringLiteral("acceptOtherComputers"));
    m_pAcceptOther->setGeometry(Place(36, 182, 200, 10).adjusted(0, -2, 0, 2));
    MakeTransparentWhite(m_pAcceptOther);
    // Set before the connect below, so the starting state is neither stored nor announced. Without
    // settings the box starts ticked.
    m_pAcceptOther->setChecked(m_pSettings == nullptr || m_pSettings->AcceptsOtherComputers());
    connect(m_pAcceptOther, &QCheckBox::toggled, this, [this](bool accept) {
        if (m_pSettings) {
            m_pSettings->SetAcceptOtherComputers(accept);
        }
        // Emitted after the store has been told, and also when there is none.
        emit AcceptOtherComputersChanged(accept);
    });

    m_pShareClipboard = new QCheckBox(Translated(texts::kPageShareClipboard), this);
    m_pShareClipboard->setObjectName(QStringLiteral("shareClipboard"));
    m_pShareClipboard->setGeometry(Place(36, 193, 200, 10).adjusted(0, -2, 0, 2));
    MakeTransparentWhite(m_pShareClipboard);
    m_pShareClipboard->setChecked(m_pSettings == nullptr || m_pSettings->ShareClipboard());
    connect(m_pShareClipboard, &QCheckBox::toggled, this, [this](bool share) {
        if (m_pSettings) {
            m_pSettings->SetShareClipboard(share);
        }
        emit ShareClipboardChanged(share);
    });

    // Needs the folder field and all format buttons, so it runs after they are made.
    LoadControls();
    setFocus(Qt::OtherFocusReason);
    m_pBrowse->setIcon(LoadCaptureIcon(IDI_BROWSE));
    m_pBrowse->setIconSize(QSize(16, 16));
}

void CQuickCapturePage::LoadControls() {
    if (m_pSettings) {
        m_pSettings->CopyOut(&m_settings);
    }
    // strnlen stops at the array's size, so a path that fills it without a terminator is not read
    // past its end.
    m_strFolder = QString::fromUtf8(
        m_settings.CapturePath,
        static_cast<qsizetype>(strnlen(m_settings.CapturePath, kCapturePathSize)));
    // No button for a value other than the four formats.
    m_pFormats->setExclusive(false);
    // While the group is exclusive, Qt does not let its checked button be unticked, and the old
    // choice would stay for a format outside the table.
    for (const FormatChoice& format : kFormatChoices) {
        m_pFormats->button(format.id)->setChecked(m_settings.ImageFormat == format.imageFormat);
    }
    m_pFormats->setExclusive(true);
    // setText does not raise editingFinished, so this does not call OnFolderEdited again.
    m_pFolder->setText(m_strFolder);
}

QRadioButton* CQuickCapturePage::FormatButton(int id) const {
    return qobject_cast<QRadioButton*>(m_pFormats->button(id));
}

void CQuickCapturePage::OnFormatClicked(int id) {
    if (!m_pSettings) {
        return;
    }
    for (const FormatChoice& format : kFormatChoices) {
        if (format.id == id) {
            m_pSettings->SetImageFormat(format.imageFormat);
        }
    }
}

void CQuickCapturePage::OnBrowse() {
    char folder[kCapturePathSize] = {};
    if (!BrowseForFolder(this, LoadString(IDS_SELECT_CAPTURE_FOLDER), folder, m_strFolder)) {
        return;
    }
    // Taken from the buffer, not from the dialog's answer, so the field shows the path as cut to
    // fit.
    m_strFolder = QString::fromUtf8(folder);
    m_pFolder->setText(m_strFolder);
    if (m_pSettings) {
        m_pSettings->SetCapturePath(folder);
    }
}

void CQuickCapturePage::OnFolderEdited() {
    QString typed = m_pFolder->text().trimmed();
    // editingFinished also comes when the field merely loses the focus, so unchanged text is
    // normal here. That, an empty entry or a missing store puts the last known folder back.
    if (!m_pSettings || typed.isEmpty() || typed == m_strFolder) {
        m_pFolder->setText(m_strFolder);
        return;
    }
    if (!typed.endsWith(QLatin1Char('/'))) {
        typed += QLatin1Char('/');
    }
    m_pSettings->SetCapturePath(typed.toUtf8().constData());
    // Reads the path back, so that the field and m_strFolder show what the store now holds and not
    // what was typed.
    LoadControls();
}

void CQuickCapturePage::OnFormatDetail() {
    // Parented to the top-level window, not to the page; exec returns once the dialog is closed.
    CGifOptionsDlg dialog(m_pSettings, window());
    dialog.exec();
}

void CQuickCapturePage::paintEvent(QPaintEvent* event) {
    if (!m_bBackgroundLoaded) {
        QWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_background);
}

void CQuickCapturePage::keyPressEvent(QKeyEvent* event) {
    // Keys the focused control leaves unhandled arrive here. Accepting these three stops them from
    // going on to the parent, where a QDialog would take Esc as reject.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // The page never closes itself.
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

bool BrowseForFolder(QWidget* owner, const QString& title, char (&result)[kCapturePathSize],
                     const QString& initialFolder) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::kFolder;
    request.owner = owner;
    request.title = title;
    request.initialFolder = initialFolder;
    const QStringList chosen = RunFileDialog(request);
    // A cancelled dialog leaves result untouched, so callers may use it only after true.
    if (chosen.isEmpty() || chosen.first().isEmpty()) {
        return false;
    }
    QString path = chosen.first();
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    const QByteArray bytes = path.toUtf8();
    // One byte is kept back for the terminator written below.
    const std::size_t length = Utf8Cut(bytes, kCapturePathSize - 1);
    std::memcpy(result, bytes.constData(), length);
    result[length] = '\0';
    return true;
}
