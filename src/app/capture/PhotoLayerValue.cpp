#include "app/capture/PhotoLayerValue.h"

#include <algorithm>

namespace {

/// Moves a box of `size` at `place` only as far as needed to lie inside the design.
QPoint placeInside(QPoint place, QSize size, QSize design)
{
    if (design.isEmpty())
        return place;
    return QPoint(std::clamp(place.x(), 0, std::max(0, design.width() - size.width())),
                  std::clamp(place.y(), 0, std::max(0, design.height() - size.height())));
}

} // namespace

QSize photoLayerSize(QSize design)
{
    if (design.isEmpty() || (design.width() >= kPhotoLayerSize.width() && design.height() >= kPhotoLayerSize.height()))
        return kPhotoLayerSize;
    // 4k × 3k pixels, the largest k that fits.
    const int k = std::max(1, std::min(design.width() / 4, design.height() / 3));
    return QSize(4 * k, 3 * k);
}

QImage photoLayerPicture(const QImage& cropped, QSize size)
{
    if (cropped.isNull())
        return {};
    // Stored at the size it is shown: the badge shows it 1 : 1 and the
    // template file stays small however large the camera's frames are.
    return cropped.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<DesignLayer> newPhotoLayer(const QImage& cropped, QSize design)
{
    if (cropped.isNull())
        return std::nullopt;
    const QSize size = photoLayerSize(design);
    const QPoint place = placeInside(kNewPhotoLayerPosition, size, design);
    DesignLayer layer(LayerKind::Image);
    layer.posX = place.x();
    layer.posY = place.y();
    layer.width = size.width();
    layer.height = size.height();
    layer.makePhoto();
    layer.setPicture(photoLayerPicture(cropped, size));
    return layer;
}

std::optional<DesignLayer> recapturedPhotoLayer(const DesignLayer& current, const QImage& cropped, QSize design)
{
    if (cropped.isNull())
        return std::nullopt;
    const QSize size = photoLayerSize(design);
    const QPoint place = placeInside(QPoint(current.posX, current.posY), size, design);
    DesignLayer layer = current;
    layer.posX = place.x();
    layer.posY = place.y();
    layer.width = size.width();
    layer.height = size.height();
    layer.setPicture(photoLayerPicture(cropped, size));
    return layer;
}

bool isPhotoLayer(const DesignLayer& layer, int index)
{
    return index > 0 && layerRole(layer, index) == LayerRole::Photo;
}
