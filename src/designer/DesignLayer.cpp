#include "designer/DesignLayer.h"

DesignLayer::DesignLayer(LayerKind kind)
    : m_kind(kind)
{
    // A text starts without frame or fill; a shape as a white disc outlined
    // in black; lines in black.
    if (kind == LayerKind::Text) {
        BorderColor = kLayerColorNone;
        BorderWidth = 0;
    } else if (kind == LayerKind::Shape) {
        FillColor = 0xFFFFFF;
    }
}

bool DesignLayer::SupportsFeature(LayerFeature feature) const
{
    switch (feature) {
    case LayerFeature::Border:
        return m_kind != LayerKind::Image;
    case LayerFeature::Fill:
        return m_kind == LayerKind::Shape || m_kind == LayerKind::Text || m_kind == LayerKind::Polyline;
    }
    return false;
}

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
    return a.m_kind == b.m_kind && a.PosX == b.PosX && a.PosY == b.PosY && a.Width == b.Width
        && a.Height == b.Height && a.BorderColor == b.BorderColor && a.BorderWidth == b.BorderWidth
        && a.FillColor == b.FillColor && a.Visible == b.Visible && a.Selectable == b.Selectable
        && a.Selected == b.Selected && a.Locked == b.Locked && a.AntiAlias == b.AntiAlias
        && a.Tag == b.Tag && a.Guid == b.Guid && a.UserData == b.UserData && a.Text == b.Text
        && a.Font == b.Font && a.Alignment == b.Alignment && a.Layout == b.Layout
        && a.AutoSize == b.AutoSize && a.WordWrap == b.WordWrap && a.Shape == b.Shape
        && a.Points == b.Points && a.PolylineClosed == b.PolylineClosed && a.m_picture == b.m_picture
        && a.PictureColumn == b.PictureColumn && a.Dither == b.Dither;
}

LayerRole layerRole(const DesignLayer& layer, int index)
{
    switch (layer.Kind()) {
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
    Guid = BarcodeLayerGuid();
    setBarcodeRecord(record);
}

std::optional<BarcodeRecord> DesignLayer::barcodeRecord() const
{
    if (!isBarcode())
        return std::nullopt;
    return BarcodeRecord::fromBytes(UserData);
}
