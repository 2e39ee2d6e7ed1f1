/*
 * Turns a design (background colour and style, current layer index and its layers) into
 * little-endian binary bytes and back, checking each field as it reads. Writer appends fixed-width
 * integers and length-prefixed blobs, and Reader consumes them in the same order, throwing through
 * damaged() whenever bytes run short or a value is out of range. Each layer goes out as its own
 * length-prefixed block, so readLayer works inside a bounded sub-reader and finds optional
 * trailing items by what is left in that block. A template has a 16-byte header (magic, version,
 * flags, body length), the body, then a CRC over everything before it. A separate layer-list form
 * with its own magic carries layers alone, and save/load wrap the template form with file I/O.
 */
#include "designer/TemplateFile.h"

#include "i18n/UserMessage.h"

#include "log/KvellisError.h"

#include <QBuffer>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Compared byte for byte at offset 0 by fromBytes and load to tell a foreign file from a template.
constexpr std::array<std::uint8_t, 8> kMagic = {'K', 'V', 'W', 'T', 0x0D, 0x0A, 0x1A, 0x0A};
// 8 magic bytes, u16 version, u16 flags and u32 body length make 16; the body length sits at
// offset 12, where toBytes patches it.
constexpr int kHeaderSize = 16;
// Positions must lie in -1,000,000..1,000,000, and sizes and border widths in 0..1,000,000.
constexpr std::int32_t kMaxCoordinate = 1000000;
// Upper bound for a font size and a shrink-to-fit minimum, which must also be finite and above
// zero.
constexpr double kMaxFontSize = 1000.0;

