#include "designer/NewLayer.h"

namespace NewLayer {

void applyRule(DesignLayer& layer, int index, const Style& style)
{
    if (layer.Kind() == LayerKind::Text)
        layer.Text = QStringLiteral("Text");
    if (style)
        style(layer);
    layer.Visible = true;
    layer.Selectable = true;
    layer.Locked = index <= 0;
}

DesignLayer text()
{
    DesignLayer l(LayerKind::Text);
    l.PosX = 40;
    l.PosY = 40;
    l.Width = 120;
    l.Height = 42;
    return l;
}

void textDefaults(DesignLayer& t, const QString& fontName)
{
    t.Alignment = TextAlignment::Center;
    t.Layout = TextLayout::Center;
    t.Font.Name = fontName;
    t.Font.Size = 12;
    t.WordWrap = true;
}

DesignLayer shape()
{
    DesignLayer l(LayerKind::Shape);
    l.PosX = -1;
    l.PosY = -1;
    return l;
}

void shapeDefaults(DesignLayer& s, std::size_t paletteSize)
{
    s.Width = 100;
    s.Height = 100;
    s.FillColor = paletteSize > 2 ? 0x0000FF : 0x000000; // 0x00BBGGRR
    s.AntiAlias = true;
}

DesignLayer barcode(const QImage& picture)
{
    DesignLayer l(LayerKind::Image);
    l.setPicture(picture);
    l.Width = picture.width();
    l.Height = picture.height();
    l.PosX = -1;
    l.PosY = -1;
    return l;
}

void barcodeDefaults(DesignLayer& b, const QString& data)
{
    b.setPictureStyle(PictureStyle::Plain);
    BarcodeRecord record;
    record.setSymbology(0);
    record.setData(data);
    record.setShowText(false);
    record.setHeight(30);
    b.makeBarcode(record);
}

DesignLayer picture()
{
    DesignLayer l(LayerKind::Image);
    l.PosX = -1;
    l.PosY = -1;
    l.Width = 100;
    l.Height = 100;
    QImage white(100, 100, QImage::Format_RGB32);
    white.fill(Qt::white);
    l.setPicture(white);
    return l;
}

QSize pictureLayerSize(QSize picture, QSize design)
{
    if (picture.isEmpty())
        return kPictureBox;
    QSize size = picture.scaled(kPictureBox, Qt::KeepAspectRatio);
    if (!design.isEmpty() && (size.width() > design.width() || size.height() > design.height()))
        size = size.scaled(design, Qt::KeepAspectRatio);
    return size.expandedTo(QSize(1, 1));
}

void pictureDefaults(DesignLayer& p, const QImage& picture, QSize design)
{
    if (picture.isNull())
        return;
    p.setPicture(picture);
    const QSize size = pictureLayerSize(picture.size(), design);
    p.Width = size.width();
    p.Height = size.height();
    if (!design.isEmpty()) {
        // Centred at its own size, not at the placeholder's.
        p.PosX = (design.width() - size.width()) / 2;
        p.PosY = (design.height() - size.height()) / 2;
    }
    p.setPictureStyle(PictureStyle::Dithered);
}

} // namespace NewLayer
