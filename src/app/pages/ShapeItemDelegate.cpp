/*
 * Draws shape list items through a drawer given by the caller instead of as text. The delegate
 * paints each row of the open list, and the combo box paints its closed field with a copy of the
 * same drawer, so both look alike. Heights are raised to at least kItemHeight so a drawing always
 * has its full height.
 */
#include "app/pages/ShapeItemDelegate.h"

#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>

ShapeItemDelegate::ShapeItemDelegate(ItemDrawer drawer, int itemHeight, QObject* parent)
    : QStyledItemDelegate(parent), m_drawer(std::move(drawer)), m_itemHeight(itemHeight)
{
}

void ShapeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The drawer may change the pen, brush or render hints; saving and restoring keeps those
    // changes from reaching the next row.
    painter->save();
    m_drawer(*painter, index.row(), option.rect, option.state);
    painter->restore();
}

QSize ShapeItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // At least as tall as the item's text, and never below the drawing height.
    const QSize text = QStyledItemDelegate::sizeHint(option, index);
    return {text.width(), std::max(text.height(), m_itemHeight)};
}

ShapeComboBox::ShapeComboBox(ItemDrawer drawer, QWidget* parent)
    : QComboBox(parent), m_drawer(std::move(drawer))
{
    setItemDelegate(new ShapeItemDelegate(m_drawer, kItemHeight, this));
}

QSize ShapeComboBox::sizeHint() const
{
    QSize s = QComboBox::sizeHint();
    // The closed box is at least six pixels taller than a drawing: 40 + 6 gives 46.
    s.setHeight(std::max(s.height(), kItemHeight + 6));
    return s;
}

QSize ShapeComboBox::minimumSizeHint() const
{
    QSize s = QComboBox::minimumSizeHint();
    s.setHeight(std::max(s.height(), kItemHeight + 6));
    return s;
}

void ShapeComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style then draws only the frame and arrow, so the item's text and icon do not cover the
    // drawn shape.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // With no current item (-1) the field stays empty.
    if (currentIndex() < 0)
        return;
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.save();
    painter.setClipRect(field);
    // Only the enabled bit is passed, so the closed field never draws with the selected state the
    // open list uses.
    QStyle::State state = option.state & QStyle::State_Enabled;
    m_drawer(painter, currentIndex(), field, state);
    painter.restore();
}
