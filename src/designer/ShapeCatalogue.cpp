#include "designer/ShapeCatalogue.h"

#include <QPolygonF>

#include <array>
#include <cmath>
#include <numbers>

namespace {

const std::array<const char*, ShapeCatalogue::kShapeCount> kNames = {
    "Ellipse", "Half Ellipse", "Quarter Ellipse", "Ellipse Segment", "Rectangle", "Round Rectangle",
    "Triangle", "Corner", "Diamond", "Pentagon", "Hexagon", "Heptagon", "Octagon", "Custom Shape",
    "5-Point Star", "6-Point Star", "Custom Star", "Arrow Left", "Arrow Right", "Arrow Up", "Arrow Down",
};

// Points given in unit coordinates (0..1) of the box.
QPainterPath unitPolygon(const QRectF& box, std::initializer_list<QPointF> points)
{
    QPolygonF poly;
    for (const QPointF& p : points)
        poly << QPointF(box.left() + p.x() * box.width(), box.top() + p.y() * box.height());
    QPainterPath path;
    path.addPolygon(poly);
    path.closeSubpath();
    return path;
}

// A regular polygon (innerRatio 1) or star inscribed in the box's ellipse, first point at the top.
QPainterPath radialShape(const QRectF& box, int corners, double innerRatio)
{
    const bool star = innerRatio < 1.0;
    const int count = star ? corners * 2 : corners;
    const QPointF c = box.center();
    const double rx = box.width() / 2.0;
    const double ry = box.height() / 2.0;
    QPolygonF poly;
    for (int i = 0; i < count; ++i) {
        const double angle = -std::numbers::pi / 2.0 + 2.0 * std::numbers::pi * i / count;
        const double r = (star && (i % 2 == 1)) ? innerRatio : 1.0;
        poly << QPointF(c.x() + rx * r * std::cos(angle), c.y() + ry * r * std::sin(angle));
    }
    QPainterPath path;
    path.addPolygon(poly);
    path.closeSubpath();
    return path;
}

} // namespace

namespace ShapeCatalogue {

QString shapeName(int shape)
{
    if (shape < 0 || shape >= kShapeCount)
        return {};
    return QString::fromLatin1(kNames[static_cast<std::size_t>(shape)]);
}

QPainterPath shapePath(int shape, const QRectF& b)
{
    QPainterPath path;
    const double w = b.width();
    const double h = b.height();
    switch (shape) {
    case 0: // Ellipse
        path.addEllipse(b);
        return path;
    case 1: // Half Ellipse: the upper half of an ellipse standing on the bottom edge
        path.moveTo(b.left(), b.bottom());
        path.arcTo(QRectF(b.left(), b.top(), w, 2 * h), 180, -180);
        path.closeSubpath();
        return path;
    case 2: // Quarter Ellipse: centred on the bottom-left corner
        path.moveTo(b.left(), b.bottom());
        path.arcTo(QRectF(b.left() - w, b.top(), 2 * w, 2 * h), 0, 90);
        path.closeSubpath();
        return path;
    case 3: // Ellipse Segment: the ellipse less a chord on its right
        path.arcMoveTo(b, 45);
        path.arcTo(b, 45, 270);
        path.closeSubpath();
        return path;
    case 4: // Rectangle
        path.addRect(b);
        return path;
    case 5: { // Round Rectangle
        const double r = std::min(w, h) / 5.0;
        path.addRoundedRect(b, r, r);
        return path;
    }
    case 6: // Triangle
        return unitPolygon(b, {{0.5, 0}, {1, 1}, {0, 1}});
    case 7: // Corner: an L with arms a third thick
        return unitPolygon(b, {{0, 0}, {1.0 / 3, 0}, {1.0 / 3, 2.0 / 3}, {1, 2.0 / 3}, {1, 1}, {0, 1}});
    case 8: // Diamond
        return unitPolygon(b, {{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}});
    case 9:
    case 10:
    case 11:
    case 12: // Pentagon .. Octagon
        return radialShape(b, shape - 4, 1.0);
    case 13: // Custom Shape: a plus sign
        return unitPolygon(b, {{1.0 / 3, 0}, {2.0 / 3, 0}, {2.0 / 3, 1.0 / 3}, {1, 1.0 / 3}, {1, 2.0 / 3},
                                  {2.0 / 3, 2.0 / 3}, {2.0 / 3, 1}, {1.0 / 3, 1}, {1.0 / 3, 2.0 / 3},
                                  {0, 2.0 / 3}, {0, 1.0 / 3}, {1.0 / 3, 1.0 / 3}});
    case 14: // 5-Point Star
        return radialShape(b, 5, 0.382);
    case 15: // 6-Point Star
        return radialShape(b, 6, 0.577);
    case 16: // Custom Star: eight points
        return radialShape(b, 8, 0.6);
    case 17: // Arrow Left
        return unitPolygon(b, {{0, 0.5}, {0.4, 0}, {0.4, 0.25}, {1, 0.25}, {1, 0.75}, {0.4, 0.75}, {0.4, 1}});
    case 18: // Arrow Right
        return unitPolygon(b, {{1, 0.5}, {0.6, 1}, {0.6, 0.75}, {0, 0.75}, {0, 0.25}, {0.6, 0.25}, {0.6, 0}});
    case 19: // Arrow Up
        return unitPolygon(b, {{0.5, 0}, {1, 0.4}, {0.75, 0.4}, {0.75, 1}, {0.25, 1}, {0.25, 0.4}, {0, 0.4}});
    case 20: // Arrow Down
        return unitPolygon(b, {{0.5, 1}, {0, 0.6}, {0.25, 0.6}, {0.25, 0}, {0.75, 0}, {0.75, 0.6}, {1, 0.6}});
    default:
        path.addRect(b);
        return path;
    }
}

} // namespace ShapeCatalogue
