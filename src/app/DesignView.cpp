/*
 * Draws the design's layers at a zoom factor on a widget sized to the badge, and turns mouse, key
 * and wheel input into edits on the DesignDocument. Each layer's picture is rendered at its zoomed
 * size and cached by layer id; the cache is pruned on content, order, zoom and document changes.
 * Drags go to the document as beginGeometryEdit, then updateGeometryEdit on each move, then
 * endGeometryEdit on release, snapping against targets gathered at the press; a band drag selects
 * on release. A child InPlaceTextEditor stands in for the text layer being edited and hands its
 * words back through finished. Grips are painted twice, on the view and, through an event filter,
 * on the area holding it.
 */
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
    // Mouse tracking delivers moves with no button held, so updateCursor can show resize or move
    // cursors while hovering.
    setMouseTracking(true);
    // paintEvent covers every dirty pixel itself (white and chess squares, or the background
    // colour), so Qt need not clear the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    connect(&m_doc, &DesignDocument::layerChanged, this, [this](LayerId id, unsigned what) {
        // Only a content change drops the cached picture; a moved layer keeps it, and a resized
        // one is rendered again because layerPicture compares sizes.
        if (what & LayerContentChanged)
            m_cache.remove(id);
        // While its layer is being edited, the editor follows the layer's new box and style.
        if (m_textEditor->isEditing() && id == m_textEditor->layerId()) {
            const int index = m_doc.indexOf(id);
            m_textEditor->restyle(m_doc.image().layer(index), toView(m_doc.layerBounds(index)), m_zoom);
        }
        update();
    });
    connect(m_textEditor, &InPlaceTextEditor::finished, this, &DesignView::textEditFinished);
    connect(&m_doc, &DesignDocument::orderChanged, this, [this] {
        // An editor whose layer is no longer in the document is abandoned rather than finished.
        if (m_textEditor->isEditing() && m_doc.indexOf(m_textEditor->layerId()) < 0)
            m_textEditor->abandon();
        // Drop the pictures of layers that are gone; the others stay valid.
        for (auto it = m_cache.begin(); it != m_cache.end();)
            it = m_doc.indexOf(it.key()) < 0 ? m_cache.erase(it) : std::next(it);
        update();
    });
    connect(&m_doc, &DesignDocument::selectionChanged, this, qOverload<>(&QWidget::update));
    // Grips of a layer at or past the badge's edge reach into the margin
    // around the view: the area holding the view draws that part.
    if (QWidget* area = parentWidget()) {
        // The filter lets eventFilter paint grips on the area's own paint events.
        area->installEventFilter(this);
        auto updateArea = [this] {
            if (parentWidget())
                parentWidget()->update();
        };
        // Grips on the area move with selection, geometry and order, so the area repaints on the
        // same signals as the view.
        connect(&m_doc, &DesignDocument::selectionChanged, this, updateArea);
        connect(&m_doc, &DesignDocument::layerChanged, this, updateArea);
        connect(&m_doc, &DesignDocument::orderChanged, this, updateArea);
    }
    connect(&m_doc, &DesignDocument::backgroundChanged, this, qOverload<>(&QWidget::update));
    // A new document resets every per-design state: the editor, cached pictures, any drag and the
    // snap guides, and the size follows the new badge type.
    connect(&m_doc, &DesignDocument::documentChanged, this, [this] {
        m_textEditor->abandon();
        m_cache.clear();
        m_drag = Drag::None;
        m_guideX.reset();
        m_guideY.reset();
        followDesignSize();
        update();
    });
    followDesignSize();
}

void DesignView::followDesignSize()
{
    // Example: a badge 300 wide at zoom 1.5 gives a view 450 pixels wide; the floor of 1 keeps a
    // widget even for an empty badge or a tiny zoom.
    const QSize size(std::max(1, int(std::lround(m_doc.badgeType().width * m_zoom))),
                     std::max(1, int(std::lround(m_doc.badgeType().height * m_zoom))));
    setFixedSize(size);
}

