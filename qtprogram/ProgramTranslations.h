// The translations of a Qt program for the user's language: the program's
// own catalogue and Qt's (the texts of Qt's dialogs and standard buttons).
//
// UI thread, once the application object exists and before any window.
#pragma once

#include <QCoreApplication>
#include <QString>

// Where a program's .qm files are embedded (":/i18n/<catalogue>_<lang>.qm").
inline constexpr char kTranslationsResourceFolder[] = ":/i18n";

// Installs, for the languages of QLocale::system() (LANGUAGE, then LC_ALL,
// LC_MESSAGES, LANG, as Qt reads them), the first of
// ":/i18n/<catalogue>_<lang>.qm" that exists and Qt's own
// "qtbase_<lang>.qm" from QLibraryInfo::TranslationsPath. A language
// without a file of its own keeps the English source texts. Returns how many
// translators were installed (0, 1 or 2); they belong to app.
int InstallProgramTranslations(QCoreApplication* app, const QString& catalogue);
