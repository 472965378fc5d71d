/*
 * Shows modal file dialogs and turns filter descriptions into the form Qt expects. RunFileDialog
 * calls RunOnce, which either asks the installed hook or builds a CheckedFileDialog, and returns
 * the chosen paths. A save name is checked against its folder twice: in accept while the dialog is
 * open, and again on the returned answer, since a hook's answer does not pass through accept. The
 * hook is a plain global without a lock, so installing it and running dialogs belong on one
 * thread.
 */
#include "viewer/FileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

#include "viewer/MessageBox.h"
#include "viewer/Strings.h"

namespace {

FileDialogHook g_hook = nullptr;

// Rounds of a save dialog whose answer names a missing folder.
constexpr int kSaveRounds = 8;

void ShowMissingFolder(QWidget* owner, const QString& folder) {
    ShowViewerMessage(owner, Translated(texts::kFolderMissing).arg(folder), QMessageBox::Warning);
}

// The platform's file dialog with the check the viewer adds: a save name in
// a folder that does not exist is refused where the user typed it.
class CheckedFileDialog : public QFileDialog {
public:
    CheckedFileDialog(QWidget* owner, const QString& title, const QString& folder)
        : QFileDialog(owner, title, folder) {
        setObjectName(QStringLiteral("viewerFileDialog"));
    }

    void accept() override {
        if (acceptMode() == AcceptSave) {
            const QStringList chosen = selectedFiles();
            // An empty selection has no folder to check and goes on to the base class, as does a
            // name whose folder exists.
            const QString missing = chosen.isEmpty() ? QString() : MissingFolderOf(chosen.first());
            if (!missing.isEmpty()) {
                ShowMissingFolder(this, missing);
                // Returning without the base accept keeps the dialog open with the typed name.
                return;
            }
        }
        QFileDialog::accept();
    }
};

QStringList RunOnce(const FileDialogRequest& request) {
    if (g_hook) {
        return g_hook(request);
    }
    CheckedFileDialog dialog(request.owner, request.title, request.initialFolder);
    switch (request.kind) {
        case FileDialogRequest::kSave:
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
            break;
        case FileDialogRequest::kOpenMultiple:
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFiles);
            break;
        case FileDialogRequest::kFolder:
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            break;
    }
    if (!request.nameFilters.isEmpty()) {
        dialog.setNameFilters(request.nameFilters);
        dialog.selectNameFilter(request.nameFilters.first());
    }
    if (!request.defaultSuffix.isEmpty()) {
        dialog.setDefaultSuffix(request.defaultSuffix);
        // A typed name gets the suffix of the filter shown.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog, fallback = request.defaultSuffix](const QString& filter) {
                             // A filter without a concrete suffix, such as "All files (*.*)",
                             // yields an empty string, so the request's own suffix applies again
                             // instead of the previous filter's.
                             const QString suffix = SuffixOfNameFilter(filter);
                             dialog.setDefaultSuffix(suffix.isEmpty() ? fallback : suffix);
                         });
    }
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles();
}

}  // namespace

FileDialogHook SetFileDialogHook(FileDialogHook hook) {
    const FileDialogHook previous = g_hook;
    g_hook = hook;
    return previous;
}

QStringList NameFiltersFromPairs(const QString& filter) {
    QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Taken two at a time: "A|*.a||" splits into "A", "*.a", "" and "", so the empty text at index
    // 2 ends the list; a last text without a pattern is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString text = parts[i];
        const QString pattern = parts[i + 1];
        if (text.isEmpty()) {
            break;
        }
        static const QRegularExpression kTrailingPatterns(QStringLiteral("\\(([^()]*)\\)\\s*$"));
        const QRegularExpressionMatch match = kTrailingPatterns.match(text);
        if (match.hasMatch() && match.captured(1).compare(pattern, Qt::CaseInsensitive) == 0) {
            filters << text;
        } else {
            filters << text + QStringLiteral(" (") + pattern + QLatin1Char(')');
        }
    }
    return filters;
}

QString SuffixOfDefaultExtension(const QString& extension) {
    QString suffix = extension;
    // Only leading characters go: "*.tar.gz" loses "*" and then "." and leaves "tar.gz".
    while (suffix.startsWith(QLatin1Char('*')) || suffix.startsWith(QLatin1Char('.'))) {
        suffix.remove(0, 1);
    }
    return suffix;
}

QString SuffixOfNameFilter(const QString& filter) {
    static const QRegularExpression kFirstPattern(QStringLiteral("\\(\\s*\\*\\.([^\\s()*?]+)"));
    const QRegularExpressionMatch match = kFirstPattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString MissingFolderOf(const QString& path) {
    const QFileInfo file(path);
    // A relative path is resolved against the current directory, and a parent that exists but is a
    // plain file counts as missing too.
    const QFileInfo folder(file.absolutePath());
    return folder.isDir() ? QString() : QDir::toNativeSeparators(file.absolutePath());
}

QStringList RunFileDialog(const FileDialogRequest& request) {
    // The bound matters for a hook that gives the same bad path every time; after the eighth
    // refusal the caller gets the empty list of a cancelled dialog.
    for (int round = 0; round < kSaveRounds; ++round) {
        QStringList chosen = RunOnce(request);
        if (request.kind != FileDialogRequest::kSave || chosen.isEmpty()) {
            return chosen;
        }
        const QString missing = MissingFolderOf(chosen.first());
        if (missing.isEmpty()) {
            return chosen;
        }
        ShowMissingFolder(request.owner, missing);
    }
    return {};
}
