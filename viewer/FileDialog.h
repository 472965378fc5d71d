// The one way the viewer asks the user for files and folders, so that tests
// can answer the dialogs instead of blocking on them. UI thread.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

struct FileDialogRequest {
    enum Kind {
        kSave,          // one file name to write; its folder must exist (else
                        // the message "The folder ... does not exist." and
                        // the dialog asks again)
        kOpenMultiple,  // one or more existing files
        kFolder,        // one existing folder
    };
    Kind kind = kSave;
    QWidget* owner = nullptr;
    QString title;            // empty: the dialog's own title
    QStringList nameFilters;  // Qt syntax, e.g. "GIF image(*.gif)"; first selected
    QString defaultSuffix;    // added to a typed name without a suffix, e.g. "GIF";
                              // it follows the filter the user chooses (its
                              // first pattern's suffix)
    QString initialFolder;    // empty: the dialog's own choice
};

// Converts a filter of the form "text|pattern|text|pattern||" into Qt's
// name filters, one per pair. A text that already ends with a parenthesised
// pattern list equal to the pair's pattern (ignoring case, as the dialog
// matches) is taken as it is; otherwise " (pattern)" is appended.
// "GIF image(*.gif)|*.GIF||" gives {"GIF image(*.gif)"}.
QStringList NameFiltersFromPairs(const QString& filter);
// "*.BMP" -> "BMP": the suffix part of a default extension.
QString SuffixOfDefaultExtension(const QString& extension);
// The suffix of a name filter's first pattern: "JPEG image (*.jpg *.jpeg)"
// -> "jpg"; empty when it has none (or the pattern is "*").
QString SuffixOfNameFilter(const QString& filter);
// The folder of a chosen save path when it does not exist (empty otherwise).
QString MissingFolderOf(const QString& path);

// Shows the dialog modally and returns the chosen paths (full paths; one for
// kSave and kFolder), or an empty list when the user cancelled. Save dialogs
// never ask before replacing an existing file, and refuse a name whose
// folder does not exist: the dialog shows the message and stays open (an
// answer that comes back with such a name all the same, from a native
// dialog or the hook, brings the message and asks again, at most 8 times).
QStringList RunFileDialog(const FileDialogRequest& request);

// Test hook: when set, RunFileDialog hands every request to hook and returns
// its answer, showing nothing. Returns the previous hook; null removes it.
using FileDialogHook = QStringList (*)(const FileDialogRequest& request);
FileDialogHook SetFileDialogHook(FileDialogHook hook);
