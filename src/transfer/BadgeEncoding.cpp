#include "transfer/BadgeEncoding.h"

#include "log/KvellisError.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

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

/// PaletteSearch answered from a table of 8 × 8 × 8 cells of the colour cube.
/// The pixels nearest to one colour (ties to the lower index) form a convex
/// region, so a cell whose eight corners share their nearest colour shares it
/// throughout; only pixels in cells cut by a border are searched. Cells are
/// classified on first use.
class CellSearch {
public:
    explicit CellSearch(const PaletteSearch& search, size_t colours) : m_search(search), m_usable(colours < kMixed)
    {
        m_cells.fill(kUnknown);
    }

    int nearest(int r, int g, int b)
    {
        if (!m_usable)
            return m_search.nearest(r, g, b);
        const int key = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
        std::uint8_t cell = m_cells[size_t(key)];
        if (cell == kUnknown)
            cell = m_cells[size_t(key)] = classify(r & ~7, g & ~7, b & ~7);
        return cell != kMixed ? cell : m_search.nearest(r, g, b);
    }

private:
    static constexpr std::uint8_t kUnknown = 0xFF;
    static constexpr std::uint8_t kMixed = 0xFE;

    std::uint8_t classify(int r0, int g0, int b0) const
    {
        const int first = m_search.nearest(r0, g0, b0);
        for (int corner = 1; corner < 8; ++corner) {
            if (m_search.nearest(r0 + (corner & 1 ? 7 : 0), g0 + (corner & 2 ? 7 : 0), b0 + (corner & 4 ? 7 : 0)) != first)
                return kMixed;
        }
        return std::uint8_t(first);
    }

    const PaletteSearch& m_search;
    bool m_usable;
    std::array<std::uint8_t, 32 * 32 * 32> m_cells;
};

/// Where diffused pixels go: palette indexes, or the palette colours as an
/// RGB32 picture would show them.
struct IndexOut {
    QImage& image;
    uchar* line = nullptr;
    void row(int y) { line = image.scanLine(y); }
    void set(int x, int idx) { line[x] = uchar(idx); }
};
struct ColourOut {
    QImage& image;
    const std::vector<QRgb>& colours;
    QRgb* line = nullptr;
    void row(int y) { line = reinterpret_cast<QRgb*>(image.scanLine(y)); }
    void set(int x, int idx) { line[x] = colours[size_t(idx)]; }
};

/// Reads one source row into working pixels (r, g, b at lanes 0..2), with one
/// spare pixel at each end so that the shares of edge pixels need no bounds
/// tests. RGB888 is read as is: converting it first would copy the picture.
template <typename Pixel>
void loadRow(const QImage& image, int y, std::vector<Pixel>& row)
{
    Pixel* out = row.data() + 1;
    const int w = image.width();
    if (image.format() == QImage::Format_RGB888) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < w; ++x, line += 3)
            out[x] = Pixel(line[0], line[1], line[2]);
    } else {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            out[x] = Pixel(qRed(line[x]), qGreen(line[x]), qBlue(line[x]));
    }
}

/// Floyd-Steinberg in the exact floating-point arithmetic of clampAddByte:
/// channel = clamp(floor(channel + k / 16 × error × strength)).
template <typename Out>
void diffuseByClampAdd(const QImage& src, Out& out, const PaletteSearch& search, double strength)
{
    struct Pixel {
        int c[3];
        Pixel(int r, int g, int b) : c{r, g, b} {}
    };
    const int w = src.width();
    const int h = src.height();
    std::vector<Pixel> current(size_t(w) + 2, Pixel(0, 0, 0));
    std::vector<Pixel> next(size_t(w) + 2, Pixel(0, 0, 0));
    loadRow(src, 0, current);
    if (h > 1)
        loadRow(src, 1, next);
    auto add = [strength](int& channel, int weight, int e) {
        std::uint8_t c = std::uint8_t(channel);
        clampAddByte(c, (weight * e / 16.0) * strength);
        channel = c;
    };
    for (int y = 0; y < h; ++y) {
        out.row(y);
        // The last row has no row below; its shares land in a row never read.
        Pixel* here = current.data() + 1;
        Pixel* below = next.data() + 1;
        for (int x = 0; x < w; ++x) {
            const int idx = search.nearest(here[x].c[0], here[x].c[1], here[x].c[2]);
            out.set(x, idx);
            const int errors[3] = {here[x].c[0] - search.red(idx), here[x].c[1] - search.green(idx), here[x].c[2] - search.blue(idx)};
            for (int c = 0; c < 3; ++c) {
                add(here[x + 1].c[c], 7, errors[c]);
                add(below[x - 1].c[c], 3, errors[c]);
                add(below[x].c[c], 5, errors[c]);
                add(below[x + 1].c[c], 1, errors[c]);
            }
        }
        current.swap(next);
        if (y + 2 < h)
            loadRow(src, y + 2, next);
    }
}

