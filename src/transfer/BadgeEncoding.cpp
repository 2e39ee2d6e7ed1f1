#include "transfer/BadgeEncoding.h"

#include "log/KvellisError.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

bool hasTwoPlanes(int typeVal) { return typeVal == 0 || typeVal == 1 || typeVal == 4 || typeVal == 5; }
bool isFlipped(int typeVal) { return typeVal != 4 && typeVal != 5 && typeVal != 6; }

/// The palette split into channels, searched by squared RGB distance with ties
/// to the lower index (an empty palette gives 0). Every pixel of a badge goes
/// through here, some twice, so it avoids QColor and floating point.
class PaletteSearch {
public:
    explicit PaletteSearch(const BadgePalette& palette)
    {
        for (QRgb c : palette) {
            m_r.push_back(qRed(c));
            m_g.push_back(qGreen(c));
            m_b.push_back(qBlue(c));
        }
    }

    int nearest(int r, int g, int b) const
    {
        int best = 3 * 255 * 255 + 1;
        int bestIndex = 0;
        const size_t n = m_r.size();
        for (size_t i = 0; i < n; ++i) {
            const int dr = r - m_r[i];
            const int dg = g - m_g[i];
            const int db = b - m_b[i];
            const int d = dr * dr + dg * dg + db * db;
            if (d < best) {
                best = d;
                bestIndex = int(i);
            }
        }
        return bestIndex;
    }

    int red(int i) const { return m_r[size_t(i)]; }
    int green(int i) const { return m_g[size_t(i)]; }
    int blue(int i) const { return m_b[size_t(i)]; }

private:
    std::vector<int> m_r, m_g, m_b;
};

/// Nearest colours of whole pictures: flattened designs repeat few colours, so
/// a small memo of recent colours answers most pixels without a search.
class MemoSearch {
public:
    explicit MemoSearch(const BadgePalette& palette) : m_search(palette) { m_keys.fill(0); }

    int nearest(QRgb colour)
    {
        const std::uint32_t key = (colour & 0xFFFFFFu) | 0x1000000u; // never 0, the empty slot
        const std::uint32_t slot = ((key * 0x9E3779B1u) >> 22) & (kSlots - 1);
        if (m_keys[slot] != key) {
            m_keys[slot] = key;
            m_values[slot] = std::uint8_t(m_search.nearest(qRed(colour), qGreen(colour), qBlue(colour)));
        }
        return m_values[slot];
    }

private:
    static constexpr std::uint32_t kSlots = 1024;
    PaletteSearch m_search;
    std::array<std::uint32_t, kSlots> m_keys;
    std::array<std::uint8_t, kSlots> m_values{};
};

/// Each share k/16 (k = 7, 3, 5, 1) of every possible error (-255..255) scaled
/// by the strength. The channel update is floor(channel + share) clamped to
/// 0..255; where every share is a short binary fraction (0.75, 1, 0, ...) that
/// sum is exact, so the whole update is a table look-up and an integer add.
/// Other strengths keep the floating-point sum of ClampAddByte, so the result
/// is the same for every strength.
class ErrorShares {
public:
    explicit ErrorShares(double strength) : m_strength(strength)
    {
        static constexpr int kWeights[4] = {7, 3, 5, 1};
        for (int w = 0; w < 4; ++w) {
            for (int e = -255; e <= 255; ++e) {
                const double amount = (kWeights[w] * e / 16.0) * strength;
                const double scaled = std::ldexp(amount, 32);
                // Both terms are multiples of 2^-32 below 2^21: the sum needs at most 53 bits.
                if (!(std::fabs(amount) < 1048576.0) || scaled != std::trunc(scaled))
                    m_exact = false;
                else
                    m_floor[w][e + 255] = int(std::floor(amount));
            }
        }
    }

    bool exact() const { return m_exact; }

    /// channel += share w of error e, for exact strengths.
    static void addExact(int& channel, int share)
    {
        const int t = channel + share;
        channel = t < 0 ? 0 : (t > 255 ? 255 : t);
    }
    int exactShare(int w, int e) const { return m_floor[w][e + 255]; }

    /// The same in floating point, for the other strengths.
    void addSlow(int& channel, int w, int e) const
    {
        static constexpr int kWeights[4] = {7, 3, 5, 1};
        std::uint8_t c = std::uint8_t(channel);
        ClampAddByte(c, (kWeights[w] * e / 16.0) * m_strength);
        channel = c;
    }

private:
    double m_strength;
    bool m_exact = true;
    int m_floor[4][511] = {};
};

/// One row of working channels, three ints a pixel, with one spare pixel at
/// each end so that the shares of the edge pixels need no bounds tests.
void loadRow(const QImage& image, int y, std::vector<int>& row)
{
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int* out = row.data() + 3;
    for (int x = 0; x < image.width(); ++x, out += 3) {
        out[0] = qRed(line[x]);
        out[1] = qGreen(line[x]);
        out[2] = qBlue(line[x]);
    }
}

