// The preferences page (CQuickCapturePage) in a dialog of its own, titled
// "Preferences", opened from Tools > "&Preferences..." whether or not a
// device is shown. As on the page in the view, every change goes straight
// into the live settings; "&Close", Esc (which the page itself ignores) or
// the close box ends the dialog. UI thread.
#pragma once

#include <QDialog>

class CQuickCapturePage;
class QPushButton;
class SettingsStore;

class CPreferencesDlg : public QDialog {
    Q_OBJECT
public:
    // settings: the live settings the page edits (may be null in tests).
    CPreferencesDlg(SettingsStore* settings, QWidget* parent);

    CQuickCapturePage* Page() const { return m_pPage; }
    QPushButton* CloseButton() const { return m_pClose; }

private:
    CQuickCapturePage* m_pPage = nullptr;
    QPushButton* m_pClose = nullptr;
};
