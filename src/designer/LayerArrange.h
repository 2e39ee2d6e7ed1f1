#pragma once

#include "designer/DesignLayer.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

/// The geometry of arranging several layers: aligning, distributing, snapping
/// a dragged box to the badge and to other layers, placing a paste, turning a
/// picture. Plain functions on boxes in design pixels, so the view, the menus
/// and the tests share them. UI-free.
namespace LayerArrange {

enum class Align { Left, Centre, Right, Top, Middle, Bottom };
enum class Axis { Horizontal, Vertical };
enum class Turn { Left, Right, FlipHorizontal, FlipVertical };

/// The smallest box holding every box (empty for none).
QRect united(const std::vector<QRect>& boxes);
/// Every box moved so its chosen edge or centre lines up with the reference's.
std::vector<QRect> aligned(const std::vector<QRect>& boxes, Align how, const QRect& reference);
/// The outermost boxes stay; the others are moved so the gaps between
/// neighbours (in order along the axis) are equal. Fewer than three: unchanged.
std::vector<QRect> distributed(const std::vector<QRect>& boxes, Axis axis);

/// A snap found for a dragged or resized box: the shift that lines an edge or
/// centre up, and the line (design pixels) it lined up with, per axis.
struct Snap {
    QPoint shift;
    std::optional<int> guideX;
    std::optional<int> guideY;
};
/// Lines to snap to: the badge's edges and centre lines, and every other
/// box's edges and centre.
struct SnapTargets {
    std::vector<int> xs;
    std::vector<int> ys;
};
SnapTargets snapTargets(const QSize& design, const std::vector<QRect>& others);
/// The nearest line within tolerance (design pixels) for the box's left edge,
/// centre or right edge (top, middle, bottom); `edges` limits which of a
/// resized box's edges may snap (a moved box tries all three).
enum SnapEdge : unsigned { SnapLeft = 1, SnapRight = 2, SnapTop = 4, SnapBottom = 8, SnapCentres = 16, SnapAll = 31 };
Snap snap(const QRect& box, const SnapTargets& targets, double tolerance, unsigned edges = SnapAll);

/// Where pasted boxes go: in place when no layer of the design has the same
/// box as any of them, else 10 pixels right and down (again while taken); kept
/// inside the design as a group. Returns the shift to apply.
QPoint pasteShift(const std::vector<QRect>& pasted, const std::vector<QRect>& existing, const QSize& design);

/// The box of a layer turned by a quarter (width and height swapped around
/// the same centre) or flipped (unchanged), kept inside the design.
QRect turnedBox(const QRect& box, Turn turn, const QSize& design);
/// The picture turned or flipped.
QImage turnedPicture(const QImage& picture, Turn turn);

/// The property-panel settings that changed from `before` to `after` (border,
/// fill, font, alignment, layout, sizing, shape, picture style), copied onto
/// another layer of the same role; its place, size, text and pixels stay.
void copyChangedSettings(const DesignLayer& before, const DesignLayer& after, DesignLayer& target);

} // namespace LayerArrange
