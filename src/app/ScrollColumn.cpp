/*
 * Puts a column widget into a frameless scroll area made under the column's parent. The area
 * scrolls only vertically, resizes the column to fit its width, and is fixed to the column's
 * minimum width plus a scroll bar's width.
 */
#include "app/ScrollColumn.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

QScrollArea* scrollColumn(QWidget* column, const QString& objectName)
{
    auto* area = new QScrollArea(column->parentWidget());
    area->setObjectName(objectName);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setWidgetResizable(true);
    // For example, a 280-pixel minimum and a 16-pixel scroll bar give a 296-pixel area.
    const int width = column->minimumWidth();
    area->setWidget(column);
    // Room for the scroll bar beside the column's own width.
    area->setFixedWidth(width + area->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    return area;
}
