/*
 * Decides the start-up language. When a language.dat lies at the given path, it reads the integer
 * under General/LanguageID in config.xml, turns the Localizer on with that file and selects that
 * locale. The locale actually reached then decides the image's message language.
 * readConfigLanguageId reports failures through *error and never throws. initializeLanguage joins
 * its reason with the localizer's into one problem line, writes it to the debug channel and
 * carries on with the English texts.
 */
#include "i18n/LanguageSelection.h"

#include "i18n/Localizer.h"
#include "log/DebugOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

QString languageFilePath(const QString& executableDir)
{
    return QDir(executableDir).filePath(QStringLiteral("language.dat"));
}

std::optional<int> readConfigLanguageId(const QString& configPath, QString* error)
{
    QFile file(configPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: cannot be read: %2").arg(configPath, file.errorString());
        return std::nullopt;
    }
    QXmlStreamReader xml(&file);
    // Depth 1 is the root; General must be its child and LanguageID General's child.
    // The first General and the first LanguageID in it count.
    int depth = 0;
    bool inGeneral = false;
    bool generalSeen = false;
    std::optional<QString> value;
    // The whole document is read: a file that is not well-formed is not used at all.
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QString name = xml.name().toString();
            if (depth == 2 && !generalSeen && name.compare(u"General", Qt::CaseInsensitive) == 0) {
                inGeneral = true;
                generalSeen = true;
            } else if (depth == 3 && inGeneral && !value && name.compare(u"LanguageID", Qt::CaseInsensitive) == 0) {
                // readElementText consumes through the element's end tag, so no EndElement token
                // follows for it; the decrement keeps depth balanced.
                value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // Any depth-2 element closing ends General; generalSeen stays true, so a later General
            // is never examined.
            if (depth == 2)
                inGeneral = false;
            --depth;
        }
    }
    if (xml.hasError()) {
        *error = QStringLiteral("%1: line %2: %3").arg(configPath).arg(xml.lineNumber()).arg(xml.errorString());
        return std::nullopt;
    }
    if (!value) {
        *error = QStringLiteral("%1: has no General/LanguageID").arg(configPath);
        return std::nullopt;
    }
    bool ok = false;
    // Trimmed first, so " 2052\n" gives 2052; "abc" or an empty element fails.
    const int id = value->trimmed().toInt(&ok);
    if (!ok) {
        *error = QStringLiteral("%1: General/LanguageID \"%2\" is not a number").arg(configPath, value->trimmed());
        return std::nullopt;
    }
    return id;
}

LanguageChoice initializeLanguage(Localizer& localizer, const QString& executableDir)
{
    return initializeLanguage(localizer, languageFilePath(executableDir),
                              QDir(executableDir).filePath(QStringLiteral("config.xml")));
}

LanguageChoice initializeLanguage(Localizer& localizer, const QString& path, const QString& configPath)
{
    LanguageChoice choice;
    // Without the translation file nothing is touched: languageId 0, imageMessages Unchanged, and
    // config.xml is not even read.
    if (!QFileInfo(path).isFile())
        return choice;

    QString problem;
    const auto id = readConfigLanguageId(configPath, &problem);
    if (id)
        choice.languageId = *id;
    else
        choice.problem = problem + QStringLiteral("; the language is English");

    localizer.setFileName(path);
    if (!localizer.setActive(true)) {
        const QString rejected = localizer.lastError() + QStringLiteral("; the English texts are used");
        // Both reasons are kept, joined by " | ", when config.xml and the file both fail.
        choice.problem = choice.problem.isEmpty() ? rejected : choice.problem + QStringLiteral(" | ") + rejected;
    }
    localizer.setLocale(choice.languageId);
    if (!choice.problem.isEmpty())
        debugOutput(QStringLiteral("Language: ") + choice.problem);

    // Tests the locale the localizer reached, not languageId: LanguageID 2052 with no [2052]
    // section leaves locale 0, so imageMessages stays Unchanged.
    if (localizer.locale() == 1033)
        choice.imageMessages = ImageMessageLanguage::English;
    else if (localizer.locale() == 2052)
        choice.imageMessages = ImageMessageLanguage::Chinese;
    return choice;
}
