/*
 * Builds new layers in stages: a kind-specific builder (text, shape, barcode, picture) gives place
 * and size, a matching ...Defaults function sets that kind's look, and applyRule applies the rules
 * shared by all kinds. A position of -1 asks LayeredImage for its default place.
 */
#include "designer/NewLayer.h"

namespace NewLayer {

void applyRule(DesignLayer& layer, int index, const Style& style)
{
    if (layer.kind() == LayerKind::Text)
        layer.text = QStringLiteral("Text");
    // The style runs after the text default and before the flags, so it may replace the text but
    // not visible, selectable or locked.
    if (style)
        style(layer);
    layer.visible = true;
    layer.selectable = true;
    // Index 0, the background layer, and any negative index are locked.
    layer.locked = index <= 0;
}

DesignLayer text()
{
    DesignLayer l(LayerKind::Text);
    l.posX = 40;
    l.posY = 40;
    l.width = 120;
    l.height = 42;
    return l;
}

void textDefaults(DesignLayer& t, const QString& fontName)
{
    t.alignment = TextAlignment::Center;
    t.layout = TextLayout::Center;
    t.font.name = fontName;
    t.font.size = 12;
    t.wordWrap = true;
}

DesignLayer shape()
{
    DesignLayer l(LayerKind::Shape);
    l.posX = -1;
    l.posY = -1;
    return l;
}

void shapeDefaults(DesignLayer& s, std::size_t paletteSize)
{
    s.width = 100;
    s.height = 100;
    // A palette with more than two entries gets 0x0000FF; otherwise the fill is 0x000000 (black).
    s.fillColor = paletteSize > 2 ? 0x0000FF : 0x000000; // 0x00BBGGRR
    s.antiAlias = true;
}

DesignLayer barcode(const QImage& picture)
{
    DesignLayer l(LayerKind::Image);
    l.setPicture(picture);
    l.width = picture.width();
    l.height = picture.height();
    l.posX = -1;
    l.posY = -1;
    return l;
}

void barcodeDefaults(DesignLayer& b, const QString& data)
{
    b.setPictureStyle(PictureStyle::Plain);
    BarcodeRecord record;
    // The barcode uses symbology 0, no human-readable text and height 30; makeBarcode draws the
    // layer from this record.
    record.setSymbology(0);
    record.setData(data);
    record.setShowText(false);
    record.setHeight(30);
    b.makeBarcode(record);
}

DesignLayer picture()
{
    DesignLayer l(LayerKind::Image);
    l.posX = -1;
    l.posY = -1;
    l.width = 100;
    l.height = 100;
    QImage white(100, 100, QImage::Format_RGB32);
    white.fill(Qt::white);
    l.setPicture(white);
    return l;
}

QSize pictureLayerSize(QSize picture, QSize design)
{
    // An empty picture gets the whole picture box.
    if (picture.isEmpty())
        return kPictureBox;
    // The picture is fitted into the box, then shrunk again if it exceeds the design. A 200×100
    // result in a 150×150 design becomes 150×75.
    QSize size = picture.scaled(kPictureBox, Qt::KeepAspectRatio);
    if (!design.isEmpty() && (size.width() > design.width() || size.height() > design.height()))
        size = size.scaled(design, Qt::KeepAspectRatio);
    // expandedTo keeps a very thin picture from scaling to a zero width or height.
    return size.expandedTo(QSize(1, 1));
}

void pictureDefaults(DesignLayer& p, const QImage& picture, QSize design)
{
    // A null picture leaves the layer as its builder made it.
    if (picture.isNull())
        return;
    p.setPicture(picture);
    const QSize size = pictureLayerSize(picture.size(), design);
    p.width = size.width();
    p.height = size.height();
    if (!design.isEmpty()) {
        // Centred at its own size, not at the placeholder's.
        p.posX = (design.width() - size.width()) / 2;
        p.posY = (design.height() - size.height()) / 2;
    }
    p.setPictureStyle(PictureStyle::Dithered);
}

} // namespace NewLayer
