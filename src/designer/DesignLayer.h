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
    QString Name = QStringLiteral("Arial");
    double Size = 12.0;
    LayerColor Color = 0x000000;
    bool Bold = false;
    bool Italic = false;

    friend bool operator==(const LayerFont&, const LayerFont&) = default;
};

/// One layer of a design: a passive value. Every property is a public field
/// named as the designer's commands and files know it; the owning
/// LayeredImage adds the list-level behaviour (index, current, events).
/// Copying a layer copies every property, the user-data bytes and the picture.
class DesignLayer {
public:
    explicit DesignLayer(LayerKind kind = LayerKind::Image);

    LayerKind Kind() const { return m_kind; }

    // Geometry in design pixels.
    int PosX = 0;
    int PosY = 0;
    int Width = 100;
    int Height = 100;
    /// (PosX, PosY, PosX + Width, PosY + Height) as a QRect.
    QRect LayerRect() const { return QRect(PosX, PosY, Width, Height); }

    LayerColor BorderColor = 0x000000;
    int BorderWidth = 1;
    LayerColor FillColor = kLayerColorNone;

    bool Visible = true;
    bool Selectable = true;
    bool Selected = false;
    bool Locked = false;
    bool AntiAlias = true;

    std::int32_t Tag = 0;
    LayerGuid Guid;
    /// The user-data block; the layer owns it, so it goes when the layer goes.
    ByteArray UserData;
    int UserDataLen() const { return static_cast<int>(UserData.size()); }

    /// Border is supported by text, shape, line and polyline layers; fill by
    /// text, shape and polyline layers. Picture layers support neither.
    bool SupportsFeature(LayerFeature feature) const;

    // Text layer.
    QString Text;
    LayerFont Font;
    TextAlignment Alignment = TextAlignment::Left;
    TextLayout Layout = TextLayout::Top;
    bool AutoSize = false;
    bool WordWrap = false;

    // Shape layer: index into the shape catalogue (ShapeCatalogue.h).
    int Shape = 0;

    // Line and polyline layers: points as fractions (0..1) of the layer's
    // box, so they follow when the layer is resized. A line uses the first
    // two (top-left to bottom-right when fewer). PolylineClosed closes the
    // polyline and lets FillColor fill it.
    std::vector<QPointF> Points;
    bool PolylineClosed = false;

    /// Picture layer: its pixels, RGB32 when opaque, else ARGB32 (straight
    /// alpha). Drawn scaled to Width × Height. setPicture normalises the format.
    const QImage& Picture() const { return m_picture; }
    void setPicture(const QImage& picture);

    /// Picture layer of a list design: the data column whose cells name the
    /// picture file of each row (empty: the layer keeps its own picture).
    QString PictureColumn;

    /// Picture and photo layer: how it is reduced to the badge's colours,
    /// when chosen beyond the Tag's None/Dither (see effectiveDither).
    std::optional<DitherChoice> Dither;

    // ---- Typed access to the marker fields (Guid, Tag, UserData) ----------
    /// A picture layer marked as a barcode (its record is in the user data).
    bool isBarcode() const { return m_kind == LayerKind::Image && Guid == BarcodeLayerGuid(); }
    /// A picture layer marked as a camera photo.
    bool isPhoto() const { return m_kind == LayerKind::Image && Guid == PhotoLayerGuid(); }
    /// Marks a picture layer as a barcode carrying `record`.
    void makeBarcode(const BarcodeRecord& record);
    /// Marks a picture layer as a camera photo.
    void makePhoto() { Guid = PhotoLayerGuid(); }
    /// The barcode record of a barcode layer; nullopt for any other layer or
    /// a record that is not BarcodeRecord::kSize bytes.
    std::optional<BarcodeRecord> barcodeRecord() const;
    void setBarcodeRecord(const BarcodeRecord& record) { UserData = record.toBytes(); }
    /// The template record the background layer carries, if any.
    std::optional<TemplateRecord> templateRecord() const { return TemplateRecord::fromBytes(UserData); }
    void setTemplateRecord(const TemplateRecord& record) { UserData = record.toBytes(); }
    /// How a picture layer becomes badge pixels, kept in its Tag; the panel's
    /// picture style items are its values. Other values are kept as read.
    PictureStyle pictureStyle() const { return static_cast<PictureStyle>(Tag); }
    void setPictureStyle(PictureStyle style) { Tag = static_cast<std::int32_t>(style); }
    /// A visible picture layer whose pixels are dithered to the badge palette.
    bool isDithered() const { return m_kind == LayerKind::Image && pictureStyle() == PictureStyle::Dithered; }

    /// Copies every property of another layer, including its kind.
    void assignFrom(const DesignLayer& other) { *this = other; }

    friend bool operator==(const DesignLayer& a, const DesignLayer& b);

private:
    LayerKind m_kind;
    QImage m_picture;
};

/// What a layer is to the design, from its kind, its index and its Guid.
enum class LayerRole : std::uint8_t { Background, Picture, Photo, Barcode, Text, Shape, Line, Polyline };

/// The role of the layer at index in its list: index 0 is the background;
/// picture layers are photos or barcodes by their Guid marker.
LayerRole layerRole(const DesignLayer& layer, int index);
