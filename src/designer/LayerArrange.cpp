/*
 * Geometry on design-pixel boxes. Each function takes boxes by value or const reference and
 * returns new boxes, a shift or an image, leaving the layers to the caller. Snapping takes two
 * steps: snapTargets gathers the candidate lines once, then snap tests the box's chosen edges
 * against them. pasteShift and turnedBox pass their placement through DesignDocument::clampMoving
 * to keep it in the design.
 */
#include "designer/LayerArrange.h"

#include "designer/DesignDocument.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace LayerArrange {

QRect united(const std::vector<QRect>& boxes)
{
    QRect all;
    for (const QRect& b : boxes)
        all = all.isNull() ? b : all.united(b);
    return all;
}

std::vector<QRect> aligned(const std::vector<QRect>& boxes, Align how, const QRect& ref)
{
    std::vector<QRect> out = boxes;
    for (QRect& b : out) {
        switch (how) {
        case Align::Left: b.moveLeft(ref.x()); break;
        case Align::Right: b.moveLeft(ref.x() + ref.width() - b.width()); break;
        // Integer division: a reference at x 0, width 101, and a box 40 wide give a left edge of
        // 30.
        case Align::Centre: b.moveLeft(ref.x() + (ref.width() - b.width()) / 2); break;
        case Align::Top: b.moveTop(ref.y()); break;
        case Align::Bottom: b.moveTop(ref.y() + ref.height() - b.height()); break;
        case Align::Middle: b.moveTop(ref.y() + (ref.height() - b.height()) / 2); break;
        }
    }
    return out;
}

std::vector<QRect> distributed(const std::vector<QRect>& boxes, Axis axis)
{
    std::vector<QRect> out = boxes;
    if (boxes.size() < 3)
        return out;
    const bool h = axis == Axis::Horizontal;
    auto start = [h](const QRect& b) { return h ? b.x() : b.y(); };
    auto length = [h](const QRect& b) { return h ? b.width() : b.height(); };
    std::vector<std::size_t> order(boxes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The sort is stable, so boxes with equal starts keep their input order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return start(boxes[a]) < start(boxes[b]); });
    const QRect& first = boxes[order.front()];
    const QRect& last = boxes[order.back()];
    long total = 0;
    for (const QRect& b : boxes)
        total += length(b);
    // Boxes at x 0, 15 and 90, each 10 wide, give span 100, total 30 and gap 35, so the middle box
    // moves to 45.
    const long span = long(start(last) + length(last)) - start(first);
    const double gap = double(span - total) / double(boxes.size() - 1);
    double at = start(first);
    for (std::size_t k = 0; k < order.size(); ++k) {
        QRect& b = out[order[k]];
        // The first and last boxes in order are never moved, but their lengths still advance at.
        if (k > 0 && k + 1 < order.size()) {
            const int pos = int(std::lround(at));
            h ? b.moveLeft(pos) : b.moveTop(pos);
        }
        at += length(boxes[order[k]]) + gap;
    }
    return out;
}

SnapTargets snapTargets(const QSize& design, const std::vector<QRect>& others)
{
    SnapTargets t;
    t.xs = {0, design.width() / 2, design.width()};
    t.ys = {0, design.height() / 2, design.height()};
    for (const QRect& b : others) {
        t.xs.insert(t.xs.end(), {b.x(), b.x() + b.width() / 2, b.x() + b.width()});
        t.ys.insert(t.ys.end(), {b.y(), b.y() + b.height() / 2, b.y() + b.height()});
    }
    return t;
}

namespace {

/// The smallest shift (within tolerance) that puts one of the box's lines on a target.
void nearest(const std::vector<int>& lines, const std::vector<int>& targets, double tolerance, int& shift,
             std::optional<int>& guide)
{
    double best = tolerance + 0.5;
    for (int line : lines) {
        for (int target : targets) {
            const int d = target - line;
            // Strict comparison keeps the first of equally near pairs, in lines-then-targets
            // order. With nothing in tolerance, shift and guide stay as passed in.
            if (std::abs(d) < best) {
                best = std::abs(d);
                shift = d;
                guide = target;
            }
        }
    }
}

} // namespace

