/*
 * Builds the keyed errors the spreadsheet readers throw and turns the raw rows of a sheet into a
 * DataTable, whose first row names the columns.
 */
#include "lists/SpreadsheetParts.h"

namespace SpreadsheetReader::detail {

KvellisError damaged(const QString& displayName, const QString& detail)
{
    return keyedError(u"strSheetDamaged", {displayName, detail});
}

KvellisError tooManyCells(const QString& displayName)
{
    return keyedError(u"strSheetTooManyCells", {displayName, QString::number(kMaxCells)});
}

KvellisError noSheet(const QString& displayName, const QString& sheet, const QStringList& names)
{
    return keyedError(u"strSheetNotFound", {displayName, sheet, names.join(QStringLiteral(", "))});
}

bool allEmpty(const QStringList& cells)
{
    // Cells holding only whitespace count as empty.
    return std::all_of(cells.cbegin(), cells.cend(), [](const QString& c) { return c.trimmed().isEmpty(); });
}

DataTable toTable(std::vector<DataRow> rows, const QString& displayName, const QString& sheet)
{
    if (rows.empty())
        throw keyedError(u"strSheetEmpty", {sheet, displayName});
    DataTable table;
    QStringList header = rows.front().cells;
    // Blank cells at the end of the header row are dropped, so they add no columns.
    while (!header.isEmpty() && header.last().trimmed().isEmpty())
        header.removeLast();
    for (const QString& cell : std::as_const(header)) {
        const QString column = cell.trimmed();
        // Blank header cells may repeat; a named column seen twice is refused, and the error
        // reports the header row's line.
        if (!column.isEmpty() && table.columns.contains(column))
            throw keyedError(u"strCsvDuplicateColumn", {displayName, QString::number(rows.front().line), column});
        table.columns << column;
    }
    const qsizetype width = table.columns.size();
    // Every row after the first is data; rows is not empty here, so the size minus one cannot
    // underflow.
    table.rows.reserve(rows.size() - 1);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        QStringList& cells = rows[r].cells;
        // Cells past the named columns count only when they hold something,
        // so the check can report the row.
        while (cells.size() > width && cells.last().trimmed().isEmpty())
            cells.removeLast();
        // Short rows are padded to the column count; example: with 3 columns, the row "a" becomes
        // "a", "", "".
        while (cells.size() < width)
            cells << QString();
        table.rows.push_back(std::move(rows[r]));
    }
    return table;
}

} // namespace SpreadsheetReader::detail
