#include "app/AppSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {
const QString kRecentKey = QStringLiteral("RecentFiles");
const QString kColumnsKey = QStringLiteral("LastListColumns");

QString normalized(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
} // namespace

namespace AppSettings {

QStringList recentFiles()
{
    QStringList files = QSettings().value(kRecentKey).toStringList();
    files.removeAll(QString());
    if (files.size() > kRecentFileCount)
        files.resize(kRecentFileCount);
    return files;
}

void addRecentFile(const QString& path)
{
    const QString file = normalized(path);
    QStringList files = recentFiles();
    files.removeAll(file);
    files.prepend(file);
    if (files.size() > kRecentFileCount)
        files.resize(kRecentFileCount);
    QSettings().setValue(kRecentKey, files);
}

void removeRecentFile(const QString& path)
{
    QStringList files = recentFiles();
    if (files.removeAll(normalized(path)) > 0)
        QSettings().setValue(kRecentKey, files);
}

QStringList lastListColumns()
{
    return QSettings().value(kColumnsKey).toStringList();
}

void setLastListColumns(const QStringList& columns)
{
    QSettings().setValue(kColumnsKey, columns);
}

} // namespace AppSettings