/// A strength of the form M / 2^Q with a small M (0.75 = 3/4, 1, 0, 2.5 = 5/2):
/// then k / 16 × error × strength = k·M·error / 2^(4+Q) is an exact binary
/// fraction, adding it to a whole channel value is exact, and the floor of
/// the sum is the channel plus an arithmetic right shift of k·M·error. That
/// keeps every product within 16 bits, so the three channels of a pixel are
/// updated together.
struct ShiftShares {
    int multiplier = 0;
    int shift = 0;

    static std::optional<ShiftShares> of(double strength)
    {
        for (int q = 0; q <= 10; ++q) {
            const double m = std::ldexp(strength, q);
            // 7 × 255 × 18 = 32130 still fits a 16-bit lane.
            if (std::fabs(m) <= 18 && m == std::trunc(m))
                return ShiftShares{int(m), 4 + q};
        }
        return std::nullopt;
    }
};

using Lanes = std::int16_t __attribute__((vector_size(8)));

template <typename Out>
void diffuseByShift(const QImage& src, Out& out, const PaletteSearch& search, size_t colours, ShiftShares shares)
{
    struct Pixel {
        Lanes v;
        Pixel(int r, int g, int b) : v{std::int16_t(r), std::int16_t(g), std::int16_t(b), 0} {}
    };
    const int w = src.width();
    const int h = src.height();
    std::vector<Lanes> targets;
    for (size_t i = 0; i < colours; ++i)
        targets.push_back(Lanes{std::int16_t(search.red(int(i))), std::int16_t(search.green(int(i))), std::int16_t(search.blue(int(i))), 0});
    const auto m = std::int16_t(shares.multiplier);
    const Lanes k7 = Lanes{1, 1, 1, 0} * std::int16_t(7 * m);
    const Lanes k3 = Lanes{1, 1, 1, 0} * std::int16_t(3 * m);
    const Lanes k5 = Lanes{1, 1, 1, 0} * std::int16_t(5 * m);
    const Lanes k1 = Lanes{1, 1, 1, 0} * m;
    const int shift = shares.shift;
    const Lanes zero{0, 0, 0, 0};
    const Lanes top{255, 255, 255, 255};
    auto add = [&](Lanes& channels, Lanes share) {
        Lanes t = channels + share;
        t &= t > zero;                                   // below 0: 0
        channels = (t & ~(t > top)) | (top & (t > top)); // above 255: 255
    };
    CellSearch nearest(search, colours);
    // One pixel: its colour, and its error shared right and to the row below.
    auto step = [&](Pixel* here, Pixel* below, Out& o, int x) {
        const Lanes px = here[x].v;
        const int idx = nearest.nearest(px[0], px[1], px[2]);
        o.set(x, idx);
        const Lanes e = px - targets[size_t(idx)];
        add(here[x + 1].v, (e * k7) >> shift);
        add(below[x - 1].v, (e * k3) >> shift);
        add(below[x].v, (e * k5) >> shift);
        add(below[x + 1].v, (e * k1) >> shift);
    };

    // Each pixel waits for the one before it, so one row is a single chain of
    // dependent steps. Two rows run together instead, the lower two pixels
    // behind: by then the upper row has given a pixel all three of its shares,
    // in the same order as row by row, so the result is the same, and the two
    // chains overlap. Rows: `upper`, `lower` (+1) and `after` (+2), one spare
    // pixel at each end; the last row's shares land in a row never read.
    std::vector<Pixel> upper(size_t(w) + 2, Pixel(0, 0, 0));
    std::vector<Pixel> lower(size_t(w) + 2, Pixel(0, 0, 0));
    std::vector<Pixel> after(size_t(w) + 2, Pixel(0, 0, 0));
    loadRow(src, 0, upper);
    Out lowerOut = out;
    for (int y = 0; y < h; y += 2) {
        if (y + 1 < h)
            loadRow(src, y + 1, lower);
        if (y + 2 < h)
            loadRow(src, y + 2, after);
        out.row(y);
        Pixel* a = upper.data() + 1;
        Pixel* b = lower.data() + 1;
        Pixel* c = after.data() + 1;
        if (y + 1 < h) {
            lowerOut.row(y + 1);
            for (int x = 0; x < w; ++x) {
                step(a, b, out, x);
                if (x >= 2)
                    step(b, c, lowerOut, x - 2);
            }
            for (int x = std::max(0, w - 2); x < w; ++x)
                step(b, c, lowerOut, x);
        } else {
            for (int x = 0; x < w; ++x)
                step(a, b, out, x);
        }
        // Row y + 2 has its shares from row y + 1: it is the next upper row.
        upper.swap(after);
    }
}

