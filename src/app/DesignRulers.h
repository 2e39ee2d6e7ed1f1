#pragma once

#include <QWidget>

#include <functional>

class QScrollBar;

/// What the rulers draw from: the design's origin in the scroll box's
/// unscrolled coordinates, the tick spacing, the number multiplier and the
/// tracking marker, read at every paint.
struct RulerGeometry {
    int startPos = 0;       ///< where the design's first pixel is along the ruler
    double advance = 5.0;   ///< screen pixels between ticks
    int scaleFactor = 1;    ///< design pixels per tick, in fives
    int track = 0;          ///< the tracking marker
};

/// A ruler along the design zone: a short tick every 5 pixels, a longer one
/// every 25, a full-height numbered tick every 50, counted in design pixels
/// from the design's top-left corner, also to the left of (above) it. It
/// follows the scroll box's scroll position at every paint.
class DesignRuler : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThickness = 18;

    DesignRuler(Qt::Orientation orientation, std::function<RulerGeometry()> geometry, QWidget* parent = nullptr);
    /// The scroll bar whose position the ruler follows (the scroll box's, along the ruler).
    void setScrollBar(QScrollBar* bar);
    Qt::Orientation orientation() const { return m_orientation; }
    /// What it draws from now.
    RulerGeometry geometry() const { return m_geometry(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintHorizontal(class QPainter& p, const RulerGeometry& g, int scroll);
    void paintVertical(class QPainter& p, const RulerGeometry& g, int scroll);

    Qt::Orientation m_orientation;
    std::function<RulerGeometry()> m_geometry;
    QScrollBar* m_bar = nullptr;
};

/// The square where the two rulers meet: its bottom and right edges and a
/// dotted cross-hair 7 pixels in from them.
class DesignRulerCorner : public QWidget {
    Q_OBJECT
public:
    explicit DesignRulerCorner(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
