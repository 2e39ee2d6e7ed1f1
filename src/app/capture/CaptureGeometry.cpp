/*
 * Pure functions that map between a still picture's own pixels and the view it is drawn in, plus
 * the rule for a dragged selection. fittedPictureRect is the common basis: viewToPicture and
 * pictureToView both take their scale from its width, so they invert each other up to rounding.
 */
#include "app/capture/CaptureGeometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

QRectF fittedPictureRect(QSize pictureSize, QSize viewSize)
{
    if (pictureSize.isEmpty() || viewSize.isEmpty())
        return {};
    // The 1.0 cap means a picture is never enlarged. Example: 640 × 480 in a 320 × 480 view gives
    // scale 0.5, so it is drawn 320 × 240 at (0, 120).
    const double scale = std::min({1.0, double(viewSize.width()) / pictureSize.width(),
                                   double(viewSize.height()) / pictureSize.height()});
    const double w = pictureSize.width() * scale;
    const double h = pictureSize.height() * scale;
    return {(viewSize.width() - w) / 2.0, (viewSize.height() - h) / 2.0, w, h};
}

QPoint viewToPicture(QPointF viewPoint, QSize pictureSize, QSize viewSize)
{
    const QRectF drawn = fittedPictureRect(pictureSize, viewSize);
    if (drawn.isEmpty())
        return {};
    const double scale = drawn.width() / pictureSize.width();
    const auto x = int(std::lround((viewPoint.x() - drawn.left()) / scale));
    const auto y = int(std::lround((viewPoint.y() - drawn.top()) / scale));
    // Clamped to 0..width, not width − 1, because these are edge coordinates, not pixel indices.
    return {std::clamp(x, 0, pictureSize.width()), std::clamp(y, 0, pictureSize.height())};
}

QRectF pictureToView(const QRect& pictureRect, QSize pictureSize, QSize viewSize)
{
    const QRectF drawn = fittedPictureRect(pictureSize, viewSize);
    if (drawn.isEmpty())
        return {};
    const double scale = drawn.width() / pictureSize.width();
    return {drawn.left() + pictureRect.x() * scale, drawn.top() + pictureRect.y() * scale,
            pictureRect.width() * scale, pictureRect.height() * scale};
}

QRect selectionRect(QPoint anchor, QPoint current, QSize pictureSize, QSize aspect)
{
    if (pictureSize.isEmpty())
        return {};
    const QRect picture(QPoint(0, 0), pictureSize);
    const QPoint a(std::clamp(anchor.x(), 0, pictureSize.width()), std::clamp(anchor.y(), 0, pictureSize.height()));
    const QPoint c(std::clamp(current.x(), 0, pictureSize.width()), std::clamp(current.y(), 0, pictureSize.height()));

    int w = std::abs(c.x() - a.x());
    int h = std::abs(c.y() - a.y());
    const bool leftward = c.x() < a.x();
    const bool upward = c.y() < a.y();

    if (!aspect.isEmpty()) {
        // 240 : 180 steps as 4 : 3, so every size of the proportion is reachable.
        const int divisor = std::gcd(aspect.width(), aspect.height());
        aspect /= divisor;
        // Whole multiples of the aspect keep the proportion exact, so the
        // photo layer is scaled evenly in both directions.
        const int roomX = leftward ? a.x() : pictureSize.width() - a.x();
        const int roomY = upward ? a.y() : pictureSize.height() - a.y();
        // The larger of the two multiples wins, then the room caps it. Example: a 4 : 3 drag of
        // 100 × 30 gives k = max(25, 10) = 25, so 100 × 75, unless the room allows less.
        int k = std::max(w / aspect.width(), h / aspect.height());
        k = std::min({k, roomX / aspect.width(), roomY / aspect.height()});
        w = k * aspect.width();
        h = k * aspect.height();
    }
    // A drag under one aspect unit in both directions (less than 4 wide and 3 high for 4 : 3)
    // gives k = 0 and so no selection.
    if (w <= 0 || h <= 0)
        return {};
    const int left = leftward ? a.x() - w : a.x();
    const int top = upward ? a.y() - h : a.y();
    return QRect(left, top, w, h).intersected(picture);
}
