#pragma once

#include <QList>
#include <QPointF>
#include <QWidget>

/// Edits the control points of a tone curve (input and output 0 .. 255) and
/// draws the curve they give. Mouse: a click adds a point, a drag moves one, a
/// double click removes one. Keyboard: Tab-focus, then Page Up/Down picks the
/// point, arrows move it, Delete removes it. Two points always remain, and a
/// point cannot pass its neighbours, so the order of inputs is kept.
class CurveEditor : public QWidget {
    Q_OBJECT
public:
    explicit CurveEditor(QWidget* parent = nullptr);

    const QList<QPointF>& points() const { return m_points; }
    void setPoints(const QList<QPointF>& points);
    /// Back to the diagonal (0,0)-(255,255).
    void reset();
    int selectedIndex() const { return m_selected; }

    /// Widget position of a curve point, and the curve point of a position.
    QPointF toWidget(const QPointF& curvePoint) const;
    QPointF toCurve(const QPointF& widgetPoint) const;

    QSize sizeHint() const override { return {220, 220}; }
    QSize minimumSizeHint() const override { return {120, 120}; }

signals:
    void pointsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int pointNear(const QPointF& widgetPoint) const;
    void movePoint(int index, QPointF curvePoint);
    void removePoint(int index);
    void changed();

    QList<QPointF> m_points;
    int m_selected = -1;
    int m_dragging = -1;
};
