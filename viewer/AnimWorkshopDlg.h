// The Animation Workshop (dialog 150): a list of picture files the user picks,
// shown in list box 1027 and composed into one animated GIF with the
// workshop's own generator and summary window, as End Animation Record does.
// Opened modally by command 32803 (while no device is connected). UI thread.
//
// Buttons: Add (1028) appends files chosen in an open dialog (several at
// once: every type the viewer writes, BMP, JPEG, PNG and GIF) and names in
// one message the files it added that the list does not show, each with why
// (no extension, cannot be opened, no picture of those types, another size
// than the list's); Delete (1029) removes the selected entry; the
// arrows (1030 up, 1031 down) move it one place among the shown entries;
// "&Generate" (1032) asks for the output file and composes the list (a name
// under 5 characters is refused with "Invalid file name."); "&Preference"
// (1033) opens the GIF options dialog; "&Close" (2) closes, and the list goes
// with the dialog.
//
// The frame beside the list shows the selected file's picture.
//
// The list box shows an entry (its file name and extension) when its file,
// opened by its full path, decodes (ReadPictureFile: by the type its name
// gives, or by trying every type) and has the size of the first entry that
// decodes.
#pragma once

#include <cstdint>
#include <vector>

#include <QDialog>
#include <QString>
#include <QStringList>

#include "viewer/FileGenThread.h"
#include "viewer/FrameList.h"
#include "viewer/GenSummaryDlg.h"

class QLabel;
class QListWidget;
class QPushButton;
class SettingsStore;

class CAnimWorkshopDlg : public QDialog {
    Q_OBJECT
public:
    // settings: the live settings (GIF options; may be null).
    explicit CAnimWorkshopDlg(SettingsStore* settings, QWidget* parent = nullptr);
    ~CAnimWorkshopDlg() override;

    // Button handlers.
    void OnAdd();
    void OnDelete();
    void OnMoveUp();
    void OnMoveDown();
    void OnGenerate();
    void OnPreference();

    // Appends the paths longer than 4 characters and refreshes (what Add
    // does with the dialog's answer).
    void AddFiles(const QStringList& paths);
    // Rebuilds the list box from the list.
    void Refresh();

    const CFrameList& Files() const { return m_files; }
    QListWidget* ListBox() const { return m_pList; }
    // The frame beside the list: the selected file's picture (shrunk to fit).
    QLabel* Preview() const { return m_pPreview; }
    CGenSummaryDlg& Summary() { return m_summary; }
    QPushButton* Button(int id) const;

protected:
    bool event(QEvent* event) override;

private:
    // Moves the selected entry to the shown entry step rows away.
    void MoveSelected(int step);
    void SelectEntry(int listIndex);
    int SelectedEntry() const;
    // Shows the selected entry's picture in the frame (empty without one).
    void ShowPreview();
    // After the generator's last message: the message when the file was not written.
    void ReportGenFailure();

    SettingsStore* m_pSettings;
    QListWidget* m_pList = nullptr;
    QLabel* m_pPreview = nullptr;
    std::vector<QPushButton*> m_buttons;
    // List index of each row of the list box.
    std::vector<int> m_rows;
    // Per list entry, why the list box does not show it (empty: shown).
    std::vector<QString> m_reasons;
    // Declared before the generator, which reads it until it is stopped.
    CFrameList m_files;
    // The file being composed.
    QString m_strOutput;
    CFileGenThread m_generator;
    CGenSummaryDlg m_summary;
};
