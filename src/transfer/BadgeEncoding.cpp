#include "transfer/BadgeEncoding.h"

#include "log/KvellisError.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

bool hasTwoPlanes(int typeVal) { return typeVal == 0 || typeVal == 1 || typeVal == 4 || typeVal == 5; }
bool isFlipped(int typeVal) { return typeVal != 4 && typeVal != 5 && typeVal != 6; }

struct Rgb {
    std::uint8_t r, g, b;
};

int nearestIndex(int r, int g, int b, const BadgePalette& palette)
{
    int best = 3 * 255 * 255 + 1;
    int bestIndex = 0;
    for (size_t i = 0; i < palette.size(); ++i) {
        const int dr = r - qRed(palette[i]);
        const int dg = g - qGreen(palette[i]);
        const int db = b - qBlue(palette[i]);
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            bestIndex = int(i);
        }
    }
    return bestIndex;
}

std::vector<Rgb> copyRow(const QImage& image, int y)
{
    std::vector<Rgb> row(size_t(image.width()));
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
        row[size_t(x)] = {std::uint8_t(qRed(line[x])), std::uint8_t(qGreen(line[x])), std::uint8_t(qBlue(line[x]))};
    return row;
}

} // namespace

int nearestColourIndex(QRgb colour, const BadgePalette& palette)
{
    return nearestIndex(qRed(colour), qGreen(colour), qBlue(colour), palette);
}

void ClampAddByte(std::uint8_t& channel, double amount)
{
    const double t = double(channel) + amount;
    if (t < 0)
        channel = 0;
    else if (t > 255)
        channel = 255;
    else
        channel = std::uint8_t(std::floor(t));
}

ByteArray BitStringToBytes(const BitString& bits)
{
    ByteArray bytes((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i])
            bytes[i / 8] |= std::uint8_t(0x80u >> (i % 8));
    }
    return bytes;
}

void DitherToPalette(const QImage& source, QImage& destination, const BadgePalette& palette, double strength)
{
    const QImage src = source.convertToFormat(QImage::Format_RGB32);
    const int w = src.width();
    const int h = src.height();
    destination = QImage(w, h, QImage::Format_Indexed8);
    destination.setColorTable(QList<QRgb>(palette.begin(), palette.end()));
    if (w == 0 || h == 0)
        return;
    destination.fill(0);

    std::vector<Rgb> current = copyRow(src, 0);
    std::vector<Rgb> next = h > 1 ? copyRow(src, 1) : std::vector<Rgb>(size_t(w));
    const double s = strength;
    for (int y = 0; y < h; ++y) {
        uchar* out = destination.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const Rgb px = current[size_t(x)];
            const int idx = nearestIndex(px.r, px.g, px.b, palette);
            out[x] = uchar(idx);
            // Without a colour there is nothing to measure an error against.
            if (palette.empty())
                continue;
            const QRgb target = palette[size_t(idx)];
            const int errors[3] = {px.r - qRed(target), px.g - qGreen(target), px.b - qBlue(target)};
            for (int c = 0; c < 3; ++c) {
                const int e = errors[c];
                auto channel = [c](Rgb& p) -> std::uint8_t& { return c == 0 ? p.r : c == 1 ? p.g : p.b; };
                if (x + 1 < w)
                    ClampAddByte(channel(current[size_t(x + 1)]), (7 * e / 16.0) * s);
                if (y + 1 < h) {
                    if (x >= 1)
                        ClampAddByte(channel(next[size_t(x - 1)]), (3 * e / 16.0) * s);
                    ClampAddByte(channel(next[size_t(x)]), (5 * e / 16.0) * s);
                    if (x + 1 < w)
                        ClampAddByte(channel(next[size_t(x + 1)]), (e / 16.0) * s);
                }
            }
        }
        current.swap(next);
        if (y + 2 < h)
            next = copyRow(src, y + 2);
    }
}

int layoutColourCount(int typeVal)
{
    switch (typeVal) {
    case 0: case 1: case 4: case 5: return 3;
    case 2: case 3: return 2;
    case 6: return 16;
    default: return 0;
    }
}

BadgePalette layoutPalette(const BadgePalette& palette, int typeVal)
{
    const int n = layoutColourCount(typeVal);
    if (n == 0 || palette.size() <= size_t(n))
        return palette;
    return BadgePalette(palette.begin(), palette.begin() + n);
}

