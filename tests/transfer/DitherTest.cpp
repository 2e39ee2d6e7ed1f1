// The dithering methods: each kernel pinned on a small picture worked out by
// hand, the classic Dither unchanged, the options, and that only pictures and
// photos are ever dithered.
#include "transfer/Dither.h"

#include "SyntheticPhoto.h"
#include "TransferTestSupport.h"
#include "designer/DesignRecords.h"
#include "designer/LayeredImage.h"
#include "transfer/BadgeEncoding.h"
#include "transfer/BadgeImageBuilder.h"
#include "transfer/CatalogInks.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const BadgePalette kBlackWhite{kBlack, kWhite};

/// Rows of a black (index 0: '#') / white (index 1: '.') result.
std::vector<std::string> pattern(const QImage& indexed)
{
    std::vector<std::string> rows;
    for (int y = 0; y < indexed.height(); ++y) {
        std::string row;
        for (int x = 0; x < indexed.width(); ++x)
            row += indexed.pixelIndex(x, y) == 0 ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

struct KernelCase {
    const char* name;
    DitherChoice choice;
    std::vector<std::string> expected;
};

} // namespace

// Grey 60 on black and white, 6 × 4. Worked out pixel by pixel: the error of
// each pixel is its value (after the shares it received, held within 0..255)
// minus the colour chosen, passed on by the kernel's weights; pixels above
// 127.5 turn white. Floyd-Steinberg's first row: 60, then 60 + 7/16·60 =
// 86.25, … never reaches 127.5, so it stays black, and the row below, having
// received 9/16 of the row's error, starts turning white.
TEST(Dither, EachKernelGivesItsHandCheckedPattern)
{
    const KernelCase cases[] = {
        {"none", {DitherMethod::None}, {"######", "######", "######", "######"}},
        {"fs", {DitherMethod::FloydSteinberg}, {"######", "#.#.#.", "######", "#.#.##"}},
        {"atkinson", {DitherMethod::Atkinson}, {"######", "######", "##.###", "####.#"}},
        {"stucki", {DitherMethod::Stucki}, {"######", "###.##", "#.####", "###.##"}},
        {"sierra", {DitherMethod::Sierra}, {"######", "###.##", "##.###", "####.#"}},
        {"sierra-lite", {DitherMethod::SierraLite}, {"######", "#.#.##", "####.#", "#.####"}},
        {"jjn", {DitherMethod::JarvisJudiceNinke}, {"######", "######", "#.#.##", "###.##"}},
        {"fs serpentine", {DitherMethod::FloydSteinberg, true}, {"######", "##.#.#", "#.####", "####.#"}},
        {"fs75 serpentine", {DitherMethod::FloydSteinberg75, true}, {"######", "###.##", "#.###.", "######"}},
        {"fs at 50 %", {DitherMethod::FloydSteinberg, false, 50}, {"######", "######", "######", "######"}},
        {"fs at 0 %", {DitherMethod::FloydSteinberg, false, 0}, {"######", "######", "######", "######"}},
        // Thresholds (v + 0.5) / n² − 0.5 of the whole range: white where
        // 60 + 255·t > 127.5, the cells 12 … 15 of [[0 8 2 10] [12 4 14 6]
        // [3 11 1 9] [15 7 13 5]].
        {"bayer4", {DitherMethod::Bayer4}, {"######", ".#.#.#", "######", ".#.#.#"}},
        {"bayer8", {DitherMethod::Bayer8}, {"######", "##.#.#", "######", ".#.#.#"}},
        {"bayer4 at 50 %", {DitherMethod::Bayer4, false, 50}, {"######", "######", "######", "######"}},
    };
    const QImage grey = solid(6, 4, qRgb(60, 60, 60));
    for (const KernelCase& c : cases) {
        const QImage out = ditherToIndexed(grey, kBlackWhite, c.choice);
        ASSERT_EQ(out.format(), QImage::Format_Indexed8) << c.name;
        EXPECT_EQ(out.colorTable(), (QList<QRgb>{kBlack, kWhite})) << c.name;
        EXPECT_EQ(pattern(out), c.expected) << c.name;
    }
}

TEST(Dither, ClassicDitherStaysByteForByteWhatItWas)
{
    const QImage photo = syntheticPhoto(97, 61, 7);
    for (const BadgePalette& palette : {BadgePalette{kWhite, kBlack, kRed}, kBlackWhite}) {
        QImage before;
        ditherToPalette(photo, before, palette, 0.75);
        EXPECT_EQ(ditherToIndexed(photo, palette, DitherChoice{}), before);
        EXPECT_EQ(ditherToColours(photo, palette, DitherChoice{}), ditherToPaletteColours(photo, palette, 0.75));
    }

    // A design whose picture has Tag 1 and no choice, and one with the classic
    // choice stored, give the buffer they always gave.
    LayeredImage view;
    view.viewSize = QSize(97, 61);
    view.resizeBackground(97, 61, 0xFFFFFF);
    const int picture = view.addLayer(syntheticPhoto(60, 40, 3), 10, 5);
    view.layer(picture).posX = 10;
    view.layer(picture).posY = 5;
    view.layer(picture).tag = 1;
    BadgeImageBuilder builder(view);
    builder.badge.width = 97;
    builder.badge.height = 61;
    builder.badge.palette = {kWhite, kBlack, kRed};
    builder.badge.typeVal = 0;
    const ByteArray tagged = builder.buildImageBuffer();
    QImage expected = solid(97, 61, kWhite);
    {
        QImage dithered = ditherToPaletteColours(syntheticPhoto(60, 40, 3), builder.badge.palette, 0.75);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                expected.setPixel(10 + x, 5 + y, dithered.pixel(x, y));
    }
    EXPECT_EQ(tagged, encodeBadgePicture(expected, builder.badge.palette, 0));
    setLayerDither(view.layer(picture), DitherChoice{});
    EXPECT_EQ(builder.buildImageBuffer(), tagged);
    // Another method does change it.
    setLayerDither(view.layer(picture), DitherChoice{DitherMethod::Atkinson});
    EXPECT_NE(builder.buildImageBuffer(), tagged);
}

TEST(Dither, PerceptualDiffusesInLinearLightAndMatchesTheInks)
{
    // sRGB grey 128 is 21.6 % of white's light: diffused in linear light about
    // a fifth of the pixels turn white; by sRGB values about half.
    const QImage grey = solid(64, 64, qRgb(128, 128, 128));
    auto whiteShare = [&](const DitherChoice& choice) {
        const QImage out = ditherToIndexed(grey, kBlackWhite, choice);
        int white = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                white += out.pixelIndex(x, y);
        return double(white) / (64 * 64);
    };
    for (DitherMethod method : {DitherMethod::FloydSteinberg, DitherMethod::JarvisJudiceNinke, DitherMethod::Bayer8}) {
        EXPECT_NEAR(whiteShare({method, false, 100, true}), 0.216, 0.03) << ditherMethodName(method).toStdString();
        EXPECT_NEAR(whiteShare({method, false, 100, false}), 0.502, 0.03) << ditherMethodName(method).toStdString();
    }

    // A dark red the panel shows for palette red: by RGB distance nearer black,
    // matched against the inks it is the red.
    const BadgePalette palette{kWhite, kBlack, kRed};
    const BadgePalette inks{kWhite, kBlack, qRgb(120, 20, 20)};
    const QImage darkRed = solid(8, 8, qRgb(120, 20, 20));
    const QImage byInk = ditherToIndexed(darkRed, palette, {DitherMethod::FloydSteinberg, false, 100, true}, inks);
    const QImage byRgb = ditherToIndexed(darkRed, palette, {DitherMethod::None, false, 100, false}, inks);
    EXPECT_EQ(byInk.colorTable(), (QList<QRgb>{kWhite, kBlack, kRed})); // still palette indexes
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(byInk.pixelIndex(x, y), 2);
            EXPECT_EQ(byRgb.pixelIndex(x, y), 1);
        }
}

