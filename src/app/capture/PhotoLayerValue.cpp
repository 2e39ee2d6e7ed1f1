#include "app/capture/PhotoLayerValue.h"

QImage photoLayerPicture(const QImage& cropped)
{
    if (cropped.isNull())
        return {};
    // Stored at the size it is shown: the badge shows it 1 : 1 and the
    // template file stays small however large the camera's frames are.
    return cropped.scaled(kPhotoLayerSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<DesignLayer> newPhotoLayer(const QImage& cropped)
{
    if (cropped.isNull())
        return std::nullopt;
    DesignLayer layer(LayerKind::Image);
    layer.PosX = kNewPhotoLayerPosition.x();
    layer.PosY = kNewPhotoLayerPosition.y();
    layer.Width = kPhotoLayerSize.width();
    layer.Height = kPhotoLayerSize.height();
    layer.makePhoto();
    layer.setPicture(photoLayerPicture(cropped));
    return layer;
}

std::optional<DesignLayer> recapturedPhotoLayer(const DesignLayer& current, const QImage& cropped)
{
    if (cropped.isNull())
        return std::nullopt;
    DesignLayer layer = current;
    layer.Width = kPhotoLayerSize.width();
    layer.Height = kPhotoLayerSize.height();
    layer.setPicture(photoLayerPicture(cropped));
    return layer;
}

bool isPhotoLayer(const DesignLayer& layer, int index)
{
    return index > 0 && layerRole(layer, index) == LayerRole::Photo;
}
