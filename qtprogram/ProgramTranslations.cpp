/*
 * Loads the program's catalogue and Qt's own for the system locale, each through the same lambda,
 * and counts those that could be installed.
 */
#include "qtprogram/ProgramTranslations.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int InstallProgramTranslations(QCoreApplication* app, const QString& catalogue) {
    const QLocale locale = QLocale::system();
    int installed = 0;
    const auto install = [&](const QString& name, const QString& folder) {
        // Being a child of app, an installed translator lives as long as the application; one that
        // fails is deleted at once.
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
