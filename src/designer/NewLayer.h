#pragma once

#include "designer/DesignLayer.h"

#include <QImage>
#include <QString>

#include <functional>

/// What a new layer is. Each insert command adds a starting value (its box
/// and picture) with DesignDocument::addLayer; the document then applies the
/// new-layer rule (with the style given to addLayer: the property panel's
/// values for the kind it shows), and last the command's own defaults below,
/// which win over the panel.
namespace NewLayer {

/// A new layer's style: writes the values the property panel shows for the
/// layer's kind into it (a panel showing another kind writes nothing).
using Style = std::function<void(DesignLayer& layer)>;

/// The rule every added layer goes through, in this order: a text layer reads
/// "Text"; the style (when given); visible, selectable, and locked only when
/// it is the background (index 0).
void applyRule(DesignLayer& layer, int index, const Style& style);

/// A text layer at (40, 40), 120 × 42.
DesignLayer text();
/// Centred, middle, word-wrapped, 12 points in the given font.
void textDefaults(DesignLayer& layer, const QString& fontName);

/// A shape layer at the default place.
DesignLayer shape();
/// 100 × 100, anti-aliased, filled red when the palette has more than two
/// colours (a badge with red ink), else black.
void shapeDefaults(DesignLayer& layer, std::size_t paletteSize);

/// A barcode layer at the default place, sized to its picture.
DesignLayer barcode(const QImage& picture);
/// Marks it as a QR code barcode of `data`, shown without text, bar height 30.
void barcodeDefaults(DesignLayer& layer, const QString& data);

/// A picture layer at the default place: 100 × 100 white.
DesignLayer picture();
/// The largest box a new picture takes.
inline constexpr QSize kPictureBox{240, 180};
/// The size a new picture layer takes: the picture's own proportions, as large
/// as fits inside kPictureBox and inside the design (when one is given), at
/// least 1 × 1, so a round logo stays round and nothing starts off the badge.
QSize pictureLayerSize(QSize picture, QSize design = QSize());
/// A picture that was read replaces the white one: sized by
/// pictureLayerSize, dithered. A null picture leaves the white placeholder.
void pictureDefaults(DesignLayer& layer, const QImage& picture, QSize design = QSize());

} // namespace NewLayer
