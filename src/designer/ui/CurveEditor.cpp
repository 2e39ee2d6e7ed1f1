/*
 * Edits a tone curve as a list of control points in 0..255 curve space, kept sorted by x. Presses
 * add or grab points; drags and arrow keys go through movePoint, which keeps each x strictly
 * between its neighbours, and double-click or Delete go through removePoint, which keeps at least
 * two points. Every change passes through changed(), which refreshes the accessible text, repaints
 * and emits pointsChanged. toWidget and toCurve convert between curve space and pixels inside a
 * kMargin border, with y rising upward.
 */
#include "designer/ui/CurveEditor.h"

#include "designer/ColorAdjust.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kMargin = 6.0;
constexpr double kGrab = 6.0; // pixels within which a press takes a point
}

CurveEditor::CurveEditor(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    reset();
}

// Clamps each point into 0..255, sorts by x keeping the given order among equal x, and selects the
// first point; points that share an x are not merged.
void CurveEditor::setPoints(const QList<QPointF>& points)
{
    QList<QPointF> sorted;
    for (const QPointF& p : points)
        sorted << QPointF(std::clamp(p.x(), 0.0, 255.0), std::clamp(p.y(), 0.0, 255.0));
    std::stable_sort(sorted.begin(), sorted.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    m_points = sorted;
    m_selected = m_points.isEmpty() ? -1 : 0;
    m_dragging = -1;
    changed();
}

void CurveEditor::reset()
{
    setPoints({QPointF(0, 0), QPointF(255, 255)});
}

// Maps curve space into the area inside the margins with y flipped: on a 268×268 widget the span
// is 256, so (255, 255) lands at (262, 6). A span of at least 1 keeps toCurve from dividing by
// zero on a tiny widget.
QPointF CurveEditor::toWidget(const QPointF& p) const
{
    const double w = std::max(1.0, width() - 2 * kMargin), h = std::max(1.0, height() - 2 * kMargin);
    return {kMargin + p.x() / 255.0 * w, height() - kMargin - p.y() / 255.0 * h};
}

QPointF CurveEditor::toCurve(const QPointF& p) const
{
    const double w = std::max(1.0, width() - 2 * kMargin), h = std::max(1.0, height() - 2 * kMargin);
    // Rounding and clamping turn a press in the margin or outside the frame into a whole-valued
    // point on the edge.
    return {std::clamp(std::round((p.x() - kMargin) / w * 255.0), 0.0, 255.0),
            std::clamp(std::round((height() - kMargin - p.y()) / h * 255.0), 0.0, 255.0)};
}

// Returns the index of the nearest point within kGrab pixels, or -1; at equal distance the later
// point wins because of <=.
int CurveEditor::pointNear(const QPointF& widgetPoint) const
{
    int best = -1;
    double bestDistance = kGrab;
    for (int i = 0; i < m_points.size(); ++i) {
        const QPointF d = toWidget(m_points[i]) - widgetPoint;
        const double distance = std::hypot(d.x(), d.y());
        if (distance <= bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void CurveEditor::movePoint(int index, QPointF p)
{
    if (index < 0 || index >= m_points.size())
        return;
    // Stay strictly between the neighbours so that every input has one output.
    const double lo = index > 0 ? m_points[index - 1].x() + 1 : 0.0;
    // With neighbours at x 10 and 20 the point may take 11..19; min and max keep the clamp range
    // valid when neighbours are too close for lo to stay below hi.
    const double hi = index + 1 < m_points.size() ? m_points[index + 1].x() - 1 : 255.0;
    p.setX(std::clamp(p.x(), std::min(lo, hi), std::max(lo, hi)));
    p.setY(std::clamp(p.y(), 0.0, 255.0));
    // A move that changes nothing emits nothing, so a drag held against a limit does not signal
    // again.
    if (m_points[index] == p)
        return;
    m_points[index] = p;
    changed();
}

void CurveEditor::removePoint(int index)
{
    // With two points or fewer, or an index of -1 as pointNear gives when nothing is near, nothing
    // happens; afterwards the selection moves to the point that took the removed one's place, or
    // to the new last.
    if (m_points.size() <= 2 || index < 0 || index >= m_points.size())
        return;
    m_points.removeAt(index);
    m_selected = std::min(index, int(m_points.size()) - 1);
    changed();
}

void CurveEditor::changed()
{
    QStringList text;
    for (const QPointF& p : m_points)
        text << QStringLiteral("(%1, %2)").arg(int(p.x())).arg(int(p.y()));
    // What the curve holds, for screen readers.
    setAccessibleDescription(text.join(QLatin1Char(' ')));
    update();
    emit pointsChanged();
}

void CurveEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(kMargin, kMargin, width() - 2 * kMargin, height() - 2 * kMargin);
    painter.fillRect(rect(), palette().base());
    painter.setPen(QPen(palette().mid().color(), 1, Qt::DotLine));
    for (int i = 1; i < 4; ++i) {
        const double x = area.left() + area.width() * i / 4, y = area.top() + area.height() * i / 4;
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    painter.drawLine(toWidget({0, 0}), toWidget({255, 255}));
    painter.setPen(QPen(palette().mid().color(), 1));
    painter.drawRect(area);

    const QList<int> table = ColorAdjust::curveTable(m_points);
    // The path reads entries 0..255 of the table, one per input value.
    QPainterPath path(toWidget(QPointF(0, table[0])));
    for (int v = 1; v < 256; ++v)
        path.lineTo(toWidget(QPointF(v, table[v])));
    painter.setPen(QPen(palette().text().color(), 1.5));
    painter.drawPath(path);

    for (int i = 0; i < m_points.size(); ++i) {
        const QPointF c = toWidget(m_points[i]);
        // The selected point is filled with the highlight colour only while the editor has focus.
        painter.setBrush(i == m_selected && hasFocus() ? palette().highlight() : palette().base());
        painter.drawRect(QRectF(c.x() - 3.5, c.y() - 3.5, 7, 7));
    }
}

void CurveEditor::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    int index = pointNear(event->position());
    // A press on empty space adds a point there unless one already has that x; lower_bound on x
    // keeps the list sorted, and the new point is grabbed for dragging at once.
    if (index < 0) {
        const QPointF p = toCurve(event->position());
        for (const QPointF& q : m_points)
            if (q.x() == p.x())
                return; // one output per input
        const auto at = std::lower_bound(m_points.begin(), m_points.end(), p,
                                         [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        index = int(at - m_points.begin());
        m_points.insert(index, p);
        m_selected = index;
        changed();
    }
    m_selected = index;
    m_dragging = index;
    update();
}

void CurveEditor::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging >= 0)
        movePoint(m_dragging, toCurve(event->position()));
}

void CurveEditor::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = -1;
}

void CurveEditor::mouseDoubleClickEvent(QMouseEvent* event)
{
    removePoint(pointNear(event->position()));
    m_dragging = -1;
}

void CurveEditor::keyPressEvent(QKeyEvent* event)
{
    // With no valid selection every key goes to the default handling.
    if (m_selected < 0 || m_selected >= m_points.size()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Shift makes steps of 16 instead of 1; Up raises the output because curve y grows upward.
    const int step = event->modifiers() & Qt::ShiftModifier ? 16 : 1;
    QPointF p = m_points[m_selected];
    switch (event->key()) {
    case Qt::Key_Left: p.rx() -= step; break;
    case Qt::Key_Right: p.rx() += step; break;
    case Qt::Key_Up: p.ry() += step; break;
    case Qt::Key_Down: p.ry() -= step; break;
    case Qt::Key_PageUp:
        m_selected = (m_selected + 1) % int(m_points.size());
        update();
        return;
    case Qt::Key_PageDown:
        // Adding the size before subtracting keeps the index non-negative: from point 0 of 4,
        // PageDown selects point 3.
        m_selected = (m_selected + int(m_points.size()) - 1) % int(m_points.size());
        update();
        return;
    case Qt::Key_Delete:
        removePoint(m_selected);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Arrow moves go through movePoint, so they meet the same neighbour and range limits as a
    // drag.
    movePoint(m_selected, p);
}
