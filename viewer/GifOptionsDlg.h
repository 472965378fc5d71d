// The GIF options dialog (dialog 134, "Option"): the delay between animation
// frames in hundredths of a second (edit 1020), the frame rate it gives
// (static 1022) and a preview playing at that speed (CAnimPreview, 1023).
// Opened modally by command 32796, the preferences page's "Format &Detail"
// and the Animation Workshop's "&Preference". It reads the settings when it
// opens (CopyOut) and stores them on OK (SetGifOptions). UI thread.
//
// The delay is validated for the range 1 to 32767 (what the settings' signed
// 16-bit FrameDelay holds) when OK is pressed: a text out of range or not a
// number shows the validation message naming that range, OK then stores
// nothing and the dialog stays open. While the user types, a delay in range
// shows its frame rate and plays the preview at its speed; other text
// changes nothing (and shows no message) until OK. OK stores FrameDelay =
// the delay, Loops 0 and Disposal 0.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QString>

#include "viewer/CaptureSettings.h"

class CAnimPreview;
class QLabel;
class QLineEdit;
class QPushButton;
class SettingsStore;

class CGifOptionsDlg : public QDialog {
    Q_OBJECT
public:
    // The range the delay must lie in.
    static constexpr std::uint32_t kMinDelay = 1;
    static constexpr std::uint32_t kMaxDelay = kMaxFrameDelay;

    // settings: read at opening and written on OK (may be null: the dialog
    // then starts with 200 and stores nothing).
    explicit CGifOptionsDlg(SettingsStore* settings, QWidget* parent = nullptr);

    std::uint32_t Delay() const { return m_nDelay; }
    const QString& FrameRateText() const { return m_strFrameRate; }
    QLineEdit* DelayEdit() const { return m_pDelay; }
    QLabel* FrameRateLabel() const { return m_pFrameRate; }
    CAnimPreview* Preview() const { return m_pPreview; }
    QPushButton* OkButton() const { return m_pOk; }
    QPushButton* CancelButton() const { return m_pCancel; }

    // OK: validates, stores and closes, or shows the message and stays.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Dialog initialisation, on the first showing.
    void OnInitDialog();
    // The members into the controls (the edit only when its text differs,
    // without treating that as a change of the user's).
    void ShowMembers();
    // The delay typed, when it is a number from 1 to 32767.
    bool ParseDelay(std::uint32_t* delay) const;
    // The controls into the members on OK: false (message shown, the delay
    // unchanged) when the text is not a number from 1 to 32767.
    bool ReadControls();
    // Text of edit 1020 changed.
    void OnChangeDelay();
    void UpdateFrameRate();

    SettingsStore* m_pSettings;
    std::uint32_t m_nDelay = 200;
    QString m_strFrameRate;
    bool m_bInitialised = false;
    bool m_bShowingMembers = false;

    QLineEdit* m_pDelay = nullptr;
    QLabel* m_pFrameRate = nullptr;
    CAnimPreview* m_pPreview = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;
};
