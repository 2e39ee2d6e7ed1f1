#include "designer/DesignLayer.h"

DesignLayer::DesignLayer(TIELayerKind kind)
    : m_kind(kind)
{
    // A text starts without frame or fill; a shape as a white disc outlined
    // in black; lines in black.
    if (kind == ielkText) {
        BorderColor = kLayerColorNone;
        BorderWidth = 0;
    } else if (kind == ielkShape) {
        FillColor = 0xFFFFFF;
    }
}

bool DesignLayer::SupportsFeature(TIELayerFeature feature) const
{
    switch (feature) {
    case ielfBorder:
        return m_kind != ielkImage;
    case ielfFill:
        return m_kind == ielkShape || m_kind == ielkText || m_kind == ielkPolyline;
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
    case ielkText: return LayerRole::Text;
    case ielkShape: return LayerRole::Shape;
    case ielkLine: return LayerRole::Line;
    case ielkPolyline: return LayerRole::Polyline;
    case ielkImage: break;
    }
    if (index == 0)
        return LayerRole::Background;
    if (layer.Guid == BarcodeLayerGuid())
        return LayerRole::Barcode;
    if (layer.Guid == PhotoLayerGuid())
        return LayerRole::Photo;
    return LayerRole::Picture;
}
