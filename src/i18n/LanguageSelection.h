#pragma once

#include <QString>

#include <optional>

class Localizer;

/// The language of the layered image's own messages and dialogs.
enum class ImageMessageLanguage { Unchanged, English, Chinese };

/// What the language selection decided at start-up.
struct LanguageChoice {
    /// FLanguageID: General/LanguageID of config.xml, read only when the
    /// translation file exists; 0 otherwise.
    int languageId = 0;
    ImageMessageLanguage imageMessages = ImageMessageLanguage::Unchanged;
    /// The one-line reason the translation file or config.xml could not be used
    /// (already written to the debug channel), or empty.
    QString problem;
};

/// The translation file's path in a folder: the folder followed by "language.dat".
QString languageFilePath(const QString& executableDir);

/// The integer in General/LanguageID of config.xml (element names compared without
/// case, the root's name not examined). std::nullopt, with the reason in *error,
/// when the file cannot be read or parsed, the element is missing or not a number.
std::optional<int> readConfigLanguageId(const QString& configPath, QString* error);

/// The start-up language selection: with no language.dat in executableDir nothing
/// changes; otherwise LanguageID is read from config.xml beside it, the localizer is
/// given the file, switched on and set to that locale, and the active locale
/// decides the layered image's message language. A rejected file or an unusable
/// config.xml is reported in one line on the debug channel and leaves the English
/// defaults; it never stops the caller.
LanguageChoice initializeLanguage(Localizer& localizer, const QString& executableDir);
/// The same with the translation file and config.xml named apart (an installed
/// program may read them from different folders).
LanguageChoice initializeLanguage(Localizer& localizer, const QString& languageFile, const QString& configFile);
