#include "cli/Commands.h"

#include "i18n/LanguageSelection.h"
#include "i18n/Localizer.h"
#include "i18n/StringTable.h"
#include "paths/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace {
// One entry per line, so the characters that would break the line or be ambiguous
// are written as escapes.
QString escapeText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        default: out += c;
        }
    }
    return out;
}

void printLine(const QString& line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}
} // namespace

// Prints the string table as the program would show it with a language file and
// locale (by default the program's own: language.dat and config.xml beside it).
int cmdStrings(const QStringList& args)
{
    std::optional<QString> file;
    std::optional<int> locale;
    bool missingOnly = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--missing") {
            missingOnly = true;
        } else if ((a == u"--file" || a == u"--locale") && i + 1 < args.size()) {
            const QString value = args[++i];
            if (a == u"--file") {
                file = value;
            } else {
                bool ok = false;
                locale = value.toInt(&ok);
                if (!ok)
                    return fail(QStringLiteral("strings: --locale needs a number, not \"%1\"").arg(value));
            }
        } else {
            return fail(QStringLiteral("strings: unexpected argument \"%1\"; usage: strings [--file language.dat] "
                                       "[--locale N] [--missing]").arg(a));
        }
    }

    const AppPaths paths = AppPaths::forRunningProgram();
    const QString path = file.value_or(paths.languageFile());
    const bool haveFile = QFileInfo(path).isFile();
    if (file && !haveFile)
        return fail(QStringLiteral("%1: no such file").arg(path));

    StringTable table;
    Localizer localizer(table);
    if (haveFile) {
        if (!locale) {
            // The program reads LanguageID only when it has a translation file.
            QString error;
            locale = readConfigLanguageId(paths.configFile(), &error);
            if (!locale) {
                std::fprintf(stderr, "kvellis-cli: %s; showing the English texts\n", qPrintable(error));
                locale = 0;
            }
        }
        localizer.setFileName(path);
        if (!localizer.setActive(true))
            return fail(localizer.lastError());
        localizer.setLocale(*locale);
    }

    // The section the localizer applied: the first of that locale, if any.
    const LanguageSection* section = localizer.file() ? localizer.file()->language(*locale) : nullptr;
    for (const QString& key : table.keys()) {
        const bool translated = section && section->contains(key);
        if (missingOnly) {
            if (!translated)
                printLine(key);
        } else {
            printLine(key + u'\t' + escapeText(table.text(key)));
        }
    }
    std::fflush(stdout);
    return 0;
}
