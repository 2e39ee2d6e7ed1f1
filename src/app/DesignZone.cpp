#include "app/DesignZone.h"

#include "app/DesignEdgeFrame.h"
#include "app/DesignView.h"
#include "app/ViewZoom.h"
#include "designer/DesignDocument.h"
#include "i18n/StringTable.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr QColor kSilver(192, 192, 192);

QWidget* panel(QWidget* parent, const char* name)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

void fillBackground(QWidget* w, const QColor& color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

} // namespace

DesignZone::DesignZone(DesignDocument& doc, StringTable& strings, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_strings(strings)
{
    setObjectName(QStringLiteral("pnlDesignZone"));
    build();
    m_zoom = new ViewZoom(*this, m_doc, m_strings);
}

DesignZone::~DesignZone() = default;

RulerGeometry DesignZone::rulerGeometry(Qt::Orientation along) const
{
    return RulerGeometry{along == Qt::Horizontal ? m_startX : m_startY, m_advance, m_scaleFactor, 0};
}

void DesignZone::build()
{
    fillBackground(this, kSilver);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(1, 1, 1, 0); // a flat border left, top and right
    grid->setSpacing(0);

    m_top = panel(this, "pnlDesignZoneTop");
    fillBackground(m_top, kSilver);
    auto* top = new QHBoxLayout(m_top);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    m_corner = new DesignRulerCorner(m_top);
    m_corner->setObjectName(QStringLiteral("pnlDesignZonePart"));
    m_hRuler = new DesignRuler(Qt::Horizontal, [this] { return rulerGeometry(Qt::Horizontal); }, m_top);
    m_hRuler->setObjectName(QStringLiteral("pnlDesignZoneHRuler"));
    top->addWidget(m_corner);
    top->addWidget(m_hRuler, 1);
    m_top->setFixedHeight(DesignRuler::kThickness);

    m_left = panel(this, "pnlDesignZoneLeft");
    fillBackground(m_left, kSilver);
    auto* left = new QVBoxLayout(m_left);
    left->setContentsMargins(0, 0, 0, 0);
    m_vRuler = new DesignRuler(Qt::Vertical, [this] { return rulerGeometry(Qt::Vertical); }, m_left);
    m_vRuler->setObjectName(QStringLiteral("pnlDesignZoneVRuler"));
    left->addWidget(m_vRuler);
    m_left->setFixedWidth(DesignRuler::kThickness);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scrlbxDesignZone"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(false);
    fillBackground(m_scroll->viewport(), kSilver);
    m_canvas = new QWidget;
    m_canvas->setObjectName(QStringLiteral("pnlDesignCanvas"));
    fillBackground(m_canvas, kSilver);
    m_workArea = panel(m_canvas, "pnlDesignWorkArea");
    fillBackground(m_workArea, Qt::white);
    m_view = new DesignView(m_doc, m_strings, m_workArea);
    new DesignEdgeFrame(m_workArea, m_view);
    m_scroll->setWidget(m_canvas);
    m_hRuler->setScrollBar(m_scroll->horizontalScrollBar());
    m_vRuler->setScrollBar(m_scroll->verticalScrollBar());
    m_scroll->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);
    m_canvas->installEventFilter(this);
    m_workArea->installEventFilter(this);

    grid->addWidget(m_top, 0, 0, 1, 2);
    grid->addWidget(m_left, 1, 0);
    grid->addWidget(m_scroll, 1, 1);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);

    // Until the first New or Open only the silver zone shows.
    m_top->hide();
    m_left->hide();
    m_scroll->hide();
    m_workArea->hide();
}

void DesignZone::retranslate()
{
    m_view->setAccessibleName(m_strings.text(u"strAccDesign"));
    m_hRuler->setAccessibleName(m_strings.text(u"strAccHRuler"));
    m_vRuler->setAccessibleName(m_strings.text(u"strAccVRuler"));
    m_corner->setAccessibleName(m_strings.text(u"strAccRulerCorner"));
    m_scroll->setAccessibleName(m_strings.text(u"strAccDesignZone"));
    m_zoom->retranslate();
}

