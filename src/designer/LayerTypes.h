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
enum TIELayerKind : std::uint8_t {
    ielkImage = 0,
    ielkShape = 1,
    ielkLine = 2,
    ielkPolyline = 3,
    ielkText = 4,
};

/// Marks "no kind yet" in fields of type TIELayerKind (fLastLayerKind).
inline constexpr TIELayerKind kLayerKindNone = static_cast<TIELayerKind>(255);

/// Horizontal text alignment; the values are the panel's item indexes.
enum TIEAlignment : std::uint8_t { iejLeft = 0, iejRight = 1, iejCenter = 2 };

/// Vertical text layout; the values are the panel's item indexes.
enum TIELayout : std::uint8_t { ielTop = 0, ielBottom = 1, ielCenter = 2 };

/// How the view paints the area behind the layers.
enum TIEBackgroundStyle : std::uint8_t { iebsSolid = 0, iebsChessboard = 1 };

/// Features a layer may or may not support (SupportsFeature).
enum TIELayerFeature : std::uint8_t { ielfBorder = 0, ielfFill = 1 };

/// Events a layer reports through OnLayerNotifyEx.
enum TIELayerEvent : std::uint8_t {
    ielMoving,
    ielMoved,
    ielResizing,
    ielResized,
    ielRotating,
    ielRotated,
    ielSelected,
    ielDeselected,
    ielEdited,
    ielCreating,
    ielCreated,
    ielAction,
    ielArranged,
    ielRemoved,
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
const LayerGuid& BarcodeLayerGuid();
/// Marker of camera photo layers: {2EA0A1C7-1D1B-4CC9-83C2-DD1BD337BD46}.
const LayerGuid& PhotoLayerGuid();