// Text, shapes and barcodes are drawn over the picture as they are: whatever
// the picture uses, their pixels are those of the design without the picture.
TEST(Dither, TextShapesAndBarcodesAreNeverDithered)
{
    const int w = 96, h = 48;
    LayeredImage view;
    view.viewSize = QSize(w, h);
    view.resizeBackground(w, h, 0xFFFFFF);
    const int photo = view.addLayer(syntheticPhoto(w, h, 5), 0, 0);
    view.layer(photo).posX = 0;
    view.layer(photo).posY = 0;
    view.layer(photo).guid = photoLayerGuid();

    const int text = view.addLayer(LayerKind::Text, 2, 2, 40, 20);
    view.layer(text).text = QStringLiteral("Ag");
    view.layer(text).font.color = 0x0000FF; // red
    view.layer(text).fillColor = 0xFFFFFF;
    const int shape = view.addLayer(LayerKind::Shape, 50, 2, 20, 20);
    view.layer(shape).shape = 4; // rectangle
    view.layer(shape).fillColor = 0x808080; // grey, which no badge colour is
    view.layer(shape).borderColor = kLayerColorNone;
    view.layer(shape).antiAlias = false;
    QImage code(21, 21, QImage::Format_RGB32);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
            code.setPixel(x, y, (x * 7 + y * 3) % 5 < 2 ? kBlack : kWhite);
    const int barcode = view.addLayer(code, 2, 25);
    view.layer(barcode).posX = 2;
    view.layer(barcode).posY = 25;
    view.layer(barcode).guid = barcodeLayerGuid();
    // Even a barcode carrying a dithering choice is drawn as it is.
    setLayerDither(view.layer(barcode), DitherChoice{DitherMethod::Atkinson});

    BadgeImageBuilder builder(view);
    builder.badge.width = w;
    builder.badge.height = h;
    builder.badge.palette = {kWhite, kBlack, kRed};
    builder.badge.typeVal = 0;
    const QRect areas[] = {view.layer(text).rect(), view.layer(shape).rect(), view.layer(barcode).rect()};

    view.layer(photo).visible = false;
    const QImage without = builder.flattenDesign();
    view.layer(photo).visible = true;
    for (int m = 0; m < kDitherMethodCount; ++m) {
        for (bool perceptual : {false, true}) {
            setLayerDither(view.layer(photo), DitherChoice{static_cast<DitherMethod>(m), m % 2 == 0, 100, perceptual});
            const QImage flat = builder.flattenDesign();
            for (const QRect& area : areas)
                EXPECT_EQ(flat.copy(area), without.copy(area)) << m << perceptual;
            // The photo itself did go through the method: its pixels left are badge colours only.
            if (m != int(DitherMethod::None) || perceptual)
                EXPECT_EQ(coloursOf(flat.copy(80, 30, 16, 18)).size() <= 3, true) << m;
        }
    }
    // The shape's grey and the text's red are there as drawn.
    EXPECT_EQ(without.pixel(60, 12), qRgb(128, 128, 128));
}

