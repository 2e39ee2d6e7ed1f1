// Palette PNGs as other programs read them: every pixel's colour, at every
// packing, through Qt's own PNG reader.
#include "transfer/PalettePng.h"

#include <QBuffer>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <string>

namespace {

// One parameter set: the colour count chosen here is what should pick `bitsPerPixel`. Examples are
// 2 colours at 1 bit, 3 at 2, 7 or 16 at 4 and 17 at 8, so the tests expect the writer to use the
// smallest depth that holds the colour table.
struct PngCase {
    const char* name;
    int colours;
    int width; // odd widths leave part of the last byte of a row unused
    int height;
    int bitsPerPixel;
};

// The fixed seed 7 makes every run draw the same indices, and `bounded(c.colours)` keeps each
// index inside the table. X and Y get different resolutions so that a swap between them shows up
// after the round trip.
QImage indexedPicture(const PngCase& c)
{
    QImage picture(c.width, c.height, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < c.colours; ++i)
        table << qRgb(i * 37 % 256, 255 - i, i * 11 % 256);
    picture.setColorTable(table);
    QRandomGenerator rng(7);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            picture.setPixel(x, y, rng.bounded(c.colours));
    picture.setDotsPerMeterX(3780);
    picture.setDotsPerMeterY(3937);
    return picture;
}

// The writer fills the buffer's own byte array, which is returned whether or not it succeeded. The
// result flag comes back through `ok` so that callers can check refusal separately from content.
QByteArray written(const QImage& picture, bool* ok)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    *ok = writePalettePng(picture, buffer);
    return buffer.data();
}

class PalettePng : public ::testing::TestWithParam<PngCase> {};

} // namespace

TEST_P(PalettePng, ReadsBackAsTheSamePicture)
{
    const PngCase& c = GetParam();
    const QImage picture = indexedPicture(c);
    bool ok = false;
    const QByteArray png = written(picture, &ok);
    ASSERT_TRUE(ok);
    // After the 8-byte PNG signature come IHDR's length and type (4 bytes each), then width and
    // height (4 each), so offset 24 is the bit depth and offset 25 is the colour type.
    EXPECT_EQ(int(png[24]), c.bitsPerPixel); // IHDR bit depth
    EXPECT_EQ(int(png[25]), 3);              // palette colour type

    const QImage back = QImage::fromData(png, "PNG");
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), picture.size());
    EXPECT_EQ(back.dotsPerMeterX(), 3780);
    EXPECT_EQ(back.dotsPerMeterY(), 3937);
    // Both pictures are converted to RGB32, so the comparison is by colour and not by index or
    // table order.
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), picture.convertToFormat(QImage::Format_RGB32));
}

INSTANTIATE_TEST_SUITE_P(Packings, PalettePng, ::testing::Values(
    PngCase{"two_colours_1_bit", 2, 13, 5, 1},
    PngCase{"three_colours_2_bits", 3, 7, 3, 2},
    PngCase{"seven_colours_4_bits", 7, 801, 4, 4},
    PngCase{"sixteen_colours_4_bits", 16, 5, 2, 4},
    PngCase{"seventeen_colours_8_bits", 17, 9, 3, 8},
    PngCase{"one_colour", 1, 1, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PalettePngWriter, KeepsSeeThroughColours)
{
    QImage picture(3, 1, QImage::Format_Indexed8);
    // The middle entry is red with alpha 0. Reading it back must keep that alpha, not only the
    // RGB.
    picture.setColorTable({qRgb(255, 255, 255), qRgba(255, 0, 0, 0), qRgb(0, 0, 0)});
    for (int x = 0; x < 3; ++x)
        picture.setPixel(x, 0, x);
    bool ok = false;
    const QImage back = QImage::fromData(written(picture, &ok), "PNG").convertToFormat(QImage::Format_ARGB32);
    ASSERT_TRUE(ok);
    EXPECT_EQ(qAlpha(back.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(back.pixel(1, 0)), 0);
    // `qRgb` sets alpha to 255, so this also checks that the opaque black stays opaque.
    EXPECT_EQ(back.pixel(2, 0), qRgb(0, 0, 0));
}

TEST(PalettePngWriter, RefusesWhatItCannotStore)
{
    QImage rgb(4, 4, QImage::Format_RGB32);
    rgb.fill(Qt::white);
    QImage noColours(4, 4, QImage::Format_Indexed8);
    QImage missingColour(4, 1, QImage::Format_Indexed8);
    missingColour.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    missingColour.fill(0);
    // The table has two entries, so index 2 refers to no colour.
    missingColour.scanLine(0)[3] = 2; // an index past the table
    for (const QImage& picture : {rgb, noColours, missingColour}) {
        // `ok` starts as true, so each case passes only if the writer itself reports failure.
        bool ok = true;
        written(picture, &ok);
        EXPECT_FALSE(ok);
    }
}
