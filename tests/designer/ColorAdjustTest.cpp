/*
 * Tests the colour adjustments on small, hand-built pictures. Most cases have exact expected
 * values worked out by hand. The parameterised suites check three things: single-pixel results,
 * that neutral settings change nothing, and that every kind of adjustment keeps alpha, keeps the
 * input untouched and handles opaque and null pictures. The plain tests follow equalize,
 * fftFilter, autoEnhance and curveTable on pictures whose answers can be reasoned out. Colours are
 * compared as "r,g,b" text, so a failure prints readable channels.
 */
#include "designer/ColorAdjust.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <ostream>

using namespace ColorAdjust;

namespace {

// A picture of the given colours laid out left to right, top to bottom.
QImage pictureOf(int w, int h, const std::function<QRgb(int x, int y)>& colour,
                 QImage::Format format = QImage::Format_RGB32)
{
    // The colour function is called once per pixel, row by row. The default format is opaque
    // RGB32.
    QImage img(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, colour(x, y));
    return img;
}

QImage onePixel(QRgb c)
{
    return pictureOf(1, 1, [c](int, int) { return c; });
}

QRgb rgbAt(const QImage& img, int x, int y)
{
    // Alpha is masked off, so only the colour channels are compared.
    return img.pixel(x, y) & 0xFFFFFFu;
}

std::string rgbText(QRgb c)
{
    return std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," + std::to_string(qBlue(c));
}

// A small picture with many different colours and alphas.
QImage colourfulPicture()
{
    // Every channel wraps with & 0xFF, so alpha covers the full range, including 0. At x = 15, y =
    // 12, 195 + 60 + 1 = 256 gives alpha 0. ARGB32 is not premultiplied, so the colour of
    // transparent pixels is kept.
    return pictureOf(
        16, 16,
        [](int x, int y) {
            return qRgba((x * 17) & 0xFF, (y * 16 + 3) & 0xFF, (x * y * 7 + 11) & 0xFF, (x * 13 + y * 5 + 1) & 0xFF);
        },
        QImage::Format_ARGB32);
}

struct PixelCase {
    const char* name;
    Adjustment adjustment;
    QRgb in;
    QRgb expected;
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

class OnePixel : public ::testing::TestWithParam<PixelCase> {};

// Builds curve parameters for one channel, since CurveParams is filled field by field.
CurveParams curve(CurveChannel channel, QList<QPointF> points)
{
    CurveParams p;
    p.channel = channel;
    p.points = std::move(points);
    return p;
}

} // namespace

// Each adjustment on a single colour, against values worked out by hand.
TEST_P(OnePixel, GivesTheHandCheckedColour)
{
    const PixelCase& c = GetParam();
    // One-pixel pictures are opaque RGB32, so only colour is compared.
    const QImage out = applyAdjustment(onePixel(c.in), c.adjustment);
    EXPECT_EQ(rgbText(rgbAt(out, 0, 0)), rgbText(c.expected));
}

// Further worked numbers. Contrast -100 gives a factor of 0, so every channel lands at 127.5,
// which rounds to 128. Contrast 100 splits at the middle: 127 gives 0 and 128 gives 255. HSV
// without saturation keeps the value, the largest channel, 200. HSL keeps the lightness, (200 +
// 50) / 2 = 125. Levels 50..200 map 125 to 75/150 of 255 = 127.5, which is 128. Equal black and
// white points of 100 split 100 to 0 and 101 to 255. An inverting curve maps 100 to 155. A curve
// through 50→20 and 200→220 stays at 20 and 220 outside those points.
INSTANTIATE_TEST_SUITE_P(
    ColorAdjust, OnePixel,
    ::testing::Values(
        PixelCase{"contrast_minus_100_gives_mid_grey", ContrastParams{-100, 0}, qRgb(10, 200, 90), qRgb(128, 128, 128)},
        // factor (100+50)/(100-50) = 3 around 127.5: 100 -> 45, 200 -> 345 -> 255, 127 -> 126
        PixelCase{"contrast_50_triples_distance_from_mid_grey", ContrastParams{50, 0}, qRgb(100, 200, 127), qRgb(45, 255, 126)},
        PixelCase{"contrast_100_thresholds", ContrastParams{100, 0}, qRgb(127, 128, 3), qRgb(0, 255, 0)},
        PixelCase{"brightness_adds_and_clamps", ContrastParams{0, 20}, qRgb(10, 200, 250), qRgb(30, 220, 255)},
        PixelCase{"hsv_hue_120_turns_red_green", HsvParams{120, 0, 0}, qRgb(255, 0, 0), qRgb(0, 255, 0)},
        PixelCase{"hsv_hue_minus_120_turns_red_blue", HsvParams{-120, 0, 0}, qRgb(255, 0, 0), qRgb(0, 0, 255)},
        PixelCase{"hsv_no_saturation_keeps_value", HsvParams{0, -100, 0}, qRgb(200, 100, 50), qRgb(200, 200, 200)},
        PixelCase{"hsv_value_minus_100_is_black", HsvParams{0, 0, -100}, qRgb(200, 100, 50), qRgb(0, 0, 0)},
        // value 128/255 moved half way to 1: 191.5 -> 192, hue and saturation kept
        PixelCase{"hsv_value_50_half_way_to_full", HsvParams{0, 0, 50}, qRgb(128, 0, 0), qRgb(192, 0, 0)},
        PixelCase{"hsl_hue_120_turns_red_green", HslParams{120, 0, 0}, qRgb(255, 0, 0), qRgb(0, 255, 0)},
        PixelCase{"hsl_no_saturation_keeps_lightness", HslParams{0, -100, 0}, qRgb(200, 100, 50), qRgb(125, 125, 125)},
        PixelCase{"hsl_lightness_100_is_white", HslParams{0, 0, 100}, qRgb(200, 100, 50), qRgb(255, 255, 255)},
        PixelCase{"hsl_lightness_minus_100_is_black", HslParams{0, 0, -100}, qRgb(200, 100, 50), qRgb(0, 0, 0)},
        PixelCase{"rgb_offsets_per_channel_clamped", RgbParams{10, -20, 300}, qRgb(100, 100, 100), qRgb(110, 80, 255)},
        // 255 * (64/255)^(1/2) = 127.75; 255 * (128/255)^2 = 64.25
        PixelCase{"gamma_2_brightens", GammaParams{2.0}, qRgb(64, 0, 255), qRgb(128, 0, 255)},
        PixelCase{"gamma_half_darkens", GammaParams{0.5}, qRgb(128, 0, 255), qRgb(64, 0, 255)},
        PixelCase{"levels_map_black_and_white_points", LevelsParams{50, 200, 1.0, 0, 255}, qRgb(50, 125, 200), qRgb(0, 128, 255)},
        PixelCase{"levels_clip_outside_the_points", LevelsParams{50, 200, 1.0, 0, 255}, qRgb(10, 250, 49), qRgb(0, 255, 0)},
        // 128/255 of the way from 100 to 200 = 150.2
        PixelCase{"levels_output_range", LevelsParams{0, 255, 1.0, 100, 200}, qRgb(0, 255, 128), qRgb(100, 200, 150)},
        PixelCase{"levels_reversed_output_inverts", LevelsParams{0, 255, 1.0, 255, 0}, qRgb(0, 255, 100), qRgb(255, 0, 155)},
        // (64/255)^(1/2) of the range: as gamma 2
        PixelCase{"levels_gamma", LevelsParams{0, 255, 2.0, 0, 255}, qRgb(64, 0, 255), qRgb(128, 0, 255)},
        PixelCase{"levels_white_at_black_thresholds", LevelsParams{100, 100, 1.0, 0, 255}, qRgb(100, 101, 0), qRgb(0, 255, 0)},
        PixelCase{"curve_falling_line_inverts", curve(CurveChannel::All, {{0, 255}, {255, 0}}), qRgb(0, 255, 100), qRgb(255, 0, 155)},
        PixelCase{"curve_passes_through_its_points", curve(CurveChannel::All, {{0, 0}, {128, 64}, {255, 255}}), qRgb(128, 0, 255), qRgb(64, 0, 255)},
        PixelCase{"curve_points_in_any_order", curve(CurveChannel::All, {{255, 255}, {128, 64}, {0, 0}}), qRgb(128, 0, 255), qRgb(64, 0, 255)},
        PixelCase{"curve_on_red_only", curve(CurveChannel::Red, {{0, 255}, {255, 0}}), qRgb(0, 0, 0), qRgb(255, 0, 0)},
        PixelCase{"curve_on_blue_only", curve(CurveChannel::Blue, {{0, 255}, {255, 0}}), qRgb(0, 0, 0), qRgb(0, 0, 255)},
        PixelCase{"curve_flat_beyond_its_points", curve(CurveChannel::All, {{50, 20}, {200, 220}}), qRgb(10, 250, 50), qRgb(20, 220, 20)},
        PixelCase{"curve_of_one_point_is_constant", curve(CurveChannel::All, {{80, 100}}), qRgb(0, 255, 7), qRgb(100, 100, 100)}));

struct NeutralCase {
    const char* name;
    Adjustment adjustment;
};

void PrintTo(const NeutralCase& c, std::ostream* os) { *os << c.name; }

class Neutral : public ::testing::TestWithParam<NeutralCase> {};

// The settings a page starts with change nothing, colour and alpha alike.
TEST_P(Neutral, ChangesNothing)
{
    // The colourful picture has many alphas, so this also shows that alpha passes through
    // untouched.
    const QImage in = colourfulPicture();
    const QImage out = applyAdjustment(in, GetParam().adjustment);
    ASSERT_EQ(out.size(), in.size());
    // ARGB32 input gives ARGB32 output.
    EXPECT_EQ(out.format(), QImage::Format_ARGB32);
    // Whole pixels are compared, alpha included, and every mismatch is counted so a failure shows
    // how many differ.
    int differing = 0;
    for (int y = 0; y < in.height(); ++y)
        for (int x = 0; x < in.width(); ++x)
            differing += in.pixel(x, y) != out.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

// CurveParams{} and LevelsParams{} are expected to default to the diagonal and the full range.
// Gamma needs an explicit 1.0.
INSTANTIATE_TEST_SUITE_P(ColorAdjust, Neutral,
                         ::testing::Values(NeutralCase{"contrast_0", ContrastParams{}},
                                           NeutralCase{"hsv_0", HsvParams{}},
                                           NeutralCase{"hsl_0", HslParams{}},
                                           NeutralCase{"rgb_0", RgbParams{}},
                                           NeutralCase{"gamma_1", GammaParams{1.0}},
                                           NeutralCase{"curve_diagonal", CurveParams{}},
                                           NeutralCase{"curve_without_points", curve(CurveChannel::All, {})},
                                           NeutralCase{"levels_full_range", LevelsParams{}},
                                           // Every level of every channel is within reach of the radius.
                                           NeutralCase{"low_pass_beyond_all_frequencies", FftParams{FrequencyFilter::LowPass, 100.0}}));

struct KindCase {
    const char* name;
    Adjustment adjustment;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class EveryKind : public ::testing::TestWithParam<KindCase> {};

// Alpha is the picture's shape on the badge: no adjustment may touch it, and the
// caller's picture stays as it was.
TEST_P(EveryKind, KeepsAlphaAndLeavesTheInputAlone)
{
    const QImage in = colourfulPicture();
    // A deep copy taken before the call, so a change made through shared data to the caller's
    // image would show.
    const QImage before = in.copy();
    const QImage out = applyAdjustment(in, GetParam().adjustment);
    ASSERT_EQ(out.size(), in.size());
    ASSERT_EQ(out.format(), QImage::Format_ARGB32);
    int alphaChanged = 0, colourChanged = 0;
    for (int y = 0; y < in.height(); ++y)
        for (int x = 0; x < in.width(); ++x) {
            alphaChanged += qAlpha(out.pixel(x, y)) != qAlpha(in.pixel(x, y));
            colourChanged += rgbAt(out, x, y) != rgbAt(in, x, y);
        }
    EXPECT_EQ(alphaChanged, 0);
    // Guards the case list: a case that changes nothing would prove nothing about alpha.
    EXPECT_GT(colourChanged, 0) << "the case should change the picture";
    EXPECT_EQ(in, before);

    // A picture without alpha stays without it.
    const QImage opaque = applyAdjustment(in.convertToFormat(QImage::Format_RGB32), GetParam().adjustment);
    EXPECT_EQ(opaque.format(), QImage::Format_RGB32);
    EXPECT_TRUE(applyAdjustment(QImage(), GetParam().adjustment).isNull());
}

// Each setting here is chosen to change the colourful picture's colours.
INSTANTIATE_TEST_SUITE_P(ColorAdjust, EveryKind,
                         ::testing::Values(KindCase{"contrast", ContrastParams{40, 10}},
                                           KindCase{"hsv", HsvParams{60, 20, -10}},
                                           KindCase{"hsl", HslParams{-60, 20, 10}},
                                           KindCase{"rgb", RgbParams{5, 6, 7}},
                                           KindCase{"equalize", EqualizeParams{}},
                                           KindCase{"fft_low", FftParams{FrequencyFilter::LowPass, 3.0}},
                                           KindCase{"fft_high", FftParams{FrequencyFilter::HighPass, 3.0}},
                                           KindCase{"gamma", GammaParams{1.8}},
                                           KindCase{"auto_enhance", AutoEnhanceParams{1.0, true}},
                                           KindCase{"curve", curve(CurveChannel::Green, {{0, 30}, {255, 200}})},
                                           KindCase{"levels", LevelsParams{20, 230, 1.2, 10, 240}}));

TEST(ColorAdjustEqualize, SpreadsATwoLevelPictureToBlackAndWhite)
{
    // Left half 50, right half 200: the two levels spread to the ends of the range.
    const QImage in = pictureOf(4, 4, [](int x, int) { return x < 2 ? qRgb(50, 50, 50) : qRgb(200, 200, 200); });
    const QImage out = equalize(in);
    EXPECT_EQ(rgbText(rgbAt(out, 0, 0)), "0,0,0");
    EXPECT_EQ(rgbText(rgbAt(out, 3, 3)), "255,255,255");
}

TEST(ColorAdjustEqualize, SpacesThreeEqualLevelsEvenly)
{
    // Three levels of two pixels each land at 0, 127.5 rounded to 128, and 255.
    const QImage in = pictureOf(3, 2, [](int x, int) { return qRgb(10 + 10 * x, 10 + 10 * x, 10 + 10 * x); });
    const QImage out = equalize(in);
    EXPECT_EQ(qRed(out.pixel(0, 0)), 0);
    EXPECT_EQ(qRed(out.pixel(1, 0)), 128);
    EXPECT_EQ(qRed(out.pixel(2, 0)), 255);
}

TEST(ColorAdjustEqualize, IgnoresInvisiblePixelsAndKeepsASingleLevel)
{
    // The transparent pixels are black: counted, they would keep 50 above 0.
    const QImage in = pictureOf(
        4, 1,
        [](int x, int) {
            // Only the alpha-0 pixel is black. The visible reds, 50 and 200, spread to 0 and 255,
            // while the only visible green, 90, is kept.
            return x == 0 ? qRgba(0, 0, 0, 0) : x == 1 ? qRgba(50, 90, 90, 255) : qRgba(200, 90, 90, 255);
        },
        QImage::Format_ARGB32);
    const QImage out = equalize(in);
    EXPECT_EQ(qRed(out.pixel(1, 0)), 0);
    EXPECT_EQ(qRed(out.pixel(2, 0)), 255);
    EXPECT_EQ(qGreen(out.pixel(2, 0)), 90) << "a single level is not spread";
}

namespace {

// 128 + 60 cos(2 pi x / 8) (one cycle per side: a low frequency) plus a
// checkerboard of amplitude 40 (the highest frequency).
double lowPart(int x) { return 128.0 + 60.0 * std::cos(2.0 * std::numbers::pi * x / 8.0); }
// The sign alternates between neighbours in both directions: the highest frequency of the grid.
int checker(int x, int y) { return (x + y) % 2 == 0 ? 40 : -40; }

QImage wavesAndChecker()
{
    return pictureOf(8, 8, [](int x, int y) {
        // The wave is rounded before the checker is added, so each pixel is off from lowPart plus
        // checker by at most 0.5.
        const int v = int(std::lround(lowPart(x))) + checker(x, y);
        // Blue is the mirror image, so the filter is checked on a falling channel too.
        return qRgb(v, v, 255 - v);
    });
}

} // namespace

TEST(ColorAdjustFft, LowPassRemovesTheCheckerboardAndKeepsTheWave)
{
    // A radius of 2 keeps the one-cycle wave and the mean but drops the checkerboard. The
    // tolerance of 1 covers the rounding of the input.
    const QImage out = fftFilter(wavesAndChecker(), FftParams{FrequencyFilter::LowPass, 2.0});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_NEAR(qRed(out.pixel(x, y)), lowPart(x), 1.0) << x << "," << y;
            EXPECT_NEAR(qBlue(out.pixel(x, y)), 255.0 - lowPart(x), 1.0) << x << "," << y;
        }
}

TEST(ColorAdjustFft, HighPassKeepsTheCheckerboardAroundMidGrey)
{
    // With radius 2 the mean and the wave are gone and only the checker is left. It is laid around
    // 127.5 rather than 0.
    const QImage out = fftFilter(wavesAndChecker(), FftParams{FrequencyFilter::HighPass, 2.0});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_NEAR(qRed(out.pixel(x, y)), 127.5 + checker(x, y), 1.0) << x << "," << y;
}

TEST(ColorAdjustFft, LowPassOfACheckerboardLeavesItsMean)
{
    // Not square and not a power of two: the frequencies still line up.
    const QImage in = pictureOf(12, 6, [](int x, int y) { return (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0); });
    const QImage low = fftFilter(in, FftParams{FrequencyFilter::LowPass, 2.0});
    const QImage high = fftFilter(in, FftParams{FrequencyFilter::HighPass, 2.0});
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) {
            // The mean of a black-and-white checkerboard is 127.5, so the low part may round
            // either way.
            EXPECT_NEAR(qGreen(low.pixel(x, y)), 127.5, 0.6);
            // The high part is ±127.5 around 127.5, which gives exactly 0 and 255 again.
            EXPECT_EQ(qGreen(high.pixel(x, y)), (x + y) % 2 ? 255 : 0);
        }
}

TEST(ColorAdjustAutoEnhance, StretchesTheRangeToFull)
{
    // 100, 125 and 150 stretch to 0, 127.5 → 128, and 255.
    const QImage in = pictureOf(3, 1, [](int x, int) { const int v = 100 + 25 * x; return qRgb(v, v, v); });
    const QImage out = autoEnhance(in, AutoEnhanceParams{0.0, false});
    EXPECT_EQ(qRed(out.pixel(0, 0)), 0);
    EXPECT_EQ(qRed(out.pixel(1, 0)), 128);
    EXPECT_EQ(qRed(out.pixel(2, 0)), 255);
}

TEST(ColorAdjustAutoEnhance, JointKeepsHueAndPerChannelStretchesEach)
{
    const QImage in = pictureOf(2, 1, [](int x, int) { return x == 0 ? qRgb(100, 120, 140) : qRgb(150, 130, 110); });
    // Joint: 100 .. 150 to 0 .. 255, a factor of 5.1 for every channel.
    const QImage joint = autoEnhance(in, AutoEnhanceParams{0.0, false});
    EXPECT_EQ(rgbText(rgbAt(joint, 0, 0)), "0,102,204");
    EXPECT_EQ(rgbText(rgbAt(joint, 1, 0)), "255,153,51");
    // Per channel: red 100..150, green 120..130 and blue 110..140 each stretch on their own to
    // 0..255, which reverses the look of the two pixels.
    const QImage each = autoEnhance(in, AutoEnhanceParams{0.0, true});
    EXPECT_EQ(rgbText(rgbAt(each, 0, 0)), "0,0,255");
    EXPECT_EQ(rgbText(rgbAt(each, 1, 0)), "255,255,0");
}

TEST(ColorAdjustAutoEnhance, ClippingIgnoresAFewOutliers)
{
    // 98 pixels between 100 and 150, one black and one white outlier.
    const QImage in = pictureOf(10, 10, [](int x, int y) {
        const int i = y * 10 + x;
        // Pixel 0 is the black outlier and pixel 99 the white one. The rest alternate between 100
        // (even index) and 150 (odd index).
        const int v = i == 0 ? 0 : i == 99 ? 255 : (i % 2 ? 150 : 100);
        return qRgb(v, v, v);
    });
    // The result is compared with an RGB32 copy of the input because the output keeps the input's
    // opaque format.
    EXPECT_EQ(autoEnhance(in, AutoEnhanceParams{0.0, false}), in.convertToFormat(QImage::Format_RGB32))
        << "without clipping the outliers already span the range";
    // With clipping 2.0 the two outliers no longer set the range, so 100..150 stretches to the
    // full range.
    const QImage clipped = autoEnhance(in, AutoEnhanceParams{2.0, false});
    EXPECT_EQ(qRed(clipped.pixel(2, 0)), 0);   // 100
    EXPECT_EQ(qRed(clipped.pixel(1, 0)), 255); // 150
}

TEST(ColorAdjustCurve, TableIsMonotoneBetweenRisingPoints)
{
    // The steep rise to 200 over 60 levels, followed by only 10 over the next 10, is where a
    // smooth curve through the points could overshoot.
    const QList<int> table = curveTable({{0, 0}, {60, 200}, {70, 210}, {255, 255}});
    ASSERT_EQ(table.size(), 256);
    EXPECT_EQ(table[60], 200);
    EXPECT_EQ(table[70], 210);
    // Every entry must be at least the one before it, across the whole table.
    for (int v = 1; v < 256; ++v)
        EXPECT_GE(table[v], table[v - 1]) << "at " << v;
}
