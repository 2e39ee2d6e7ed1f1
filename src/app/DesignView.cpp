#include "app/DesignView.h"

#include "app/InPlaceTextEditor.h"
#include "designer/DesignDocument.h"
#include "i18n/StringTable.h"
#include "designer/LayerRenderer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

DesignView::DesignView(DesignDocument& document, const StringTable& strings, QWidget* parent)
    : QWidget(parent), m_doc(document), m_strings(strings), m_textEditor(new InPlaceTextEditor(this))
{
    setObjectName(QStringLiteral("ImageEnView"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);

    connect(&m_doc, &DesignDocument::layerChanged, this, [this](LayerId id, unsigned what) {
        if (what & LayerContentChanged)
            m_cache.remove(id);
        if (m_textEditor->isEditing() && id == m_textEditor->layerId()) {
            const int index = m_doc.indexOf(id);
            m_textEditor->restyle(m_doc.image().layer(index), m_doc.layerBounds(index));
        }
        update();
    });
    connect(m_textEditor, &InPlaceTextEditor::finished, this, &DesignView::textEditFinished);
    connect(&m_doc, &DesignDocument::orderChanged, this, [this] {
        if (m_textEditor->isEditing() && m_doc.indexOf(m_textEditor->layerId()) < 0)
            m_textEditor->abandon();
        // Drop the pictures of layers that are gone; the others stay valid.
        for (auto it = m_cache.begin(); it != m_cache.end();)
            it = m_doc.indexOf(it.key()) < 0 ? m_cache.erase(it) : std::next(it);
        update();
    });
    connect(&m_doc, &DesignDocument::selectionChanged, this, qOverload<>(&QWidget::update));
    connect(&m_doc, &DesignDocument::backgroundChanged, this, qOverload<>(&QWidget::update));
    connect(&m_doc, &DesignDocument::documentChanged, this, [this] {
        m_textEditor->abandon();
        m_cache.clear();
        m_drag = Drag::None;
        followDesignSize();
        update();
    });
    followDesignSize();
}

void DesignView::followDesignSize()
{
    const QSize size(std::max(1, m_doc.FLayoutWidth()), std::max(1, m_doc.FLayoutHeight()));
    setFixedSize(size);
}

void DesignView::setMouseInteract(bool move, bool resize)
{
    m_move = move;
    m_resize = resize;
    update();
}

bool DesignView::showsGrips() const
{
    const int current = m_doc.currentIndex();
    return current > 0 && m_doc.image().layer(current).Selected;
}

QRect DesignView::gripRect(const QRect& box, Grip grip)
{
    const int l = box.left(), t = box.top();
    const int r = box.x() + box.width() - 1, b = box.y() + box.height() - 1;
    const int cx = box.x() + box.width() / 2, cy = box.y() + box.height() / 2;
    QPoint c;
    switch (grip) {
    case TopLeft: c = {l, t}; break;
    case Top: c = {cx, t}; break;
    case TopRight: c = {r, t}; break;
    case Right: c = {r, cy}; break;
    case BottomRight: c = {r, b}; break;
    case Bottom: c = {cx, b}; break;
    case BottomLeft: c = {l, b}; break;
    case Left: c = {l, cy}; break;
    case NoGrip: return {};
    }
    return QRect(c.x() - kGripSize / 2, c.y() - kGripSize / 2, kGripSize, kGripSize);
}

DesignView::Grip DesignView::gripAt(const QPoint& pos) const
{
    if (!showsGrips() || !m_resize || !m_doc.canResize(m_doc.currentIndex()))
        return NoGrip;
    const QRect box = m_doc.layerBounds(m_doc.currentIndex());
    for (int g = TopLeft; g <= Left; ++g) {
        // One pixel of slack around each grip: five pixels are hard to hit.
        if (gripRect(box, Grip(g)).adjusted(-1, -1, 1, 1).contains(pos))
            return Grip(g);
    }
    return NoGrip;
}

QRect DesignView::resizedBox(const QRect& start, Grip grip, const QPoint& delta, bool keepAspect)
{
    int left = start.x(), top = start.y();
    int right = start.x() + start.width(), bottom = start.y() + start.height();
    const bool moveLeft = grip == TopLeft || grip == Left || grip == BottomLeft;
    const bool moveRight = grip == TopRight || grip == Right || grip == BottomRight;
    const bool moveTop = grip == TopLeft || grip == Top || grip == TopRight;
    const bool moveBottom = grip == BottomLeft || grip == Bottom || grip == BottomRight;
    if (moveLeft)
        left = std::min(left + delta.x(), right - 1);
    if (moveRight)
        right = std::max(right + delta.x(), left + 1);
    if (moveTop)
        top = std::min(top + delta.y(), bottom - 1);
    if (moveBottom)
        bottom = std::max(bottom + delta.y(), top + 1);
    const bool corner = (moveLeft || moveRight) && (moveTop || moveBottom);
    if (keepAspect && corner && start.width() > 0 && start.height() > 0) {
        // The larger relative change wins; the opposite corner stays put.
        const double sx = double(right - left) / start.width();
        const double sy = double(bottom - top) / start.height();
        const double s = std::max(sx, sy);
        const int w = std::max(1, int(std::lround(start.width() * s)));
        const int h = std::max(1, int(std::lround(start.height() * s)));
        if (moveLeft)
            left = right - w;
        else
            right = left + w;
        if (moveTop)
            top = bottom - h;
        else
            bottom = top + h;
    }
    return QRect(left, top, right - left, bottom - top);
}

const QImage& DesignView::layerPicture(int index)
{
    const LayerId id = m_doc.layerId(index);
    const QSize size = m_doc.layerBounds(index).size();
    auto it = m_cache.find(id);
    if (it == m_cache.end() || it->size != size) {
        QImage picture(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        {
            QPainter p(&picture);
            LayerRenderer::paintLayer(p, m_doc.image().layer(index), QRectF(QPointF(0, 0), size));
        }
        it = m_cache.insert(id, {std::move(picture), size});
    }
    return it->picture;
}

void DesignView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setClipRect(event->rect());
    const LayeredImage& image = m_doc.image();
    // The background colour stands in for layer 0, as on the badge.
    if (image.Background == kLayerColorNone) {
        p.fillRect(rect(), Qt::white);
        for (int y = 0; y < height(); y += kChessSquare)
            for (int x = (y / kChessSquare) % 2 * kChessSquare; x < width(); x += 2 * kChessSquare)
                p.fillRect(x, y, kChessSquare, kChessSquare, QColor(204, 204, 204));
    } else {
        p.fillRect(rect(), QColor::fromRgb(layerColorToRgb(image.Background)));
    }
    if (!m_doc.hasDesign())
        return;
    const LayerId edited = m_textEditor->isEditing() ? m_textEditor->layerId() : kNoLayerId;
    for (int i = 1; i < image.LayersCount(); ++i) {
        // The layer whose words are being edited shows in the editor instead.
        if (!image.layer(i).Visible || m_doc.layerId(i) == edited)
            continue;
        const QRect box = m_doc.layerBounds(i);
        if (box.intersects(event->rect()))
            p.drawImage(box.topLeft(), layerPicture(i));
    }

    // Selection frames with round grips, then the current layer's square grips.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 1; i < image.LayersCount(); ++i) {
        if (!image.layer(i).Selected)
            continue;
        const QRect box = m_doc.layerBounds(i);
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(box.adjusted(0, 0, -1, -1));
    }
    if (showsGrips()) {
        const QRect box = m_doc.layerBounds(m_doc.currentIndex());
        const bool square = m_resize && m_doc.canResize(m_doc.currentIndex());
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        for (int g = TopLeft; g <= Left; ++g) {
            const QRect r = gripRect(box, Grip(g));
            if (square) {
                p.drawRect(r.adjusted(0, 0, -1, -1));
            } else {
                p.setRenderHint(QPainter::Antialiasing, true);
                p.drawEllipse(QRectF(r).adjusted(1, 1, -1, -1));
                p.setRenderHint(QPainter::Antialiasing, false);
            }
        }
    }
}

