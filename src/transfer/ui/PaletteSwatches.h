#pragma once

#include "transfer/ProductCatalog.h"

#include <QWidget>

/// Colour swatches showing a badge palette in index order, in rows of as many
/// as the width holds (a 16-colour badge takes two rows rather than slivers).
/// Hovering a swatch shows its colour as "#RRGGBB (R: r, G: g, B: b)" in the
/// user's language; the accessible description lists the colours.
class PaletteSwatches : public QWidget {
    Q_OBJECT
public:
    /// The hint of a swatch; %HTML%, %RGB_R%, %RGB_G% and %RGB_B% are filled in.
    static inline const QString kHintPattern = QStringLiteral("%HTML% (R: %RGB_R%, G: %RGB_G%, B: %RGB_B%)");

    /// The side of one swatch.
    static constexpr int kSide = 24;

    explicit PaletteSwatches(QWidget* parent = nullptr);

    /// The hint pattern, already in the user's language.
    void setHintPattern(const QString& pattern) { m_pattern = pattern; }
    /// How high the swatches are at a width: whole rows of kSide.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    const BadgePalette& colors() const { return m_colors; }
    void setColors(const BadgePalette& colors);
    void clear() { setColors({}); }

    /// Where swatch i is drawn; empty for an index out of range.
    QRect swatchRect(int index) const;
    /// The hint of a colour.
    static QString hintFor(QRgb colour, const QString& pattern = kHintPattern);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    int columns(int width) const;

    BadgePalette m_colors;
    QString m_pattern = kHintPattern;
};
