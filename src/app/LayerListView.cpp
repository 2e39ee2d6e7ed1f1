/*
 * A list view over LayerListModel that draws fixed-height rows with its own delegate. It replaces
 * QListView's mouse and key handling with direct calls on the DesignDocument: a click selects,
 * Ctrl/Shift-click toggles, a drag reorders, the arrow keys step and Delete removes.
 * followCurrentLayer() keeps the item selection as a mirror of the document's selection, and
 * m_following stops that mirroring from writing back. A selection made through the selection model
 * otherwise selects that layer. The view's height is set to fit every row so it never scrolls, and
 * row geometry is computed from kRowHeight instead of being asked of the view.
 */
#include "app/LayerListView.h"

#include "app/LayerListModel.h"
#include "designer/DesignDocument.h"
#include "i18n/StringTable.h"

#include <QApplication>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

namespace {

/// Where a row's thumbnail is drawn, in the row's rectangle.
QRect thumbRect(const QRect& row)
{
    const QSize t = LayerListModel::kThumbSize;
    // The thumbnail sits 4 pixels from the row's left edge and is centred vertically; in a row 44
    // high at y 0, the 36-high box starts at y 4.
    return QRect(row.left() + 4, row.top() + (row.height() - t.height()) / 2, t.width(), t.height());
}

/// Paints one row: thumbnail, name, highlight of the current layer.
class LayerRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return QSize(option.rect.width(), LayerListView::kRowHeight);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Every selected layer's row is highlighted, not only the current one's.
        const bool current = index.data(LayerListModel::CurrentRole).toBool() || (option.state & QStyle::State_Selected);
        const QImage thumb = index.data(Qt::DecorationRole).value<QImage>();
        const QString name = index.data(Qt::DisplayRole).toString();
        const QPalette& pal = option.palette;
        const QRect r = option.rect;
        p->save();
        p->fillRect(r, current ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
        const QRect t = thumbRect(r);
        p->fillRect(t, Qt::white);
        if (!thumb.isNull())
            p->drawImage(t.topLeft() + QPoint((t.width() - thumb.width()) / 2, (t.height() - thumb.height()) / 2), thumb);
        p->setPen(QColor(160, 160, 160));
        p->drawRect(t.adjusted(0, 0, -1, -1));
        p->setPen(current ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
        // The name starts 8 pixels right of the thumbnail and leaves 4 pixels at the row's right
        // end; eliding keeps a long name on one line.
        const QRect textRect(t.right() + 8, r.top(), r.right() - t.right() - 12, r.height());
        p->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                    p->fontMetrics().elidedText(name, Qt::ElideRight, textRect.width()));
        p->setPen(QColor(220, 220, 220));
        p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        p->restore();
    }
};

} // namespace

LayerListView::LayerListView(DesignDocument& document, const StringTable& strings, QWidget* parent)
    : QListView(parent), m_doc(document), m_strings(strings), m_model(new LayerListModel(document, strings, this))
{
    setObjectName(QStringLiteral("ImageEnLayerMView"));
    setAccessibleName(strings.text(u"strAccLayers"));
    setMinimumWidth(120);
    setModel(m_model);
    setItemDelegate(new LayerRowDelegate(this));
    // Uniform sizes match the delegate's constant row height.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list's own mouse handling below selects and arranges layers; the
    // item selection follows the current layer, so that a screen reader's
    // select action on a row chooses that layer.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setMouseTracking(false);
    // After a reset the row count and indexes have changed, so the height and the highlighted rows
    // are set again.
    connect(m_model, &QAbstractItemModel::modelReset, this, &LayerListView::fitHeight);
    connect(m_model, &QAbstractItemModel::modelReset, this, &LayerListView::followCurrentLayer);
    connect(&m_doc, &DesignDocument::selectionChanged, this, &LayerListView::followCurrentLayer);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this](const QItemSelection& selected) {
        // Changes made while following, empty selections and an unattached model are ignored; only
        // the first selected index picks the layer.
        if (m_following || selected.indexes().isEmpty() || !isAttached())
            return;
        const int layer = m_model->layerIndexOfRow(selected.indexes().constFirst().row());
        if (layer >= 0 && layer != m_doc.currentIndex())
            m_doc.selectLayer(layer);
    });
    fitHeight();

    // The drop marker is a child of the viewport, ignores the mouse so it never takes the drag's
    // events, and is painted in the Highlight colour.
    m_dropMarker = new QWidget(viewport());
    m_dropMarker->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_dropMarker->setAutoFillBackground(true);
    QPalette pal = m_dropMarker->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
    m_dropMarker->setPalette(pal);
    m_dropMarker->hide();
}