/// The source as diffusion reads it: RGB32 and RGB888 as they are, anything
/// else converted to RGB32 first.
QImage readableSource(const QImage& source)
{
    if (source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_RGB888)
        return source;
    return source.convertToFormat(QImage::Format_RGB32);
}

template <typename Out>
void diffuse(const QImage& src, Out& out, const BadgePalette& palette, double strength)
{
    const PaletteSearch search(palette);
    if (const auto shares = ShiftShares::of(strength))
        diffuseByShift(src, out, search, palette.size(), *shares);
    else
        diffuseByClampAdd(src, out, search, strength);
}

} // namespace

int nearestColourIndex(QRgb colour, const BadgePalette& palette)
{
    return PaletteSearch(palette).nearest(qRed(colour), qGreen(colour), qBlue(colour));
}

void clampAddByte(std::uint8_t& channel, double amount)
{
    const double t = double(channel) + amount;
    if (t < 0)
        channel = 0;
    else if (t > 255)
        channel = 255;
    else
        channel = std::uint8_t(std::floor(t));
}

ByteArray bitStringToBytes(const BitString& bits)
{
    ByteArray bytes((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i])
            bytes[i / 8] |= std::uint8_t(0x80u >> (i % 8));
    }
    return bytes;
}

void ditherToPalette(const QImage& source, QImage& destination, const BadgePalette& palette, double strength)
{
    const QImage src = readableSource(source);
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
    IndexOut out{destination};
    diffuse(src, out, palette, strength);
}