template <bool Exact>
void diffuse(const QImage& src, QImage& destination, const PaletteSearch& search, const ErrorShares& shares)
{
    const int w = src.width();
    const int h = src.height();
    std::vector<int> current(size_t(w + 2) * 3, 0);
    std::vector<int> next(size_t(w + 2) * 3, 0);
    loadRow(src, 0, current);
    if (h > 1)
        loadRow(src, 1, next);
    auto add = [&shares](int& channel, int weight, int e) {
        if constexpr (Exact)
            ErrorShares::addExact(channel, shares.exactShare(weight, e));
        else
            shares.addSlow(channel, weight, e);
    };
    for (int y = 0; y < h; ++y) {
        uchar* out = destination.scanLine(y);
        // The last row has no row below; its shares land in a row never read.
        int* here = current.data() + 3;
        int* below = next.data() + 3;
        for (int x = 0; x < w; ++x, here += 3, below += 3) {
            const int idx = search.nearest(here[0], here[1], here[2]);
            out[x] = uchar(idx);
            const int errors[3] = {here[0] - search.red(idx), here[1] - search.green(idx), here[2] - search.blue(idx)};
            for (int c = 0; c < 3; ++c) {
                const int e = errors[c];
                add(here[3 + c], 0, e);  // right: 7/16
                add(below[c - 3], 1, e); // below left: 3/16
                add(below[c], 2, e);     // below: 5/16
                add(below[c + 3], 3, e); // below right: 1/16
            }
        }
        current.swap(next);
        if (y + 2 < h)
            loadRow(src, y + 2, next);
    }
}

} // namespace

int nearestColourIndex(QRgb colour, const BadgePalette& palette)
{
    return PaletteSearch(palette).nearest(qRed(colour), qGreen(colour), qBlue(colour));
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
    // Without a colour there is nothing to measure an error against.
    if (palette.empty())
        return;

    const PaletteSearch search(palette);
    const ErrorShares shares(strength);
    if (shares.exact())
        diffuse<true>(src, destination, search, shares);
    else
        diffuse<false>(src, destination, search, shares);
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
    MemoSearch search(layoutPalette(palette, typeVal));
    const QImage picture = flattened.convertToFormat(QImage::Format_RGB32);
    const int w = picture.width();
    const int h = picture.height();
    const bool flipped = isFlipped(typeVal);

    // The buffer holds the picture mirrored left to right (and, for most types,
    // upside down), from its bottom row up. Read straight from the source in
    // that order rather than making mirrored copies.
    ByteArray buffer(size_t(badgeBufferSize(typeVal, w, h)), 0);
    const size_t planeBytes = size_t((qsizetype(w) * h + 7) / 8);
    std::uint8_t* plane1 = buffer.data();
    std::uint8_t* plane2 = hasTwoPlanes(typeVal) ? buffer.data() + planeBytes : nullptr;
    std::uint8_t* cells = buffer.data();
    size_t bit = 0;
    for (int row = 0; row < h; ++row) {
        const int y = flipped ? row : h - 1 - row;
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y)) + (w - 1);
        switch (typeVal) {
        case 0: case 1: case 4: case 5: {
            // Plane 1 marks red (0, 1) or white (4, 5); plane 2 marks black.
            const int first = typeVal <= 1 ? 2 : 0;
            for (int x = 0; x < w; ++x, ++bit) {
                const int idx = search.nearest(line[-x]);
                const auto mask = std::uint8_t(0x80u >> (bit % 8));
                if (idx == first)
                    plane1[bit / 8] |= mask;
                else if (idx == 1)
                    plane2[bit / 8] |= mask;
            }
            break;
        }
        case 2: case 3:
            for (int x = 0; x < w; ++x, ++bit) {
                if (search.nearest(line[-x]) == 1)
                    plane1[bit / 8] |= std::uint8_t(0x80u >> (bit % 8));
            }
            break;
        case 6:
            // Two pixels a byte, the left one high; an odd row's last pixel is not sent.
            for (int x = 0; x + 1 < w; x += 2)
                *cells++ = std::uint8_t(search.nearest(line[-x]) * 16 + search.nearest(line[-x - 1]));
            break;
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

    // Buffer position (x, y) counts from the bottom row of the mirrored (and,
    // where the type flips, upside-down) picture; each pixel is written
    // straight to its place in the design's orientation.
    const bool flipped = isFlipped(typeVal);
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour(0));
    const size_t planeBytes = size_t((qsizetype(width) * height + 7) / 8);
    auto bit = [&buffer](size_t offset, size_t i) { return (buffer[offset + i / 8] >> (7 - i % 8)) & 1; };
    size_t pixel = 0;
    size_t byteIndex = 0;
    for (int y = height - 1; y >= 0; --y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(flipped ? height - 1 - y : y)) + (width - 1);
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
            line[-x] = colour(idx);
        }
    }
    return picture;
}
