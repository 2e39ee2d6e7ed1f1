#pragma once

#include <QHash>
#include <QString>

/// A folder of photos named by a list's key: "007" finds 007.jpg, 007.jpeg or
/// 007.png there, whatever the letter case. The folder is listed once, and
/// only the files of that listing are ever returned, so no key can lead
/// outside the folder.
class PhotoFolder {
public:
    PhotoFolder() = default;
    explicit PhotoFolder(const QString& folder);

    bool isEmpty() const { return m_folder.isEmpty(); }
    const QString& folder() const { return m_folder; }
    /// The photo of `key` (its cell, blanks around it dropped); empty when the
    /// folder has none or the key is not a plain name.
    QString find(const QString& key) const;

    /// Whether a key can name a file of the folder: not empty, no folder part,
    /// not "." or "..".
    static bool isPlainKey(const QString& key);

private:
    QString m_folder;
    QHash<QString, QString> m_byKey; ///< lower-case key → file path
};
