#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

/// Which installed font draws a text layer's font name. The five named fonts
/// of the window's font list are Chinese system fonts that a machine may not
/// have; each one that is not installed is drawn with an installed font of the
/// same script coverage (a Chinese font of the same style), always the same
/// one, so the window, the badge and the command line draw alike. Any other
/// name is left to the system's own font matching.
namespace FontChoice {

/// Whether a family of that name is installed (case does not matter).
bool isInstalled(const QString& family);
/// The installed family that draws a named font which is not installed; empty
/// when the font is installed, is not one of the named fonts, or no Chinese
/// font is installed at all.
QString substituteFor(const QString& family);
/// The families a QFont for that name tries, in order.
QStringList familiesFor(const QString& family);
/// The characters of `text` (each once, in order) that neither the font nor
/// the system's fallback fonts can draw: they would show as boxes. Blanks and
/// line breaks are never missing.
QString missingCharacters(const QFont& font, const QString& text);
/// The text as it is drawn: each character the font cannot draw replaced by a
/// white square (U+25A1), so it shows as the box the window warns of instead of
/// vanishing. The answer per font and character is remembered.
QString drawableText(const QFont& font, const QString& text);

} // namespace FontChoice
