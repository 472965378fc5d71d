// The one way the viewer asks the user for files and folders, so that tests
// can answer the dialogs instead of blocking on them. UI thread.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

struct FileDialogRequest {
    enum Kind {
        kSave,          // one file name to write; its folder must exist
        kOpenMultiple,  // one or more existing files
        kFolder,        // one existing folder
    };
    Kind kind = kSave;
    QWidget* owner = nullptr;
    QString title;            // empty: the dialog's own title
    QStringList nameFilters;  // Qt syntax, e.g. "GIF image(*.gif)"; first selected
    QString defaultSuffix;    // added to a typed name without a suffix, e.g. "GIF"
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

// Shows the dialog modally and returns the chosen paths (full paths; one for
// kSave and kFolder), or an empty list when the user cancelled. Save dialogs
// never ask before replacing an existing file.
QStringList RunFileDialog(const FileDialogRequest& request);

// Test hook: when set, RunFileDialog hands every request to hook and returns
// its answer, showing nothing. Returns the previous hook; null removes it.
using FileDialogHook = QStringList (*)(const FileDialogRequest& request);
FileDialogHook SetFileDialogHook(FileDialogHook hook);
