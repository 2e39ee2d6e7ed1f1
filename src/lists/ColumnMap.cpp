/*
 * Maps list columns onto a design's fields: parse reads one "Field=Column" mapping, apply copies
 * each mapped column's cells into a column named after the field, adding it when missing, and
 * unfilled names the fields still without a column. Mappings are applied in list order, so a later
 * one sees the columns an earlier one added.
 */
#include "lists/ColumnMap.h"

#include "i18n/UserMessage.h"
#include "log/KvellisError.h"

namespace ColumnMap {

ColumnMapping parse(const QString& text)
{
    const qsizetype equals = text.indexOf(u'=');
    ColumnMapping m;
    // The text is split at the first '=', so a column name may itself hold '='; an '=' at the very
    // start leaves the field empty and is rejected.
    if (equals > 0) {
        m.field = text.left(equals).trimmed();
        m.column = text.mid(equals + 1).trimmed();
    }
    if (m.field.isEmpty() || m.column.isEmpty())
        throw keyedError(u"strMapMalformed", {text});
    return m;
}

void apply(DataTable& table, const QList<ColumnMapping>& mappings)
{
    for (const ColumnMapping& m : mappings) {
        const int from = table.columnIndex(m.column);
        if (from < 0)
            throw keyedError(u"strMapNoColumn", {m.field, m.column, table.columns.join(QStringLiteral(", "))});
        // A mapping of a name to itself is still checked for the column, then changes nothing.
        if (m.field == m.column)
            continue;
        int to = table.columnIndex(m.field);
        if (to < 0) {
            table.columns << m.field;
            to = static_cast<int>(table.columns.size()) - 1;
        }
        for (DataRow& row : table.rows) {
            // A row too short to hold the source column yields an empty cell.
            const QString cell = row.cells.value(from);
            // A ragged row stays ragged in its own cells; the mapped column is
            // always there.
            while (row.cells.size() <= to)
                row.cells << QString();
            row.cells[to] = cell;
        }
    }
}

QStringList unfilled(const QStringList& fields, const DataTable& table)
{
    QStringList out;
    for (const QString& f : fields) {
        // Each missing field is listed once, in the order of fields.
        if (table.columnIndex(f) < 0 && !out.contains(f))
            out << f;
    }
    return out;
}

} // namespace ColumnMap