// Standard CRC-32 (reflected, start and final XOR all ones) over length bytes; the 256-entry table
// is built once, on the first call, as a function-local static.
std::uint32_t crc32(const char* data, qsizetype length)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < length; ++i)
        c = table[(c ^ static_cast<std::uint8_t>(data[i])) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// ---- Writing ------------------------------------------------------------------

class Writer {
public:
    void u8(std::uint8_t v) { m_out.append(static_cast<char>(v)); }
    // Every multi-byte value goes low byte first whatever the host, and Reader reassembles them in
    // the same order.
    void u16(std::uint16_t v)
    {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            u8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    // A double is stored as its raw 64 bits, low word first, so any value round-trips; readers
    // reject non-finite values where a field forbids them.
    void f64(double v)
    {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        u32(static_cast<std::uint32_t>(bits));
        u32(static_cast<std::uint32_t>(bits >> 32));
    }
    void raw(const char* data, qsizetype n) { m_out.append(data, n); }
    // A u32 byte count followed by the bytes; an empty array writes only four zero bytes.
    void blob(const QByteArray& b)
    {
        u32(static_cast<std::uint32_t>(b.size()));
        m_out.append(b);
    }
    QByteArray& bytes() { return m_out; }

private:
    QByteArray m_out;
};

// A null picture becomes an empty blob, which decodePicture turns back into a null image;
// otherwise PNG bytes, or a KvellisError when encoding fails.
QByteArray encodePicture(const QImage& picture)
{
    if (picture.isNull())
        return {};
    QImage copy = picture;
    // Fixed resolution so the same pixels always give the same bytes.
    copy.setDotsPerMeterX(3780);
    copy.setDotsPerMeterY(3780);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(copy))
        throw KvellisError(QStringLiteral("A picture could not be stored: %1").arg(writer.errorString()));
    return png;
}

// The order of writes here is the layer format itself: readLayer reads exactly this sequence, so
// adding or moving a field means changing both together.
void writeLayer(Writer& w, const DesignLayer& l)
{
    w.u8(static_cast<std::uint8_t>(l.kind()));
    // Eight booleans packed into one byte, bit 0 visible up to bit 7 polylineClosed, matching the
    // masks in readLayer.
    std::uint8_t flags = 0;
    flags |= l.visible ? 0x01 : 0;
    flags |= l.selectable ? 0x02 : 0;
    flags |= l.selected ? 0x04 : 0;
    flags |= l.locked ? 0x08 : 0;
    flags |= l.antiAlias ? 0x10 : 0;
    flags |= l.autoSize ? 0x20 : 0;
    flags |= l.wordWrap ? 0x40 : 0;
    flags |= l.polylineClosed ? 0x80 : 0;
    w.u8(flags);
    w.i32(l.posX);
    w.i32(l.posY);
    w.i32(l.width);
    w.i32(l.height);
    w.u32(l.borderColor);
    w.i32(l.borderWidth);
    w.u32(l.fillColor);
    w.i32(l.tag);
    w.raw(reinterpret_cast<const char*>(l.guid.bytes.data()), 16);
    w.blob(QByteArray(reinterpret_cast<const char*>(l.userData.data()), static_cast<qsizetype>(l.userData.size())));
    w.blob(l.text.toUtf8());
    w.blob(l.font.name.toUtf8());
    w.f64(l.font.size);
    w.u32(l.font.color);
    // Bit 0 bold, bit 1 italic; readLayer refuses a value above 3.
    w.u8(static_cast<std::uint8_t>((l.font.bold ? 1 : 0) | (l.font.italic ? 2 : 0)));
    w.u8(static_cast<std::uint8_t>(l.alignment));
    w.u8(static_cast<std::uint8_t>(l.layout));
    w.i32(l.shape);
    // The count, then 16 bytes per point, x before y.
    w.u32(static_cast<std::uint32_t>(l.points.size()));
    for (const QPointF& p : l.points) {
        w.f64(p.x());
        w.f64(p.y());
    }
    w.blob(encodePicture(l.picture()));
    // Optional trailing items, each written only when set, so other files stay
    // as they were. The dithering choice follows the picture column, which is
    // then written even when empty.
    const bool choice = l.dither && l.kind() == LayerKind::Image;
    // Example: an Image layer with dither set and no picture column writes an empty column blob,
    // then the three-byte choice; readLayer accepts the empty column only because a choice follows
    // it.
    if (!l.pictureColumn.isEmpty() || choice)
        w.blob(l.pictureColumn.toUtf8());
    if (choice) {
        QByteArray choice;
        choice.append(static_cast<char>(l.dither->method));
        choice.append(static_cast<char>((l.dither->serpentine ? 1 : 0) | (l.dither->perceptual ? 2 : 0)));
        // Clamped because readDitherChoice refuses a strength above 100.
        choice.append(static_cast<char>(std::clamp(l.dither->strength, 0, 100)));
        w.blob(choice);
    }
    // Written only for text layers that differ from a default-constructed layer. That way the
    // reader knows any bytes left after a text layer's picture are this item.
    if (l.kind() == LayerKind::Text && (l.shrinkToFit || l.minFontSize != DesignLayer().minFontSize)) {
        // A separate Writer so the item goes out as one blob: one flag byte plus the 8-byte
        // minimum, the 9 bytes readTextFit requires.
        Writer fit;
        fit.u8(l.shrinkToFit ? 1 : 0);
        fit.f64(l.minFontSize);
        w.blob(fit.bytes());
    }
}


// ---- Reading ------------------------------------------------------------------

[[noreturn]] void damaged(const QString& why)
{
    // Every structural fault found while reading ends here as errTplDamaged carrying a short
    // English reason.
    throw keyedError(u"errTplDamaged", {why});
}

// A cursor over a borrowed byte range; it neither owns nor copies the bytes, so the source array
// must outlive it.
class Reader {
public:
    Reader(const char* data, qsizetype length)
        : m_data(data), m_length(length) {}

    qsizetype remaining() const { return m_length - m_pos; }
    // The bounds check behind every read: a negative count or one beyond what remains ends in
    // damaged(), so no read passes m_length. Returns a pointer to the bytes just consumed.
    const char* need(qsizetype n)
    {
        if (n < 0 || n > remaining())
            damaged(QStringLiteral("it ends too early"));
        const char* p = m_data + m_pos;
        m_pos += n;
        return p;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(*need(1)); }
    std::uint16_t u16()
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(need(2));
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    std::uint32_t u32()
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(need(4));
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
            | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    double f64()
    {
        const std::uint64_t lo = u32();
        const std::uint64_t hi = u32();
        return std::bit_cast<double>(lo | (hi << 32));
    }
    // The declared length is checked against the caller's limit first, so an oversized length
    // fails with a message naming the field before need() checks it against the remaining bytes.
    QByteArray blob(std::uint32_t limit, const char* what)
    {
        const std::uint32_t n = u32();
        if (n > limit)
            damaged(QStringLiteral("%1 of %2 bytes is larger than allowed").arg(QLatin1String(what)).arg(n));
        return QByteArray(need(static_cast<qsizetype>(n)), static_cast<qsizetype>(n));
    }

private:
    const char* m_data;
    qsizetype m_length;
    qsizetype m_pos = 0;
};

QString utf8Text(const QByteArray& bytes, const char* what)
{
    // A decoder object is used so hasError can report invalid sequences instead of the text
    // silently carrying replacement characters.
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        damaged(QStringLiteral("%1 is not valid UTF-8").arg(QLatin1String(what)));
    return text;
}

// Reads one i32; with size false it must lie in ±kMaxCoordinate, with size true in
// 0..kMaxCoordinate.
std::int32_t coordinate(Reader& r, bool size)
{
    const std::int32_t v = r.i32();
    if (v > kMaxCoordinate || v < (size ? 0 : -kMaxCoordinate))
        damaged(QStringLiteral("a layer position or size is out of range"));
    return v;
}

// Empty bytes give a null image and cost nothing. Otherwise the picture's pixel count is charged
// to a budget shared by every layer of one load, so many moderate pictures cannot add up past the
// total limit.
QImage decodePicture(const QByteArray& png, qint64& pixelBudget)
{
    if (png.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // Qt's default limit (128 MiB) is below what the format allows; the limit
    // that counts is the side and pixel check below, so that every picture the
    // writer may store is read back (8 bytes a pixel for 16-bit pictures).
    reader.setAllocationLimit(int(qint64(TemplateFile::kMaxPictureSide) * TemplateFile::kMaxPictureSide * 8 / (1024 * 1024)));
    // Check the header's size before any pixels are allocated.
    const QSize size = reader.size();
    if (!size.isValid())
        damaged(QStringLiteral("a picture cannot be read"));
    if (size.width() > TemplateFile::kMaxPictureSide || size.height() > TemplateFile::kMaxPictureSide)
        damaged(QStringLiteral("a picture of %1 × %2 pixels is larger than allowed").arg(size.width()).arg(size.height()));
    // Example: with 10,000,000 left and a 3000 × 2000 picture, 4,000,000 remains for the later
    // pictures.
    pixelBudget -= qint64(size.width()) * size.height();
    if (pixelBudget < 0)
        damaged(QStringLiteral("its pictures together are larger than allowed"));
    QImage image;
    // The decoded size must equal the size the header announced, otherwise the picture is refused.
    if (!reader.read(&image) || image.size() != size)
        damaged(QStringLiteral("a picture cannot be read"));
    return image;
}

// The shrink-to-fit item of a text layer: flags (bit 0 shrink to fit), then
// the minimum size; bytes after these are left for later additions.
void readTextFit(Reader& r, DesignLayer& l)
{
    // Capped at 256 bytes; the first 9 are needed: the flag byte at 0 and the little-endian double
    // at 1..8.
    const QByteArray bytes = r.blob(256, "a shrink-to-fit item");
    if (bytes.size() < 9)
        damaged(QStringLiteral("a shrink-to-fit item is too short"));
    const auto flags = static_cast<std::uint8_t>(bytes[0]);
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= std::uint64_t(static_cast<std::uint8_t>(bytes[1 + i])) << (8 * i);
    const double minimum = std::bit_cast<double>(bits);
    // A flag byte above 1 is refused rather than ignored, as is a minimum outside the font-size
    // range.
    if (flags > 1 || !std::isfinite(minimum) || minimum <= 0.0 || minimum > kMaxFontSize)
        damaged(QStringLiteral("an unknown shrink-to-fit item"));
    l.shrinkToFit = flags & 1;
    l.minFontSize = minimum;
}

// The dithering choice item: method, flags (bit 0 serpentine, bit 1
// perceptual), strength; bytes after these three are left for later additions.
DitherChoice readDitherChoice(Reader& r)
{
    // At least three bytes are required; any extra bytes up to the 256-byte cap are accepted and
    // ignored.
    const QByteArray bytes = r.blob(256, "a dithering choice");
    if (bytes.size() < 3)
        damaged(QStringLiteral("a dithering choice is too short"));
    const auto method = static_cast<std::uint8_t>(bytes[0]);
    const auto flags = static_cast<std::uint8_t>(bytes[1]);
    const auto strength = static_cast<std::uint8_t>(bytes[2]);
    if (method >= kDitherMethodCount || flags > 3 || strength > 100)
        damaged(QStringLiteral("an unknown dithering choice"));
    return DitherChoice{static_cast<DitherMethod>(method), (flags & 1) != 0, strength, (flags & 2) != 0};
}

// Reads one block in exactly the order writeLayer wrote it, checking each enum, range and UTF-8
// text along the way. After the picture, whatever bytes remain decide which optional items follow.
DesignLayer readLayer(Reader& r, qint64& pixelBudget)
{
    const std::uint8_t kind = r.u8();
    // Text is taken as the highest kind value, and anything above it is unknown.
    if (kind > static_cast<std::uint8_t>(LayerKind::Text))
        damaged(QStringLiteral("unknown layer kind %1").arg(kind));
    DesignLayer l(static_cast<LayerKind>(kind));
    const std::uint8_t flags = r.u8();
    l.visible = flags & 0x01;
    l.selectable = flags & 0x02;
    l.selected = flags & 0x04;
    l.locked = flags & 0x08;
    l.antiAlias = flags & 0x10;
    l.autoSize = flags & 0x20;
    l.wordWrap = flags & 0x40;
    l.polylineClosed = flags & 0x80;
    l.posX = coordinate(r, false);
    l.posY = coordinate(r, false);
    l.width = coordinate(r, true);
    l.height = coordinate(r, true);
    l.borderColor = r.u32();
    l.borderWidth = r.i32();
    if (l.borderWidth < 0 || l.borderWidth > kMaxCoordinate)
        damaged(QStringLiteral("a border width is out of range"));
    l.fillColor = r.u32();
    l.tag = r.i32();
    // need(16) confirms the 16 bytes exist before they are copied.
    std::memcpy(l.guid.bytes.data(), r.need(16), 16);
    const QByteArray userData = r.blob(TemplateFile::kMaxUserDataBytes, "a user-data block");
    l.userData.assign(userData.begin(), userData.end());
    l.text = utf8Text(r.blob(TemplateFile::kMaxTextBytes, "a text"), "a text");
    l.font.name = utf8Text(r.blob(TemplateFile::kMaxTextBytes, "a font name"), "a font name");
    l.font.size = r.f64();
    if (!std::isfinite(l.font.size) || l.font.size <= 0.0 || l.font.size > kMaxFontSize)
        damaged(QStringLiteral("a font size is out of range"));
    l.font.color = r.u32();
    const std::uint8_t style = r.u8();
    if (style > 3)
        damaged(QStringLiteral("unknown font style"));
    l.font.bold = style & 1;
    l.font.italic = style & 2;
    const std::uint8_t alignment = r.u8();
    const std::uint8_t layout = r.u8();
    // Each enum is accepted only up to its Center value.
    if (alignment > static_cast<std::uint8_t>(TextAlignment::Center) || layout > static_cast<std::uint8_t>(TextLayout::Center))
        damaged(QStringLiteral("unknown text alignment or layout"));
    l.alignment = static_cast<TextAlignment>(alignment);
    l.layout = static_cast<TextLayout>(layout);
    l.shape = r.i32();
    const std::uint32_t points = r.u32();
    if (points > TemplateFile::kMaxPoints)
        damaged(QStringLiteral("a line has too many points"));
    // The point bytes (16 each) are checked against what remains before reserve, so a large false
    // count cannot make the vector allocate for points the block does not hold.
    if (static_cast<qsizetype>(points) * 16 > r.remaining())
        damaged(QStringLiteral("it ends too early"));
    l.points.reserve(points);
    for (std::uint32_t i = 0; i < points; ++i) {
        const double x = r.f64();
        const double y = r.f64();
        if (!std::isfinite(x) || !std::isfinite(y))
            damaged(QStringLiteral("a line point is not a number"));
        l.points.emplace_back(x, y);
    }
    // The picture may take the whole rest of the block, capped to the signed 32-bit range because
    // blob takes a u32 limit.
    const std::uint32_t pictureLimit = static_cast<std::uint32_t>(std::min<qsizetype>(r.remaining(), 0x7FFFFFFF));
    l.setPicture(decodePicture(r.blob(pictureLimit, "a picture"), pixelBudget));
    // After the picture, a text layer's leftover is its fit item; any other layer's leftover is a
    // picture column, optionally followed by a dithering choice.
    if (l.kind() == LayerKind::Text && r.remaining() != 0) {
        readTextFit(r, l);
    } else if (r.remaining() != 0) {
        l.pictureColumn = utf8Text(r.blob(TemplateFile::kMaxTextBytes, "a picture column"), "a picture column");
        const bool choiceFollows = r.remaining() != 0;
        // The writer never emits an empty column with nothing after it, and puts a column only on
        // Image layers, so both are refused.
        if ((l.pictureColumn.isEmpty() && !choiceFollows) || l.kind() != LayerKind::Image)
            damaged(QStringLiteral("a picture column on a layer that cannot have one"));
        if (choiceFollows)
            l.dither = readDitherChoice(r);
    }
    return l;
}

} // namespace

namespace TemplateFile {

// Builds the whole file in memory: a header with a zero body length, then the body, then the
// length patched at offset 12, and last the CRC over header and body.
QByteArray toBytes(const TemplateContents& contents)
{
    // Layer 0 is the background; fromBytes likewise needs at least one layer and requires it to be
    // an Image layer.
    if (contents.layers.empty())
        throw KvellisError(QStringLiteral("A design without a background layer cannot be saved."));
    Writer w;
    w.raw(reinterpret_cast<const char*>(kMagic.data()), static_cast<qsizetype>(kMagic.size()));
    w.u16(kFormatVersion);
    w.u16(0); // flags, none defined
    w.u32(0); // body length, filled in below
    w.u32(contents.background);
    w.u8(static_cast<std::uint8_t>(contents.backgroundStyle));
    // Written as given; fromBytes refuses a file whose current index is not below the layer count.
    w.u32(static_cast<std::uint32_t>(contents.current));
    w.u32(static_cast<std::uint32_t>(contents.layers.size()));
    // Each layer goes first into its own Writer so its size is known and can prefix the block.
    for (const DesignLayer& l : contents.layers) {
        Writer block;
        writeLayer(block, l);
        w.blob(block.bytes());
    }
    QByteArray& out = w.bytes();
    // Excludes the 16-byte header and the CRC, which is not yet appended.
    const auto bodyLength = static_cast<std::uint32_t>(out.size() - kHeaderSize);
    for (int i = 0; i < 4; ++i)
        out[12 + i] = static_cast<char>(bodyLength >> (8 * i));
    const std::uint32_t crc = crc32(out.constData(), out.size());
    w.u32(crc);
    return out;
}

// Checks in this order: magic, version, exact length, CRC, flags, then the body. A wrong magic is
// errTplNotOurs, a newer version errTplNewer, and any other fault errTplDamaged.
TemplateContents fromBytes(const QByteArray& bytes)
{
    if (bytes.size() < static_cast<qsizetype>(kMagic.size())
        || std::memcmp(bytes.constData(), kMagic.data(), kMagic.size()) != 0)
        throw keyedError(u"errTplNotOurs");
    Reader header(bytes.constData(), bytes.size());
    header.need(static_cast<qsizetype>(kMagic.size()));
    const std::uint16_t version = header.u16();
    // A version above kFormatVersion is reported with both numbers rather than as damage.
    if (version > kFormatVersion)
        throw keyedError(u"errTplNewer", {QString::number(version), QString::number(kFormatVersion)});
    if (version == 0)
        damaged(QStringLiteral("format version 0"));
    const std::uint16_t flags = header.u16();
    const std::uint32_t bodyLength = header.u32();
    // The size must be exactly header + body + 4-byte CRC. Casting to qsizetype keeps a length
    // near 2^32 from wrapping the sum. Example: a body length of 100 requires 120 bytes.
    if (static_cast<qsizetype>(bodyLength) + kHeaderSize + 4 != bytes.size())
        damaged(bytes.size() < static_cast<qsizetype>(bodyLength) + kHeaderSize + 4 ? QStringLiteral("it is truncated")
                                                                                    : QStringLiteral("unexpected bytes at its end"));
    const qsizetype crcAt = kHeaderSize + bodyLength;
    Reader crcReader(bytes.constData() + crcAt, 4);
    // The CRC is checked before the flags, so any corrupted header byte shows up as a checksum
    // mismatch.
    if (crcReader.u32() != crc32(bytes.constData(), crcAt))
        damaged(QStringLiteral("checksum mismatch"));
    if (flags != 0)
        damaged(QStringLiteral("unknown flags"));

    // The body reader stops before the CRC, so no layer can read into it.
    Reader r(bytes.constData() + kHeaderSize, bodyLength);
    TemplateContents contents;
    contents.background = r.u32();
    const std::uint8_t style = r.u8();
    if (style > static_cast<std::uint8_t>(ViewBackgroundStyle::Chessboard))
        damaged(QStringLiteral("unknown background style"));
    contents.backgroundStyle = static_cast<ViewBackgroundStyle>(style);
    const std::uint32_t current = r.u32();
    const std::uint32_t count = r.u32();
    // Zero layers are refused because layer 0 must be the background.
    if (count == 0 || count > static_cast<std::uint32_t>(kMaxLayers))
        damaged(QStringLiteral("%1 layers").arg(count));
    if (current >= count)
        damaged(QStringLiteral("the current layer does not exist"));
    contents.current = static_cast<int>(current);
    contents.layers.reserve(count);
    // A single budget for every picture of the file; decodePicture deducts each one's pixels.
    qint64 pixelBudget = kMaxTotalPixels;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t blockLength = r.u32();
        // need() checks the block length against the body before the sub-reader is made, so
        // readLayer cannot read outside its own block.
        Reader block(r.need(static_cast<qsizetype>(blockLength)), blockLength);
        contents.layers.push_back(readLayer(block, pixelBudget));
        // Each block must be used up exactly; leftover bytes mean an item readLayer did not
        // understand.
        if (block.remaining() != 0)
            damaged(QStringLiteral("layer %1 has unexpected bytes").arg(i));
    }
    if (r.remaining() != 0)
        damaged(QStringLiteral("unexpected bytes after the layers"));
    if (contents.layers.front().kind() != LayerKind::Image)
        damaged(QStringLiteral("the background layer is not a picture layer"));
    return contents;
}

namespace {
// Differs from kMagic, so fromBytes and layersFromBytes each refuse the other's bytes as
// errTplNotOurs.
constexpr std::array<std::uint8_t, 8> kLayersMagic = {'K', 'V', 'L', 'Y', 0x0D, 0x0A, 0x1A, 0x0A};
}

// Magic, u16 version, u32 count, the layer blocks, then a CRC over everything before it; there is
// no flags or body-length field, and no background or current index.
QByteArray layersToBytes(const std::vector<DesignLayer>& layers)
{
    Writer w;
    w.raw(reinterpret_cast<const char*>(kLayersMagic.data()), static_cast<qsizetype>(kLayersMagic.size()));
    w.u16(kFormatVersion);
    w.u32(static_cast<std::uint32_t>(layers.size()));
    for (const DesignLayer& l : layers) {
        Writer block;
        writeLayer(block, l);
        w.blob(block.bytes());
    }
    const std::uint32_t crc = crc32(w.bytes().constData(), w.bytes().size());
    w.u32(crc);
    return w.bytes();
}

std::vector<DesignLayer> layersFromBytes(const QByteArray& bytes)
{
    // Magic (8) + version (2) + count (4) = 14 bytes, so with the CRC a valid buffer has at least
    // 18.
    constexpr qsizetype kHead = static_cast<qsizetype>(kLayersMagic.size()) + 2 + 4;
    if (bytes.size() < kHead + 4 || std::memcmp(bytes.constData(), kLayersMagic.data(), kLayersMagic.size()) != 0)
        throw keyedError(u"errTplNotOurs");
    // The CRC is the last four bytes and is checked before anything else is read.
    Reader crcReader(bytes.constData() + bytes.size() - 4, 4);
    if (crcReader.u32() != crc32(bytes.constData(), bytes.size() - 4))
        damaged(QStringLiteral("checksum mismatch"));
    Reader r(bytes.constData(), bytes.size() - 4);
    r.need(static_cast<qsizetype>(kLayersMagic.size()));
    const std::uint16_t version = r.u16();
    if (version == 0 || version > kFormatVersion)
        throw keyedError(u"errTplNewer", {QString::number(version), QString::number(kFormatVersion)});
    const std::uint32_t count = r.u32();
    // Unlike a template, an empty list is accepted.
    if (count > static_cast<std::uint32_t>(kMaxLayers))
        damaged(QStringLiteral("%1 layers").arg(count));
    std::vector<DesignLayer> layers;
    layers.reserve(count);
    qint64 pixelBudget = kMaxTotalPixels;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t blockLength = r.u32();
        Reader block(r.need(static_cast<qsizetype>(blockLength)), blockLength);
        layers.push_back(readLayer(block, pixelBudget));
        // Layers read this way always start unselected, whatever flag they were stored with.
        layers.back().selected = false;
        if (block.remaining() != 0)
            damaged(QStringLiteral("layer %1 has unexpected bytes").arg(i));
    }
    if (r.remaining() != 0)
        damaged(QStringLiteral("unexpected bytes after the layers"));
    return layers;
}

