#pragma once

#include "link/ByteArray.h"
#include "transfer/ProductCatalog.h"

#include <QImage>

class DesignLayer;
class LayeredImage;

/// Turns a design into the badge buffer: flattens the layers on an off-screen
/// copy (text without anti-aliasing, Dither pictures diffused onto the palette
/// first, layer 0 replaced by the background colour), then mirrors, flips,
/// maps to the palette and packs as the badge type requires. UI-free; the
/// design is never changed.
class BadgeImageBuilder {
public:
    explicit BadgeImageBuilder(const LayeredImage& design);

    const LayeredImage& design() const { return m_design; }

    /// The badge's size, palette and type code.
    BadgeType badge;
    /// The colours the panel really shows, one per palette colour (empty:
    /// the palette's own). Previews draw with them and perceptual dithering
    /// matches against them; the buffer still carries palette indexes.
    BadgePalette inks;

    /// Strength of the error diffusion of Dither pictures.
    static constexpr double kDitherStrength = 0.75;
    /// Most pixels one build may hold: the badge canvas plus every Dither
    /// picture at its layer size (some 40 times the largest badge).
    static constexpr qint64 kMaxRenderPixels = 16 * 1000 * 1000;

    /// The flattened design, badge.width × badge.height, before any mirror.
    /// Throws KvellisError when the design has no size or is too large.
    QImage flattenDesign() const;
    /// The badge buffer of the design (empty for unknown type codes).
    ByteArray buildImageBuffer() const;
    /// What the badge will show: the buffer decoded back (design orientation),
    /// in the inks when the badge type gives them.
    /// For unknown type codes, where nothing is sent, the flattened design.
    QImage previewImage() const;
    /// The same preview as 8-bit indices into the badge's colours (its colour
    /// table); unknown type codes give the flattened design as previewImage().
    QImage previewIndexed() const;

private:
    /// flattenDesign() as the encoding takes it: RGB32, or indexed to the
    /// badge's colours when a Dither picture covers the whole badge.
    QImage flattenForBadge() const;
    /// A Dither picture as the diffusion reads it, width × height.
    QImage ditherSource(const DesignLayer& layer, int index, int width, int height) const;
    /// The topmost visible layer when it is a Dither picture covering the
    /// whole badge; otherwise -1.
    int coveringDitherLayer() const;

    const LayeredImage& m_design;
};
