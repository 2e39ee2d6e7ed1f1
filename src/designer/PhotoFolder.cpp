/*
 * Indexes the folder once at construction into a map from lower-cased base name to absolute path.
 * Lookups only read that map, after keys with a path part are refused.
 */
#include "designer/PhotoFolder.h"

#include <QDir>
#include <QFileInfo>

PhotoFolder::PhotoFolder(const QString& folder)
    : m_folder(folder)
{
    const QDir dir(folder);
    // .jpg before .jpeg before .png when a key has several.
    const QString kinds[] = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")};
    // Sorted by name, so among same-kind files whose keys differ only in case, the first in name
    // order wins.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& kind : kinds) {
        for (const QFileInfo& file : files) {
            if (file.suffix().compare(kind, Qt::CaseInsensitive) != 0)
                continue;
            // completeBaseName drops only the last suffix, so "a.b.jpg" is found under "a.b".
            const QString key = file.completeBaseName().toLower();
            if (!m_byKey.contains(key))
                m_byKey.insert(key, file.absoluteFilePath());
        }
    }
}

bool PhotoFolder::isPlainKey(const QString& key)
{
    const QString k = key.trimmed();
    return !k.isEmpty() && k != u"." && k != u".." && !k.contains(u'/') && !k.contains(u'\\') && !k.contains(u':')
           && !k.contains(QChar(0));
}

QString PhotoFolder::find(const QString& key) const
{
    if (!isPlainKey(key))
        return {};
    return m_byKey.value(key.trimmed().toLower());
}
