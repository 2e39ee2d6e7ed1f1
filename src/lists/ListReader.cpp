/*
 * Turns a path or bytes into a DataTable, telling the format from content. The old binary workbook
 * signature is rejected, and a ZIP is asked which spreadsheet kind it is. Bytes that are not a ZIP
 * but are named as a spreadsheet are rejected, and anything else is read as CSV. load reads the
 * bytes with a size cap through readBytes, parses them, and then records where the list lives so
 * picture names resolve beside it.
 */
#include "lists/ListReader.h"

#include "i18n/UserMessage.h"
#include "lists/SpreadsheetReader.h"
#include "log/KvellisError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace ListReader {
namespace {

QString displayNameOf(const QString& path)
{
    // "-" appears as "stdin" in messages; other paths appear with native separators.
    return path == kStandardInput ? QStringLiteral("stdin") : QDir::toNativeSeparators(path);
}

bool namedAsSpreadsheet(const QString& displayName)
{
    for (const char* suffix : {".xlsx", ".xlsm", ".ods"}) {
        if (displayName.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

SpreadsheetReader::Kind kindOf(Format format)
{
    return format == Format::Xlsx ? SpreadsheetReader::Kind::Xlsx : SpreadsheetReader::Kind::Ods;
}

} // namespace

Format formatOf(const QByteArray& bytes, const QString& displayName)
{
    // An old binary workbook, or any workbook protected by a password.
    if (bytes.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        throw keyedError(u"strSheetOldFormat", {displayName});
    // Content wins over the name, so a file named .csv that holds a workbook is read as a
    // workbook.
    if (SpreadsheetReader::looksLikeZip(bytes)) {
        const auto kind = SpreadsheetReader::kindOf(bytes, displayName);
        if (!kind)
            throw keyedError(u"strSheetNotSpreadsheet", {displayName});
        return *kind == SpreadsheetReader::Kind::Xlsx ? Format::Xlsx : Format::Ods;
    }
    // Reached only for bytes that are not a ZIP, so a name ending in .xlsx, .xlsm or .ods means a
    // damaged file.
    if (namedAsSpreadsheet(displayName))
        throw keyedError(u"strSheetDamaged", {displayName, QStringLiteral("not a ZIP file")});
    return Format::Csv;
}

DataTable parse(const QByteArray& bytes, const QString& displayName, const Options& options)
{
    const Format format = formatOf(bytes, displayName);
    if (format == Format::Csv)
        return CsvReader::parse(bytes, displayName, options.ansiCodePage);
    return SpreadsheetReader::read(bytes, kindOf(format), displayName, options.sheet);
}

QByteArray readBytes(const QString& path)
{
    const QString name = displayNameOf(path);
    QFile file;
    bool opened = false;
    if (path == kStandardInput) {
        opened = file.open(stdin, QIODevice::ReadOnly);
    } else {
        file.setFileName(path);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened)
        throw keyedError(u"strCsvCannotRead", {name, file.errorString()});
    // Read no more than the limit, so a device or a huge file cannot exhaust memory.
    QByteArray bytes;
    // The limit is checked after each append, so up to one 64 KiB chunk past kMaxFileBytes is held
    // before the throw. The message gives the limit in whole MiB.
    char chunk[64 * 1024];
    for (;;) {
        const qint64 n = file.read(chunk, sizeof chunk);
        if (n < 0)
            throw keyedError(u"strCsvCannotRead", {name, file.errorString()});
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<qsizetype>(n));
        if (bytes.size() > kMaxFileBytes)
            throw keyedError(u"strCsvTooLarge", {name, QString::number(kMaxFileBytes / (1024 * 1024))});
    }
    return bytes;
}

DataTable load(const QString& path, const Options& options)
{
    DataTable table = parse(readBytes(path), displayNameOf(path), options);
    if (path == kStandardInput) {
        // Standard input has no path, so table.path stays unset and picture names resolve from the
        // working directory.
        table.folder = QDir::currentPath();
    } else {
        table.path = path;
        table.folder = QFileInfo(path).absolutePath();
    }
    return table;
}

QStringList sheetNames(const QByteArray& bytes, const QString& displayName)
{
    const Format format = formatOf(bytes, displayName);
    if (format == Format::Csv)
        return {};
    return SpreadsheetReader::sheetNames(bytes, kindOf(format), displayName);
}

QStringList sheetNames(const QString& path)
{
    return sheetNames(readBytes(path), displayNameOf(path));
}

} // namespace ListReader