void DesignView::setZoom(double zoom)
{
    // A non-positive zoom is refused: toDesign and the snap tolerance divide by it.
    if (zoom == m_zoom || zoom <= 0)
        return;
    m_zoom = zoom;
    // Pictures are rendered again at the new size, not scaled from the old.
    m_cache.clear();
    followDesignSize();
    // The editor is a child of the view, so scrolling carries it along; a zoom
    // puts it over the layer's new place at the new size of the words.
    if (m_textEditor->isEditing()) {
        const int index = m_doc.indexOf(m_textEditor->layerId());
        if (index > 0)
            m_textEditor->restyle(m_doc.image().layer(index), toView(m_doc.layerBounds(index)), m_zoom);
    }
    update();
}

QRect DesignView::toView(const QRect& box) const
{
    // Each edge is rounded on its own rather than scaling the width, so layers sharing an edge
    // still touch in the view. Example at zoom 1.5: x=3, width 3 gives left lround(4.5)=5, right
    // lround(9)=9, width 4.
    const int left = int(std::lround(box.x() * m_zoom));
    const int top = int(std::lround(box.y() * m_zoom));
    const int right = int(std::lround((box.x() + box.width()) * m_zoom));
    const int bottom = int(std::lround((box.y() + box.height()) * m_zoom));
    // Width and height never drop below 1, so a zero-sized layer still has a box to hit and draw.
    return QRect(left, top, std::max(1, right - left), std::max(1, bottom - top));
}

QPoint DesignView::toDesign(const QPointF& pos) const
{
    // Floor maps any screen point inside a zoomed pixel to that design pixel, also left of or
    // above the view. At zoom 2, x=5 gives 2 and x=-1 gives -1.
    return QPoint(int(std::floor(pos.x() / m_zoom)), int(std::floor(pos.y() / m_zoom)));
}

void DesignView::setMouseInteract(bool move, bool resize)
{
    // These flags gate grips, resizing, dragging, nudging and the move cursor.
    m_move = move;
    m_resize = resize;
    update();
}

bool DesignView::showsGrips() const
{
    // Index 0 is the background, so grips need a real current layer that is also selected.
    const int current = m_doc.currentIndex();
    return current > 0 && m_doc.image().layer(current).selected;
}

