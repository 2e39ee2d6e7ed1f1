/*
 * Tests the badge picture encoding: nearest-colour choice, bit packing, each type's plane layout
 * and row order, buffer sizes, decoding back and dithering. Types 0, 1, 4 and 5 use two planes of
 * one bit per pixel, types 2 and 3 one plane, and type 6 four bits per pixel; other types give an
 * empty buffer. Rows go top first for types up to 3 and bottom first for types 4 to 6. Within a
 * row the right-most pixel goes first. The helpers build images from rows of colours, byte arrays
 * from integers, and a palette for each type.
 */
#include "transfer/BadgeEncoding.h"

#include "TransferTestSupport.h"
#include "log/KvellisError.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Index 0 is white, 1 black and 2 red, the order the layout cases rely on.
const BadgePalette kBw{kWhite, kBlack};
const BadgePalette kBwr{kWhite, kBlack, kRed};

// Needs at least one row, and every row as long as the first.
QImage fromRows(const std::vector<std::vector<QRgb>>& rows)
{
    QImage img(int(rows[0].size()), int(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, rows[size_t(y)][size_t(x)]);
    return img;
}

ByteArray bytes(std::initializer_list<int> values)
{
    ByteArray out;
    for (int v : values)
        out.push_back(std::uint8_t(v));
    return out;
}

// Two colours for types 2 and 3, sixteen for type 6, three for the rest.
BadgePalette paletteFor(int type)
{
    if (type == 2 || type == 3)
        return kBw;
    if (type == 6) {
        BadgePalette p;
        for (int i = 0; i < 16; ++i)
            p.push_back(qRgb(i * 17, 255 - i * 17, (i * 53) % 256));
        return p;
    }
    return kBwr;
}

} // namespace

TEST(BadgeEncoding, clampAddByte)
{
    // The sum is cut toward zero, then clamped: 100 - 3.28125 = 96.7 gives 96, 254.5 gives 254, 3
    // - 4 gives 0, 255 caps at 255.
    const struct { int channel; double amount; int expected; } cases[] = {
        {100, -3.28125, 96}, {250, 7.5, 255}, {3, -4, 0}, {0, 0.999, 0}, {254, 0.5, 254}, {10, 245.0, 255}, {10, -10.0, 0}};
    for (const auto& c : cases) {
        std::uint8_t ch = std::uint8_t(c.channel);
        clampAddByte(ch, c.amount);
        EXPECT_EQ(ch, c.expected) << c.channel << " + " << c.amount;
    }
}

TEST(BadgeEncoding, BitStringToBytesPutsTheFirstBitHighAndPadsWithZero)
{
    EXPECT_EQ(bitStringToBytes({}), ByteArray{});
    EXPECT_EQ(bitStringToBytes({1, 0, 0, 0, 0, 0, 0, 1}), bytes({0x81}));
    // The eleven bits 11111111 101 give 0xFF, then 101 padded to 10100000, which is 0xA0.
    EXPECT_EQ(bitStringToBytes({1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1}), bytes({0xFF, 0xA0}));
}

TEST(BadgeEncoding, NearestColourTiesGoToTheLowerIndex)
{
    EXPECT_EQ(nearestColourIndex(qRgb(1, 1, 1), {qRgb(0, 0, 0), qRgb(2, 2, 2)}), 0);
    EXPECT_EQ(nearestColourIndex(qRgb(1, 1, 1), {qRgb(2, 2, 2), qRgb(0, 0, 0)}), 0);
    // Red is far; the two greys tie, and the lower index, 1, wins.
    EXPECT_EQ(nearestColourIndex(qRgb(1, 1, 1), {kRed, qRgb(2, 2, 2), qRgb(0, 0, 0)}), 1);
    EXPECT_EQ(nearestColourIndex(qRgb(200, 30, 30), kBwr), 2);
    // An empty palette yields index 0.
    EXPECT_EQ(nearestColourIndex(kRed, {}), 0);
    // A colour exactly halfway between colours 0 and 1 in a whole encoding.
    EXPECT_EQ(encodeBadgePicture(solid(8, 1, qRgb(1, 1, 1)), {qRgb(0, 0, 0), qRgb(2, 2, 2)}, 2), bytes({0x00}));
}

struct LayoutCase {
    const char* what;
    int type;
    BadgePalette palette;
    std::vector<std::vector<QRgb>> rows;
    ByteArray expected;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.what; }

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, PacksAsTheBadgeExpects)
{
    const LayoutCase& c = GetParam();
    // The expected bytes are fixed per case and compared as a whole.
    EXPECT_EQ(encodeBadgePicture(fromRows(c.rows), c.palette, c.type), c.expected) << c.what;
}

