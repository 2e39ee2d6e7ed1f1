/*
 * Gives a layer its kind-dependent defaults, the features it supports, a normalised picture format
 * and value equality. It also marks and reads barcode layers through the guid and user data, and
 * maps a layer to its role from its kind, its index and its guid.
 */
#include "designer/DesignLayer.h"

DesignLayer::DesignLayer(LayerKind kind)
    : m_kind(kind)
{
    // A text starts without frame or fill; a shape as a white disc outlined
    // in black; lines in black.
    if (kind == LayerKind::Text) {
        borderColor = kLayerColorNone;
        borderWidth = 0;
    } else if (kind == LayerKind::Shape) {
        fillColor = 0xFFFFFF;
    }
}

bool DesignLayer::supports(LayerFeature feature) const
{
    // Line layers take a border but no fill, and image layers take neither; any value not listed
    // yields false.
    switch (feature) {
    case LayerFeature::Border:
        return m_kind != LayerKind::Image;
    case LayerFeature::Fill:
        return m_kind == LayerKind::Shape || m_kind == LayerKind::Text || m_kind == LayerKind::Polyline;
    }
    return false;
}

// A null picture clears it, and ARGB32 or RGB32 are kept as given. Other formats convert by alpha,
// e.g. an RGB888 picture becomes RGB32.
void DesignLayer::setPicture(const QImage& picture)
{
    // Opaque pictures stay opaque (RGB32): they draw and flatten much faster.
    if (picture.isNull())
        m_picture = QImage();
    else if (picture.format() == QImage::Format_ARGB32 || picture.format() == QImage::Format_RGB32)
        m_picture = picture;
    else
        m_picture = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

bool operator==(const DesignLayer& a, const DesignLayer& b)
{
    // Every field counts, selection and picture pixels included, so a layer that differs only in
    // being selected is not equal.
    return a.m_kind == b.m_kind && a.posX == b.posX && a.posY == b.posY && a.width == b.width
        && a.height == b.height && a.borderColor == b.borderColor && a.borderWidth == b.borderWidth
        && a.fillColor == b.fillColor && a.visible == b.visible && a.selectable == b.selectable
        && a.selected == b.selected && a.locked == b.locked && a.antiAlias == b.antiAlias
        && a.tag == b.tag && a.guid == b.guid && a.userData == b.userData && a.text == b.text
        && a.font == b.font && a.alignment == b.alignment && a.layout == b.layout
        && a.autoSize == b.autoSize && a.wordWrap == b.wordWrap && a.shape == b.shape
        && a.points == b.points && a.polylineClosed == b.polylineClosed && a.m_picture == b.m_picture
        && a.pictureColumn == b.pictureColumn && a.dither == b.dither && a.shrinkToFit == b.shrinkToFit
        && a.minFontSize == b.minFontSize;
}

LayerRole layerRole(const DesignLayer& layer, int index)
{
    // Non-image kinds take their role from the kind alone, even at index 0. Only image layers look
    // at the index and then the guid.
    switch (layer.kind()) {
    case LayerKind::Text: return LayerRole::Text;
    case LayerKind::Shape: return LayerRole::Shape;
    case LayerKind::Line: return LayerRole::Line;
    case LayerKind::Polyline: return LayerRole::Polyline;
    case LayerKind::Image: break;
    }
    if (index == 0)
        return LayerRole::Background;
    if (layer.isBarcode())
        return LayerRole::Barcode;
    if (layer.isPhoto())
        return LayerRole::Photo;
    return LayerRole::Picture;
}

void DesignLayer::makeBarcode(const BarcodeRecord& record)
{
    // The guid is the marker that isBarcode checks; the record replaces whatever userData held.
    guid = barcodeLayerGuid();
    setBarcodeRecord(record);
}

std::optional<BarcodeRecord> DesignLayer::barcodeRecord() const
{
    // The marker is checked first, so a non-barcode layer's user data is never parsed as a barcode
    // record.
    if (!isBarcode())
        return std::nullopt;
    return BarcodeRecord::fromBytes(userData);
}
