/*
 * Draws a ring of dots whose brightest dot steps one place every kStepMs while the widget is
 * shown; the timer advances the frame and asks for a repaint, and paintEvent sets each dot's
 * opacity from how far it lies behind that frame.
 */
#include "ota/ui/LoadingSpinner.h"

#include <QPainter>
#include <QTimer>

#include <cmath>
#include <numbers>

LoadingSpinner::LoadingSpinner(QWidget* parent) : QWidget(parent)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(kStepMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_frame = (m_frame + 1) % kDots;
        update();
    });
}

bool LoadingSpinner::isAnimating() const
{
    return m_timer->isActive();
}

void LoadingSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer->start(); // endless while shown; a hidden window costs nothing
}

void LoadingSpinner::hideEvent(QHideEvent* event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

void LoadingSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    const double side = std::min(width(), height());
    // The radius plus the dot size is 0.45 of the shorter side, so the ring always fits inside the
    // widget.
    const double radius = side * 0.36;
    const double dot = side * 0.09;
    const QColor base = palette().color(QPalette::Highlight);
    for (int i = 0; i < kDots; ++i) {
        // The dots behind the bright one fade out, which reads as a turning motion.
        const int age = (m_frame - i + kDots) % kDots;
        QColor c = base;
        // With 12 dots and frame 3, dot 3 is fully opaque and dot 2 is about 0.92; dot 4 is eleven
        // steps behind, which would give about 0.08, but it is held at 0.15.
        c.setAlphaF(std::max(0.15, 1.0 - age / double(kDots)));
        painter.setBrush(c);
        const double angle = 2 * std::numbers::pi * i / kDots - std::numbers::pi / 2;
        painter.drawEllipse(centre + QPointF(std::cos(angle) * radius, std::sin(angle) * radius), dot, dot);
    }
}