QRect DesignView::gripRect(const QRect& box, Grip grip)
{
    const int l = box.left(), t = box.top();
    // Right and bottom are the box's last pixels inside it: for a box at x 10, width 20, r is 29,
    // so grips centre on the outermost pixels.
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
    // Grips can be hit only when resizing is on and the document allows resizing the current
    // layer.
    if (!showsGrips() || !m_resize || !m_doc.canResize(m_doc.currentIndex()))
        return NoGrip;
    const QRect box = toView(m_doc.layerBounds(m_doc.currentIndex()));
    // Grips are tried in enum order, so where they overlap on a small box the first one wins.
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
    // Works on edges with right and bottom exclusive; each moved edge stays at least one pixel
    // from its opposite.
    int right = start.x() + start.width(), bottom = start.y() + start.height();
    const bool moveLeft = grip == TopLeft || grip == Left || grip == BottomLeft;
    const bool moveRight = grip == TopRight || grip == Right || grip == BottomRight;
    const bool moveTop = grip == TopLeft || grip == Top || grip == TopRight;
    const bool moveBottom = grip == BottomLeft || grip == Bottom || grip == BottomRight;
    if (moveLeft)
        left = std::min(left + delta.x(), right - 1);
    // Example: width 100 and a Right grip dragged by -150 gives right max(-50, 1) = 1, a one-pixel
    // box rather than an inverted one.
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

DesignLayer DesignView::zoomedText(const DesignLayer& layer, double zoom, const QSize& size)
{
    DesignLayer zoomed = layer;
    // The same pixel size as the in-place editor: the layer's own, times the zoom.
    const double pixels = LayerRenderer::layerQFont(layer).pixelSize() * zoom;
    // The zoomed pixel size is stored back as points at kDesignDpi (points = pixels × 72 / dpi),
    // rounded to whole pixels and at least one.
    zoomed.font.size = std::max(1.0, std::round(pixels)) * 72.0 / LayerRenderer::kDesignDpi;
    // Size, border and position all scale by the same factor, so the renderer lays words out as
    // the in-place editor does.
    zoomed.minFontSize = layer.minFontSize * zoom;
    zoomed.borderWidth = int(std::lround(layer.borderWidth * zoom));
    zoomed.posX = int(std::lround(layer.posX * zoom));
    zoomed.posY = int(std::lround(layer.posY * zoom));
    zoomed.width = size.width();
    zoomed.height = size.height();
    zoomed.autoSize = false; // the box is already the layer's own, zoomed
    return zoomed;
}

const QImage& DesignView::layerPicture(int index, const QSize& size)
{
    // Pictures are keyed by layer id, not index, so reordering keeps them valid.
    const LayerId id = m_doc.layerId(index);
    const QSize designSize = m_doc.layerBounds(index).size();
    auto it = m_cache.find(id);
    // A cached picture is reused only at the requested size; a new zoom or layer size renders it
    // again. The returned reference points into the cache and holds only until the cache next
    // changes.
    if (it == m_cache.end() || it->size != size) {
        // An empty size is widened to 1x1 so a valid image always exists.
        QImage picture(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        {
            // Drawn at the zoomed size: text and shapes stay sharp, pictures
            // are scaled once from their own pixels.
            QPainter p(&picture);
            // Smooth scaling only when shrinking; at zoom 1 or more pixels stay sharp.
            p.setRenderHint(QPainter::SmoothPixmapTransform, m_zoom < 1.0);
            const DesignLayer& layer = m_doc.image().layer(index);
            // The zoom for the words comes from the width ratio: a layer 200 design pixels wide
            // drawn 300 wide uses 1.5.
            if (layer.kind() == LayerKind::Text && designSize.width() > 0 && designSize.height() > 0) {
                // Words are laid out at the zoomed font size rather than drawn
                // through a scaled painter, which loses the bold that fonts
                // without a bold face get from the font engine.
                LayerRenderer::paintLayer(p, zoomedText(layer, double(size.width()) / designSize.width(), size),
                                          QRectF(QPointF(0, 0), size));
            } else {
                // A zero-sized design box gets no scale, avoiding a division by zero.
                if (designSize.width() > 0 && designSize.height() > 0)
                    p.scale(double(size.width()) / designSize.width(), double(size.height()) / designSize.height());
                LayerRenderer::paintLayer(p, layer, QRectF(QPointF(0, 0), designSize));
            }
            if (layer.isBarcode() && layer.picture().isNull()) {
                // Refused data leaves no picture: a marked box keeps the layer in
                // sight and within reach of its grips until the data is mended.
                p.resetTransform();
                const QRect box(QPoint(0, 0), picture.size());
                p.fillRect(box, QColor(255, 235, 235));
                p.setPen(QPen(QColor(192, 0, 0), 1, Qt::DashLine));
                p.drawRect(box.adjusted(0, 0, -1, -1));
                p.drawLine(box.topLeft(), box.bottomRight());
                p.drawLine(box.bottomLeft(), box.topRight());
            }
        }
        // Insert replaces a stale entry with the same id.
        it = m_cache.insert(id, {std::move(picture), size});
    }
    return it->picture;
}

void DesignView::paintGrips(QPainter& p) const
{
    // Called both for the view and for its area, so the same view coordinates must hold in both.
    if (!showsGrips())
        return;
    const QRect box = toView(m_doc.layerBounds(m_doc.currentIndex()));
    // Square grips mean the layer can be resized now; otherwise round ones show that it cannot.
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
            // Antialiasing is switched off again so the later frames and guides stay on whole
            // pixels.
            p.setRenderHint(QPainter::Antialiasing, false);
        }
    }
}