TEST(Dither, PreviewsDrawInTheInksWhileTheBufferKeepsPaletteIndexes)
{
    LayeredImage view;
    view.viewSize = QSize(8, 2);
    view.resizeBackground(8, 2, 0x0000FF);
    view.background = 0x0000FF; // red
    BadgeImageBuilder builder(view);
    builder.badge.width = 8;
    builder.badge.height = 2;
    builder.badge.palette = {kWhite, kBlack, kRed};
    builder.badge.typeVal = 0;
    const ByteArray buffer = builder.buildImageBuffer();
    EXPECT_EQ(coloursOf(builder.previewImage()), std::set<QRgb>{kRed});

    const QRgb ink = qRgb(170, 40, 40);
    builder.inks = {qRgb(240, 240, 230), kBlack, ink};
    EXPECT_EQ(builder.buildImageBuffer(), buffer);
    EXPECT_EQ(coloursOf(builder.previewImage()), std::set<QRgb>{ink});
    // Inks that do not fit the palette are not used.
    builder.inks = {kBlack};
    EXPECT_EQ(coloursOf(builder.previewImage()), std::set<QRgb>{kRed});
}

TEST(Dither, InksComeFromTheCatalogWhenTheyFitThePalette)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config.xml");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<Config><Product>
      <Item Name="Inked" V="8" H="2" Palette="clWhite,clBlack,clRed" Inks="240 240 230, clBlack ,178 34 40" Value="0"/>
      <Item Name="Short" V="8" H="2" Palette="clWhite,clBlack,clRed" Inks="clWhite,clBlack" Value="0"/>
      <Item Name="Plain" V="8" H="2" Palette="clWhite,clBlack,clRed" Value="0"/>
    </Product></Config>)");
    file.close();
    const ProductCatalog catalog(path);
    const BadgePalette palette{kWhite, kBlack, kRed};
    const BadgePalette inks{qRgb(240, 240, 230), kBlack, qRgb(178, 34, 40)};
    EXPECT_EQ(catalog.find("Inked")->inks, inks);
    EXPECT_TRUE(catalog.find("Short")->inks.empty());
    EXPECT_TRUE(catalog.find("Plain")->inks.empty());
    EXPECT_EQ(catalogInks(path, "Inked", palette), inks);
    // A design whose palette is not the type's keeps its own colours.
    EXPECT_TRUE(catalogInks(path, "Inked", BadgePalette{kWhite, kBlack}).empty());
    EXPECT_TRUE(catalogInks(path, "Missing", palette).empty());
    EXPECT_TRUE(catalogInks(dir.filePath("none.xml"), "Inked", palette).empty());

    // The shipped red types show a red darker than pure red.
    for (const ProductItem& item : ProductCatalog(QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml")).items()) {
        if (item.palette.size() == 3) {
            ASSERT_EQ(item.inks.size(), 3u) << item.name.toStdString();
            EXPECT_LT(qRed(item.inks[2]), 255) << item.name.toStdString();
        }
    }
}
