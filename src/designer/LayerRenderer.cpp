/*
 * Turns design layers into QPainter drawing and measures text layers. paintLayer maps a layer's
 * own box, from 0,0 to textLayerSize, onto the target rectangle and passes it by kind to the local
 * text, shape, line and polyline painters; image layers are drawn straight into the target.
 * textLayerSize, fitText, textFits, textInk and paintText derive the inner text box with the same
 * border inset and the same alignment flags, so measuring and drawing agree. fitText shrinks a
 * font by bisection over whole pixel sizes, with wordsFit as its test.
 */
#include "designer/LayerRenderer.h"

#include "designer/FontChoice.h"
#include "designer/ShapeCatalogue.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Converts the stored colour to an opaque QColor through layerColorToRgb; kLayerColorNone would
// come out as an ordinary colour, so hasBorder, hasFill and paintLine check for it before
// converting.
QColor toQColor(LayerColor c)
{
    return QColor::fromRgb(layerColorToRgb(c));
}

// A border counts only when the kind supports it, its colour is not kLayerColorNone and its width
// is positive; a width of 0 with a colour set gives no border.
bool hasBorder(const DesignLayer& l)
{
    return l.supports(LayerFeature::Border) && l.borderColor != kLayerColorNone && l.borderWidth > 0;
}

bool hasFill(const DesignLayer& l)
{
    return l.supports(LayerFeature::Fill) && l.fillColor != kLayerColorNone;
}