LayerListView::~LayerListView() = default;

void LayerListView::attach()
{
    m_model->attach();
}

bool LayerListView::isAttached() const
{
    return m_model->isAttached();
}

int LayerListView::rowCount() const
{
    return m_model->rowCount();
}

QString LayerListView::layerName(int layerIndex) const
{
    return m_model->layerName(layerIndex);
}

void LayerListView::followCurrentLayer()
{
    // With no current layer the index is invalid, and the selection is cleared instead.
    const QModelIndex row = m_model->index(m_model->rowOfLayer(m_doc.currentIndex()));
    // m_following is set around these changes so the selectionChanged handler does not send them
    // back to the document.
    m_following = true;
    if (row.isValid())
        selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    else
        selectionModel()->clearSelection();
    // Every layer of a larger selection shows selected too, the current one
    // stays the list's current row.
    if (isAttached() && m_doc.hasDesign()) {
        QItemSelection others;
        for (int layer : m_doc.selectedIndexes()) {
            const QModelIndex other = m_model->index(m_model->rowOfLayer(layer));
            if (other.isValid() && other != row)
                others.select(other, other);
        }
        if (!others.isEmpty())
            selectionModel()->select(others, QItemSelectionModel::Select);
    }
    m_following = false;
}

void LayerListView::fitHeight()
{
    // The height is rows × kRowHeight, so the list never scrolls; an empty list keeps the height
    // of one row.
    setFixedHeight(std::max(kRowHeight, m_model->rowCount() * kRowHeight));
}

QRect LayerListView::rowRect(int layerIndex) const
{
    const int row = m_model->rowOfLayer(layerIndex);
    if (row < 0)
        return {};
    // Because the list never scrolls, a row's rectangle is simply row × kRowHeight down from the
    // viewport's top.
    return QRect(0, row * kRowHeight, viewport()->width(), kRowHeight);
}

int LayerListView::layerIndexAt(const QPoint& pos) const
{
    // Points beside or above the list give -1; a point below the last row gives a row past the
    // end, which layerIndexOfRow also turns into -1.
    if (pos.x() < 0 || pos.x() >= viewport()->width() || pos.y() < 0)
        return -1;
    return m_model->layerIndexOfRow(pos.y() / kRowHeight);
}

bool LayerListView::outsideDropArea(const QPoint& pos) const
{
    // The drop area is m_dropArea when one is set, else the viewport; the position is mapped into
    // that widget's coordinates before the test.
    QWidget* area = m_dropArea ? m_dropArea : viewport();
    return !area->rect().contains(area == viewport() ? pos : viewport()->mapTo(area, pos));
}