bool DesignView::eventFilter(QObject* watched, QEvent* event)
{
    // The area's background is filled before its paint event: the grips go on
    // top, in the margin (the view draws its own part over them).
    if (watched == parentWidget() && event->type() == QEvent::Paint && isVisible() && m_doc.hasDesign()) {
        QPainter p(parentWidget());
        // Shifting by the view's position lets paintGrips use view coordinates on the area.
        p.translate(pos());
        paintGrips(p);
    }
    return QWidget::eventFilter(watched, event);
}

void DesignView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setClipRect(event->rect());
    const LayeredImage& image = m_doc.image();
    // The background colour stands in for layer 0, as on the badge.
    const QRect dirty = event->rect();
    if (image.background == kLayerColorNone) {
        p.fillRect(dirty, Qt::white);
        // Rows start at the multiple of kChessSquare at or above the dirty top; the first grey
        // square in each row shifts by one square on odd rows, giving the checkerboard.
        const int y0 = dirty.top() / kChessSquare * kChessSquare;
        for (int y = y0; y <= dirty.bottom(); y += kChessSquare)
            for (int x = (y / kChessSquare) % 2 * kChessSquare; x < width(); x += 2 * kChessSquare)
                p.fillRect(x, y, kChessSquare, kChessSquare, QColor(204, 204, 204));
    } else {
        p.fillRect(dirty, QColor::fromRgb(layerColorToRgb(image.background)));
    }
    // With no design only the background shows.
    if (!m_doc.hasDesign())
        return;
    const LayerId edited = m_textEditor->isEditing() ? m_textEditor->layerId() : kNoLayerId;
    for (int i = 1; i < image.layerCount(); ++i) {
        // The layer whose words are being edited shows in the editor instead.
        if (!image.layer(i).visible || m_doc.layerId(i) == edited)
            continue;
        const QRect box = toView(m_doc.layerBounds(i));
        // Only layers meeting the dirty rectangle are fetched, so pictures of layers out of view
        // are not built while scrolling.
        if (box.intersects(dirty))
            p.drawImage(box.topLeft(), layerPicture(i, box.size()));
    }

    // Selection frames with round grips, then the current layer's square grips.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 1; i < image.layerCount(); ++i) {
        if (!image.layer(i).selected)
            continue;
        const QRect box = toView(m_doc.layerBounds(i));
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // The dotted frame lies on the box's outer pixels, inside its zoomed bounds.
        p.drawRect(box.adjusted(0, 0, -1, -1));
    }
    paintGrips(p);
    // Thin guides across the view where the drag snapped.
    const QColor guide(255, 0, 255);
    if (m_guideX)
        p.fillRect(int(std::lround(*m_guideX * m_zoom)), 0, 1, height(), guide);
    if (m_guideY)
        p.fillRect(0, int(std::lround(*m_guideY * m_zoom)), width(), 1, guide);
    if (m_drag == Drag::Band) {
        p.setPen(QPen(QColor(0, 120, 215), 1, Qt::DashLine));
        p.setBrush(QColor(0, 120, 215, 40));
        // The band is normalized because it may be dragged up or to the left of the press.
        p.drawRect(m_band.normalized().adjusted(0, 0, -1, -1));
    }
}

