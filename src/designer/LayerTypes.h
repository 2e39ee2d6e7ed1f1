#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

/// A colour as the design stores it: 0x00BBGGRR, red in the low byte.
using LayerColor = std::uint32_t;

/// Identifies a layer for the life of a design (not stored in files): undo
/// steps and views refer to layers by it, never by index or address.
using LayerId = std::uint64_t;
inline constexpr LayerId kNoLayerId = 0;

/// The "none" colour: no border, no fill.
inline constexpr LayerColor kLayerColorNone = 0x1FFFFFFF;

/// Kinds of layer; the numeric values are stored in template files.
enum class LayerKind : std::uint8_t {
    Image = 0,
    Shape = 1,
    Line = 2,
    Polyline = 3,
    Text = 4,
};

/// Horizontal text alignment; the values are stored in template files and
/// are the panel's item indexes.
enum class TextAlignment : std::uint8_t { Left = 0, Right = 1, Center = 2 };

/// Vertical text layout; the values are stored in template files and are the
/// panel's item indexes.
enum class TextLayout : std::uint8_t { Top = 0, Bottom = 1, Center = 2 };

/// How the view paints the area behind the layers (stored in template files).
enum class ViewBackgroundStyle : std::uint8_t { Solid = 0, Chessboard = 1 };

/// How a picture layer's pixels become badge pixels (the layer's Tag):
/// each pixel to its nearest palette colour, or dithered to the palette.
enum class PictureStyle : std::int32_t { Plain = 0, Dithered = 1 };

/// How a layer change joins the undo history: a step of its own, the first of
/// a burst (a slider pressed), or one that continues the burst before it and
/// merges into its step.
enum class LayerEditStep { Single, BurstStart, BurstContinue };

/// Features a layer may or may not support (supports).
enum class LayerFeature : std::uint8_t { Border = 0, Fill = 1 };

/// Events a layer reports through layerEvent.
enum class LayerEvent : std::uint8_t {
    Moving,
    Moved,
    Resizing,
    Resized,
    Rotating,
    Rotated,
    Selected,
    Deselected,
    Edited,
    Creating,
    Created,
    Action,
    Arranged,
    Removed,
};

/// Converts between the stored 0x00BBGGRR form and Qt's QRgb (0xAARRGGBB, opaque).
inline constexpr std::uint32_t layerColorToRgb(LayerColor c)
{
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline constexpr LayerColor rgbToLayerColor(std::uint32_t rgb)
{
    return ((rgb >> 16) & 0xFFu) | (rgb & 0xFF00u) | ((rgb & 0xFFu) << 16);
}

/// The 16-byte identifier of a layer, in the memory layout of a Windows GUID
/// (first three fields little-endian), which is how template files keep it.
struct LayerGuid {
    std::array<std::uint8_t, 16> bytes{};

    /// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional, any case).
    static std::optional<LayerGuid> fromString(const QString& text);
    /// Upper-case text form with braces.
    QString toString() const;
    bool isNull() const;

    friend bool operator==(const LayerGuid&, const LayerGuid&) = default;
};

/// Marker of barcode layers: {CC393DBB-1F87-220D-D5A9-C4760A49C498}.
const LayerGuid& barcodeLayerGuid();
/// Marker of camera photo layers: {2EA0A1C7-1D1B-4CC9-83C2-DD1BD337BD46}.
const LayerGuid& photoLayerGuid();
