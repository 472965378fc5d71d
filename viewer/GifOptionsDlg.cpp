/*
 * Edits one number, the frame delay, and shows its effect at once. Typing runs OnChangeDelay,
 * which parses the text into m_nDelay and lets UpdateFrameRate refresh the label and the preview.
 * OK goes through ReadControls, which applies the same ParseDelay check but reports a failure, and
 * only then writes to the settings. m_bShowingMembers separates the dialog's own writes to the
 * edit from the user's.
 */
#include "viewer/GifOptionsDlg.h"

#include <algorithm>

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "viewer/AnimPreview.h"
#include "viewer/DialogUnits.h"
#include "viewer/MessageBox.h"
#include "viewer/ResourceIds.h"
#include "viewer/SettingsStore.h"
#include "viewer/Strings.h"

CGifOptionsDlg::CGifOptionsDlg(SettingsStore* settings, QWidget* parent)
    : QDialog(parent), m_pSettings(settings) {
    setObjectName(QStringLiteral("dialog%1").arg(IDD_GIF_OPTIONS));
    setWindowTitle(Translated(texts::kGifOptionsTitle));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    const QFont dialogFont = font();
    auto at = [&dialogFont](int x, int y, int w, int h) {
        return DialogUnitsToPixels(dialogFont, QRect(x, y, w, h));
    };
    setFixedSize(DialogUnitsToPixels(dialogFont, QSize(226, 151)));

    auto* group = new QGroupBox(Translated(texts::kGifOptionsGroup), this);
    group->setGeometry(at(7, 5, 212, 102));

    auto* delayLabel = new QLabel(Translated(texts::kGifOptionsDelay), this);
    delayLabel->setGeometry(at(17, 23, 100, 10));
    m_pDelay = new QLineEdit(this);
    m_pDelay->setObjectName(QStringLiteral("control1020"));
    m_pDelay->setGeometry(at(119, 21, 40, 14));
    delayLabel->setBuddy(m_pDelay);
    connect(m_pDelay, &QLineEdit::textChanged, this, [this] {
        // ShowMembers also triggers textChanged; without this check its setText would be handled
        // as typing.
        if (!m_bShowingMembers) {
            OnChangeDelay();
        }
    });

    m_pFrameRate = new QLabel(Translated(texts::kGifOptionsFrameRateInitial), this);
    m_pFrameRate->setObjectName(QStringLiteral("control1022"));
    m_pFrameRate->setGeometry(at(120, 42, 78, 12));

    auto* previewLabel = new QLabel(Translated(texts::kGifOptionsPreview), this);
    previewLabel->setGeometry(at(19, 67, 56, 13));
    m_pPreview = new CAnimPreview(this);
    m_pPreview->setGeometry(at(119, 65, 31, 28));

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    const QRect lineRect = at(89, 122, 130, 1);
    // The height is fixed at 2 pixels, so the sunken line looks the same whatever the font; only
    // its place and width scale.
    line->setGeometry(lineRect.x(), lineRect.y(), lineRect.width(), 2);

    m_pOk = new QPushButton(Translated(texts::kOk), this);
    m_pOk->setGeometry(at(115, 131, 50, 14));
    // The label's mnemonic reaches the next control that takes the focus.
    previewLabel->setBuddy(m_pOk);
    m_pOk->setDefault(true);
    connect(m_pOk, &QPushButton::clicked, this, &CGifOptionsDlg::accept);
    m_pCancel = new QPushButton(Translated(texts::kCancel), this);
    m_pCancel->setGeometry(at(169, 131, 50, 14));
    connect(m_pCancel, &QPushButton::clicked, this, &CGifOptionsDlg::reject);
}

void CGifOptionsDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Initialising again then would overwrite what the user has typed.
    if (!m_bInitialised && !event->spontaneous()) {
        m_bInitialised = true;
        OnInitDialog();
    }
}

void CGifOptionsDlg::OnInitDialog() {
    ShowMembers();
    // Without settings the member keeps its default. The clamp below turns a negative delay into
    // 0, where a bare cast would make it a huge unsigned number.
    if (m_pSettings) {
        CaptureSettings settings;
        m_pSettings->CopyOut(&settings);
        // The record holds 1 to 32767 only (SettingsStore).
        m_nDelay = static_cast<std::uint32_t>(std::max<std::int32_t>(settings.FrameDelay, 0));
    }
    // m_strFrameRate is still empty on the first showing, so this blanks the label until
    // UpdateFrameRate fills it.
    ShowMembers();
    UpdateFrameRate();
    m_pPreview->Animate(m_nDelay);
    m_pDelay->setFocus();
    m_pDelay->selectAll();
}

void CGifOptionsDlg::ShowMembers() {
    m_bShowingMembers = true;
    const QString delay = QString::number(m_nDelay);
    if (m_pDelay->text() != delay) {
        m_pDelay->setText(delay);
    }
    m_pFrameRate->setText(m_strFrameRate);
    m_bShowingMembers = false;
}

bool CGifOptionsDlg::ParseDelay(std::uint32_t* delay) const {
    bool number = false;
    // Surrounding spaces are accepted, so " 20 " reads as 20. Empty text, a minus sign, a fraction
    // or a number beyond 32 bits clears the flag.
    const std::uint32_t typed = m_pDelay->text().trimmed().toUInt(&number, 10);
    if (!number || typed < kMinDelay || typed > kMaxDelay) {
        // The output is untouched on failure, which lets callers pass &m_nDelay directly and keep
        // the last valid delay.
        return false;
    }
    *delay = typed;
    return true;
}

bool CGifOptionsDlg::ReadControls() {
    if (!ParseDelay(&m_nDelay)) {
        ShowViewerMessage(this,
                          Translated(texts::kValidateIntegerRange).arg(kMinDelay).arg(kMaxDelay),
                          QMessageBox::Warning);
        m_pDelay->setFocus();
        m_pDelay->selectAll();
        return false;
    }
    return true;
}

void CGifOptionsDlg::UpdateFrameRate() {
    m_pPreview->Animate(m_nDelay);
    // Zero would divide by zero, so the old text stays. The delay is in hundredths of a second: 20
    // means 200 ms and shows 5.0, 200 shows 0.5, and 32767 rounds down to 0.0.
    if (m_nDelay != 0) {
        // In double: delay x 10 may not fit 32 bits.
        m_strFrameRate = Translated(texts::kGifOptionsFrameRateFormat)
                             .arg(1000.0 / (m_nDelay * 10.0), 0, 'f', 1);
    }
    m_pFrameRate->setText(m_strFrameRate);
}

void CGifOptionsDlg::OnChangeDelay() {
    // While the user types nothing is refused: a delay in range shows its
    // frame rate and speed, anything else waits for OK, which says why.
    if (ParseDelay(&m_nDelay)) {
        UpdateFrameRate();
    }
}

void CGifOptionsDlg::accept() {
    if (!ReadControls()) {
        // Returning without QDialog::accept is what keeps the dialog open.
        return;
    }
    if (m_pSettings) {
        GifOptions options;
        // In range, so the 16-bit field holds it as it is.
        options.FrameDelay = static_cast<std::int16_t>(m_nDelay);
        options.Loops = 0;
        options.Disposal = 0;
        // Stored before the dialog closes, so a modal caller finds the new values once it resumes.
        m_pSettings->SetGifOptions(options);
    }
    QDialog::accept();
}
