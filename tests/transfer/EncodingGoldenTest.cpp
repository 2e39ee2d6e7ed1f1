// Pins the exact bytes the encoder makes of realistic pictures: the hashes were
// taken from the straightforward per-pixel encoder, so any faster encoder must
// give every badge the same buffer, bit for bit.
#include "CliRunner.h"
#include "SyntheticPhoto.h"
#include "TransferTestSupport.h"
#include "designer/LayeredImage.h"
#include "transfer/BadgeEncoding.h"
#include "transfer/BadgeImageBuilder.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// The configuration shipped in the source tree, passed to the command-line run with --config so
// the 7-colour type name is looked up in it.
const QString kShippedConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");

// Index i of every result is palette[i], and the colour table is checked against this order, so
// black is index 0 here while kBwr and kBw put white first.
const BadgePalette kSeven{kBlack, kWhite, qRgb(0, 255, 0), qRgb(0, 0, 255), kRed, qRgb(255, 255, 0), qRgb(255, 128, 0)};
const BadgePalette kBwr{kWhite, kBlack, kRed};
const BadgePalette kBw{kWhite, kBlack};

// Sixteen evenly spaced greys, i·17 for i = 0 … 15, so the ends 0 and 15·17 = 255 are exactly
// black and white.
BadgePalette greys()
{
    BadgePalette p;
    for (int i = 0; i < 16; ++i)
        p.push_back(qRgb(i * 17, i * 17, i * 17));
    return p;
}

// A lowercase hex digest, so it compares directly with the literal strings in the cases.
std::string sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

