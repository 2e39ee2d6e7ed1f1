#pragma once

#include "designer/DitherChoice.h"
#include "designer/DesignRecords.h"
#include "designer/LayerTypes.h"
#include "link/ByteArray.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QString>

#include <vector>

/// Font of a text layer. Size is in points at 96 dots per inch, so a 12-point
/// font is 16 design pixels high (see docs/template-format.md).
struct LayerFont {
    QString name = QStringLiteral("Arial");
    double size = 12.0;
    LayerColor color = 0x000000;
    bool bold = false;
    bool italic = false;

    friend bool operator==(const LayerFont&, const LayerFont&) = default;
};

/// One layer of a design: a passive value. Every property is a public field
/// named as the designer's commands and files know it; the owning
/// LayeredImage adds the list-level behaviour (index, current, events).
/// Copying a layer copies every property, the user-data bytes and the picture.
class DesignLayer {
public:
    explicit DesignLayer(LayerKind kind = LayerKind::Image);

    LayerKind kind() const { return m_kind; }

    // Geometry in design pixels.
    int posX = 0;
    int posY = 0;
    int width = 100;
    int height = 100;
    /// (posX, posY, posX + width, posY + height) as a QRect.
    QRect rect() const { return QRect(posX, posY, width, height); }

    LayerColor borderColor = 0x000000;
    int borderWidth = 1;
    LayerColor fillColor = kLayerColorNone;

    bool visible = true;
    bool selectable = true;
    bool selected = false;
    bool locked = false;
    bool antiAlias = true;

    std::int32_t tag = 0;
    LayerGuid guid;
    /// The user-data block; the layer owns it, so it goes when the layer goes.
    ByteArray userData;
    int userDataSize() const { return static_cast<int>(userData.size()); }

    /// Border is supported by text, shape, line and polyline layers; fill by
    /// text, shape and polyline layers. Picture layers support neither.
    bool supports(LayerFeature feature) const;

    // Text layer.
    QString text;
    LayerFont font;
    TextAlignment alignment = TextAlignment::Left;
    TextLayout layout = TextLayout::Top;
    bool autoSize = false;
    bool wordWrap = false;
    /// Shrink to fit: with a fixed box (autoSize off) the font is drawn at the
    /// largest size from font.size down to minFontSize (points) at which the
    /// text fits the box; text that does not fit even then is cut at the box.
    bool shrinkToFit = false;
    double minFontSize = 8.0;

    // Shape layer: index into the shape catalogue (ShapeCatalogue.h).
    int shape = 0;

    // Line and polyline layers: points as fractions (0..1) of the layer's
    // box, so they follow when the layer is resized. A line uses the first
    // two (top-left to bottom-right when fewer). polylineClosed closes the
    // polyline and lets fillColor fill it.
    std::vector<QPointF> points;
    bool polylineClosed = false;

    /// Picture layer: its pixels, RGB32 when opaque, else ARGB32 (straight
    /// alpha). Drawn scaled to width × height. setPicture normalises the format.
    const QImage& picture() const { return m_picture; }
    void setPicture(const QImage& picture);

    /// Picture layer of a list design: the data column whose cells name the
    /// picture file of each row (empty: the layer keeps its own picture).
    QString pictureColumn;

    /// Picture and photo layer: how it is reduced to the badge's colours,
    /// when chosen beyond the tag's None/Dither (see effectiveDither).
    std::optional<DitherChoice> dither;

    // ---- Typed access to the marker fields (guid, tag, userData) ----------
    /// A picture layer marked as a barcode (its record is in the user data).
    bool isBarcode() const { return m_kind == LayerKind::Image && guid == barcodeLayerGuid(); }
    /// A picture layer marked as a camera photo.
    bool isPhoto() const { return m_kind == LayerKind::Image && guid == photoLayerGuid(); }
    /// Marks a picture layer as a barcode carrying `record`.
    void makeBarcode(const BarcodeRecord& record);
    /// Marks a picture layer as a camera photo.
    void makePhoto() { guid = photoLayerGuid(); }
    /// The barcode record of a barcode layer; nullopt for any other layer or
    /// a record that is not BarcodeRecord::kSize bytes.
    std::optional<BarcodeRecord> barcodeRecord() const;
    void setBarcodeRecord(const BarcodeRecord& record) { userData = record.toBytes(); }
    /// The template record the background layer carries, if any.
    std::optional<TemplateRecord> templateRecord() const { return TemplateRecord::fromBytes(userData); }
    void setTemplateRecord(const TemplateRecord& record) { userData = record.toBytes(); }
    /// How a picture layer becomes badge pixels, kept in its tag; the panel's
    /// picture style items are its values. Other values are kept as read.
    PictureStyle pictureStyle() const { return static_cast<PictureStyle>(tag); }
    void setPictureStyle(PictureStyle style) { tag = static_cast<std::int32_t>(style); }
    /// A visible picture layer whose pixels are dithered to the badge palette.
    bool isDithered() const { return m_kind == LayerKind::Image && pictureStyle() == PictureStyle::Dithered; }

    /// Copies every property of another layer, including its kind.
    void assignFrom(const DesignLayer& other) { *this = other; }

    friend bool operator==(const DesignLayer& a, const DesignLayer& b);

private:
    LayerKind m_kind;
    QImage m_picture;
};

/// What a layer is to the design, from its kind, its index and its guid.
enum class LayerRole : std::uint8_t { Background, Picture, Photo, Barcode, Text, Shape, Line, Polyline };

/// The role of the layer at index in its list: index 0 is the background;
/// Picture layers are photos or barcodes by their guid marker.
LayerRole layerRole(const DesignLayer& layer, int index);
