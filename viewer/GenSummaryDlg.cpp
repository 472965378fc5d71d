/*
 * Shows a generator's progress as a growing text log. ReportFileGenProgress turns the codes it
 * knows into AddLine or ShowResult calls; both append to m_strLog and then call Refresh, which
 * rewrites the edit from the whole log. The edit is therefore only a view: text put straight into
 * it would be lost at the next Refresh.
 */
#include "viewer/GenSummaryDlg.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include "viewer/Artwork.h"
#include "viewer/DialogUnits.h"
#include "viewer/FileGenThread.h"
#include "viewer/ResourceIds.h"
#include "viewer/Strings.h"
#include "viewer/Trace.h"

namespace {
constexpr int kLogEditId = 1002;
}

CGenSummaryDlg::CGenSummaryDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dialog%1").arg(IDD_GEN_SUMMARY));
    setWindowTitle(Translated(texts::kSummaryTitle));
    // Set before any geometry, because the dialog units below are converted with this font.
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    const QFont dialogFont = font();
    auto at = [&dialogFont](int x, int y, int w, int h) {
        return DialogUnitsToPixels(dialogFont, QRect(x, y, w, h));
    };
    setFixedSize(DialogUnitsToPixels(dialogFont, QSize(264, 193)));

    auto* icon = new QLabel(this);
    const QRect iconRect = at(7, 13, 20, 20);
    // Only the position scales with the font; the size stays 32 pixels to match the pixmap.
    icon->setGeometry(iconRect.x(), iconRect.y(), 32, 32);
    icon->setPixmap(LoadIconPixmap(IDR_MAINFRAME, 32));

    auto* heading = new QLabel(Translated(texts::kSummaryHeading), this);
    heading->setGeometry(at(40, 17, 211, 12));

    m_pEdit = new QPlainTextEdit(this);
    m_pEdit->setObjectName(QStringLiteral("control%1").arg(kLogEditId));
    m_pEdit->setGeometry(at(7, 44, 250, 119));
    m_pEdit->setReadOnly(true);
    // With the bar always present, the wrapping width stays the same when the log outgrows the
    // edit.
    m_pEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    m_pOk = new QPushButton(Translated(texts::kOk), this);
    m_pOk->setGeometry(at(153, 172, 50, 14));
    m_pOk->setDefault(true);
    connect(m_pOk, &QPushButton::clicked, this, &CGenSummaryDlg::accept);
    m_pCancel = new QPushButton(Translated(texts::kCancel), this);
    m_pCancel->setGeometry(at(207, 172, 50, 14));
    connect(m_pCancel, &QPushButton::clicked, this, &CGenSummaryDlg::reject);
}

void CGenSummaryDlg::Refresh() {
    // The log keeps its carriage returns; the edit shows them as line breaks.
    QString shown = m_strLog;
    // A "\r\n" pair becomes one line break; a carriage return left on its own is dropped and
    // breaks nothing.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.remove(QLatin1Char('\r'));
    m_pEdit->setPlainText(shown);
    // Automatic scrolling: the newest line stays in view.
    m_pEdit->verticalScrollBar()->setValue(m_pEdit->verticalScrollBar()->maximum());
}

void CGenSummaryDlg::AddLine(const QString& text) {
    m_strLog += text + QStringLiteral("\r\n");
    Refresh();
}

void CGenSummaryDlg::ShowResult(const GenResult& result) {
    // The formatted text may be empty, in which case the log stays as it was.
    m_strLog += FormatGenResult(result);
    Refresh();
}

void CGenSummaryDlg::accept() {
    m_strLog.clear();
    // Empties the edit too, so the next showing does not open on the old text.
    Refresh();
    QDialog::accept();
}

QString FormatGenResult(const GenResult& result) {
    // Keeps zero out of the division below, and a negative size out of the percentage.
    if (result.nRawSize <= 0) {
        return {};
    }
    // 64-bit: file size x 100 exceeds 32 bits from 21 MB on.
    const auto ratio =
        static_cast<int>(static_cast<std::int64_t>(result.nFileSize) * 100 / result.nRawSize);
    // The ratio is a whole percentage with the remainder dropped: 2500 bytes written from 9000 raw
    // give 250000 / 9000 = 27.
    return Translated(texts::kSummaryResultFormat)
        .arg(QString::fromLocal8Bit(result.szFileName))
        .arg(result.nFileSize)
        .arg(ratio)
        .arg(result.nFramesComposed);
}

bool ReportFileGenProgress(std::uintptr_t code, std::intptr_t value,
                           const CFileGenThread& generator, CGenSummaryDlg& summary) {
    // The pointer-sized arguments are narrowed because %d takes an int.
    ViewerTrace("Get a OnFileGenNotify : %d %d\n", static_cast<int>(code), static_cast<int>(value));
    switch (code) {
        case FGN_START:
            summary.AddLine(Translated(texts::kGenStart));
            return false;
        case FGN_FRAME:
            summary.AddLine(Translated(texts::kGenConvertSnapshot).arg(static_cast<int>(value)));
            return false;
        case FGN_COMPOSED:
            summary.AddLine(Translated(texts::kGenComposing));
            return false;
        case FGN_DONE: {
            summary.AddLine(Translated(texts::kGenComplete));
            // Starts zeroed; if nRawSize is still 0 after GetResult, ShowResult adds no text and
            // the log ends with the completion line.
            GenResult result;
            generator.GetResult(&result);
            summary.ShowResult(result);
            return true;
        }
        default:
            return false;
    }
}
