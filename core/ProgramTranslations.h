// The translations of a Qt program for the user's language: the program's
// own catalogue and Qt's (the texts of Qt's dialogs and standard buttons).
//
// Header only, for the two Qt programs: the core library itself has no Qt.
// UI thread, once the application object exists and before any window.
#pragma once

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>

// Where a program's .qm files are embedded (":/i18n/<catalogue>_<lang>.qm").
inline constexpr char kTranslationsResourceFolder[] = ":/i18n";

// Installs, for the languages of QLocale::system() (LANGUAGE, then LC_ALL,
// LC_MESSAGES, LANG, as Qt reads them), the first of
// ":/i18n/<catalogue>_<lang>.qm" that exists and Qt's own
// "qtbase_<lang>.qm" from QLibraryInfo::TranslationsPath. A language
// without a file of its own keeps the English source texts. Returns how many
// translators were installed (0, 1 or 2); they belong to app.
inline int InstallProgramTranslations(QCoreApplication* app, const QString& catalogue) {
    const QLocale locale = QLocale::system();
    int installed = 0;
    const auto install = [&](const QString& name, const QString& folder) {
        auto* translator = new QTranslator(app);
        if (translator->load(locale, name, QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator)) {
            ++installed;
        } else {
            delete translator;
        }
    };
    install(catalogue, QString::fromLatin1(kTranslationsResourceFolder));
    install(QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    return installed;
}
