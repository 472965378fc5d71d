// The preferences page (dialog 136) that every view shows while it has no
// picture, and the Preferences dialog shows at any time: the quick-capture
// folder (chosen with the browse button or typed), the quick-capture file
// format (bitmap, JPEG, GIF or PNG), and "Format &Detail", which opens the
// GIF options dialog. Every change goes straight into the live settings;
// there is no OK, Apply or Cancel, and Enter and Esc do nothing. White texts
// sit directly on the background picture (bitmap 135). UI thread.
//
// The controls keep the page's dialog-unit layout, scaled to the picture
// (367 x 205 units over 538 x 322 pixels), so that they line up with it
// whatever the dialog font's metrics.
#pragma once

#include <cstddef>

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include "viewer/CaptureSettings.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class SettingsStore;

class CQuickCapturePage : public QWidget {
    Q_OBJECT
public:
    // The page's size with its background picture (bitmap 135).
    static constexpr QSize kPageSize{538, 322};
    // Its size when the picture cannot be loaded.
    static constexpr QSize kDefaultSize{240, 320};
    // The dialog's size in dialog units.
    static constexpr QSize kDialogUnits{367, 205};

    // Control ids.
    static constexpr int kFolderEditId = 1008;
    static constexpr int kBrowseId = 1009;
    static constexpr int kBitmapId = 1010;
    static constexpr int kJpegId = 1011;
    static constexpr int kGifId = 1018;
    static constexpr int kPngId = 1034;
    static constexpr int kFormatDetailId = 1019;

    // settings: the live settings the page edits (may be null in tests). The
    // page initialises itself at once: picture, size, controls from a copy of
    // the settings, focus, the browse button's icon.
    CQuickCapturePage(SettingsStore* settings, QWidget* parent);

    SettingsStore* Settings() const { return m_pSettings; }
    bool IsBackgroundLoaded() const { return m_bBackgroundLoaded; }
    const QString& FolderText() const { return m_strFolder; }
    QLineEdit* FolderEdit() const { return m_pFolder; }
    QPushButton* BrowseButton() const { return m_pBrowse; }
    QPushButton* FormatDetailButton() const { return m_pFormatDetail; }
    // Radio button 1010, 1011, 1018 or 1034; null for other ids.
    QRadioButton* FormatButton(int id) const;

    // Shows the live settings again (after another page changed them).
    void Reload() { LoadControls(); }

    // "Accept agents from other computers" (stored in the settings).
    QCheckBox* AcceptOtherComputersBox() const { return m_pAcceptOther; }
    QCheckBox* ShareClipboardBox() const { return m_pShareClipboard; }

    // Handlers.
    void OnFormatClicked(int id);
    // The folder typed into 1008, applied on Enter and when the field loses
    // the focus: a relative folder is taken from the home folder, a "/" is
    // added when missing, and the field shows the folder stored.
    void OnFolderEdited();
    void OnBrowse();
    void OnFormatDetail();

signals:
    // The user changed "Accept agents from other computers".
    void AcceptOtherComputersChanged(bool accept);
    void ShareClipboardChanged(bool share);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnInitDialog();
    void LoadControls();
    QRect Place(int x, int y, int w, int h) const;

    SettingsStore* m_pSettings;
    QPushButton* m_pBrowse = nullptr;
    QCheckBox* m_pAcceptOther = nullptr;
    QCheckBox* m_pShareClipboard = nullptr;
    QString m_strFolder;
    QImage m_background;
    QSize m_size = kDefaultSize;
    CaptureSettings m_settings{};
    bool m_bBackgroundLoaded = false;

    QLineEdit* m_pFolder = nullptr;
    QButtonGroup* m_pFormats = nullptr;
    QPushButton* m_pFormatDetail = nullptr;
};

// The folder chooser of the browse button: shows the platform's folder
// dialog (owner, title, starting at initialFolder) offering existing folders
// only. When the user confirms a folder with a path, the path with a
// trailing "/" (cut to 259 bytes at a character boundary, NUL-terminated)
// goes into result and the answer is true; when cancelled, false and result
// is unchanged.
bool BrowseForFolder(QWidget* owner, const QString& title, char (&result)[kCapturePathSize],
                     const QString& initialFolder);
