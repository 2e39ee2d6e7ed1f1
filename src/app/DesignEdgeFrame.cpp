#include "app/DesignEdgeFrame.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

DesignEdgeFrame::DesignEdgeFrame(QWidget* area, QWidget* view)
    : QObject(area), m_area(area), m_view(view)
{
    area->installEventFilter(this);
}

bool DesignEdgeFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The area's background is filled before its paint event: the frame goes on top.
    if (watched == m_area && event->type() == QEvent::Paint && m_view && m_view->isVisible()) {
        QPainter p(m_area);
        p.setPen(QColor::fromRgba(kColor));
        p.setBrush(Qt::NoBrush);
        p.drawRect(m_view->geometry().adjusted(-1, -1, 0, 0));
    }
    return QObject::eventFilter(watched, event);
}