void DesignView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    const QPoint at = toDesign(event->position());
    // Without a design a press is only reported.
    if (!m_doc.hasDesign()) {
        emit mousePressed(event->button(), event->modifiers(), pos);
        return;
    }
    if (event->button() == Qt::RightButton) {
        // The context menu acts on what was clicked: it joins no selection it is not in.
        const int index = m_doc.layerAt(at);
        if (index > 0 && !m_doc.image().layer(index).selected)
            m_doc.selectLayer(index);
    }
    // Buttons other than the left start no drag and are only reported.
    if (event->button() != Qt::LeftButton) {
        emit mousePressed(event->button(), event->modifiers(), pos);
        return;
    }
    // Ctrl or Shift means adding: grips are ignored, a layer's selection toggles, and an empty
    // spot starts a band that keeps the selection.
    const bool adding = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    const Grip grip = adding ? NoGrip : gripAt(pos);
    m_pressPos = pos;
    if (grip != NoGrip) {
        const int index = m_doc.currentIndex();
        // A resize starts only if the document accepts the edit; otherwise the press does nothing
        // more.
        if (m_doc.beginGeometryEdit(index, GeometryEdit::Resize)) {
            m_drag = Drag::Resize;
            m_grip = grip;
            m_pressBox = m_doc.image().layer(index).rect();
            // Only image layers keep their proportions at a corner.
            m_keepAspect = m_doc.image().layer(index).kind() == LayerKind::Image;
            std::vector<QRect> others;
            for (int i = 1; i < m_doc.image().layerCount(); ++i)
                if (i != index && m_doc.image().layer(i).visible)
                    others.push_back(m_doc.layerBounds(i));
            // Snap targets, the badge and every other visible layer, are gathered once per press
            // and used for the whole drag.
            m_targets = LayerArrange::snapTargets(QSize(m_doc.badgeType().width, m_doc.badgeType().height), others);
        }
    } else {
        const int index = m_doc.layerAt(at);
        if (index > 0 && adding) {
            m_doc.toggleSelected(index);
        } else if (index > 0) {
            // A layer of a larger selection keeps the selection: it all moves.
            if (!m_doc.image().layer(index).selected || m_doc.selectedIndexes().size() < 2)
                m_doc.selectLayer(index);
            if (m_move)
                beginMove(index);
        } else {
            // A plain click on empty design clears the selection; the band starts with no size at
            // the press point.
            if (!adding)
                m_doc.selectLayer(0);
            m_drag = Drag::Band;
            m_band = QRect(pos, pos);
        }
    }
    // Every press on a design is reported after it has been handled.
    emit mousePressed(event->button(), event->modifiers(), pos);
}

void DesignView::beginMove(int index)
{
    if (!m_doc.beginGeometryEdit(index, GeometryEdit::Move))
        return;
    m_drag = Drag::Move;
    // The pressed layer's box is what the document receives, moved by the drag's delta.
    m_pressBox = m_doc.layerBounds(index);
    const bool group = m_doc.image().layer(index).selected;
    // For a selected layer the union grows by every other selected layer, so snapping works on the
    // whole group's outline; those layers are left out of the targets so the group never snaps to
    // itself.
    m_pressUnion = m_pressBox;
    std::vector<QRect> others;
    for (int i = 1; i < m_doc.image().layerCount(); ++i) {
        const DesignLayer& l = m_doc.image().layer(i);
        if (i == index || (group && l.selected))
            m_pressUnion = i == index ? m_pressUnion : m_pressUnion.united(m_doc.layerBounds(i));
        else if (l.visible)
            others.push_back(m_doc.layerBounds(i));
    }
    m_targets = LayerArrange::snapTargets(QSize(m_doc.badgeType().width, m_doc.badgeType().height), others);
}

