#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QString>

/// The 21 shapes a shape layer can show, by number: 0 Ellipse, 1 Half Ellipse,
/// 2 Quarter Ellipse, 3 Ellipse Segment, 4 Rectangle, 5 Round Rectangle,
/// 6 Triangle, 7 Corner, 8 Diamond, 9 Pentagon, 10 Hexagon, 11 Heptagon,
/// 12 Octagon, 13 Custom Shape, 14 5-Point Star, 15 6-Point Star,
/// 16 Custom Star, 17 Arrow Left, 18 Arrow Right, 19 Arrow Up, 20 Arrow Down.
namespace ShapeCatalogue {

inline constexpr int kShapeCount = 21;

/// English name of a shape number; empty outside 0..20.
QString shapeName(int shape);

/// Outline of a shape filling a box; an unknown number gives a rectangle.
QPainterPath shapePath(int shape, const QRectF& box);

} // namespace ShapeCatalogue
