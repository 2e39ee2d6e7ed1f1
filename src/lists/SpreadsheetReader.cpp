/*
 * Front door of the spreadsheet reader. Each call wraps the ZIP bytes in a new Package and passes
 * it to the xlsx or ods routines, so nothing is kept between calls. kindOf checks for ODS first,
 * by its mimetype member.
 */
#include "lists/SpreadsheetReader.h"

#include "lists/SpreadsheetParts.h"

namespace SpreadsheetReader {

using detail::Package;

bool looksLikeZip(QByteArrayView bytes)
{
    return bytes.startsWith("PK\x03\x04") || bytes.startsWith("PK\x05\x06");
}

std::optional<Kind> kindOf(const QByteArray& zip, const QString& displayName)
{
    Package package(zip, displayName);
    if (package.has(QStringLiteral("mimetype"))
        && package.read(QStringLiteral("mimetype")).trimmed().startsWith("application/vnd.oasis.opendocument.spreadsheet"))
        return Kind::Ods;
    // An XLSX needs the content-types part plus either the usual workbook path or content types
    // that mention spreadsheetml, so a workbook stored elsewhere still counts.
    if (package.has(QStringLiteral("[Content_Types].xml"))
        && (package.has(QStringLiteral("xl/workbook.xml")) || package.read(QStringLiteral("[Content_Types].xml")).contains("spreadsheetml")))
        return Kind::Xlsx;
    return std::nullopt;
}

DataTable read(const QByteArray& zip, Kind kind, const QString& displayName, const QString& sheet)
{
    Package package(zip, displayName);
    return kind == Kind::Xlsx ? detail::readXlsx(package, sheet) : detail::readOds(package, sheet);
}

QStringList sheetNames(const QByteArray& zip, Kind kind, const QString& displayName)
{
    Package package(zip, displayName);
    return kind == Kind::Xlsx ? detail::xlsxSheetNames(package) : detail::odsSheetNames(package);
}

} // namespace SpreadsheetReader