// Black only at the left edge; for type 2 it becomes the last bit, 0x01.
const std::vector<QRgb> kLeftBlack{kBlack, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite};
const std::vector<QRgb> kBlack8(8, kBlack);
const std::vector<QRgb> kWhite8(8, kWhite);
const std::vector<QRgb> kRed8(8, kRed);

// In types 0 and 1 red sets the first plane and black the second. In types 4 and 5 white sets the
// first plane and black the second, while red sets neither. Type 6 packs the right-most pixel into
// the high nibble. An odd type 6 width drops the last pixel sent, and types 7 and -1 give nothing.
// A blue nearest to a fourth palette entry gives the same bytes as black.
INSTANTIATE_TEST_SUITE_P(BadgeEncoding, Layouts, ::testing::Values(
    LayoutCase{"type 2, right-most pixel first", 2, kBw, {kLeftBlack}, bytes({0x01})},
    LayoutCase{"type 3 as type 2", 3, kBw, {kLeftBlack}, bytes({0x01})},
    LayoutCase{"type 0 red", 0, kBwr, {kRed8}, bytes({0xFF, 0x00})},
    LayoutCase{"type 0 black", 0, kBwr, {kBlack8}, bytes({0x00, 0xFF})},
    LayoutCase{"type 0 white", 0, kBwr, {kWhite8}, bytes({0x00, 0x00})},
    LayoutCase{"type 1 red", 1, kBwr, {kRed8}, bytes({0xFF, 0x00})},
    LayoutCase{"type 4 white", 4, kBwr, {kWhite8}, bytes({0xFF, 0x00})},
    LayoutCase{"type 4 red", 4, kBwr, {kRed8}, bytes({0x00, 0x00})},
    LayoutCase{"type 5 black", 5, kBwr, {kBlack8}, bytes({0x00, 0xFF})},
    LayoutCase{"type 2 top row first", 2, kBw, {kBlack8, kWhite8}, bytes({0xFF, 0x00})},
    LayoutCase{"type 0 top row first", 0, kBwr, {kRed8, kBlack8}, bytes({0xFF, 0x00, 0x00, 0xFF})},
    LayoutCase{"type 4 bottom row first", 4, kBwr, {kBlack8, kWhite8}, bytes({0xFF, 0x00, 0x00, 0xFF})},
    LayoutCase{"type 6 nibbles", 6, paletteFor(6),
               {{paletteFor(6)[1], paletteFor(6)[2], paletteFor(6)[3], paletteFor(6)[4]}}, bytes({0x43, 0x21})},
    LayoutCase{"type 6 bottom row first", 6, paletteFor(6),
               {{paletteFor(6)[1], paletteFor(6)[2]}, {paletteFor(6)[3], paletteFor(6)[4]}}, bytes({0x43, 0x21})},
    LayoutCase{"type 6 odd width drops the last pixel", 6, paletteFor(6),
               {{paletteFor(6)[1], paletteFor(6)[2], paletteFor(6)[3]}}, bytes({0x32})},
    LayoutCase{"type 6 one column", 6, paletteFor(6), {{kWhite}}, ByteArray{}},
    LayoutCase{"type 7 is empty", 7, kBwr, {kBlack8}, ByteArray{}},
    LayoutCase{"negative type is empty", -1, kBwr, {kBlack8}, ByteArray{}},
    LayoutCase{"a fourth colour cannot shift the planes", 0, {kWhite, kBlack, kRed, qRgb(0, 0, 255)},
               {std::vector<QRgb>(8, qRgb(0, 0, 250))}, bytes({0x00, 0xFF})}));

// Each of the 30 pixels in turn is black on white, and every byte of the buffer is checked against
// the expected bits.
TEST(BadgeEncoding, EveryPixelLandsAtItsBitForEachType)
{
    // 10 × 3 spans byte edges; each pixel in turn is black on white.
    const int w = 10, h = 3;
    for (int type : {0, 1, 2, 3, 4, 5}) {
        const bool topFirst = type <= 3;
        // 30 bits take 4 bytes per plane, the last 2 bits unused.
        const size_t planeBytes = (w * h + 7) / 8;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                QImage img = solid(w, h, kWhite);
                img.setPixel(x, y, kBlack);
                const ByteArray buf = encodeBadgePicture(img, paletteFor(type), type);
                ASSERT_EQ(qsizetype(buf.size()), badgeBufferSize(type, w, h));
                // E.g. type 0, pixel (0,0): bit 0 × 10 + 9 = 9, so byte 4 + 1 = 5 with mask 0x40.
                const size_t bit = size_t((topFirst ? y : h - 1 - y) * w + (w - 1 - x));
                // Black is index 1: plane 2 bit for types 0, 1, 4, 5; plane 1 for types 2, 3.
                const size_t offset = type == 2 || type == 3 ? 0 : planeBytes;
                for (size_t i = 0; i < buf.size(); ++i) {
                    std::uint8_t want = 0;
                    if (type == 4 || type == 5) // white is a set plane-1 bit
                        want = i < planeBytes ? (i == planeBytes - 1 ? std::uint8_t(0xFF << (8 * planeBytes - w * h)) : 0xFF) : 0;
                    if (i == offset + bit / 8)
                        want |= std::uint8_t(0x80 >> (bit % 8));
                    // The black pixel's own plane-1 bit is cleared again.
                    if ((type == 4 || type == 5) && i == bit / 8)
                        want &= std::uint8_t(~(0x80 >> (bit % 8)));
                    ASSERT_EQ(buf[i], want) << "type " << type << " pixel " << x << "," << y << " byte " << i;
                }
            }
        }
    }
}