void DesignView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // With no drag, a move only updates the cursor.
    if (m_drag == Drag::None) {
        updateCursor(pos);
        return;
    }
    if (m_drag == Drag::Band) {
        const QRect before = m_band.normalized();
        m_band.setBottomRight(pos);
        // The old and new bands are repainted together, with two pixels to spare for the dashed
        // edge.
        update(before.united(m_band.normalized()).adjusted(-2, -2, 2, 2));
        return;
    }
    // Whole design pixels, whatever the zoom.
    const QPointF screen = event->position() - QPointF(m_pressPos);
    // Example at zoom 2: a 7-pixel mouse move gives lround(3.5) = 4 design pixels.
    QPoint delta(int(std::lround(screen.x() / m_zoom)), int(std::lround(screen.y() / m_zoom)));
    const bool snapOn = m_snapping && !(event->modifiers() & Qt::AltModifier);
    // The snap distance is given in screen pixels and converted, so snapping feels the same at any
    // zoom.
    const double tolerance = kSnapDistance / m_zoom;
    // Old guides are kept so the view repaints only when they change.
    const std::optional<int> oldX = m_guideX, oldY = m_guideY;
    m_guideX.reset();
    m_guideY.reset();
    if (m_drag == Drag::Move) {
        if (snapOn) {
            const LayerArrange::Snap s = LayerArrange::snap(m_pressUnion.translated(delta), m_targets, tolerance);
            delta += s.shift;
            m_guideX = s.guideX;
            m_guideY = s.guideY;
        }
        m_doc.updateGeometryEdit(m_pressBox.translated(delta));
    } else {
        // Pictures and photos keep their proportions at a corner; Shift frees them.
        const bool keepAspect = m_keepAspect && !(event->modifiers() & Qt::ShiftModifier);
        QRect box = resizedBox(m_pressBox, m_grip, delta, keepAspect);
        const bool corner = m_grip == TopLeft || m_grip == TopRight || m_grip == BottomLeft || m_grip == BottomRight;
        // An aspect-kept corner is not snapped: moving one edge alone would break the proportions.
        if (snapOn && !(keepAspect && corner)) {
            unsigned edges = 0;
            if (m_grip == TopLeft || m_grip == Left || m_grip == BottomLeft)
                edges |= LayerArrange::SnapLeft;
            if (m_grip == TopRight || m_grip == Right || m_grip == BottomRight)
                edges |= LayerArrange::SnapRight;
            if (m_grip == TopLeft || m_grip == Top || m_grip == TopRight)
                edges |= LayerArrange::SnapTop;
            if (m_grip == BottomLeft || m_grip == Bottom || m_grip == BottomRight)
                edges |= LayerArrange::SnapBottom;
            const LayerArrange::Snap s = LayerArrange::snap(box, m_targets, tolerance, edges);
            // On each axis the shift goes to the edge the grip moves: left if snapped, else right;
            // top if snapped, else bottom.
            int left = box.x(), top = box.y(), right = box.x() + box.width(), bottom = box.y() + box.height();
            (edges & LayerArrange::SnapLeft ? left : right) += s.shift.x();
            (edges & LayerArrange::SnapTop ? top : bottom) += s.shift.y();
            // A snap that would leave no width or height is dropped, keeping the unsnapped box and
            // no guides.
            if (right > left && bottom > top) {
                box = QRect(left, top, right - left, bottom - top);
                m_guideX = s.guideX;
                m_guideY = s.guideY;
            }
        }
        m_doc.updateGeometryEdit(box);
    }
    // Repaints when a guide appeared, moved or vanished.
    if (oldX != m_guideX || oldY != m_guideY)
        update();
}

void DesignView::finishBand(Qt::KeyboardModifiers modifiers)
{
    const QRect band = m_band.normalized();
    m_drag = Drag::None;
    update();
    // Under three pixels both ways counts as a click; the press has already cleared the selection.
    if (band.width() < 3 && band.height() < 3)
        return; // a click on empty design only deselects
    std::vector<int> chosen;
    // With Ctrl or Shift the band adds to the selection held before it.
    if (modifiers & (Qt::ControlModifier | Qt::ShiftModifier))
        chosen = m_doc.selectedIndexes();
    for (int i = 1; i < m_doc.image().layerCount(); ++i) {
        const DesignLayer& l = m_doc.image().layer(i);
        // Hidden and unselectable layers are skipped; the band is in view coordinates, so it is
        // compared with the zoomed boxes.
        if (l.visible && l.selectable && band.intersects(toView(m_doc.layerBounds(i)))
            && std::find(chosen.begin(), chosen.end(), i) == chosen.end())
            chosen.push_back(i);
    }
    // The indexes go to selectLayers in ascending layer order.
    std::sort(chosen.begin(), chosen.end());
    m_doc.selectLayers(chosen);
}