qsizetype badgeBufferSize(int typeVal, int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const qsizetype bits = qsizetype(width) * height;
    if (hasTwoPlanes(typeVal))
        return 2 * ((bits + 7) / 8);
    if (typeVal == 2 || typeVal == 3)
        return (bits + 7) / 8;
    if (typeVal == 6)
        return qsizetype(height) * (width / 2);
    return 0;
}

ByteArray encodeBadgePicture(const QImage& flattened, const BadgePalette& palette, int typeVal)
{
    if (layoutColourCount(typeVal) == 0 || flattened.isNull())
        return {};
    const BadgePalette colours = layoutPalette(palette, typeVal);
    const QImage picture = flattened.convertToFormat(QImage::Format_RGB32).mirrored(true, isFlipped(typeVal));
    const int w = picture.width();
    const int h = picture.height();

    ByteArray buffer;
    BitString plane1;
    BitString plane2;
    if (typeVal == 6) {
        buffer.reserve(size_t(badgeBufferSize(typeVal, w, h)));
    } else {
        plane1.reserve(size_t(w) * size_t(h));
        if (hasTwoPlanes(typeVal))
            plane2.reserve(size_t(w) * size_t(h));
    }

    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        int pending = 0;
        for (int x = 0; x < w; ++x) {
            const int idx = nearestColourIndex(line[x], colours);
            switch (typeVal) {
            case 0: case 1:
                plane1.push_back(idx == 2);
                plane2.push_back(idx == 1);
                break;
            case 4: case 5:
                plane1.push_back(idx == 0);
                plane2.push_back(idx == 1);
                break;
            case 2: case 3:
                plane1.push_back(idx == 1);
                break;
            case 6:
                if (x % 2 == 0)
                    pending = idx;
                else
                    buffer.push_back(std::uint8_t(pending * 16 + idx));
                break;
            }
        }
    }

    if (buffer.empty()) {
        buffer = BitStringToBytes(plane1);
        if (hasTwoPlanes(typeVal)) {
            const ByteArray second = BitStringToBytes(plane2);
            buffer.insert(buffer.end(), second.begin(), second.end());
        }
    }
    return buffer;
}

QImage decodeBadgeBuffer(const ByteArray& buffer, int typeVal, int width, int height, const BadgePalette& palette)
{
    const qsizetype expected = badgeBufferSize(typeVal, width, height);
    if (layoutColourCount(typeVal) == 0 || width <= 0 || height <= 0 || qsizetype(buffer.size()) != expected) {
        throw KvellisError(QCoreApplication::translate("BadgeEncoding",
            "A badge buffer of %1 bytes does not fit a %2 × %3 picture of type %4 (%5 bytes expected).")
                               .arg(buffer.size()).arg(width).arg(height).arg(typeVal).arg(expected));
    }
    const BadgePalette colours = layoutPalette(palette, typeVal);
    auto colour = [&colours](int idx) -> QRgb {
        return idx >= 0 && size_t(idx) < colours.size() ? colours[size_t(idx)] : (colours.empty() ? qRgb(255, 255, 255) : colours[0]);
    };

    // Built in buffer orientation (mirrored, and flipped where the type flips),
    // then turned back to the design's orientation.
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour(0));
    const size_t planeBytes = size_t((qsizetype(width) * height + 7) / 8);
    auto bit = [&buffer](size_t offset, size_t i) { return (buffer[offset + i / 8] >> (7 - i % 8)) & 1; };
    size_t pixel = 0;
    size_t byteIndex = 0;
    for (int y = height - 1; y >= 0; --y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x, ++pixel) {
            int idx = 0;
            switch (typeVal) {
            case 0: case 1: {
                const int b1 = bit(0, pixel);
                const int b2 = bit(planeBytes, pixel);
                idx = b1 ? 2 : (b2 ? 1 : 0);
                break;
            }
            case 4: case 5: {
                const int b1 = bit(0, pixel);
                const int b2 = bit(planeBytes, pixel);
                idx = b1 ? 0 : (b2 ? 1 : 2);
                break;
            }
            case 2: case 3:
                idx = bit(0, pixel);
                break;
            case 6:
                if (x / 2 >= width / 2)
                    continue; // the last pixel of an odd row is never sent
                idx = x % 2 == 0 ? buffer[byteIndex] >> 4 : buffer[byteIndex++] & 0x0F;
                break;
            }
            line[x] = colour(idx);
        }
    }
    return picture.mirrored(true, isFlipped(typeVal));
}