// Combines horizontal alignment, vertical layout and word wrap into Qt text flags; Center
// alignment with Bottom layout and wrap gives AlignHCenter | AlignBottom | TextWordWrap.
int textFlags(const DesignLayer& l)
{
    int flags = 0;
    switch (l.alignment) {
    case TextAlignment::Left: flags |= Qt::AlignLeft; break;
    case TextAlignment::Right: flags |= Qt::AlignRight; break;
    case TextAlignment::Center: flags |= Qt::AlignHCenter; break;
    }
    switch (l.layout) {
    case TextLayout::Top: flags |= Qt::AlignTop; break;
    case TextLayout::Bottom: flags |= Qt::AlignBottom; break;
    case TextLayout::Center: flags |= Qt::AlignVCenter; break;
    }
    if (l.wordWrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

// All three hints switch together, so a layer with antiAlias off has hard edges in shapes, text
// and scaled pictures alike.
void setHints(QPainter& painter, bool antiAlias)
{
    painter.setRenderHint(QPainter::Antialiasing, antiAlias);
    painter.setRenderHint(QPainter::TextAntialiasing, antiAlias);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, antiAlias);
}

// A frame of width bw just inside the box, as a filled area: exact pixels,
// no pen geometry to blend at the edges.
void paintFrame(QPainter& painter, const QRectF& box, double bw, const QColor& color)
{
    QPainterPath frame;
    // With odd-even filling the inner rectangle cancels the outer one and leaves a ring; for a
    // 100×40 box and bw 3 the ring is 3 pixels wide and the 94×34 middle stays unpainted.
    frame.setFillRule(Qt::OddEvenFill);
    frame.addRect(box);
    frame.addRect(box.adjusted(bw, bw, -bw, -bw));
    painter.fillPath(frame, color);
}

double textInset(const DesignLayer& l, const QRectF& box)
{
    // The inset equals the border width, capped at half the shorter side so the inner box never
    // turns inside out: a 10×6 box with a border of 5 gets an inset of 3 and a 4×0 inner box.
    return hasBorder(l) ? std::min<double>(l.borderWidth, std::min(box.width(), box.height()) / 2.0) : 0.0;
}

// Whether the words, laid out as drawText lays them out, fit a box of `box`.
// A word wider than the box makes the laid-out text wider than the box.
bool wordsFit(const DesignLayer& l, const QFont& font, const QSizeF& box)
{
    // Empty text always fits, so fitText never shrinks it.
    if (l.text.isEmpty())
        return true;
    // A hundredth of a pixel of tolerance absorbs floating-point rounding in the measured size.
    constexpr double kSlack = 0.01;
    const QFontMetricsF metrics(font);
    // Alignment bits are stripped so that only wrapping affects the measurement; the layout
    // rectangle has the box width (at least 1) and an effectively unbounded height, so the
    // result's height is what the laid-out lines need.
    const int flags = textFlags(l) & ~Qt::AlignVertical_Mask & ~Qt::AlignHorizontal_Mask;
    const QRectF needed = metrics.boundingRect(QRectF(0, 0, std::max(1.0, box.width()), 1.0e6), flags,
                                               FontChoice::drawableText(font, l.text));
    // Both sides must fit: without wrap a long line fails on width, with wrap too many lines fail
    // on height.
    return needed.width() <= box.width() + kSlack && needed.height() <= box.height() + kSlack;
}

void paintText(QPainter& painter, const DesignLayer& l, const QRectF& box)
{
    // The clip keeps overflowing text inside the layer, and IntersectClip keeps any clip the
    // caller already set.
    painter.setClipRect(box, Qt::IntersectClip);
    if (hasFill(l))
        painter.fillRect(box, toQColor(l.fillColor));
    // The border is painted as a frame inside the box rather than stroked, so the frame width and
    // the text inset are the same value.
    const double inset = textInset(l, box);
    if (inset > 0)
        paintFrame(painter, box, inset, toQColor(l.borderColor));
    const QRectF inner = box.adjusted(inset, inset, -inset, -inset);
    // The font is chosen for the inner box, the same space textFits measures, so a layer reported
    // as fitting is drawn at that size.
    const QFont font = LayerRenderer::fitText(l, inner.size()).font;
    painter.setFont(font);
    painter.setPen(toQColor(l.font.color));
    // Characters the font lacks show as boxes rather than vanish.
    painter.drawText(inner, textFlags(l), FontChoice::drawableText(font, l.text));
}

void paintShape(QPainter& painter, const DesignLayer& l, const QRectF& box)
{
    const bool border = hasBorder(l);
    // A pen is centred on its path, so the path is inset by half the border width and the stroke
    // stays inside the box: a 100×50 box with border 4 gives a path box from 2,2 to 98,48.
    const double bw = border ? std::min<double>(l.borderWidth, std::min(box.width(), box.height()) / 2.0) : 0.0;
    const QRectF inner = box.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
    const QPainterPath path = ShapeCatalogue::shapePath(l.shape, inner);
    if (hasFill(l))
        painter.fillPath(path, toQColor(l.fillColor));
    if (border) {
        // Flat caps and mitred joins keep the corners of angular shapes square.
        QPen pen(toQColor(l.borderColor), bw, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        painter.strokePath(path, pen);
    }
}

// Points are stored as fractions of the box: (0.5, 1) in a 200×80 box at the origin maps to (100,
// 80).
QPointF pointIn(const QRectF& box, const QPointF& unit)
{
    return QPointF(box.left() + unit.x() * box.width(), box.top() + unit.y() * box.height());
}

void paintLine(QPainter& painter, const DesignLayer& l, const QRectF& box)
{
    // A line has no fill, so nothing is drawn without a visible stroke; unlike hasBorder this does
    // not consult supports.
    if (l.borderColor == kLayerColorNone || l.borderWidth <= 0)
        return;
    // With fewer than two points the line runs from the top-left corner to the bottom-right one.
    const QPointF a = l.points.size() >= 2 ? l.points[0] : QPointF(0, 0);
    const QPointF b = l.points.size() >= 2 ? l.points[1] : QPointF(1, 1);
    painter.setPen(QPen(toQColor(l.borderColor), l.borderWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(pointIn(box, a), pointIn(box, b));
}

void paintPolyline(QPainter& painter, const DesignLayer& l, const QRectF& box)
{
    // Fewer than two points draws nothing; the fill is painted only for a closed path and before
    // the stroke, so the stroke lies on top.
    if (l.points.size() < 2)
        return;
    QPainterPath path(pointIn(box, l.points[0]));
    for (std::size_t i = 1; i < l.points.size(); ++i)
        path.lineTo(pointIn(box, l.points[i]));
    if (l.polylineClosed) {
        path.closeSubpath();
        if (hasFill(l))
            painter.fillPath(path, toQColor(l.fillColor));
    }
    if (hasBorder(l))
        painter.strokePath(path, QPen(toQColor(l.borderColor), l.borderWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

} // namespace

namespace LayerRenderer {

QFont layerQFont(const DesignLayer& l)
{
    QFont font(l.font.name);
    // A named font that is not installed is drawn with the same Chinese font everywhere.
    font.setFamilies(FontChoice::familiesFor(l.font.name));
    // Points become pixels at kDesignDpi: 12 pt × 96 / 72 = 16 px; rounding and the floor of 1
    // keep tiny sizes drawable.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(l.font.size * kDesignDpi / 72.0))));
    font.setBold(l.font.bold);
    font.setItalic(l.font.italic);
    font.setHintingPreference(QFont::PreferFullHinting);
    // With antiAlias off the glyphs are also requested without anti-aliasing, matching the painter
    // hints set by setHints.
    font.setStyleStrategy(l.antiAlias ? QFont::PreferAntialias : QFont::NoAntialias);
    return font;
}

TextFit fitText(const DesignLayer& l, const QSizeF& box)
{
    TextFit fit{layerQFont(l), true};
    // Other kinds always report a fit with the layer's own font.
    if (l.kind() != LayerKind::Text)
        return fit;
    fit.fits = wordsFit(l, fit.font, box);
    // The font stays as it is when the words fit, when shrinking is off, or for auto-sized text,
    // whose box grows to the text instead.
    if (fit.fits || !l.shrinkToFit || l.autoSize)
        return fit;
    // Sizes are whole pixels: look for the largest pixel size from the
    // layer's own down to the minimum's at which the words fit.
    const int largest = fit.font.pixelSize();
    // The minimum point size is clamped between 1 and the layer's own size, turned into pixels and
    // capped at the starting pixel size.
    const double minPoints = std::clamp(l.minFontSize, 1.0, l.font.size);
    int low = std::min(largest, std::max(1, static_cast<int>(std::lround(minPoints * kDesignDpi / 72.0))));
    QFont font = fit.font;
    font.setPixelSize(low);
    // If even the smallest size overflows, that smallest font comes back with fits false, so the
    // text is drawn as small as allowed.
    if (!wordsFit(l, font, box)) {
        fit.font = font;
        fit.fits = false;
        return fit;
    }
    // Bisection keeps low fitting and high not fitting until they are adjacent; from 16 to 40 px
    // with a fit up to 27 the mids are 28 (no), 22, 25, 26 and 27 (yes), giving 27.
    int high = largest; // does not fit
    while (high - low > 1) {
        const int mid = low + (high - low) / 2;
        font.setPixelSize(mid);
        (wordsFit(l, font, box) ? low : high) = mid;
    }
    fit.font.setPixelSize(low);
    fit.fits = true;
    return fit;
}

bool textFits(const DesignLayer& l)
{
    // Uses the same inner box as paintText: the layer box less the border inset.
    if (l.kind() != LayerKind::Text || l.autoSize)
        return true;
    const QSize size = textLayerSize(l);
    const QRectF box(0, 0, size.width(), size.height());
    const double inset = textInset(l, box);
    return fitText(l, box.adjusted(inset, inset, -inset, -inset).size()).fits;
}

QRect textInk(const DesignLayer& l)
{
    // Text of only white space has no ink, so an empty rectangle is returned without rendering.
    if (l.kind() != LayerKind::Text || l.text.trimmed().isEmpty())
        return {};
    const QSize size = textLayerSize(l);
    if (size.isEmpty())
        return {};
    const QRectF box(0, 0, size.width(), size.height());
    const double inset = textInset(l, box);
    const QRectF inner = box.adjusted(inset, inset, -inset, -inset);
    const QFont font = fitText(l, inner.size()).font;
    // Room all round for what overflows: the laid-out text, and a line more.
    const QFontMetricsF metrics(font);
    const int flags = textFlags(l);
    const QRectF laidOut = metrics.boundingRect(inner, flags, l.text);
    const QRectF drawn = laidOut.united(inner);
    const int margin = static_cast<int>(std::ceil(metrics.height()));
    // origin is the canvas's top-left corner in layer coordinates: the laid-out and inner boxes
    // united, less a line height on each side, with 2 spare pixels added to the size.
    const QPoint origin(static_cast<int>(std::floor(drawn.left())) - margin, static_cast<int>(std::floor(drawn.top())) - margin);
    QImage canvas(static_cast<int>(std::ceil(drawn.width())) + 2 * margin + 2, static_cast<int>(std::ceil(drawn.height())) + 2 * margin + 2,
                  QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        setHints(painter, l.antiAlias);
        painter.translate(-origin);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // TextDontClip lets text spill past the inner box, so overflow appears as ink outside it.
        painter.drawText(inner, flags | Qt::TextDontClip, l.text);
    }
    // Faint anti-aliasing at a letter's edge is not a letter cut off.
    constexpr int kInk = 96;
    // The bounds start inverted; each pixel with alpha of at least 96 out of 255 widens them, and
    // right stays -1 only if no pixel qualified.
    int left = canvas.width(), top = canvas.height(), right = -1, bottom = -1;
    for (int y = 0; y < canvas.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            if (qAlpha(line[x]) >= kInk) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return {};
    // Shifting by origin turns canvas positions back into layer coordinates; the QRect corners are
    // inclusive pixels.
    return QRect(QPoint(left, top) + origin, QPoint(right, bottom) + origin);
}

QSize textLayerSize(const DesignLayer& l)
{
    // Only auto-sized text derives its size; every other layer uses its stored width and height.
    if (l.kind() != LayerKind::Text || !l.autoSize)
        return QSize(l.width, l.height);
    const int inset = hasBorder(l) ? l.borderWidth : 0;
    const QFont font = layerQFont(l);
    const QFontMetricsF metrics(font);
    // With wrap on, the width is kept and the text wraps within it less both borders; with wrap
    // off the width is effectively unbounded so each line keeps its length.
    const double maxWidth = l.wordWrap ? std::max(1, l.width - 2 * inset) : 1.0e6;
    const QRectF needed = metrics.boundingRect(QRectF(0, 0, maxWidth, 1.0e6), textFlags(l) & ~Qt::AlignVertical_Mask & ~Qt::AlignHorizontal_Mask,
                                               l.text.isEmpty() ? QStringLiteral(" ") : FontChoice::drawableText(font, l.text));
    // Borders are added back on both sides: text needing 57.2 × 18.4 with a border of 2 gives 62 ×
    // 23.
    const int w = l.wordWrap ? l.width : static_cast<int>(std::ceil(needed.width())) + 2 * inset;
    const int h = static_cast<int>(std::ceil(needed.height())) + 2 * inset;
    return QSize(std::max(1, w), std::max(1, h));
}

void paintLayer(QPainter& painter, const DesignLayer& l, const QRectF& target)
{
    // An empty target draws nothing; every other path is bracketed by save and restore, so hints,
    // transform and clip do not leak to the caller.
    if (target.isEmpty())
        return;
    painter.save();
    setHints(painter, l.antiAlias);
    if (l.kind() == LayerKind::Image) {
        // Image layers are scaled straight into the target; a null picture draws nothing.
        if (!l.picture().isNull())
            painter.drawImage(target, l.picture());
        painter.restore();
        return;
    }
    const QSize size = textLayerSize(l);
    if (size.isEmpty()) {
        painter.restore();
        return;
    }
    // Draw in the layer's own coordinates, mapped onto the target.
    painter.translate(target.topLeft());
    // Maps the layer box onto the target: a 200×100 layer in a 100×100 target is scaled by 0.5
    // across and 1 down, so the painters below work in unscaled layer units.
    painter.scale(target.width() / size.width(), target.height() / size.height());
    const QRectF box(0, 0, size.width(), size.height());
    switch (l.kind()) {
    case LayerKind::Text: paintText(painter, l, box); break;
    case LayerKind::Shape: paintShape(painter, l, box); break;
    case LayerKind::Line: paintLine(painter, l, box); break;
    case LayerKind::Polyline: paintPolyline(painter, l, box); break;
    // Image layers returned above; this case keeps the switch complete over the enum.
    case LayerKind::Image: break;
    }
    painter.restore();
}

void paintBackground(QPainter& painter, const QRect& area, LayerColor color, ViewBackgroundStyle style)
{
    if (style == ViewBackgroundStyle::Chessboard) {
        constexpr int kSquare = 8;
        painter.fillRect(area, Qt::white);
        const QColor grey(0xC0, 0xC0, 0xC0);
        // Squares are counted from the area's top-left corner and the odd ones are grey: column 1,
        // row 0 is grey, column 1, row 1 white; squares at the right and bottom edges are cut to
        // the area.
        for (int y = area.top(); y <= area.bottom(); y += kSquare)
            for (int x = area.left(); x <= area.right(); x += kSquare)
                if (((x - area.left()) / kSquare + (y - area.top()) / kSquare) % 2 == 1)
                    painter.fillRect(QRect(x, y, kSquare, kSquare).intersected(area), grey);
        return;
    }
    painter.fillRect(area, toQColor(color));
}

} // namespace LayerRenderer