std::string sha256(const ByteArray& bytes)
{
    // Copies the buffer's bytes into a QByteArray, so built buffers and file contents are hashed
    // the same way.
    return sha256(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

/// The visible bytes of every row (no scan-line padding), top to bottom.
std::string pixelHash(const QImage& img)
{
    // Scan lines are padded to a multiple of four bytes, so only width·depth/8 bytes per row are
    // hashed. Example: at width 37 an Indexed8 row has 37 visible bytes in a 40-byte scan line,
    // and an RGB32 row has 148.
    const int rowBytes = img.width() * img.depth() / 8;
    QByteArray all;
    for (int y = 0; y < img.height(); ++y)
        all.append(reinterpret_cast<const char*>(img.constScanLine(y)), rowBytes);
    return sha256(all);
}

// strength is passed unchanged to ditherToPalette, and sha is the expected pixelHash of the
// indexed result.
struct DitherCase {
    const char* name;
    BadgePalette palette;
    double strength;
    int width;
    int height;
    const char* sha;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const DitherCase& c) { return os << c.name; }

class DitherGolden : public ::testing::TestWithParam<DitherCase> {};

} // namespace

TEST_P(DitherGolden, IndexesOfARealisticPictureStayTheSame)
{
    const DitherCase& c = GetParam();
    QImage out;
    // Only width and height go to syntheticPhoto, so cases of the same size start from the same
    // picture.
    ditherToPalette(syntheticPhoto(c.width, c.height), out, c.palette, c.strength);
    ASSERT_EQ(out.format(), QImage::Format_Indexed8);
    ASSERT_EQ(out.size(), QSize(c.width, c.height));
    // The colour table must be the palette itself, in its order, with nothing added or sorted.
    EXPECT_EQ(out.colorTable(), QList<QRgb>(c.palette.begin(), c.palette.end()));
    EXPECT_EQ(pixelHash(out), c.sha);
}

// The cases cover no diffusion (0.0), full (1.0) and above 1, odd sizes where rows are padded, and
// a one-pixel row and column where no pixel has a neighbour below or beside it. The last lambda
// names each test after its case, so names must stay unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(BadgeEncoding, DitherGolden, ::testing::Values(
    DitherCase{"seven_colours_800x480", kSeven, 0.75, 800, 480,
        "4addc365a0d058eddc5927498c9ae3db49944d7a09449ea101fefe8ba86c5821"},
    DitherCase{"seven_colours_full_strength", kSeven, 1.0, 800, 480,
        "263e0476d5c3f2fcb9cf6f4654a6ed200872cbcd9255f5986bdd249a275186db"},
    DitherCase{"seven_colours_no_diffusion", kSeven, 0.0, 800, 480,
        "9b01772370604426d5c7deaad697e4780a1f8306360edfa8720ca48a893b9448"},
    DitherCase{"bwr_800x480", kBwr, 0.75, 800, 480,
        "c97fee9714823743aa645e3c4627537747f5ee453d662d1af9a424f07aaf0518"},
    DitherCase{"bw_296x128", kBw, 0.75, 296, 128,
        "ab8d057e0c215a373b4697ba5a4689f0d1cbe991ed269f6750e937327a5a4544"},
    DitherCase{"grey16_400x300", greys(), 0.75, 400, 300,
        "5199e894222117698f8aca2f01287f4ec693e3cb36123ca63129c92bfe2d46a2"},
    DitherCase{"seven_colours_odd_size", kSeven, 0.75, 37, 23,
        "2c47003a63b6a6f0912ddc32ce4367b7d843b286692345d63f0228e008ed7532"},
    // Strengths whose shares are not short binary fractions, and one above 1.
    DitherCase{"seven_colours_strength_0_3", kSeven, 0.3, 200, 120,
        "d3bb92f758b44b0c667ffa1ffb6b01b54b5e1ae94577ac95e44472c674024da6"},
    DitherCase{"bwr_strength_2_5", kBwr, 2.5, 200, 120,
        "27af16931ae7a3606532d4e8b2dfce08cc1ed06332988ed542f51282b885653a"},
    DitherCase{"one_pixel_row", kBwr, 0.75, 61, 1,
        "e39b98401f6aa9903b646ab7b026de77a94cff5eacc31fe749aa1d63c047f01b"},
    DitherCase{"one_pixel_column", kBwr, 0.75, 1, 61,
        "739901bac62d45dca1d7a1251d1bcf9698c1c5b8c2f2035fdb7f9c7b44042145"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// typeVal picks the buffer layout. bufferSha pins the bytes sent to the badge and previewSha the
// visible bytes of the preview.
struct BuildCase {
    const char* name;
    int typeVal;
    BadgePalette palette;
    int width;
    int height;
    QSize picture; ///< scaled to the badge when it differs
    bool dither;
    const char* bufferSha;
    const char* previewSha;
};

std::ostream& operator<<(std::ostream& os, const BuildCase& c) { return os << c.name; }

class BuildGolden : public ::testing::TestWithParam<BuildCase> {};

} // namespace

TEST_P(BuildGolden, BufferAndPreviewOfAPhotoStayTheSame)
{
    const BuildCase& c = GetParam();
    LayeredImage view;
    view.viewSize = QSize(c.width, c.height);
    view.resizeBackground(c.width, c.height, 0xFFFFFF);
    // The layer is sized to the badge, so a picture of another size is stretched to fill it; the
    // seed 2 differs from the dither cases.
    const int layer = view.addLayer(syntheticPhoto(c.picture.width(), c.picture.height(), 2), 0, 0);
    view.layer(layer).posX = 0;
    view.layer(layer).posY = 0;
    view.layer(layer).width = c.width;
    view.layer(layer).height = c.height;
    // The tag follows c.dither, so the same photo is built either dithered or plain.
    view.layer(layer).tag = c.dither ? 1 : 0;

    BadgeImageBuilder builder(view);
    builder.badge.width = c.width;
    builder.badge.height = c.height;
    builder.badge.palette = c.palette;
    builder.badge.typeVal = c.typeVal;
    const ByteArray buffer = builder.buildImageBuffer();
    // The buffer's length must match the layout for this type and size before its hash says
    // anything.
    EXPECT_EQ(qsizetype(buffer.size()), badgeBufferSize(c.typeVal, c.width, c.height));
    EXPECT_EQ(sha256(buffer), c.bufferSha);
    // The preview is hashed in whatever format previewImage returns, so a change of format changes
    // the hash as well as a change of colour.
    EXPECT_EQ(pixelHash(builder.previewImage()), c.previewSha);
}

// Type 6 appears with both the seven-colour and the 16-grey palette, and pictures are smaller,
// larger or of another shape than the badge, so scaling is pinned too.
INSTANTIATE_TEST_SUITE_P(BadgeEncoding, BuildGolden, ::testing::Values(
    BuildCase{"seven_colours_dither", 6, kSeven, 800, 480, {800, 480}, true,
        "281eac31854927c4c57dd04fa9c28d6ff4ca4df9cb6ae0727e91ff67d4bf84d3",
        "61db7b0efdb6ee69ac4a491554af4ce1e5ff209049d9519e4a4d272389114fe5"},
    BuildCase{"seven_colours_scaled_dither", 6, kSeven, 800, 480, {640, 400}, true,
        "5ca952b9e8b4cb884ef1a918970891704cacbb5753e7f0a9913493aebd3623ef",
        "69afe21d9952cb3d321706a91a7cf4009e2930e5b1fa7e61d40d9cf9ebb8282d"},
    BuildCase{"seven_colours_plain", 6, kSeven, 800, 480, {800, 480}, false,
        "cbad462eecffe64ee5326169254985ee6430a608e6d81b94bc7f284238c2d787",
        "82b7eef6fa9c14460cea03777f43629344dafa72cc2d0e5cf3bcb0fac5a30e48"},
    BuildCase{"bwr_800x480_dither", 5, kBwr, 800, 480, {800, 480}, true,
        "303ca5c55a612f41f0acd9ccb6c35f2c30f2884aa537835292e61c8794ec67f2",
        "76d2ce4218d9896f306c31a0ff3b29f44715f97fcfffe039aa9be90ac01bc4c6"},
    BuildCase{"bwr_400x300_dither", 4, kBwr, 400, 300, {500, 500}, true,
        "af6266e14c53dc2b0913901eb9541cc175a4f92f4511ea36c81f2dfe17518ef8",
        "2a0052f449afa01210434956b279f0545352a817b60e578da913eb858c3c17ef"},
    BuildCase{"bwr_296x128_dither", 1, kBwr, 296, 128, {296, 128}, true,
        "bfe5ead1aafe10de6e32cf3ce90952596994376cb71d5d06a89a0e154654f4d3",
        "b877bd9e4dc0696994df962337076835ea6f5591071a56fa04f13985d8efe221"},
    BuildCase{"bwr_250x122_plain", 0, kBwr, 250, 122, {250, 122}, false,
        "1ad1d2858111df708d4540ff7ba5cac76fbf1ee9345625ce7762ad2616058408",
        "014dff1bf5b11580329833cd9243854d3a054f54f981f2540b0962dadb83341e"},
    BuildCase{"bw_296x128_dither", 3, kBw, 296, 128, {300, 100}, true,
        "adea16858d74768581be88e512179af1f391f8965ae337fd0d5d366d4b6b06ec",
        "7095da72053604a7a139ca9a5577a9f8e2e380c8aeabfd2baa6e61824b31c86f"},
    BuildCase{"grey16_400x300_dither", 6, greys(), 400, 300, {400, 300}, true,
        "6a5073df8a75e24647007c7f2af3a51cc72847f8d7f574a37974fab3e400afc2",
        "88b7c5b95861602f2f8473251aee6e3895f33a9f82ba6b08987839f41f7f254a"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the encode and render commands on a saved photo, so the command-line path pins both the
// buffer file and the PNG preview.
TEST(TransferCli, EncodeAndRenderOfADitheredPhotoStayTheSame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString photo = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(syntheticPhoto(800, 480, 3).save(photo));
    // Both commands get the same design arguments, so the file and the preview describe one
    // design.
    const QStringList design{"--type", QString::fromUtf8("7.3\" 7-colour 800x480"), "--image", photo, "--dither", "--config", kShippedConfig};

    const CliRun encoded = runCli(QStringList{"encode"} + design + QStringList{"-o", dir.filePath("out.bin")});
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err.toStdString();
    QFile out(dir.filePath("out.bin"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(sha256(out.readAll()), "1a68237adfe33ebf38345c5a243719df775cbd41933390a69f5b8178c658f5da");

    const CliRun rendered = runCli(QStringList{"render"} + design + QStringList{"-o", dir.filePath("out.png")});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err.toStdString();
    const QImage preview(dir.filePath("out.png"));
    ASSERT_EQ(preview.size(), QSize(800, 480));
    // The PNG may load in another format, so it is converted to RGB32 first, giving four bytes per
    // pixel to hash.
    EXPECT_EQ(pixelHash(preview.convertToFormat(QImage::Format_RGB32)),
              "fba7235f9aff11be26b86c2a1ff095dbfdf7eff903e20ecb91fc0c5b4f51c6f0");
}

namespace {

/// Nearest palette index by the plain definition: squared RGB distance, ties
/// to the lower index.
int bruteNearest(QRgb c, const BadgePalette& palette)
{
    // best = -1 marks that no colour has been seen yet. The strict < keeps the first of equal
    // distances, which is how ties go to the lower index.
    int best = -1;
    int bestIndex = 0;
    for (size_t i = 0; i < palette.size(); ++i) {
        const int dr = qRed(c) - qRed(palette[i]);
        const int dg = qGreen(c) - qGreen(palette[i]);
        const int db = qBlue(c) - qBlue(palette[i]);
        // The largest sum is 3·255² = 195075, well within an int.
        const int d = dr * dr + dg * dg + db * db;
        if (best < 0 || d < best) {
            best = d;
            bestIndex = int(i);
        }
    }
    return bestIndex;
}

} // namespace

TEST(BadgeEncoding, WithoutDiffusionEveryColourGoesToItsNearestPaletteColour)
{
    // A lattice through the whole colour cube plus every colour near two
    // palette borders; the palettes include a repeated colour (a tie).
    QImage cube(86 * 86, 86 + 2, QImage::Format_RGB32);
    // Rows 0 … 85 give red 0 … 255 in steps of 3, and columns x give green (x / 86)·3 and blue (x
    // % 86)·3, so every colour whose parts are multiples of 3 appears once (86³ pixels). Since
    // 85·3 is exactly 255, std::min never cuts.
    for (int y = 0; y < 86; ++y)
        for (int x = 0; x < cube.width(); ++x)
            cube.setPixel(x, y, qRgb(std::min(255, y * 3), std::min(255, (x / 86) * 3), std::min(255, (x % 86) * 3)));
    for (int x = 0; x < cube.width(); ++x) {
        // Row 86 takes red through 127, 128 and 129 and row 87 does the same for green, around the
        // midpoint where two palette colours are nearly equally far. Blue steps by 8 every 256
        // columns, up to 28·8 = 224.
        cube.setPixel(x, 86, qRgb(127 + x % 3, x % 256, (x / 256) * 8));
        cube.setPixel(x, 87, qRgb(x % 256, 127 + x % 3, 255 - (x / 256) * 8));
    }
    // The green sits at indexes 1 and 3, so the reference picks 1 and the ditherer must as well.
    // Grey 128 lies between black and white.
    const BadgePalette withTie{kWhite, qRgb(10, 200, 30), kBlack, qRgb(10, 200, 30), qRgb(128, 128, 128)};
    for (const BadgePalette& palette : {kSeven, kBwr, kBw, greys(), withTie}) {
        QImage out;
        // Strength 0.0 passes no error on, so each pixel must be matched on its own.
        ditherToPalette(cube, out, palette, 0.0);
        int wrong = 0;
        for (int y = 0; y < cube.height(); ++y)
            for (int x = 0; x < cube.width(); ++x)
                wrong += out.pixelIndex(x, y) != bruteNearest(cube.pixel(x, y), palette);
        // Mismatches are counted rather than asserted pixel by pixel, so a failure prints one line
        // per palette.
        EXPECT_EQ(wrong, 0) << palette.size() << " colours";
    }
}

TEST(BadgeEncoding, DitheringToColoursIsTheIndexedResultInRgb32)
{
    const QImage photo = syntheticPhoto(123, 77, 5);
    QImage translucent = photo.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < translucent.height(); ++y)
        for (int x = 0; x < translucent.width(); ++x)
            translucent.setPixel(x, y, (translucent.pixel(x, y) & 0xFFFFFFu) | (uint(x * 2) << 24));
    const QImage sources[] = {photo, photo.convertToFormat(QImage::Format_RGB888), translucent,
                              translucent.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                              photo.convertToFormat(QImage::Format_Grayscale8), QImage(0, 5, QImage::Format_RGB32)};
    for (const QImage& source : sources) {
        for (const double strength : {0.75, 0.3}) {
            // The empty palette is included, so both functions must agree even with no colour to
            // pick.
            for (const BadgePalette& palette : {kSeven, kBwr, BadgePalette{}}) {
                QImage indexed;
                ditherToPalette(source, indexed, palette, strength);
                const QImage colours = ditherToPaletteColours(source, palette, strength);
                // A null source gives an invalid image, and any other source gives RGB32.
                EXPECT_EQ(colours.format(), source.isNull() ? QImage::Format_Invalid : QImage::Format_RGB32);
                // The colour result must be the indexed result converted to RGB32, for every
                // source format, strength and palette.
                EXPECT_EQ(colours, indexed.convertToFormat(QImage::Format_RGB32))
                    << source.format() << " at " << strength << " with " << palette.size() << " colours";
            }
        }
    }
}
