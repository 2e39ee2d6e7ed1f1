/*
 * Keeps the window's remembered values in QSettings under fixed keys; each getter and setter opens
 * its own QSettings object. Paths are normalized before they are stored or compared. Two spellings
 * of one file therefore count once in the recent list and share one list setup.
 */
#include "app/AppSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {
const QString kRecentKey = QStringLiteral("RecentFiles");
const QString kColumnsKey = QStringLiteral("LastListColumns");
const QString kEventDbKey = QStringLiteral("SharedEvent/Database");
const QString kDeskKey = QStringLiteral("SharedEvent/Desk");

// Makes a path absolute against the current folder and removes "." and ".." parts, so "a/../b"
// becomes the folder's path plus "/b".
QString normalized(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

/// One settings key for a template and a list: paths hold characters settings keys must not.
QString listSetupKey(const QString& templatePath, const QString& listPath)
{
    // The newline keeps the two paths apart in the hash. The key is "ListSetups/" followed by 40
    // hex digits of SHA-1.
    const QByteArray both = (normalized(templatePath) + u'\n' + normalized(listPath)).toUtf8();
    return QStringLiteral("ListSetups/") + QString::fromLatin1(QCryptographicHash::hash(both, QCryptographicHash::Sha1).toHex());
}
} // namespace

namespace AppSettings {

QStringList recentFiles()
{
    QStringList files = QSettings().value(kRecentKey).toStringList();
    // Empty entries are dropped, and a stored list longer than kRecentFileCount is cut on read.
    files.removeAll(QString());
    if (files.size() > kRecentFileCount)
        files.resize(kRecentFileCount);
    return files;
}

void addRecentFile(const QString& path)
{
    const QString file = normalized(path);
    QStringList files = recentFiles();
    // Removing before prepending keeps a reopened file once, at the front. A ninth distinct file
    // pushes out the eighth.
    files.removeAll(file);
    files.prepend(file);
    if (files.size() > kRecentFileCount)
        files.resize(kRecentFileCount);
    QSettings().setValue(kRecentKey, files);
}

void removeRecentFile(const QString& path)
{
    QStringList files = recentFiles();
    // Writes only when the file was in the list.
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

QString lastEventDatabase()
{
    return QSettings().value(kEventDbKey).toString();
}

void setLastEventDatabase(const QString& address)
{
    QSettings().setValue(kEventDbKey, address);
}

QString lastDesk()
{
    return QSettings().value(kDeskKey).toString();
}

void setLastDesk(const QString& label)
{
    QSettings().setValue(kDeskKey, label);
}

ListSetup listSetup(const QString& templatePath, const QString& listPath)
{
    return ListSetup::fromVariant(QSettings().value(listSetupKey(templatePath, listPath)).toMap());
}

void setListSetup(const QString& templatePath, const QString& listPath, const ListSetup& setup)
{
    QSettings().setValue(listSetupKey(templatePath, listPath), setup.toVariant());
}

} // namespace AppSettings
