#pragma once

#include <QString>

namespace testsheets {

/// Writes a template for `badgeType` (a type of the catalog `configPath`): a
/// title followed by the ${Name} field, and a photo taken from the Ticket column.
void writeRoleTemplate(const QString& path, const QString& configPath, const QString& badgeType, const QString& title);

} // namespace testsheets