void DesignZone::showDesign()
{
    // A new or opened design starts whole in view: 100 %, or less where it
    // would not fit the zone as it was laid out (100 % for the very first).
    const int fits = m_zoom->fitPercent();
    m_zoom->setPercent(fits > 0 ? std::min(100, fits) : 100);
    m_top->show();
    m_left->show();
    m_scroll->show();
    // Placement reads the scroll box's size: let the layout give it one first.
    layout()->activate();
    m_workArea->hide();
    m_workArea->move(0, 0);
    m_workArea->resize(m_view->width() + 2 * kWorkBorder, m_view->height() + 2 * kWorkBorder);
    m_view->move(kWorkBorder, kWorkBorder);
    centreWorkArea();
    m_workArea->show();
}

void DesignZone::followView()
{
    const int border = m_view->x();
    m_workArea->resize(m_view->width() + 2 * border, m_view->height() + 2 * border);
    if (m_workArea->isVisible() || m_doc.hasDesign())
        centreWorkArea();
    // Ticks every 5 design pixels, fewer when they would crowd below 4 screen pixels.
    const double zoom = m_view->zoom();
    int factor = 1;
    while (5 * zoom * factor < 4)
        factor *= 2;
    m_scaleFactor = factor;
    m_advance = 5 * zoom * factor;
    m_hRuler->update();
    m_vRuler->update();
}

void DesignZone::layoutWorkArea(int left, int top)
{
    // The canvas is what the scroll box scrolls: at least its viewport, and the
    // work area at its logical place inside it.
    const QSize area = m_workArea->size();
    const QSize viewport = m_scroll->viewport()->size();
    m_canvas->resize(std::max(viewport.width(), left + area.width()), std::max(viewport.height(), top + area.height()));
    m_workArea->move(left, top);
}

void DesignZone::centreWorkArea()
{
    // Centred where the scroll box is larger, at 0 where it is not; the ruler
    // origin is the design's first pixel inside the 16-pixel frame.
    const QSize box = m_scroll->size();
    const QSize area = m_workArea->size();
    const int left = area.width() < box.width() ? (box.width() - area.width()) / 2 : 0;
    const int top = area.height() < box.height() ? (box.height() - area.height()) / 2 : 0;
    layoutWorkArea(left, top);
    m_startX = left + kWorkBorder;
    m_startY = top + kWorkBorder;
    m_hRuler->update();
    m_vRuler->update();
    m_workArea->update();
}

bool DesignZone::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll && event->type() == QEvent::Resize && (m_workArea->isVisible() || m_doc.hasDesign()))
        centreWorkArea();
    const bool beside = watched == m_scroll->viewport() || watched == m_canvas || watched == m_workArea;
    if (!beside || !m_doc.hasDesign())
        return QWidget::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
        // The grey zone and the white margin act as the design around the
        // badge: a press there starts a rubber band (or takes a grip that
        // reaches past the badge's edge), as on the badge itself.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (type != QEvent::MouseButtonPress || mouse->button() == Qt::LeftButton) {
            const QPointF at = m_view->mapFromGlobal(static_cast<QWidget*>(watched)->mapToGlobal(mouse->position()));
            QMouseEvent forwarded(type, at, mouse->globalPosition(), mouse->button(), mouse->buttons(), mouse->modifiers());
            QCoreApplication::sendEvent(m_view, &forwarded);
            return true;
        }
    }
    if (type == QEvent::Wheel && watched == m_scroll->viewport()) {
        // Ctrl+wheel zooms over the grey zone and the margin too, not only over the badge.
        const auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            const int angle = wheel->angleDelta().y();
            const QPoint at = m_view->mapFrom(m_scroll->viewport(), wheel->position().toPoint());
            if (angle > 0)
                m_zoom->zoomIn(at);
            else if (angle < 0)
                m_zoom->zoomOut(at);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