void DesignView::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the left button ends a drag.
    if (event->button() != Qt::LeftButton)
        return;
    if (m_drag == Drag::Band) {
        finishBand(event->modifiers());
    } else if (m_drag != Drag::None) {
        m_drag = Drag::None;
        m_doc.endGeometryEdit();
        // The cursor is refreshed, as the pointer may now be over another grip or layer.
        updateCursor(event->position().toPoint());
    }
    // Guides never outlive a left release.
    if (m_guideX || m_guideY) {
        m_guideX.reset();
        m_guideY.reset();
        update();
    }
}

void DesignView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // Text editing starts only when the double click lands on the current layer; otherwise, or for
    // a layer that is not text, the double click is reported.
    if (event->button() == Qt::LeftButton && m_doc.hasDesign() && m_doc.layerAt(toDesign(event->position())) == m_doc.currentIndex() &&
        editCurrentText(pos))
        return;
    emit doubleClicked(pos);
}

bool DesignView::editCurrentText(std::optional<QPoint> at)
{
    const int index = m_doc.currentIndex();
    if (!m_doc.hasDesign() || index <= 0 || m_doc.image().layer(index).kind() != LayerKind::Text)
        return false;
    // A drag begun by the double click's first press is ended so its geometry edit closes before
    // editing starts.
    if (m_drag != Drag::None) {
        m_drag = Drag::None;
        m_doc.endGeometryEdit();
    }
    // The editor gets the click point, or none when opened from the keyboard.
    m_textEditor->begin(m_doc.layerId(index), m_doc.image().layer(index), toView(m_doc.layerBounds(index)), m_zoom, at);
    update();
    return true;
}

void DesignView::textEditFinished(LayerId id, const QString& text)
{
    // The index is looked up from the id, since layers may have moved while editing.
    const int index = m_doc.indexOf(id);
    // An empty text keeps its layer: it shows nothing but stays in the list.
    if (index > 0)
        m_doc.setLayerText(index, text, m_strings.text(u"strUndoEditText"));
    update();
}

void DesignView::keyPressEvent(QKeyEvent* event)
{
    const int index = m_doc.currentIndex();
    // Shift nudges by 10 design pixels instead of 1.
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
        // Enter or F2 on a layer that is not text passes the key on.
        if (!editCurrentText())
            QWidget::keyPressEvent(event);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Nudging needs moving on, a current layer and no drag in progress; it acts on the document's
    // target indexes.
    if (m_move && index > 0 && m_drag == Drag::None)
        m_doc.nudgeLayers(m_doc.targetIndexes(), dx, dy);
}

void DesignView::wheelEvent(QWheelEvent* event)
{
    // Ctrl+wheel zooms around the mouse; the plain wheel scrolls the zone.
    if (event->modifiers() & Qt::ControlModifier) {
        emit zoomWheel(event->angleDelta().y(), event->position().toPoint());
        event->accept();
    } else {
        // An ignored wheel event goes on to the parent, which scrolls.
        event->ignore();
    }
}

void DesignView::updateCursor(const QPoint& pos)
{
    if (!m_doc.hasDesign()) {
        unsetCursor();
        return;
    }
    // Grips win over the move cursor, matching mousePressEvent, which tries grips first.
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
    // The move cursor shows only when moving is on and a layer is under the pointer.
    if (m_move && m_doc.layerAt(toDesign(pos)) > 0)
        setCursor(Qt::SizeAllCursor);
    else
        unsetCursor();
}