void DesignView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    if (event->button() != Qt::LeftButton || !m_doc.hasDesign()) {
        emit mousePressed(event->button(), event->modifiers(), pos);
        return;
    }
    const Grip grip = gripAt(pos);
    if (grip != NoGrip) {
        const int index = m_doc.currentIndex();
        if (m_doc.beginGeometryEdit(index, GeometryEdit::Resize)) {
            m_drag = Drag::Resize;
            m_grip = grip;
            m_pressPos = pos;
            m_pressBox = m_doc.image().layer(index).LayerRect();
            m_keepAspect = m_doc.image().layer(index).Kind() == LayerKind::Image;
        }
    } else {
        const int index = m_doc.layerAt(pos);
        m_doc.selectLayer(std::max(0, index));
        if (index > 0 && m_move && m_doc.beginGeometryEdit(index, GeometryEdit::Move)) {
            m_drag = Drag::Move;
            m_pressPos = pos;
            m_pressBox = m_doc.layerBounds(index);
        }
    }
    emit mousePressed(event->button(), event->modifiers(), pos);
}

void DesignView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (m_drag == Drag::None) {
        updateCursor(pos);
        return;
    }
    const QPoint delta = pos - m_pressPos;
    if (m_drag == Drag::Move)
        m_doc.updateGeometryEdit(m_pressBox.translated(delta));
    else
        m_doc.updateGeometryEdit(resizedBox(m_pressBox, m_grip, delta, m_keepAspect));
}

