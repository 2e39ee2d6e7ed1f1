#pragma once

#include "designer/MailMerge.h"

#include <QList>
#include <QString>

/// A design's field filled from a list column of another name ("Name" from
/// "Full name").
struct ColumnMapping {
    QString field;
    QString column;
    bool operator==(const ColumnMapping&) const = default;
};

namespace ColumnMap {

/// "Field=Column" (blanks around either name are dropped); throws KvellisError
/// (keyed) for text without '=' or with an empty side.
ColumnMapping parse(const QString& text);

/// Gives each mapped field a column of its own in the table, filled from the
/// column it maps to (a field that is already a column takes the mapped
/// column's cells instead). Throws KvellisError (keyed) for a mapping to a
/// column the list does not have.
void apply(DataTable& table, const QList<ColumnMapping>& mappings);

/// The fields of a design that no column of the table fills, in order.
QStringList unfilled(const QStringList& fields, const DataTable& table);

} // namespace ColumnMap
