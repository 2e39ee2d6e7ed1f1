#pragma once

#include "designer/BadgeType.h"

#include <QRgb>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>


/// One badge type of the catalog (an `Item` of config.xml).
struct ProductItem {
    QString name;          ///< `Name`, compared exactly
    QString widthText;     ///< `V` as written in the file
    QString heightText;    ///< `H` as written in the file
    QString paletteText;   ///< `Palette` as written in the file
    BadgePalette palette;  ///< `Palette` read by the colour forms
    int typeVal = 0;       ///< `Value`, 0 when missing or not a number
    /// `Inks`: the colours the panel really shows, one per palette colour,
    /// read by the colour forms; empty when missing or when the count differs
    /// from the palette's (then the palette's own colours are shown).
    BadgePalette inks;

    /// `V`/`H` as numbers; 0 when the text is not a positive decimal integer.
    int width() const;
    int height() const;
    /// Empty when the item can be designed for and sent; otherwise why not,
    /// in words fit for a message box.
    QString unusableReason() const;
    bool usable() const { return unusableReason().isEmpty(); }
    /// The item as a badge type: name, size, palette and type code.
    BadgeType badgeType() const { return {name, width(), height(), palette, typeVal}; }
};

/// The catalog of badge types kept in config.xml. Nothing is cached: every call
/// reads the file again, so an edited file takes effect at the next use.
/// Throws KvellisError naming the file when it is missing or not well-formed.
class ProductCatalog {
public:
    explicit ProductCatalog(QString configPath);

    /// The running program's config.xml: beside it, or the user's or the shared copy when installed.
    static QString defaultPath();

    const QString& path() const { return m_path; }

    /// All items below the first `Product` child of the root, in document order.
    std::vector<ProductItem> items() const;
    /// The item names in catalog order (for the new-template dialog).
    QStringList names() const;
    /// The first item whose name equals `name` exactly.
    std::optional<ProductItem> find(const QString& name) const;
    /// `General/LanguageID`, 0 when missing or not a number.
    int languageId() const;

private:
    QString m_path;
};

/// Parses `Value`-style integers: decimal with optional sign, or hexadecimal after '$'.
std::optional<qint64> parseCatalogInteger(const QString& text);

/// Reads one colour piece by the three forms (name, integer with red in the low
/// byte, "R G B"); nullopt when no form reads it.
std::optional<QRgb> parseCatalogColour(const QString& piece);

/// Splits a `Palette` text at commas and reads each piece; unreadable or empty
/// pieces are skipped.
BadgePalette parsePaletteText(const QString& text);

/// Formats a palette as "#RRGGBB #RRGGBB ...".
QString paletteToHexText(const BadgePalette& palette);
