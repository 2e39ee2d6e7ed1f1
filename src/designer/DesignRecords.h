#pragma once

#include "designer/LayerTypes.h"
#include "link/ByteArray.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

/// Text in the system's ANSI code page as the records store it: the ANSI code
/// page on Windows, UTF-8 elsewhere.
namespace AnsiText {
/// Encodes text, cut to at most maxBytes without splitting a character.
ByteArray encode(const QString& text, std::size_t maxBytes = 255);
QString decode(const std::uint8_t* data, std::size_t length);
} // namespace AnsiText

/// The user-data block of the background layer, 268 bytes, little-endian:
/// name length (1), type name (255), background colour (4), width (4),
/// height (4). Bytes the record does not define are kept as read, so a
/// record survives a read and write byte for byte.
class TemplateRecord {
public:
    static constexpr std::size_t kSize = 268;

    TemplateRecord() = default;
    /// Reads a block; nullopt when it is not exactly kSize bytes.
    static std::optional<TemplateRecord> fromBytes(const ByteArray& bytes);
    ByteArray toBytes() const;

    QString typeName() const;
    /// Stores the name cut to 255 ANSI bytes.
    void setTypeName(const QString& name);
    /// Raw name bytes (as many as the length byte says, at most 255).
    ByteArray typeNameBytes() const;

    LayerColor background() const { return readU32(256); }
    void setBackground(LayerColor c) { writeU32(256, c); }
    std::int32_t width() const { return static_cast<std::int32_t>(readU32(260)); }
    void setWidth(std::int32_t w) { writeU32(260, static_cast<std::uint32_t>(w)); }
    std::int32_t height() const { return static_cast<std::int32_t>(readU32(264)); }
    void setHeight(std::int32_t h) { writeU32(264, static_cast<std::uint32_t>(h)); }

private:
    std::uint32_t readU32(std::size_t offset) const;
    void writeU32(std::size_t offset, std::uint32_t v);
    std::array<std::uint8_t, kSize> m_bytes{};
};

/// Barcode symbologies in the order of BarcodeRecord and the panel list.
enum class BarcodeSymbology : std::uint8_t { QrCode = 0, Ean13 = 1, Code128 = 2, Interleaved2of5 = 3 };

/// The user-data block of a barcode layer, 264 bytes, little-endian:
/// symbology (1), data length (1), data (255), show text (1), unused (2),
/// bar height (4). Undefined bytes are kept as read.
class BarcodeRecord {
public:
    static constexpr std::size_t kSize = 264;

    /// A new record: symbology 0, no data, show text 0, height 30.
    BarcodeRecord();
    static std::optional<BarcodeRecord> fromBytes(const ByteArray& bytes);
    ByteArray toBytes() const;

    /// Stored symbology byte (255 when the panel had no item selected).
    std::uint8_t symbology() const { return m_bytes[0]; }
    void setSymbology(std::uint8_t s) { m_bytes[0] = s; }
    QString data() const;
    /// Stores the text cut to 255 ANSI bytes.
    void setData(const QString& text);
    ByteArray dataBytes() const;
    bool showText() const { return m_bytes[257] != 0; }
    void setShowText(bool on) { m_bytes[257] = on ? 1 : 0; }
    std::int32_t height() const;
    void setHeight(std::int32_t h);

private:
    std::array<std::uint8_t, kSize> m_bytes{};
};
