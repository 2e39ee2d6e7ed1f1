#include "app/DesignRulers.h"

#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>

namespace {

/// Rulers are drawn on a pixel grid: every line is a run of whole pixels that
/// stops before its end point, so tick lengths are exact.
void hRun(QPainter& p, int x0, int x1, int y)
{
    if (x1 > x0)
        p.fillRect(x0, y, x1 - x0, 1, p.pen().color());
    else if (x0 > x1)
        p.fillRect(x1 + 1, y, x0 - x1, 1, p.pen().color());
}

void vRun(QPainter& p, int x, int y0, int y1)
{
    if (y1 > y0)
        p.fillRect(x, y0, 1, y1 - y0, p.pen().color());
    else if (y0 > y1)
        p.fillRect(x, y1 + 1, 1, y0 - y1, p.pen().color());
}

QFont rulerFont()
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(7);
    return f;
}

QString rulerNumber(int n, int scaleFactor)
{
    return QString::number((n / 10) * 50 * scaleFactor);
}

} // namespace

DesignRuler::DesignRuler(Qt::Orientation orientation, std::function<RulerGeometry()> geometry, QWidget* parent)
    : QWidget(parent), m_orientation(orientation), m_geometry(std::move(geometry))
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (orientation == Qt::Horizontal)
        setFixedHeight(kThickness);
    else
        setFixedWidth(kThickness);
}

void DesignRuler::setScrollBar(QScrollBar* bar)
{
    m_bar = bar;
    // Beyond placement and resizing, the rulers follow scrolling so that their
    // numbers stay on the design pixels they name.
    connect(bar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
}

void DesignRuler::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setFont(rulerFont());
    p.setPen(QPen(Qt::black, 1));
    const RulerGeometry g = m_geometry ? m_geometry() : RulerGeometry{};
    const int scroll = m_bar ? m_bar->value() : 0;
    if (m_orientation == Qt::Horizontal)
        paintHorizontal(p, g, scroll);
    else
        paintVertical(p, g, scroll);
}

void DesignRuler::paintHorizontal(QPainter& p, const RulerGeometry& g, int scroll)
{
    const int W = width();
    const int H = height();
    const int origin = g.startPos - scroll;
    hRun(p, 0, W, H - 1);
    auto tick = [&](int n, int x) {
        int L = 6;
        if (n % 10 == 0) {
            L = H + 1;
            p.drawText(QRect(x + 2, 1, 200, H), Qt::AlignLeft | Qt::AlignTop, rulerNumber(n, g.scaleFactor));
        } else if (n % 5 == 0) {
            L = 8;
        }
        vRun(p, x, H - 2, H - L);
    };
    if (g.advance > 0) {
        double d = 0;
        for (int n = 0; d < W + scroll; ++n, d += g.advance)
            tick(n, origin + int(d));
        // Left of and above the origin the numbers are negative, as the design's coordinates are.
        d = g.advance;
        for (int n = 1; d < g.startPos; ++n, d += g.advance)
            tick(-n, origin - int(d));
    }
    // The tracking marker inverts every second pixel of its column.
    p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    for (int i = 1; i <= H - 2; i += 2)
        p.fillRect(g.track, i, 1, 1, Qt::black);
}

void DesignRuler::paintVertical(QPainter& p, const RulerGeometry& g, int scroll)
{
    const int W = width();
    const int H = height();
    const int origin = g.startPos - scroll;
    vRun(p, W - 1, 0, H);
    const QFontMetrics metrics(p.font());
    auto tick = [&](int n, int y) {
        int L = 6;
        if (n % 10 == 0) {
            L = W + 2;
            // Numbers stand one character under the other, as the ruler is narrow.
            const QString number = rulerNumber(n, g.scaleFactor);
            for (int k = 0; k < number.size(); ++k) {
                const int h = metrics.height(); // the text height of one character
                p.drawText(QRect(4, y + 2 + k * (h - 2), W, h), Qt::AlignLeft | Qt::AlignTop, number.mid(k, 1));
            }
        } else if (n % 5 == 0) {
            L = 8;
        }
        hRun(p, W - 2, W - L, y);
    };
    if (g.advance > 0) {
        double d = 0;
        for (int n = 0; d < H + scroll; ++n, d += g.advance)
            tick(n, origin + int(d));
        // Left of and above the origin the numbers are negative, as the design's coordinates are.
        d = g.advance;
        for (int n = 1; d < g.startPos; ++n, d += g.advance)
            tick(-n, origin - int(d));
    }
    p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    for (int i = 1; i <= W - 2; i += 2)
        p.fillRect(i, g.track, 1, 1, Qt::black);
}

DesignRulerCorner::DesignRulerCorner(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(DesignRuler::kThickness, DesignRuler::kThickness);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void DesignRulerCorner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const int W = width();
    const int H = height();
    p.setPen(QPen(palette().color(QPalette::Dark), 1));
    hRun(p, 0, W - 1, H - 1);
    vRun(p, W - 1, H - 1, -1);
    for (int i = 0; i <= W; i += 2)
        hRun(p, i, i + 1, H - 7);
    for (int i = 0; i <= H; i += 2)
        vRun(p, W - 7, i, i + 1);
}
