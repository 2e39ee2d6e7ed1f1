/*
 * Keeps the UI texts in registration order with a lower-case key index. One thread can swap the
 * current texts while others read them. Index, keys and English defaults are fixed after
 * construction, so lookups take no lock. Only each entry's current text is guarded: it is written
 * under an exclusive lock in applyTranslations and read under a shared lock in text().
 */
#include "i18n/StringTable.h"

#include "log/DebugOutput.h"

#include <mutex>

StringTable::StringTable() : StringTable(stringTableRows()) {}

StringTable::StringTable(std::span<const StringTableRow> rows)
{
    m_entries.reserve(rows.size());
    for (const StringTableRow& row : rows) {
        const QString key = QString::fromLatin1(row.key);
        const QString english = QString::fromUtf16(row.english);
        // Debug builds stop on a key repeated in any letter case; release builds keep the first
        // row and skip the later one.
        Q_ASSERT_X(!m_indexByLowerKey.contains(key.toLower()), "StringTable", "duplicate key");
        if (m_indexByLowerKey.contains(key.toLower()))
            continue; // the first registration counts, as in a language file
        m_indexByLowerKey.insert(key.toLower(), int(m_entries.size()));
        m_entries.push_back({key, english, english});
    }
}

int StringTable::indexOf(QStringView key) const
{
    // -1 marks an unknown key; callers test for a negative index.
    return m_indexByLowerKey.value(key.toString().toLower(), -1);
}

QString StringTable::text(QStringView key) const
{
    const int i = indexOf(key);
    if (i < 0) {
        debugOutput(QStringLiteral("StringTable: no entry \"%1\"").arg(key));
        // The key itself is returned so a missing entry is visible on screen.
        return key.toString();
    }
    std::shared_lock lock(m_mutex);
    return m_entries[i].current;
}

QString fillStringArgs(const QString& pattern, const QStringList& args)
{
    QString out;
    qsizetype next = 0;
    // Example: "%s of %s%%" with {"3","5"} gives "3 of 5%". A "%s" past the last argument gives
    // nothing, and "%d" or a trailing lone '%' is copied unchanged.
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == u's') {
                out += next < args.size() ? args[next++] : QString();
                ++i;
                continue;
            }
            if (pattern[i + 1] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

QString StringTable::format(QStringView key, const QStringList& args) const
{
    return fillStringArgs(text(key), args);
}

QString StringTable::englishText(QStringView key) const
{
    const int i = indexOf(key);
    return i < 0 ? QString() : m_entries[i].english;
}

bool StringTable::contains(QStringView key) const
{
    return indexOf(key) >= 0;
}

QStringList StringTable::keys() const
{
    QStringList out;
    out.reserve(size());
    for (const Entry& e : m_entries)
        out << e.key;
    return out;
}

void StringTable::resetToDefaults()
{
    applyTranslations({});
}

void StringTable::applyTranslations(const QHash<QString, QString>& translationsByLowerKey)
{
    std::unique_lock lock(m_mutex);
    for (Entry& e : m_entries) {
        // Entries without a translation fall back to English; an empty translation is applied as
        // empty.
        const auto it = translationsByLowerKey.constFind(e.key.toLower());
        e.current = it == translationsByLowerKey.constEnd() ? e.english : *it;
    }
}