TEST(BadgeEncoding, DecodingGivesBackTheNearestColoursInDesignOrientation)
{
    // A fixed seed makes every run use the same random pixels.
    QRandomGenerator rng(42);
    for (int type = 0; type <= 6; ++type) {
        // An odd width, a full-byte width and a single pixel.
        for (QSize size : {QSize(13, 7), QSize(16, 5), QSize(1, 1)}) {
            const BadgePalette palette = paletteFor(type);
            QImage img(size, QImage::Format_RGB32);
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    img.setPixel(x, y, qRgb(rng.bounded(256), rng.bounded(256), rng.bounded(256)));
            const ByteArray buf = encodeBadgePicture(img, palette, type);
            ASSERT_EQ(qsizetype(buf.size()), badgeBufferSize(type, size.width(), size.height()));
            // Decoding restores the design orientation, undoing the row and column order of the
            // encoding.
            const QImage back = decodeBadgeBuffer(buf, type, size.width(), size.height(), palette);
            ASSERT_EQ(back.size(), size);
            for (int y = 0; y < img.height(); ++y) {
                for (int x = 0; x < img.width(); ++x) {
                    // Type 6 never sends the last pixel of an odd mirrored row, the
                    // design's left-most one: it shows colour 0.
                    const bool unsent = type == 6 && size.width() % 2 == 1 && x == 0;
                    const QRgb want = unsent ? palette[0] : palette[size_t(nearestColourIndex(img.pixel(x, y), palette))];
                    ASSERT_EQ(back.pixel(x, y), want) << "type " << type << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(BadgeEncoding, DecodingRefusesABufferOfTheWrongSize)
{
    // Type 0 at 8 × 1 needs 2 bytes, not 1, and type 7 needs 0, not 10; the third call has the
    // right size.
    EXPECT_THROW(decodeBadgeBuffer(bytes({0x00}), 0, 8, 1, kBwr), KvellisError);
    EXPECT_THROW(decodeBadgeBuffer(ByteArray(10), 7, 8, 1, kBwr), KvellisError);
    EXPECT_NO_THROW(decodeBadgeBuffer(bytes({0x00, 0x00}), 0, 8, 1, kBwr));
}

TEST(BadgeEncoding, AColourThePaletteLacksShowsItsFirstColour)
{
    // Type 0 stores three colours; this palette has two. Every pixel is marked red.
    const BadgePalette two{kWhite, kBlack};
    // The indexed decode keeps the palette as its colour table; the red bits name index 2, which
    // this palette lacks, so each pixel takes index 0.
    const QImage indexed = decodeBadgeBufferIndexed(bytes({0xFF, 0x00}), 0, 8, 1, two);
    ASSERT_EQ(indexed.format(), QImage::Format_Indexed8);
    EXPECT_EQ(indexed.colorTable(), QList<QRgb>(two.begin(), two.end()));
    const QImage rgb = decodeBadgeBuffer(bytes({0xFF, 0x00}), 0, 8, 1, two);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(indexed.pixelIndex(x, 0), 0) << x;
        EXPECT_EQ(rgb.pixel(x, 0), kWhite) << x;
    }
}

TEST(BadgeEncoding, AnIndexedPictureEncodesAsItsRgb32Conversion)
{
    // Colour tables as the diffusion makes them, with a repeated colour, too
    // short for every index, and empty (shown as a grey ramp).
    const QList<QList<QRgb>> tables{
        {kWhite, kBlack, kRed},
        {kBlack, kBlack, kWhite, kRed},
        {kRed, kWhite},
        {},
    };
    // Indexes 0 to 5 go past each table, which holds at most 4 entries.
    QRandomGenerator rng(5);
    for (const QList<QRgb>& table : tables) {
        QImage indexed(13, 6, QImage::Format_Indexed8);
        indexed.setColorTable(table);
        for (int y = 0; y < indexed.height(); ++y)
            for (int x = 0; x < indexed.width(); ++x)
                indexed.scanLine(y)[x] = uchar(rng.bounded(6));
        // The indexed picture must encode exactly as Qt's own RGB32 conversion of it.
        const QImage rgb = indexed.convertToFormat(QImage::Format_RGB32);
        for (int type = 0; type <= 6; ++type)
            EXPECT_EQ(encodeBadgePicture(indexed, kBwr, type), encodeBadgePicture(rgb, kBwr, type))
                << "type " << type << ", " << table.size() << " colours";
    }
}

TEST(BadgeEncoding, BufferSizesFollowTheLayouts)
{
    // 250 × 122 = 30500 bits, 3813 bytes per plane, two planes.
    EXPECT_EQ(badgeBufferSize(0, 250, 122), 2 * 3813);
    EXPECT_EQ(badgeBufferSize(3, 296, 128), 4736);
    EXPECT_EQ(badgeBufferSize(5, 800, 480), 96000);
    // Four bits per pixel: 384000 pixels give 192000 bytes.
    EXPECT_EQ(badgeBufferSize(6, 800, 480), 192000);
    // An odd width drops one pixel per row: 4 × 2 nibbles give 4 bytes.
    EXPECT_EQ(badgeBufferSize(6, 5, 2), 4);
    // An unknown type needs no bytes.
    EXPECT_EQ(badgeBufferSize(7, 800, 480), 0);
}

namespace {
// The palette index of each pixel, row by row.
std::vector<std::vector<int>> indexes(const QImage& img)
{
    std::vector<std::vector<int>> out;
    for (int y = 0; y < img.height(); ++y) {
        out.emplace_back();
        for (int x = 0; x < img.width(); ++x)
            out.back().push_back(img.pixelIndex(x, y));
    }
    return out;
}
// An image with equal channels given by each value.
QImage grey(const std::vector<std::vector<int>>& rows)
{
    std::vector<std::vector<QRgb>> colours;
    for (const auto& r : rows) {
        colours.emplace_back();
        for (int v : r)
            colours.back().push_back(qRgb(v, v, v));
    }
    return fromRows(colours);
}
} // namespace

TEST(BadgeEncoding, DitherMatchesWorkedExamples)
{
    const BadgePalette blackWhite{kBlack, kWhite};
    QImage out;

    // 100 grey everywhere: (0,0) black, error 100; (1,0) becomes 100 + 32.8 = 132 -> white,
    // error -123; row 1: 100 + 23.4 - 17.3 = 105 -> black, 104 - 28.8 + 34.5 = 109 -> black.
    ditherToPalette(grey({{100, 100}, {100, 100}}), out, blackWhite, 0.75);
    // The output is indexed with the palette as its colour table.
    ASSERT_EQ(out.format(), QImage::Format_Indexed8);
    EXPECT_EQ(out.colorTable(), (QList<QRgb>{kBlack, kWhite}));
    EXPECT_EQ(indexes(out), (std::vector<std::vector<int>>{{0, 1}, {0, 0}}));

    // 90 + 7 × 90 / 16 × 0.75 = 119.5 stays black; at full strength it would be 129, white.
    ditherToPalette(grey({{90, 90}}), out, blackWhite, 0.75);
    EXPECT_EQ(indexes(out), (std::vector<std::vector<int>>{{0, 0}}));
    ditherToPalette(grey({{90, 90}}), out, blackWhite, 1.0);
    EXPECT_EQ(indexes(out), (std::vector<std::vector<int>>{{0, 1}}));

    // Colour channels diffuse separately, onto all four neighbours.
    const QImage colour = fromRows({
        {qRgb(90, 90, 90), qRgb(200, 60, 60), qRgb(128, 128, 128), qRgb(30, 200, 30)},
        {qRgb(160, 40, 40), qRgb(90, 90, 90), qRgb(250, 250, 250), qRgb(128, 0, 0)},
        {qRgb(60, 60, 60), qRgb(180, 180, 180), qRgb(140, 20, 20), qRgb(100, 100, 100)}});
    ditherToPalette(colour, out, kBwr, 0.75);
    EXPECT_EQ(indexes(out), (std::vector<std::vector<int>>{{1, 2, 0, 1}, {2, 1, 0, 1}, {1, 0, 2, 1}}));
    // At strength 0 no error spreads, so each pixel takes its nearest colour; only (128,0,0)
    // changes, turning red instead of black.
    ditherToPalette(colour, out, kBwr, 0.0);
    EXPECT_EQ(indexes(out), (std::vector<std::vector<int>>{{1, 2, 0, 1}, {2, 1, 0, 2}, {1, 0, 2, 1}}));
}
