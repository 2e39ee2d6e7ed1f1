#pragma once

#include <QComboBox>
#include <QStyle>
#include <QStyledItemDelegate>

#include <functional>

/// Draws one item of an owner-drawn list into a rectangle.
using ItemDrawer = std::function<void(QPainter& painter, int index, const QRect& rect, QStyle::State state)>;

/// Paints the items of the shape list with a drawer, each a fixed height.
class ShapeItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ShapeItemDelegate(ItemDrawer drawer, int itemHeight, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ItemDrawer m_drawer;
    int m_itemHeight;
};

/// The owner-drawn shape list: the open list and the closed box both show the
/// shape drawn by the drawer, not the item's text.
class ShapeComboBox : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 40;

    explicit ShapeComboBox(ItemDrawer drawer, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ItemDrawer m_drawer;
};
