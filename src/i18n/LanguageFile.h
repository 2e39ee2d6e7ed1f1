#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// The entries of one section of a language file, decoded, first occurrence of
/// each key (compared without case) kept.
struct LanguageSection {
    QString name;                    ///< as written between the brackets, trimmed
    int localeId = 0;                ///< 0 for the "Custom Resource Strings" section
    QHash<QString, QString> values;  ///< lower-case key -> decoded text
    QStringList keys;                ///< keys as first written, in file order

    bool contains(QStringView key) const { return values.contains(key.toString().toLower()); }
    QString value(QStringView key) const { return values.value(key.toString().toLower()); }
};

/// A translation file (language.dat): INI-style sections, one per locale id plus
/// an optional "Custom Resource Strings" section. Read-only; the program never
/// writes it. Parsing either yields every section or rejects the whole file with
/// a one-line reason.
class LanguageFile {
public:
    enum class Encoding { Ansi, Utf8Bom, Utf16LeBom, Utf16BeBom };

    /// Reads the file; a rejected or unreadable file gives std::nullopt and
    /// "<path>: <reason>" in *error.
    static std::optional<LanguageFile> load(const QString& path, QString* error);
    /// Parses file content; a rejected one gives std::nullopt and the reason in *error.
    static std::optional<LanguageFile> parse(const QByteArray& bytes, QString* error);

    /// The code page name of a locale's default ANSI code page, or an empty text
    /// when the locale gives none (the system code page is then used).
    static QByteArray ansiCodePageOfLocale(int localeId);

    Encoding encoding() const { return m_encoding; }
    /// The locale sections, one per distinct section name, in file order.
    const QList<LanguageSection>& languages() const { return m_languages; }
    /// The first language of that locale id, or null.
    const LanguageSection* language(int localeId) const;
    const LanguageSection& customResourceStrings() const { return m_custom; }

private:
    Encoding m_encoding = Encoding::Ansi;
    QList<LanguageSection> m_languages;
    LanguageSection m_custom;
};
