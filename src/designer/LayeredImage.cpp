/*
 * Holds a design's layers as an ordered list whose index 0 is the background, which removeLayer
 * and moveLayer never remove or move, plus a list of LayerIds kept the same length and order so
 * layers can be found by id after moves and removals. Each edit updates both lists and the current
 * index together, then emits its signals, with orderChanged before selectionChanged and changed
 * last. Adding a picture first checks all picture pixels against TemplateFile's limits. mergeAll
 * and renderDesign draw the layers through LayerRenderer in list order, so later layers lie on
 * top.
 */
#include "designer/LayeredImage.h"

#include "designer/LayerRenderer.h"
#include "designer/TemplateFile.h"
#include "log/KvellisError.h"

#include <QPainter>

#include <algorithm>

namespace {

// A 1×1 transparent locked image at the origin, so a new or cleared design always has a background
// layer.
DesignLayer freshBackgroundLayer()
{
    DesignLayer l(LayerKind::Image);
    l.posX = 0;
    l.posY = 0;
    l.width = 1;
    l.height = 1;
    l.locked = true;
    QImage blank(1, 1, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    l.setPicture(blank);
    return l;
}

/// Pixels of every picture in the list but one (-1: all), as a template file counts them.
qint64 picturePixels(const std::vector<DesignLayer>& layers, int except = -1)
{
    qint64 pixels = 0;
    // Width and height are multiplied in 64 bits so large pictures cannot overflow int.
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (static_cast<int>(i) != except)
            pixels += qint64(layers[i].picture().width()) * layers[i].picture().height();
    return pixels;
}

} // namespace

LayeredImage::LayeredImage(QObject* parent)
    : QObject(parent)
{
    // The id list starts with the background, keeping both lists one long.
    m_layers.push_back(freshBackgroundLayer());
    m_ids.push_back(newId());
}

LayeredImage::~LayeredImage() = default;

void LayeredImage::checkIndex(int index) const
{
    // Throws KvellisError for any index outside 0 to layerCount() - 1, so the accessors below
    // never read past the lists.
    if (index < 0 || index >= layerCount())
        throw KvellisError(QStringLiteral("Layer index %1 out of range").arg(index));
}

DesignLayer& LayeredImage::layer(int index)
{
    checkIndex(index);
    return m_layers[static_cast<std::size_t>(index)];
}

const DesignLayer& LayeredImage::layer(int index) const
{
    checkIndex(index);
    return m_layers[static_cast<std::size_t>(index)];
}

void LayeredImage::setCurrentIndex(int index)
{
    checkIndex(index);
    m_current = index;
}

int LayeredImage::indexOf(const DesignLayer& l) const
{
    // Matches by address, so only a reference into this list is found, never an equal copy; -1
    // otherwise.
    for (std::size_t i = 0; i < m_layers.size(); ++i)
        if (&m_layers[i] == &l)
            return static_cast<int>(i);
    return -1;
}

LayerId LayeredImage::layerId(int index) const
{
    checkIndex(index);
    return m_ids[static_cast<std::size_t>(index)];
}

int LayeredImage::indexOfId(LayerId id) const
{
    const auto it = std::find(m_ids.begin(), m_ids.end(), id);
    // -1 when no layer has that id.
    return it == m_ids.end() ? -1 : static_cast<int>(it - m_ids.begin());
}

QRect LayeredImage::layerBounds(int index) const
{
    const DesignLayer& l = layer(index);
    // Auto-sized text occupies the size its text needs, not its stored width and height.
    if (l.kind() == LayerKind::Text && l.autoSize)
        return QRect(QPoint(l.posX, l.posY), LayerRenderer::textLayerSize(l));
    return l.rect();
}

void LayeredImage::insertLayer(int index, DesignLayer l, LayerId id)
{
    // Index 0 is refused so nothing goes below the background; layerCount() itself puts the layer
    // on top.
    if (index < 1 || index > layerCount())
        throw KvellisError(QStringLiteral("Layer index %1 out of range").arg(index));
    for (DesignLayer& x : m_layers)
        x.selected = false;
    l.selected = true;
    m_layers.insert(m_layers.begin() + index, std::move(l));
    m_ids.insert(m_ids.begin() + index, id);
    // m_nextId is kept above the given id.
    m_nextId = std::max(m_nextId, id + 1);
    m_current = index;
    emit layerEvent(index, LayerEvent::Created);
    emit orderChanged();
    emit selectionChanged();
    emit changed();
}

void LayeredImage::moveLayer(int from, int to)
{
    checkIndex(from);
    checkIndex(to);
    if (from == 0 || to == 0 || from == to)
        return;
    // The current layer is remembered by id because the move shifts indexes: with current 2 and a
    // move from 1 to 3, the current layer ends at index 1.
    const LayerId currentId = m_ids[static_cast<std::size_t>(m_current)];
    // Layer and id go through the same erase and insert, keeping the two lists aligned.
    DesignLayer moving = std::move(m_layers[static_cast<std::size_t>(from)]);
    m_layers.erase(m_layers.begin() + from);
    m_layers.insert(m_layers.begin() + to, std::move(moving));
    const LayerId id = m_ids[static_cast<std::size_t>(from)];
    m_ids.erase(m_ids.begin() + from);
    m_ids.insert(m_ids.begin() + to, id);
    m_current = indexOfId(currentId);
    emit layerEvent(to, LayerEvent::Arranged);
    emit orderChanged();
    emit changed();
}

DesignLayer LayeredImage::placedForAdding(DesignLayer l) const
{
    if (l.width <= 0 || l.height <= 0) {
        // Sizes of zero or less become 1.
        l.width = std::max(1, l.width);
        l.height = std::max(1, l.height);
    }
    // Default place: centred in the view, never above or left of it.
    if (l.posX == -1)
        l.posX = viewSize.isEmpty() ? 0 : std::max(0, (viewSize.width() - l.width) / 2);
    if (l.posY == -1)
        l.posY = viewSize.isEmpty() ? 0 : std::max(0, (viewSize.height() - l.height) / 2);
    return l;
}

int LayeredImage::addPrepared(DesignLayer&& placed)
{
    DesignLayer l = placedForAdding(std::move(placed));
    // The new layer alone is selected; per-layer selection events are not sent
    // here because layerAdded must be the first thing handlers hear of it.
    for (DesignLayer& x : m_layers)
        x.selected = false;
    l.selected = true;
    m_layers.push_back(std::move(l));
    m_ids.push_back(newId());
    // The new layer is appended on top and becomes current.
    m_current = layerCount() - 1;
    // The kind is read from the stored layer, since l has been moved into the list.
    const LayerKind kind = m_layers.back().kind();
    emit orderChanged();
    emit layerAdded(m_current, kind);
    emit selectionChanged();
    emit changed();
    return m_current;
}

int LayeredImage::addLayer(LayerKind kind, int posX, int posY, int width, int height)
{
    DesignLayer l(kind);
    const bool text = kind == LayerKind::Text;
    // Zero or negative sizes take defaults: 120×42 for text, 100×100 for other kinds.
    l.width = width > 0 ? width : (text ? 120 : 100);
    l.height = height > 0 ? height : (text ? 42 : 100);
    l.posX = posX;
    l.posY = posY;
    if (kind == LayerKind::Image) {
        // Refused here rather than at the next Open: every design saved must open again.
        TemplateFile::checkPictureFits(QSize(l.width, l.height), picturePixels(m_layers));
        // A new image layer starts as an opaque white picture of the layer's size.
        QImage white(l.width, l.height, QImage::Format_ARGB32);
        white.fill(Qt::white);
        l.setPicture(white);
    }
    return addPrepared(std::move(l));
}

int LayeredImage::addLayer(const QImage& bitmap, int posX, int posY)
{
    // The check runs before anything is added, so a refused bitmap leaves the design as it was; a
    // null bitmap gets a 100×100 box.
    TemplateFile::checkPictureFits(bitmap.size(), picturePixels(m_layers));
    DesignLayer l(LayerKind::Image);
    // The picture is deep-copied, so later changes to the caller's image do not reach the layer.
    l.setPicture(bitmap.copy());
    l.width = bitmap.isNull() ? 100 : bitmap.width();
    l.height = bitmap.isNull() ? 100 : bitmap.height();
    l.posX = posX;
    l.posY = posY;
    return addPrepared(std::move(l));
}

int LayeredImage::addLayer(DesignLayer layer)
{
    return addPrepared(std::move(layer));
}

int LayeredImage::addCopy(const DesignLayer& other)
{
    const DesignLayer copy = other; // other may live in this list
    TemplateFile::checkPictureFits(copy.picture().size(), picturePixels(m_layers));
    DesignLayer l(copy.kind());
    l.posX = copy.posX;
    l.posY = copy.posY;
    l.width = copy.width;
    l.height = copy.height;
    l.setPicture(copy.picture());
    // A bare layer of the same kind, place and picture is added first, then assignFrom brings over
    // the remaining properties; changed is emitted again because that second step alters the added
    // layer.
    const int index = addPrepared(std::move(l));
    m_layers[static_cast<std::size_t>(index)].assignFrom(copy);
    emit changed();
    return index;
}

void LayeredImage::removeSelected()
{
    // Indexes are collected first, from 1 upward so the background is never included, and removed
    // from the highest down so each removal leaves the lower indexes valid.
    std::vector<int> doomed;
    for (int i = 1; i < layerCount(); ++i)
        if (m_layers[static_cast<std::size_t>(i)].selected)
            doomed.push_back(i);
    if (doomed.empty()) {
        // With nothing selected the current layer is removed instead, unless it is the background.
        if (m_current > 0)
            removeLayer(m_current);
        return;
    }
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        removeLayer(*it);
}

void LayeredImage::removeLayer(int index)
{
    checkIndex(index);
    if (index == 0)
        return; // the background layer always stays
    const bool wasSelected = m_layers[static_cast<std::size_t>(index)].selected;
    m_layers.erase(m_layers.begin() + index);
    m_ids.erase(m_ids.begin() + index);
    // The layer below a removed current layer becomes current.
    if (m_current >= index)
        m_current = std::max(0, m_current - 1);
    emit layerEvent(index, LayerEvent::Removed);
    emit orderChanged();
    if (wasSelected)
        emit selectionChanged();
    emit changed();
}

void LayeredImage::mergeAll()
{
    DesignLayer& bg = m_layers.front();
    // The merge keeps the background's size, at least 1×1, and places each layer relative to the
    // background's position.
    const int w = std::max(1, bg.width);
    const int h = std::max(1, bg.height);
    // An opaque background gives an opaque result, drawn over in place when
    // it already has the final size: no second 800 × 480 buffer per Send.
    const bool opaque = bg.visible && !bg.picture().isNull() && !bg.picture().hasAlphaChannel();
    const bool inPlace = opaque && bg.picture().size() == QSize(w, h);
    QImage canvas;
    if (inPlace) {
        canvas = bg.picture();
        bg.setPicture(QImage()); // canvas is now the only owner: painting does not copy it
    } else {
        // Otherwise a fresh canvas is white under an opaque background or transparent, and the
        // background itself is painted onto it as layer 0.
        canvas = QImage(w, h, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        canvas.fill(opaque ? Qt::white : Qt::transparent);
    }
    {
        QPainter painter(&canvas);
        // In place, the background is already the canvas, so painting starts at layer 1; hidden
        // layers are left out of the result.
        for (std::size_t i = inPlace ? 1 : 0; i < m_layers.size(); ++i) {
            const DesignLayer& l = m_layers[i];
            if (!l.visible)
                continue;
            const QSize size = l.kind() == LayerKind::Text ? LayerRenderer::textLayerSize(l) : QSize(l.width, l.height);
            const QRectF target(l.posX - bg.posX, l.posY - bg.posY, size.width(), size.height());
            LayerRenderer::paintLayer(painter, l, target);
        }
    }
    bg.setPicture(canvas);
    bg.width = w;
    bg.height = h;
    // Selection is read before the other layers are dropped, so selectionChanged fires only if a
    // selected layer went away.
    const bool anySelected = std::any_of(m_layers.begin() + 1, m_layers.end(), [](const DesignLayer& x) { return x.selected; });
    m_layers.resize(1);
    m_ids.resize(1);
    m_current = 0;
    emit orderChanged();
    if (anySelected)
        emit selectionChanged();
    emit changed();
}

void LayeredImage::clear()
{
    m_layers.clear();
    m_layers.push_back(freshBackgroundLayer());
    // The old layers and ids are dropped together; the new background gets a fresh id.
    m_ids.assign(1, newId());
    m_current = 0;
    emit orderChanged();
    emit changed();
}

void LayeredImage::requestRepaint()
{
    emit changed();
}

void LayeredImage::selectLayer(int index, bool exclusive)
{
    checkIndex(index);
    bool anyChange = false;
    // Exclusive selection deselects every other layer and reports each one; selectionChanged fires
    // once, and only if some flag changed, while the current index moves regardless.
    if (exclusive) {
        for (int i = 0; i < layerCount(); ++i) {
            DesignLayer& l = m_layers[static_cast<std::size_t>(i)];
            if (i != index && l.selected) {
                l.selected = false;
                anyChange = true;
                emit layerEvent(i, LayerEvent::Deselected);
            }
        }
    }
    m_current = index;
    DesignLayer& target = m_layers[static_cast<std::size_t>(index)];
    if (!target.selected) {
        target.selected = true;
        anyChange = true;
        emit layerEvent(index, LayerEvent::Selected);
    }
    if (anyChange)
        emit selectionChanged();
}

void LayeredImage::deselectAll()
{
    bool anyChange = false;
    for (int i = 0; i < layerCount(); ++i) {
        DesignLayer& l = m_layers[static_cast<std::size_t>(i)];
        if (l.selected) {
            l.selected = false;
            anyChange = true;
            emit layerEvent(i, LayerEvent::Deselected);
        }
    }
    if (anyChange)
        emit selectionChanged();
}

void LayeredImage::notifyLayer(int index, LayerEvent event)
{
    emit layerEvent(index, event);
}

void LayeredImage::resizeBackground(int width, int height, LayerColor fill)
{
    // The old background's pixels are left out of the check, since its picture is replaced.
    TemplateFile::checkPictureFits(QSize(std::max(1, width), std::max(1, height)), picturePixels(m_layers, 0));
    DesignLayer& bg = m_layers.front();
    // The background becomes an opaque RGB32 picture of the fill colour, which lets mergeAll draw
    // over it in place while it keeps this size and is visible.
    QImage picture(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    picture.fill(layerColorToRgb(fill));
    bg.setPicture(picture);
    bg.posX = 0;
    bg.posY = 0;
    bg.width = picture.width();
    bg.height = picture.height();
    emit changed();
}

void LayeredImage::mirrorBackground()
{
    DesignLayer& bg = m_layers.front();
    QImage picture = bg.picture();
    bg.setPicture(QImage()); // sole owner: mirrored in place
    picture.mirror(true, false);
    bg.setPicture(picture);
    emit changed();
}

void LayeredImage::flipBackground()
{
    DesignLayer& bg = m_layers.front();
    QImage picture = bg.picture();
    // As in mirrorBackground, the layer's reference is released first so the picture is flipped in
    // place; this one mirrors top to bottom.
    bg.setPicture(QImage());
    picture.mirror(false, true);
    bg.setPicture(picture);
    emit changed();
}

std::uint32_t LayeredImage::backgroundPixel(int x, int y) const
{
    const QImage& p = m_layers.front().picture();
    if (!p.valid(x, y))
        throw KvellisError(QStringLiteral("Pixel %1, %2 is outside the picture").arg(x).arg(y));
    // The alpha byte is masked off, giving 0x00RRGGBB in QRgb order, not the 0x00BBGGRR order of
    // LayerColor.
    return p.pixel(x, y) & 0x00FFFFFFu;
}

QImage LayeredImage::renderLayer(int index, int width, int height) const
{
    const DesignLayer& l = layer(index);
    // The layer is stretched over the whole image on white, whatever its position.
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_RGB888);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        LayerRenderer::paintLayer(painter, l, QRectF(0, 0, image.width(), image.height()));
    }
    return image;
}

QImage LayeredImage::renderDesign(int width, int height) const
{
    // The background is opaque, so an opaque canvas will do (and is fastest).
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    {
        QPainter painter(&image);
        LayerRenderer::paintBackground(painter, image.rect(), background, backgroundStyle);
        // Layers paint in list order over the view background, at their own positions in view
        // pixels.
        for (const DesignLayer& l : m_layers) {
            if (!l.visible)
                continue;
            const QSize size = l.kind() == LayerKind::Text ? LayerRenderer::textLayerSize(l) : QSize(l.width, l.height);
            LayerRenderer::paintLayer(painter, l, QRectF(l.posX, l.posY, size.width(), size.height()));
        }
    }
    return image.convertToFormat(QImage::Format_RGB888);
}

void LayeredImage::saveToFile(const QString& path) const
{
    TemplateContents contents;
    contents.background = background;
    contents.backgroundStyle = backgroundStyle;
    contents.current = m_current;
    contents.layers = m_layers;
    TemplateFile::save(contents, path);
}

void LayeredImage::loadFromFile(const QString& path)
{
    TemplateContents contents = TemplateFile::load(path); // throws before anything changes
    background = contents.background;
    backgroundStyle = contents.backgroundStyle;
    replaceLayers(std::move(contents.layers), contents.current);
}

void LayeredImage::replaceLayers(std::vector<DesignLayer> layers, int current)
{
    // An empty list is refused before anything changes.
    if (layers.empty())
        throw KvellisError(QStringLiteral("A design needs a background layer"));
    m_layers = std::move(layers);
    m_ids.clear();
    // Every layer gets a new id, so ids handed out before no longer match any layer; the current
    // index is clamped into range.
    for (std::size_t i = 0; i < m_layers.size(); ++i)
        m_ids.push_back(newId());
    m_current = std::clamp(current, 0, layerCount() - 1);
    emit orderChanged();
    emit changed();
}
