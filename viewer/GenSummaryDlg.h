// The summary window of the GIF generator (dialog 148, "Animation Generator
// Summary"): a read-only log (edit 1002) that its owner fills with the
// generator's progress lines and, at the end, the result. The log outlives
// each showing: OK empties it, Cancel (also Esc and the close box) keeps it,
// so the next animation's lines follow the old ones. UI thread.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QString>

#include "viewer/GenResult.h"

class CFileGenThread;
class QPlainTextEdit;
class QPushButton;

class CGenSummaryDlg : public QDialog {
    Q_OBJECT
public:
    explicit CGenSummaryDlg(QWidget* parent = nullptr);

    // log += text + "\r\n"; the edit shows the log.
    void AddLine(const QString& text);
    // Appends FormatGenResult(result) when its raw size is above 0; the edit
    // shows the log in every case.
    void ShowResult(const GenResult& result);

    const QString& Log() const { return m_strLog; }
    QPlainTextEdit* LogEdit() const { return m_pEdit; }
    QPushButton* OkButton() const { return m_pOk; }
    QPushButton* CancelButton() const { return m_pCancel; }

    // OK: empties the log, then closes.
    void accept() override;

private:
    void Refresh();

    QString m_strLog;
    QPlainTextEdit* m_pEdit = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;
};

// The result text: "File name:%s\r\nFile Size:%d bytes\r\nCompress ratio:%d
// %% \r\nTotal frame count:%d\n" with the file name, the file size, file size
// x 100 / raw size (remainder dropped) and the frames composed; empty when the
// raw size is not above 0.
QString FormatGenResult(const GenResult& result);

// The summary's part of a WM_FILEGEN_NOTIFY message (code, value) from
// generator: traces "Get a OnFileGenNotify : %d %d", then adds
//   FGN_START     "Start animation generator..."
//   FGN_FRAME     "Convert snapshot %d to 8 bit color depth." (value)
//   FGN_COMPOSED  "Composing multi-frame animation GIF..."
//   FGN_DONE      "Convert complete." and the generator's result (ShowResult)
// and nothing for other codes. True for FGN_DONE.
bool ReportFileGenProgress(std::uintptr_t code, std::intptr_t value,
                           const CFileGenThread& generator, CGenSummaryDlg& summary);