// Applies the same limits loading enforces, before a picture is added: each side at most
// kMaxPictureSide, and the total pixels, counting otherPixels already in the design, within
// kMaxTotalPixels.
void checkPictureFits(QSize size, qint64 otherPixels)
{
    if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)
        throw keyedError(u"errPictureSideTooLarge",
                         {QString::number(size.width()), QString::number(size.height()), QString::number(kMaxPictureSide),
                          QString::number(kMaxPictureSide)});
    // Negative sides count as zero; the message shows the total limit in whole millions of pixels,
    // rounded down.
    if (otherPixels + qint64(std::max(size.width(), 0)) * std::max(size.height(), 0) > kMaxTotalPixels)
        throw keyedError(u"errPicturesTooManyPixels", {QString::number(size.width()), QString::number(size.height()),
                                                       QString::number(kMaxTotalPixels / 1000000)});
}

// Encoding comes first, so a design that cannot be encoded never touches the file. QSaveFile
// replaces the target only on commit, so a failed write leaves the old file in place.
void save(const TemplateContents& contents, const QString& path)
{
    const QByteArray bytes = toBytes(contents);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw keyedError(u"errTemplateCannotSave", {QDir::toNativeSeparators(path), file.errorString()});
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw keyedError(u"errTemplateCannotSave", {QDir::toNativeSeparators(path), file.errorString()});
}

