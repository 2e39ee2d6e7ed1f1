#pragma once

#include "designer/DesignLayer.h"

#include <QPainter>
#include <QRectF>
#include <QSize>

/// Draws layers with QPainter. Pixel output depends only on the layer and the
/// fonts installed, never on timing. Anti-aliasing follows each layer's
/// AntiAlias: off gives hard edges in the layer's own colours only.
namespace LayerRenderer {

/// Font point sizes are turned into pixels at this resolution.
inline constexpr double kDesignDpi = 96.0;

/// Draws a layer with its box mapped onto target (normally its rect).
void paintLayer(QPainter& painter, const DesignLayer& layer, const QRectF& target);

/// The box a text layer actually occupies: its own size, or with AutoSize the
/// size the text needs (width kept when WordWrap is on).
QSize textLayerSize(const DesignLayer& layer);

/// The QFont of a text layer at the design's pixel scale.
QFont layerQFont(const DesignLayer& layer);

/// The font a text layer's words are drawn with in a box, and whether they fit it.
struct TextFit {
    QFont font;
    bool fits = true;
};

/// The font a text layer is drawn with inside `box` (its box less the border):
/// its own font, or with ShrinkToFit (and a fixed box) the largest size from
/// its size down to MinFontSize at which the words fit, wrapping only when
/// WordWrap is on. Lines break between words, and between characters of
/// Chinese text. `fits` is false when the words overflow the box even so.
TextFit fitText(const DesignLayer& layer, const QSizeF& box);

/// Whether a text layer's words fit its own box at the size they are drawn
/// at; always true for other kinds and for AutoSize text.
bool textFits(const DesignLayer& layer);

/// Where a text layer's letters fall when drawn at the size they are drawn
/// at, without the clip to its box: the bounding rectangle of their ink in the
/// layer's own coordinates (its box is 0,0 to textLayerSize()). Empty for
/// other kinds and for a text without ink. A rectangle that leaves the box
/// means letters a person sees cut off.
QRect textInk(const DesignLayer& layer);

/// Paints the view background (solid, or a chessboard of 8-pixel squares).
void paintBackground(QPainter& painter, const QRect& area, LayerColor color, ViewBackgroundStyle style);

} // namespace LayerRenderer
