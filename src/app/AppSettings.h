#pragma once

#include "lists/ListSetup.h"

#include <QString>
#include <QStringList>

/// What the window remembers between runs, in the user's settings of the
/// program (QSettings with the application's organisation and name; tests
/// point QSettings at a temporary folder).
namespace AppSettings {

/// How many files Open Recent offers.
inline constexpr int kRecentFileCount = 8;

/// The templates last opened or saved, newest first (at most kRecentFileCount).
QStringList recentFiles();
/// Puts a file first in the recent list (once), dropping the oldest past the limit.
void addRecentFile(const QString& path);
/// Drops a file from the recent list (it could not be opened any more).
void removeRecentFile(const QString& path);

/// The column names of the list last opened for badges, for the Text page's
/// "Insert field" menu.
QStringList lastListColumns();
void setLastListColumns(const QStringList& columns);

/// The shared event's database last connected to (an address without a
/// password: one holding a password is refused before it gets here).
QString lastEventDatabase();
void setLastEventDatabase(const QString& address);
/// This desk's label in shared events.
QString lastDesk();
void setLastDesk(const QString& label);
/// How a list was set up for a template in the Batch window (its sheet, the
/// columns of fields, the templates by value, the photo folder), remembered
/// for that template and that list together; empty when never set up.
ListSetup listSetup(const QString& templatePath, const QString& listPath);
void setListSetup(const QString& templatePath, const QString& listPath, const ListSetup& setup);

} // namespace AppSettings
