#pragma once

#include <QImage>
#include <QList>
#include <QPointF>

#include <variant>

/// Colour adjustments of a picture, one function per kind, each taking its
/// parameters as a small struct. Pictures in, pictures out: the input is never
/// changed, the result has the input's size and alpha (Format_ARGB32 when the
/// input has an alpha channel, Format_RGB32 otherwise); only red, green and blue
/// are adjusted. All parameters are clamped to their documented ranges, so any
/// value a caller passes gives a picture. A null input gives a null result.
namespace ColorAdjust {

/// Contrast around mid-grey, then a brightness offset.
struct ContrastParams {
    int contrast = 0;    ///< -100 (flat grey) .. 0 (unchanged) .. 100 (threshold at mid-grey)
    int brightness = 0;  ///< -255 .. 255, added to every channel
};

/// Changes in the HSV model. Saturation and value move towards 1 for positive
/// amounts (by that share of the way left) and towards 0 for negative ones.
struct HsvParams {
    int hueShift = 0;    ///< degrees, -180 .. 180
    int saturation = 0;  ///< -100 .. 100 percent
    int value = 0;       ///< -100 .. 100 percent
};

/// Changes in the HSL model, the amounts as in HsvParams.
struct HslParams {
    int hueShift = 0;    ///< degrees, -180 .. 180
    int saturation = 0;  ///< -100 .. 100 percent
    int lightness = 0;   ///< -100 .. 100 percent
};

/// An offset per channel.
struct RgbParams {
    int red = 0;    ///< -255 .. 255
    int green = 0;  ///< -255 .. 255
    int blue = 0;   ///< -255 .. 255
};

/// Histogram equalization of each channel over the visible (alpha > 0) pixels:
/// the lowest level present becomes 0, the highest 255. A channel with a single
/// level stays as it is.
struct EqualizeParams {};

enum class FrequencyFilter { LowPass, HighPass };

/// A filter in the frequency domain (FFTW). The radius is in cycles per picture
/// side, so a downscaled copy is filtered to the same look. Low-pass keeps the
/// frequencies within the radius; high-pass removes them (the mean with them)
/// and adds mid-grey so that detail of both signs stays visible.
struct FftParams {
    FrequencyFilter filter = FrequencyFilter::LowPass;
    double radius = 16.0;  ///< > 0 cycles per picture side
};

/// out = 255 * (in / 255) ^ (1 / gamma): above 1 brightens, below 1 darkens.
struct GammaParams {
    double gamma = 1.0;  ///< 0.1 .. 10
};

/// Contrast stretch: the darkest and brightest levels, ignoring clipPercent of
/// the values at each end, become 0 and 255. The same mapping for all channels
/// keeps hues; perChannel stretches each channel on its own (also balances a
/// colour cast).
struct AutoEnhanceParams {
    double clipPercent = 0.5;  ///< 0 .. 20
    bool perChannel = false;
};

enum class CurveChannel { All, Red, Green, Blue };

/// A tone curve through control points (input, output), both 0 .. 255, drawn as
/// a monotone cubic so it never overshoots between points; flat beyond the
/// first and last point. Fewer than two points: one point gives a constant, no
/// point leaves the channel unchanged.
struct CurveParams {
    CurveChannel channel = CurveChannel::All;
    QList<QPointF> points{QPointF(0, 0), QPointF(255, 255)};
};

/// Input black and white points, a gamma between them, and the output range.
/// A white point at or below the black point thresholds at the black point.
struct LevelsParams {
    int inputBlack = 0;    ///< 0 .. 255
    int inputWhite = 255;  ///< 0 .. 255
    double gamma = 1.0;    ///< 0.1 .. 10
    int outputBlack = 0;   ///< 0 .. 255
    int outputWhite = 255; ///< 0 .. 255 (below outputBlack inverts)
};

QImage adjustContrast(const QImage& picture, const ContrastParams& p);
QImage adjustHsv(const QImage& picture, const HsvParams& p);
QImage adjustHsl(const QImage& picture, const HslParams& p);
QImage adjustRgb(const QImage& picture, const RgbParams& p);
QImage equalize(const QImage& picture, const EqualizeParams& p = {});
QImage fftFilter(const QImage& picture, const FftParams& p);
QImage adjustGamma(const QImage& picture, const GammaParams& p);
QImage autoEnhance(const QImage& picture, const AutoEnhanceParams& p);
QImage applyCurve(const QImage& picture, const CurveParams& p);
QImage adjustLevels(const QImage& picture, const LevelsParams& p);

/// Any one adjustment, for code that holds "the adjustment chosen now".
using Adjustment = std::variant<ContrastParams, HsvParams, HslParams, RgbParams, EqualizeParams,
                                FftParams, GammaParams, AutoEnhanceParams, CurveParams, LevelsParams>;

/// Calls the function of the adjustment's kind.
QImage applyAdjustment(const QImage& picture, const Adjustment& adjustment);

/// The 256-entry table a curve gives (out[in]); exposed for drawing the curve.
QList<int> curveTable(const QList<QPointF>& points);

} // namespace ColorAdjust
