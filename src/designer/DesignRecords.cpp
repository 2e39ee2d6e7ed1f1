/*
 * Keeps each fixed-size little-endian layer block as a raw byte array. Every getter and setter
 * works in place at a fixed offset, so bytes that no field covers come through a fromBytes and
 * toBytes round trip unchanged. A text field is a length byte followed by text bytes: storeText
 * fills both through AnsiText::encode, and each getter decodes exactly as many bytes as the length
 * byte gives. Numbers go through readLe32 and writeLe32, which set the byte order by hand.
 */
#include "designer/DesignRecords.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>

namespace {

// The ANSI code page on Windows; elsewhere text is UTF-8 throughout.
QStringConverter::Encoding ansiEncoding()
{
#ifdef Q_OS_WIN
    return QStringConverter::System;
#else
    return QStringConverter::Utf8;
#endif
}

// The least significant byte comes first: bytes 1E 00 00 00 read as 30.
std::uint32_t readLe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void writeLe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Writes a length byte and up to 255 text bytes at data.
void storeText(std::uint8_t* lengthByte, std::uint8_t* data, const QString& text)
{
    // Only bytes.size() bytes are written, so the old bytes after the new text stay in the field;
    // only the length byte marks where the text ends.
    const ByteArray bytes = AnsiText::encode(text, 255);
    *lengthByte = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), data);
}

} // namespace

namespace AnsiText {

ByteArray encode(const QString& text, std::size_t maxBytes)
{
    ByteArray out;
    QStringEncoder encoder(ansiEncoding());
    // Encode one character (one code point) at a time so that the cut never
    // falls inside a multi-byte sequence.
    for (qsizetype i = 0; i < text.size();) {
        qsizetype n = 1;
        // A surrogate pair is one code point and is encoded as one chunk; a lone surrogate is
        // encoded on its own.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            n = 2;
        const QByteArray chunk = encoder.encode(QStringView(text).mid(i, n));
        // In UTF-8, with 254 bytes already out and a three-byte character next, 257 exceeds 255,
        // so the loop stops at 254 bytes.
        if (out.size() + static_cast<std::size_t>(chunk.size()) > maxBytes)
            break;
        out.insert(out.end(), chunk.begin(), chunk.end());
        i += n;
    }
    return out;
}

QString decode(const std::uint8_t* data, std::size_t length)
{
    QStringDecoder decoder(ansiEncoding());
    return decoder.decode(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length)));
}

} // namespace AnsiText

// ---- TemplateRecord ---------------------------------------------------------

std::optional<TemplateRecord> TemplateRecord::fromBytes(const ByteArray& bytes)
{
    // A block of 267 or 269 bytes is refused, not padded or cut.
    if (bytes.size() != kSize)
        return std::nullopt;
    TemplateRecord r;
    std::copy(bytes.begin(), bytes.end(), r.m_bytes.begin());
    return r;
}

ByteArray TemplateRecord::toBytes() const
{
    return ByteArray(m_bytes.begin(), m_bytes.end());
}

ByteArray TemplateRecord::typeNameBytes() const
{
    // The length byte is at most 255, so the range ends by byte 256 and stays inside the 268-byte
    // array whatever was read.
    return ByteArray(m_bytes.begin() + 1, m_bytes.begin() + 1 + m_bytes[0]);
}

QString TemplateRecord::typeName() const
{
    return AnsiText::decode(m_bytes.data() + 1, m_bytes[0]);
}

void TemplateRecord::setTypeName(const QString& name)
{
    storeText(&m_bytes[0], &m_bytes[1], name);
}

std::uint32_t TemplateRecord::readU32(std::size_t offset) const
{
    return readLe32(m_bytes.data() + offset);
}

void TemplateRecord::writeU32(std::size_t offset, std::uint32_t v)
{
    writeLe32(m_bytes.data() + offset, v);
}

// ---- BarcodeRecord ----------------------------------------------------------

BarcodeRecord::BarcodeRecord()
{
    // All other bytes stay zero from the array's initializer: symbology 0, empty data, show text
    // off.
    setHeight(30);
}

std::optional<BarcodeRecord> BarcodeRecord::fromBytes(const ByteArray& bytes)
{
    if (bytes.size() != kSize)
        return std::nullopt;
    BarcodeRecord r;
    std::copy(bytes.begin(), bytes.end(), r.m_bytes.begin());
    return r;
}

ByteArray BarcodeRecord::toBytes() const
{
    return ByteArray(m_bytes.begin(), m_bytes.end());
}

QString BarcodeRecord::data() const
{
    return AnsiText::decode(m_bytes.data() + 2, m_bytes[1]);
}

ByteArray BarcodeRecord::dataBytes() const
{
    return ByteArray(m_bytes.begin() + 2, m_bytes.begin() + 2 + m_bytes[1]);
}

void BarcodeRecord::setData(const QString& text)
{
    storeText(&m_bytes[1], &m_bytes[2], text);
}

std::int32_t BarcodeRecord::height() const
{
    // Offset 260 follows the symbology (0), length (1), data (2 to 256), show text (257) and two
    // unused bytes.
    return static_cast<std::int32_t>(readLe32(m_bytes.data() + 260));
}

void BarcodeRecord::setHeight(std::int32_t h)
{
    writeLe32(m_bytes.data() + 260, static_cast<std::uint32_t>(h));
}
