#pragma once

#include "i18n/LanguageFile.h"

#include <QString>

#include <optional>

class StringTable;

/// Loads a translation file and applies one of its languages to a string table:
/// a file name, an active switch that reads the file, a locale setter that selects
/// a language and applies it, a locale getter (0 when no language is active).
class Localizer {
public:
    explicit Localizer(StringTable& table) : m_table(table) {}

    void setFileName(const QString& fileName) { m_fileName = fileName; }
    QString fileName() const { return m_fileName; }

    /// Switching on reads the file. A file that cannot be read or is rejected leaves
    /// no language to select; the reason is in lastError() and false is returned.
    /// Switching off drops the languages and puts every entry back to its default.
    bool setActive(bool active);
    bool isActive() const { return m_active; }
    /// The one-line reason the last read failed, or empty.
    QString lastError() const { return m_lastError; }
    /// The languages read, or null when none was read.
    const LanguageFile* file() const { return m_file ? &*m_file : nullptr; }

    /// Selects the first language of that locale id (none: no language is active),
    /// resets every entry and applies the selected language's values.
    void setLocale(int localeId);
    /// The locale id of the active language, 0 when none is active.
    int locale() const { return m_locale; }

private:
    StringTable& m_table;
    QString m_fileName;
    bool m_active = false;
    QString m_lastError;
    std::optional<LanguageFile> m_file;
    int m_locale = 0;
};
