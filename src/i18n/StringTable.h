#pragma once

#include "i18n/StringTableRows.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <shared_mutex>
#include <vector>

/// A text with each "%s" replaced by the next argument, in order ("%%" gives "%").
QString fillStringArgs(const QString& pattern, const QStringList& args);

/// The group under which the entries are registered; a language file may hold a
/// section of this name, which takes no part in translating.
inline constexpr char16_t kCustomResourceStringsGroup[] = u"Custom Resource Strings";

/// Every text of the user interface that follows the language: entries with a key
/// and an English default, each with a current text (the default, or the
/// translation of the active language). Made once by the program and handed to
/// everything that shows a text; use sites call text() at the moment of use so a
/// language applied later is seen. Readable from any thread.
class StringTable {
public:
    /// Registers the built-in rows (stringTableRows()) in their order.
    StringTable();
    /// Registers the given rows; keys must differ in more than letter case.
    explicit StringTable(std::span<const StringTableRow> rows);

    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    /// Current text of the entry (key compared without case). An unknown key is a
    /// programming error: it yields the key itself, so it shows, and a debug trace.
    QString text(QStringView key) const;
    /// The current text with each "%s" replaced by the next argument, in order
    /// ("%%" gives "%"), for entries such as strCurrentVersion.
    QString format(QStringView key, const QStringList& args) const;
    QString englishText(QStringView key) const;
    bool contains(QStringView key) const;

    int size() const { return int(m_entries.size()); }
    /// Keys as registered, in registration order.
    QStringList keys() const;
    QString groupName() const { return QString::fromUtf16(kCustomResourceStringsGroup); }

    /// Every entry back to its English default.
    void resetToDefaults();
    /// Resets, then gives each entry whose key has a value in translations
    /// (keyed by lower-case key) that value, also when it is empty.
    void applyTranslations(const QHash<QString, QString>& translationsByLowerKey);

private:
    struct Entry {
        QString key;
        QString english;
        QString current;
    };
    int indexOf(QStringView key) const;

    std::vector<Entry> m_entries;
    QHash<QString, int> m_indexByLowerKey;
    mutable std::shared_mutex m_mutex;
};