void LayerListView::mousePressEvent(QMouseEvent* event)
{
    // Presses other than the left button do nothing at all, not even the base class's handling.
    if (event->button() != Qt::LeftButton || !isAttached())
        return;
    m_pressPos = event->position().toPoint();
    m_pressLayer = layerIndexAt(m_pressPos);
    m_dragging = false;
    // Layer 0 cannot be toggled; setting m_pressLayer to -1 stops a drag from starting after a
    // Ctrl/Shift press.
    if (m_pressLayer > 0 && (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
        // Ctrl/Shift-click adds a layer to the selection or takes it out, as on the design.
        m_doc.toggleSelected(m_pressLayer);
        m_pressLayer = -1;
        return;
    }
    if (m_pressLayer >= 0)
        m_doc.selectLayer(m_pressLayer);
}

void LayerListView::mouseMoveEvent(QMouseEvent* event)
{
    // Only a pressed layer above 0 can be dragged.
    if (m_pressLayer <= 0 || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint pos = event->position().toPoint();
    // Moves within the start-drag distance are ignored until the drag begins; after that, every
    // move updates the target.
    if (!m_dragging && (pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    m_dragging = true;
    if (outsideDropArea(pos)) {
        m_dropLayer = -1;
        viewport()->setCursor(Qt::ForbiddenCursor);
    } else {
        // The pointer is clamped into the viewport, so dragging beside or above the list still
        // picks a row; a point below the last row gives -1, which becomes layer 1, so the target
        // is never layer 0.
        const int at = layerIndexAt(QPoint(std::clamp(pos.x(), 0, viewport()->width() - 1), std::max(0, pos.y())));
        m_dropLayer = std::max(1, at < 0 ? 1 : at);
        viewport()->setCursor(Qt::DragMoveCursor);
    }
    showDropMarker();
}

void LayerListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The drag state, cursor and marker are reset before any early return, so they are restored
    // however the release ends.
    const bool dragging = m_dragging;
    const int from = m_pressLayer;
    m_dragging = false;
    m_pressLayer = -1;
    viewport()->unsetCursor();
    showDropMarker();
    if (!dragging || from <= 0)
        return;
    // Dropped outside the list (on the design, say): nothing happens; Delete
    // and Remove take a layer away, never a slip of the mouse.
    if (outsideDropArea(event->position().toPoint()))
        return;
    // Dropping on the layer's own place, or where there is no target, changes nothing.
    if (m_dropLayer > 0 && m_dropLayer != from)
        m_doc.moveLayerInOrder(from, m_dropLayer);
}

void LayerListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event); // a second click selects like the first
}

void LayerListView::showDropMarker()
{
    if (!m_dragging || m_dropLayer <= 0) {
        m_dropMarker->hide();
        return;
    }
    // A line where the dragged layer will land, above the rows.
    const QRect target = rowRect(m_dropLayer);
    // A lower target index is further down the list, so the line goes under that row when the
    // layer moves down the stack and over it when it moves up; it is 3 pixels tall, centred on the
    // edge and kept at or below the top.
    const int y = m_dropLayer < m_pressLayer ? target.bottom() : target.top();
    m_dropMarker->setGeometry(0, std::max(0, y - 1), viewport()->width(), 3);
    m_dropMarker->show();
    m_dropMarker->raise();
}

bool LayerListView::viewportEvent(QEvent* event)
{
    // The tooltip is handled here entirely, and returning true keeps the default one from showing;
    // the hint is added only over the thumbnail of a layer above 0.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = layerIndexAt(help->pos());
        if (index >= 0) {
            const bool onThumb = thumbRect(rowRect(index)).contains(help->pos());
            QString tip = layerName(index);
            if (onThumb && index > 0)
                tip += u'\n' + m_strings.text(u"strLayerListHint");
            QToolTip::showText(help->globalPos(), tip, this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QListView::viewportEvent(event);
}

void LayerListView::keyPressEvent(QKeyEvent* event)
{
    // The keypad modifier is ignored so keypad arrows and Delete work; any other modifier, or no
    // design, leaves the key to QListView.
    const Qt::KeyboardModifiers others = event->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
    if (!isAttached() || !m_doc.hasDesign() || others != Qt::NoModifier) {
        QListView::keyPressEvent(event);
        return;
    }
    const int current = m_doc.currentIndex();
    const int last = m_doc.image().layerCount() - 1;
    switch (event->key()) {
    // Up raises the current index by one, capped at the last layer, and Down lowers it, stopping
    // at 0: with layers 0 to 2 and layer 2 current, Up keeps layer 2.
    case Qt::Key_Up: // the rows run topmost layer first
        m_doc.selectLayer(std::min(last, current + 1));
        break;
    case Qt::Key_Down:
        m_doc.selectLayer(std::max(0, current - 1));
        break;
    case Qt::Key_Delete:
        // Layer 0 is never removed by Delete.
        if (current > 0)
            m_doc.removeLayer(current);
        break;
    default:
        QListView::keyPressEvent(event);
        return;
    }
    // Only the keys handled above are accepted here; all others went to QListView.
    event->accept();
}