QImage ditherToPaletteColours(const QImage& source, const BadgePalette& palette, double strength)
{
    const QImage src = readableSource(source);
    const int w = src.width();
    const int h = src.height();
    // The colours exactly as the indexed picture converts to RGB32.
    QImage table(std::max<int>(1, int(palette.size())), 1, QImage::Format_Indexed8);
    table.setColorTable(QList<QRgb>(palette.begin(), palette.end()));
    for (int i = 0; i < table.width(); ++i)
        table.scanLine(0)[i] = uchar(i);
    table = table.convertToFormat(QImage::Format_RGB32);
    std::vector<QRgb> colours(size_t(table.width()));
    for (int i = 0; i < table.width(); ++i)
        colours[size_t(i)] = reinterpret_cast<const QRgb*>(table.constScanLine(0))[i];

    QImage picture(w, h, QImage::Format_RGB32);
    if (w == 0 || h == 0)
        return picture;
    if (palette.empty()) {
        picture.fill(colours[0]);
        return picture;
    }
    ColourOut out{picture, colours};
    diffuse(src, out, palette, strength);
    return picture;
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
    // A diffused picture comes indexed: each of its colours is searched once,
    // taken as the RGB32 conversion would show it (no colours: a grey ramp;
    // an index past the table: black).
    const bool indexed = flattened.format() == QImage::Format_Indexed8;
    const QImage picture = indexed ? flattened : flattened.convertToFormat(QImage::Format_RGB32);
    std::array<std::uint8_t, 256> byIndex{};
    if (indexed) {
        const QList<QRgb> table = picture.colorTable();
        for (int i = 0; i < 256; ++i) {
            const QRgb shown = table.isEmpty() ? qRgb(i, i, i) : i < table.size() ? table[i] : qRgb(0, 0, 0);
            byIndex[size_t(i)] = std::uint8_t(search.nearest(shown));
        }
    }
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
    auto pack = [&](auto firstOfRow, auto nearest) {
        for (int row = 0; row < h; ++row) {
            const int y = flipped ? row : h - 1 - row;
            const auto* line = firstOfRow(y) + (w - 1);
            switch (typeVal) {
            case 0: case 1: case 4: case 5: {
                // Plane 1 marks red (0, 1) or white (4, 5); plane 2 marks black.
                const int first = typeVal <= 1 ? 2 : 0;
                for (int x = 0; x < w; ++x, ++bit) {
                    const int idx = nearest(line[-x]);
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
                    if (nearest(line[-x]) == 1)
                        plane1[bit / 8] |= std::uint8_t(0x80u >> (bit % 8));
                }
                break;
            case 6:
                // Two pixels a byte, the left one high; an odd row's last pixel is not sent.
                for (int x = 0; x + 1 < w; x += 2)
                    *cells++ = std::uint8_t(nearest(line[-x]) * 16 + nearest(line[-x - 1]));
                break;
            }
        }
    };
    if (indexed)
        pack([&picture](int y) { return picture.constScanLine(y); }, [&byIndex](uchar i) { return int(byIndex[i]); });
    else
        pack([&picture](int y) { return reinterpret_cast<const QRgb*>(picture.constScanLine(y)); },
             [&search](QRgb c) { return search.nearest(c); });
    return buffer;
}

QImage decodeBadgeBufferIndexed(const ByteArray& buffer, int typeVal, int width, int height, const BadgePalette& palette)
{
    const qsizetype expected = badgeBufferSize(typeVal, width, height);
    if (layoutColourCount(typeVal) == 0 || width <= 0 || height <= 0 || qsizetype(buffer.size()) != expected) {
        throw KvellisError(QCoreApplication::translate("BadgeEncoding",
            "A badge buffer of %1 bytes does not fit a %2 × %3 picture of type %4 (%5 bytes expected).")
                               .arg(buffer.size()).arg(width).arg(height).arg(typeVal).arg(expected));
    }
    const BadgePalette colours = layoutPalette(palette, typeVal);
    QImage picture(width, height, QImage::Format_Indexed8);
    picture.setColorTable(colours.empty() ? QList<QRgb>{qRgb(255, 255, 255)} : QList<QRgb>(colours.begin(), colours.end()));
    // An index the palette has no colour for shows its first colour.
    const int count = std::max<int>(1, int(colours.size()));
    auto index = [count](int idx) { return std::uint8_t(idx < count ? idx : 0); };
    picture.fill(0);

    // Buffer position (x, y) counts from the bottom row of the mirrored (and,
    // where the type flips, upside-down) picture; each pixel is written
    // straight to its place in the design's orientation.
    const bool flipped = isFlipped(typeVal);
    const size_t planeBytes = size_t((qsizetype(width) * height + 7) / 8);
    auto bit = [&buffer](size_t offset, size_t i) { return (buffer[offset + i / 8] >> (7 - i % 8)) & 1; };
    size_t pixel = 0;
    size_t byteIndex = 0;
    for (int y = height - 1; y >= 0; --y) {
        auto* line = picture.scanLine(flipped ? height - 1 - y : y) + (width - 1);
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
            line[-x] = index(idx);
        }
    }
    return picture;
}

QImage decodeBadgeBuffer(const ByteArray& buffer, int typeVal, int width, int height, const BadgePalette& palette)
{
    return decodeBadgeBufferIndexed(buffer, typeVal, width, height, palette).convertToFormat(QImage::Format_RGB32);
}