Snap snap(const QRect& box, const SnapTargets& targets, double tolerance, unsigned edges)
{
    Snap s;
    std::vector<int> xs, ys;
    if (edges & SnapLeft)
        xs.push_back(box.x());
    if (edges & SnapRight)
        xs.push_back(box.x() + box.width());
    // The centre flag adds both the vertical and the horizontal centre line.
    if (edges & SnapCentres) {
        xs.push_back(box.x() + box.width() / 2);
        ys.push_back(box.y() + box.height() / 2);
    }
    if (edges & SnapTop)
        ys.push_back(box.y());
    if (edges & SnapBottom)
        ys.push_back(box.y() + box.height());
    int dx = 0, dy = 0;
    nearest(xs, targets.xs, tolerance, dx, s.guideX);
    nearest(ys, targets.ys, tolerance, dy, s.guideY);
    s.shift = QPoint(dx, dy);
    return s;
}

QPoint pasteShift(const std::vector<QRect>& pasted, const std::vector<QRect>& existing, const QSize& design)
{
    QPoint shift;
    auto taken = [&](QPoint at) {
        for (const QRect& p : pasted)
            if (std::find(existing.begin(), existing.end(), p.translated(at)) != existing.end())
                return true;
        return false;
    };
    // An exact copy of an existing box moves to (10,10), then (20,20) while still taken, for at
    // most 100 steps.
    for (int k = 0; k < 100 && taken(shift); ++k)
        shift += QPoint(10, 10);
    const QRect all = united(pasted);
    const QRect placed = DesignDocument::clampMoving(all.translated(shift), design);
    // The shift is measured from the group's own top-left, so any move clampMoving makes becomes
    // part of it.
    return placed.topLeft() - all.topLeft();
}

QRect turnedBox(const QRect& box, Turn turn, const QSize& design)
{
    if (turn == Turn::FlipHorizontal || turn == Turn::FlipVertical)
        return box;
    // Twice the centre, so odd sizes keep it exactly where it can.
    const int cx2 = 2 * box.x() + box.width();
    const int cy2 = 2 * box.y() + box.height();
    // A box at (10,20) sized 30×11 has doubled centre (50,51) and turns into a box at (19,10)
    // sized 11×30, its centre off by at most half a pixel.
    const QRect turned((cx2 - box.height()) / 2, (cy2 - box.width()) / 2, box.height(), box.width());
    return DesignDocument::clampMoving(turned, design);
}

QImage turnedPicture(const QImage& picture, Turn turn)
{
    switch (turn) {
    case Turn::Left: return picture.transformed(QTransform().rotate(-90));
    case Turn::Right: return picture.transformed(QTransform().rotate(90));
    case Turn::FlipHorizontal: return picture.mirrored(true, false);
    case Turn::FlipVertical: return picture.mirrored(false, true);
    }
    // Reached only for a value outside the four turns, which returns the picture unchanged.
    return picture;
}

void copyChangedSettings(const DesignLayer& before, const DesignLayer& after, DesignLayer& target)
{
    auto take = [](const auto& was, const auto& now, auto& into) {
        // Written as !(==) so each field needs only operator==; a field equal before and after
        // keeps the target's own value.
        if (!(was == now))
            into = now;
    };
    take(before.borderColor, after.borderColor, target.borderColor);
    take(before.borderWidth, after.borderWidth, target.borderWidth);
    take(before.fillColor, after.fillColor, target.fillColor);
    take(before.antiAlias, after.antiAlias, target.antiAlias);
    take(before.font.name, after.font.name, target.font.name);
    take(before.font.size, after.font.size, target.font.size);
    take(before.font.color, after.font.color, target.font.color);
    take(before.font.bold, after.font.bold, target.font.bold);
    take(before.font.italic, after.font.italic, target.font.italic);
    take(before.alignment, after.alignment, target.alignment);
    take(before.layout, after.layout, target.layout);
    take(before.autoSize, after.autoSize, target.autoSize);
    take(before.wordWrap, after.wordWrap, target.wordWrap);
    take(before.shape, after.shape, target.shape);
    // The Tag carries the picture style and passes only between image layers, never onto a barcode
    // target.
    if (before.kind() == LayerKind::Image && target.kind() == LayerKind::Image && !target.isBarcode())
        take(before.tag, after.tag, target.tag);
}

} // namespace LayerArrange
