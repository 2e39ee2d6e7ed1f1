/*
 * Reads one sheet of an OpenDocument spreadsheet by streaming content.xml once and hands the raw
 * rows to toTable. readOdsSheet collects every sheet name until the wanted one is met. Inside that
 * sheet it follows the open row, the open cell, and any paragraph or annotation within the cell,
 * using counters. Repeated rows and columns are expanded only when they hold a value, so blank
 * trailing repeats store nothing. odsSheetNames makes its own pass over the same part and reads
 * only the names.
 */
#include "lists/SpreadsheetParts.h"

#include "lists/CellFormat.h"

#include <climits>

namespace SpreadsheetReader::detail {
namespace {

// ---- .ods --------------------------------------------------------------------

constexpr QStringView kTableNs = u"urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr QStringView kTextNs = u"urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr QStringView kOfficeNs = u"urn:oasis:names:tc:opendocument:xmlns:office:1.0";

/// A repeat count: at least 1; a count past `most` is refused as hostile
/// only where the repeated thing would be kept, so it is returned as read.
qint64 repeatCount(const QString& value)
{
    // A missing, unparsable, zero or negative count reads as 1, so an absent attribute means one
    // row, one column or one space.
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    return ok && n > 0 ? n : 1;
}

/// Reads the sheet wanted out of content.xml; `names` gets every sheet's name
/// seen on the way (all of them when the sheet is not found).
std::optional<std::vector<DataRow>> readOdsSheet(Xml& xml, const QString& displayName, const QString& sheet, QStringList& names)
{
    std::vector<DataRow> rows;
    CellBudget budget(displayName);
    bool found = false;
    int tableDepth = 0;
    // rowNumber counts every row seen, kept or not, so a kept row's line is its 1-based place in
    // the sheet; pendingEmpty holds empty cells that are written only if a value follows them in
    // the same row.
    qint64 rowNumber = 0, rowRepeat = 1, columnRepeat = 1, pendingEmpty = 0;
    QStringList cells;
    bool inCell = false;
    QString text, fallback;
    // paragraphs counts the text:p elements opened in the cell, inParagraph how deep we are in
    // nested ones, and annotation how deep we are in comments, whose text must not join the cell.
    int paragraphs = 0, inParagraph = 0, annotation = 0;
    while (xml.next()) {
        if (xml.isStart()) {
            const QStringView ns = xml.namespaceUri();
            const QStringView n = xml.name();
            if (!found && ns == kTableNs && n == u"table") {
                const QString name = xml.attribute(u"name");
                names << name;
                // An empty sheet name picks the first table; otherwise the name must match
                // exactly. Example: tables A, B, C with sheet B gives names A, B, and reading
                // starts at B.
                if (sheet.isEmpty() ? names.size() == 1 : name == sheet) {
                    found = true;
                    // The table's own depth, so that its end can be told apart from the end of a
                    // table nested inside one of its cells.
                    tableDepth = xml.depth();
                }
                continue;
            }
            if (!found)
                continue;
            // Rows and cells are only recognized outside a cell, so a table nested in a cell
            // starts no rows of this sheet.
            if (ns == kTableNs && n == u"table-row" && !inCell) {
                rowRepeat = repeatCount(xml.attribute(u"number-rows-repeated"));
                cells.clear();
                pendingEmpty = 0;
            } else if (ns == kTableNs && (n == u"table-cell" || n == u"covered-table-cell") && !inCell) {
                inCell = true;
                columnRepeat = repeatCount(xml.attribute(u"number-columns-repeated"));
                text.clear();
                paragraphs = 0;
                // The paragraph text wins when the cell has any; otherwise string-value, or else
                // the typed attribute for dates, times and booleans, or the plain value attribute
                // for other types, stands in.
                fallback = xml.attribute(u"string-value");
                if (fallback.isEmpty()) {
                    const QString type = xml.attribute(u"value-type");
                    fallback = type == u"date" ? xml.attribute(u"date-value")
                             : type == u"time" ? xml.attribute(u"time-value")
                             : type == u"boolean" ? xml.attribute(u"boolean-value")
                             : xml.attribute(u"value");
                }
            } else if (inCell && ns == kOfficeNs && n == u"annotation") {
                ++annotation;
            } else if (inCell && annotation == 0 && ns == kTextNs) {
                if (n == u"p" && inParagraph == 0) {
                    // Paragraphs after the first are joined with a newline; a paragraph nested in
                    // another only deepens inParagraph and adds no break.
                    if (paragraphs++ > 0)
                        text += u'\n';
                    ++inParagraph;
                } else if (n == u"p") {
                    ++inParagraph;
                } else if (n == u"s") {
                    // text:s stands for c spaces, capped at 1000 so one element cannot inflate a
                    // cell without bound.
                    text += QString(static_cast<qsizetype>(std::min<qint64>(repeatCount(xml.attribute(u"c")), 1000)), u' ');
                } else if (n == u"tab") {
                    text += u'\t';
                } else if (n == u"line-break") {
                    text += u'\n';
                }
            }
        } else if (xml.isEnd() && found) {
            const QStringView ns = xml.namespaceUri();
            const QStringView n = xml.name();
            if (ns == kTableNs && n == u"table" && xml.depth() < tableDepth) {
                return rows; // the rest of the document is other sheets
            }
            if (inCell && ns == kOfficeNs && n == u"annotation") {
                --annotation;
            } else if (inCell && annotation == 0 && ns == kTextNs && n == u"p") {
                --inParagraph;
            } else if (inCell && ns == kTableNs && (n == u"table-cell" || n == u"covered-table-cell")) {
                inCell = false;
                const QString value = paragraphs > 0 ? text : fallback;
                // An empty value is only counted; if nothing follows it in the row, these trailing
                // columns are never stored.
                if (value.isEmpty()) {
                    pendingEmpty += columnRepeat;
                } else {
                    // Example: 3 cells kept, 2 empty cells pending and a value repeated 4 times
                    // give width 9, which is checked against kMaxColumns before any cell is added.
                    const qint64 width = cells.size() + pendingEmpty + columnRepeat;
                    if (width > kMaxColumns)
                        throw tooManyCells(displayName);
                    budget.take(pendingEmpty + columnRepeat);
                    for (; pendingEmpty > 0; --pendingEmpty)
                        cells << QString();
                    for (qint64 i = 0; i < columnRepeat; ++i)
                        cells << value;
                }
            } else if (!inCell && ns == kTableNs && n == u"table-row") {
                // A row whose cells are all blank after trimming is dropped however often it
                // repeats, but it still advances rowNumber.
                if (!allEmpty(cells)) {
                    if (rowRepeat > 1)
                        budget.take(cells.size() * (rowRepeat - 1));
                    for (qint64 i = 0; i < rowRepeat; ++i)
                        rows.push_back({cells, static_cast<int>(std::min<qint64>(rowNumber + 1 + i, INT_MAX))});
                }
                rowNumber += rowRepeat;
            }
        } else if (xml.isText() && inCell && inParagraph > 0 && annotation == 0) {
            text += xml.text();
        }
    }
    // Reaching the end with the sheet found means it was the last table; nullopt tells the caller
    // the name never matched.
    if (found)
        return rows;
    return std::nullopt;
}

} // namespace

DataTable readOds(Package& package, const QString& sheet)
{
    // Only content.xml holds the tables; package.read throws when it is missing or too large.
    Xml xml(package.read(QStringLiteral("content.xml")), QStringLiteral("content.xml"), package.name());
    QStringList names;
    std::optional<std::vector<DataRow>> rows = readOdsSheet(xml, package.name(), sheet, names);
    if (!rows) {
        // No table at all means a damaged document; tables without the wanted one give an error
        // that lists the names seen.
        if (names.isEmpty())
            throw damaged(package.name(), QStringLiteral("the document has no sheet"));
        throw noSheet(package.name(), sheet, names);
    }
    // When no sheet is asked for, the table takes the first sheet's name.
    const QString name = sheet.isEmpty() ? names.constFirst() : sheet;
    return toTable(std::move(*rows), package.name(), name);
}

QStringList odsSheetNames(Package& package)
{
    // Every table start counts here, including tables nested in cells, in document order.
    Xml xml(package.read(QStringLiteral("content.xml")), QStringLiteral("content.xml"), package.name());
    QStringList names;
    while (xml.next()) {
        if (xml.isStart() && xml.namespaceUri() == kTableNs && xml.name() == u"table")
            names << xml.attribute(u"name");
    }
    return names;
}

} // namespace SpreadsheetReader::detail
