#include "viewer/FileDialog.h"

#include <QFileDialog>
#include <QRegularExpression>

namespace {
FileDialogHook g_hook = nullptr;
}

FileDialogHook SetFileDialogHook(FileDialogHook hook) {
    const FileDialogHook previous = g_hook;
    g_hook = hook;
    return previous;
}

QStringList NameFiltersFromPairs(const QString& filter) {
    QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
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
    while (suffix.startsWith(QLatin1Char('*')) || suffix.startsWith(QLatin1Char('.'))) {
        suffix.remove(0, 1);
    }
    return suffix;
}

QStringList RunFileDialog(const FileDialogRequest& request) {
    if (g_hook) {
        return g_hook(request);
    }
    QFileDialog dialog(request.owner, request.title, request.initialFolder);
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
    }
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles();
}