TemplateContents load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw keyedError(u"errTemplateCannotRead", {QDir::toNativeSeparators(path), file.errorString()});
    // An early refusal for files that report a size; the loop below still limits what it reads.
    if (file.size() > kMaxFileBytes)
        throw keyedError(u"errTemplateTooLarge", {QDir::toNativeSeparators(path)});
    // Read in pieces: a pipe or a device reports no size, and must neither be
    // read without end nor past a foreign start.
    constexpr qint64 kPiece = 1 << 20;
    QByteArray bytes;
    for (;;) {
        const QByteArray piece = file.read(kPiece);
        if (piece.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw keyedError(u"errTemplateCannotRead", {QDir::toNativeSeparators(path), file.errorString()});
            break;
        }
        bytes += piece;
        if (bytes.size() > kMaxFileBytes)
            throw keyedError(u"errTemplateTooLarge", {QDir::toNativeSeparators(path)});
        // Reading stops as soon as the first eight bytes show a foreign magic, instead of reading
        // the rest of a foreign file.
        if (bytes.size() >= static_cast<qsizetype>(kMagic.size())
            && std::memcmp(bytes.constData(), kMagic.data(), kMagic.size()) != 0)
            break; // not ours: fromBytes says so
    }
    // Any error from fromBytes is rethrown as errTemplateCannotOpen with the file's name, passing
    // the original error along.
    try {
        return fromBytes(bytes);
    } catch (const KvellisError& e) {
        throw keyedError(u"errTemplateCannotOpen", {QFileInfo(path).fileName()}, e);
    }
}

} // namespace TemplateFile
