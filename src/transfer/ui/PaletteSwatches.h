#pragma once

#include "transfer/ProductCatalog.h"

#include <QWidget>

/// A row of colour swatches showing a badge palette in index order. Hovering a
/// swatch shows its colour as "#RRGGBB (R: r, G: g, B: b)"; the accessible
/// description lists the colours for screen readers.
class PaletteSwatches : public QWidget {
    Q_OBJECT
public:
    /// The hint of a swatch; %HTML%, %RGB_R%, %RGB_G% and %RGB_B% are filled in.
    static inline const QString kHintPattern = QStringLiteral("%HTML% (R: %RGB_R%, G: %RGB_G%, B: %RGB_B%)");

    explicit PaletteSwatches(QWidget* parent = nullptr);

    const BadgePalette& colors() const { return m_colors; }
    void setColors(const BadgePalette& colors);
    void clear() { setColors({}); }

    /// Where swatch i is drawn; empty for an index out of range.
    QRect swatchRect(int index) const;
    /// The hint of a colour.
    static QString hintFor(QRgb colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    BadgePalette m_colors;
};
