/*
 * Encodes an 8-bit indexed QImage as a palette PNG by hand. writePalettePng checks the format,
 * picks the smallest bit depth for the colour table, packs the rows with packedRows and deflates
 * them with compressed. It then writes the signature and the IHDR, PLTE, optional tRNS, optional
 * pHYs, IDAT and IEND chunks in that order, each framed by appendChunk. A failure before the final
 * write returns false without writing anything to the device.
 */
#include "transfer/PalettePng.h"

#include <QIODevice>

#include <zlib.h>

#include <cstdint>

namespace {

void putBigEndian(QByteArray& to, std::uint32_t value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    to.append(bytes, 4);
}

// The CRC covers the four type bytes and the data but not the length, so `start` is taken only
// after the length has been written.
void appendChunk(QByteArray& png, const char (&type)[5], const QByteArray& data)
{
    putBigEndian(png, std::uint32_t(data.size()));
    const qsizetype start = png.size();
    png.append(type, 4);
    png.append(data);
    const auto* covered = reinterpret_cast<const Bytef*>(png.constData() + start);
    putBigEndian(png, std::uint32_t(crc32(0, covered, uInt(png.size() - start))));
}

int bitsFor(int colours)
{
    // For example, 3 colours need 2 bits, 5 to 16 need 4, and 17 to 256 need 8.
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

/// The rows as the PNG stores them: a filter byte (none) and the indices
/// packed high bits first. Empty when an index has no colour.
QByteArray packedRows(const QImage& picture, int bits, int colours)
{
    const int w = picture.width();
    // Rounds up to whole bytes: a width of 10 at 2 bits is 20 bits, so 3 bytes, plus the one
    // filter byte each row gets.
    const qsizetype rowBytes = (qsizetype(w) * bits + 7) / 8;
    QByteArray rows(qsizetype(picture.height()) * (rowBytes + 1), '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(rows.data());
    const int perByte = 8 / bits;
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* line = picture.constScanLine(y);
        *out++ = 0;
        for (int x = 0; x < w; x += perByte) {
            std::uint8_t packed = 0;
            for (int i = 0; i < perByte; ++i) {
                // Pixels past the width in a row's last byte are padded with index 0, which the
                // check below always accepts because there is at least one colour.
                const int index = x + i < w ? line[x + i] : 0;
                if (index >= colours)
                    return {};
                // Earlier pixels are shifted left, so the first pixel ends in the high bits: at 2
                // bits, indices 1, 2, 3, 0 pack to 0b01101100.
                packed = std::uint8_t(packed << bits | index);
            }
            *out++ = packed;
        }
    }
    return rows;
}

QByteArray compressed(const QByteArray& raw)
{
    z_stream z{};
    // Z_RLE only looks for repeats of the byte just before, which keeps compression fast on flat
    // or dithered rows.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK)
        return {};
    // deflateBound makes the buffer large enough for one deflate call with Z_FINISH to end the
    // stream; any status other than Z_STREAM_END yields empty, which the caller treats as failure.
    QByteArray out(qsizetype(deflateBound(&z, uLong(raw.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return status == Z_STREAM_END ? out : QByteArray();
}

} // namespace

bool writePalettePng(const QImage& picture, QIODevice& device)
{
    const QList<QRgb> table = picture.colorTable();
    if (picture.format() != QImage::Format_Indexed8 || table.isEmpty() || table.size() > 256)
        return false;
    const int colours = int(table.size());
    const int bits = bitsFor(colours);
    const QByteArray rows = packedRows(picture, bits, colours);
    // Empty rows (an index outside the table, or a height of zero) skip compression and fail at
    // the check below.
    const QByteArray data = rows.isEmpty() ? QByteArray() : compressed(rows);
    if (data.isEmpty())
        return false;

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    putBigEndian(header, std::uint32_t(picture.width()));
    putBigEndian(header, std::uint32_t(picture.height()));
    // Bit depth, colour type 3 (palette), then compression, filter and interlace methods 0.
    header.append(char(bits)).append(char(3)).append(char(0)).append(char(0)).append(char(0));
    appendChunk(png, "IHDR", header);

    QByteArray palette;
    QByteArray alpha;
    int lastSeeThrough = -1;
    for (int i = 0; i < colours; ++i) {
        palette.append(char(qRed(table[i]))).append(char(qGreen(table[i]))).append(char(qBlue(table[i])));
        alpha.append(char(qAlpha(table[i])));
        if (qAlpha(table[i]) != 255)
            lastSeeThrough = i;
    }
    appendChunk(png, "PLTE", palette);
    // tRNS stops at the last entry that is not fully opaque, since readers take missing entries as
    // opaque; a fully opaque table writes no tRNS.
    if (lastSeeThrough >= 0)
        appendChunk(png, "tRNS", alpha.left(lastSeeThrough + 1));
    if (picture.dotsPerMeterX() > 0 && picture.dotsPerMeterY() > 0) {
        QByteArray resolution;
        putBigEndian(resolution, std::uint32_t(picture.dotsPerMeterX()));
        putBigEndian(resolution, std::uint32_t(picture.dotsPerMeterY()));
        resolution.append(char(1)); // metres
        appendChunk(png, "pHYs", resolution);
    }
    appendChunk(png, "IDAT", data);
    appendChunk(png, "IEND", QByteArray());
    // True only when the whole encoded buffer was written.
    return device.write(png) == png.size();
}
