/*
 * Sets up Qt's own translations for language id 2052 only, returning false at once for every other
 * id. For that id it sets the default locale, then tries three catalogues from Qt's translation
 * folder, keeping each translator that loads and deleting each that does not.
 */
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installQtTranslations(int languageId, QObject* owner)
{
    if (languageId != 2052)
        return false;
    const QLocale locale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    // Qt's dialogs format dates and name file types by the default locale.
    QLocale::setDefault(locale);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool base = false;
    for (const char* catalogue : {"qtbase", "qtmultimedia", "qtserialport"}) {
        auto* translator = new QTranslator(owner);
        if (translator->load(locale, QString::fromLatin1(catalogue), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            // Only qtbase decides the result; the other two catalogues may be missing without
            // making it false.
            base = base || qstrcmp(catalogue, "qtbase") == 0;
        } else {
            delete translator;
        }
    }
    return base;
}