void DesignView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_drag != Drag::None && event->button() == Qt::LeftButton) {
        m_drag = Drag::None;
        m_doc.endGeometryEdit();
        updateCursor(event->position().toPoint());
    }
}

void DesignView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && m_doc.hasDesign() && m_doc.layerAt(pos) == m_doc.currentIndex() &&
        editCurrentText(pos))
        return;
    emit doubleClicked(pos);
}

bool DesignView::editCurrentText(std::optional<QPoint> at)
{
    const int index = m_doc.currentIndex();
    if (!m_doc.hasDesign() || index <= 0 || m_doc.image().layer(index).Kind() != LayerKind::Text)
        return false;
    if (m_drag != Drag::None) {
        m_drag = Drag::None;
        m_doc.endGeometryEdit();
    }
    m_textEditor->begin(m_doc.layerId(index), m_doc.image().layer(index), m_doc.layerBounds(index), at);
    update();
    return true;
}

void DesignView::textEditFinished(LayerId id, const QString& text)
{
    const int index = m_doc.indexOf(id);
    // An empty text keeps its layer: it shows nothing but stays in the list.
    if (index > 0)
        m_doc.setLayerText(index, text, m_strings.text(u"strUndoEditText"));
    update();
}

void DesignView::keyPressEvent(QKeyEvent* event)
{
    const int index = m_doc.currentIndex();
    const int step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    int dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left: dx = -step; break;
    case Qt::Key_Right: dx = step; break;
    case Qt::Key_Up: dy = -step; break;
    case Qt::Key_Down: dy = step; break;
    case Qt::Key_Delete:
        emit removeRequested();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
        if (!editCurrentText())
            QWidget::keyPressEvent(event);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (m_move && index > 0 && m_drag == Drag::None)
        m_doc.nudgeLayer(index, dx, dy);
}

void DesignView::wheelEvent(QWheelEvent* event)
{
    // The wheel neither zooms nor scrolls the design.
    event->accept();
}

void DesignView::updateCursor(const QPoint& pos)
{
    if (!m_doc.hasDesign()) {
        unsetCursor();
        return;
    }
    switch (gripAt(pos)) {
    case TopLeft:
    case BottomRight: setCursor(Qt::SizeFDiagCursor); return;
    case TopRight:
    case BottomLeft: setCursor(Qt::SizeBDiagCursor); return;
    case Left:
    case Right: setCursor(Qt::SizeHorCursor); return;
    case Top:
    case Bottom: setCursor(Qt::SizeVerCursor); return;
    case NoGrip: break;
    }
    if (m_move && m_doc.layerAt(pos) > 0)
        setCursor(Qt::SizeAllCursor);
    else
        unsetCursor();
}
