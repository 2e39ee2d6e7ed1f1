/*
 * Implements the image adjustments behind applyAdjustment, which picks one function by the
 * variant's alternative. Each function works on an 8-bit straight-alpha copy, returns a new
 * picture, keeps alpha as it was, and returns a null picture for null input. Most build a
 * 256-entry table, shared or one per channel, and map every channel value through it. The HSV and
 * HSL adjustments recompute each pixel in the range 0 to 1. Equalising and auto-enhance derive
 * their tables from histograms of pixels with non-zero alpha, and the frequency filter sends each
 * colour channel through an FFTW transform and back.
 */
#include "designer/ColorAdjust.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace ColorAdjust {
namespace {

using Lut = std::array<int, 256>;

// Rounds to the nearest integer before clamping: 255.6 gives 255, -0.4 gives 0 and 127.5 gives
// 128.
int clampByte(double v)
{
    return std::clamp(int(std::lround(v)), 0, 255);
}

// Working copy in an 8-bit-per-channel format with straight (not premultiplied)
// alpha, so channel values are the colours the user sees.
QImage workingCopy(const QImage& picture)
{
    return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32
                                                              : QImage::Format_RGB32);
}

Lut identityLut()
{
    Lut lut{};
    for (int i = 0; i < 256; ++i)
        lut[size_t(i)] = i;
    return lut;
}

// Each table is indexed by the pixel's own value in that channel; alpha is copied unchanged.
QImage applyLuts(const QImage& picture, const Lut& r, const Lut& g, const Lut& b)
{
    if (picture.isNull())
        return {};
    QImage out = workingCopy(picture);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x];
            line[x] = qRgba(r[size_t(qRed(c))], g[size_t(qGreen(c))], b[size_t(qBlue(c))], qAlpha(c));
        }
    }
    return out;
}

QImage applyLut(const QImage& picture, const Lut& lut)
{
    return applyLuts(picture, lut, lut, lut);
}

// f receives the channels scaled to 0..1 by reference and may push them out of range. The results
// are rescaled, rounded and clamped back to bytes.
template <typename F>
QImage mapPixels(const QImage& picture, F&& f)
{
    if (picture.isNull())
        return {};
    QImage out = workingCopy(picture);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            double r = qRed(line[x]) / 255.0, g = qGreen(line[x]) / 255.0, b = qBlue(line[x]) / 255.0;
            f(r, g, b);
            line[x] = qRgba(clampByte(r * 255.0), clampByte(g * 255.0), clampByte(b * 255.0), qAlpha(line[x]));
        }
    }
    return out;
}

// A percentage amount moves x towards 1 (positive) or 0 (negative) by that share.
double moveByAmount(double x, int amountPercent)
{
    // The amount is clamped to ±100. x = 0.4 at +50 becomes 0.4 + 0.6 × 0.5 = 0.7, and at -50 it
    // becomes 0.2; +100 gives 1 and -100 gives 0.
    const double k = std::clamp(amountPercent, -100, 100) / 100.0;
    return k >= 0 ? x + (1.0 - x) * k : x * (1.0 + k);
}

double wrapHue(double h)
{
    h = std::fmod(h, 360.0);
    return h < 0 ? h + 360.0 : h;
}

// Hue in degrees of an RGB colour (0 for greys) and its max, min.
double hueOf(double r, double g, double b, double mx, double mn)
{
    // Red 1, green 0, blue 0.5 gives d = 1 and fmod(-0.5, 6) = -0.5, so h is -30, wrapped to 330.
    // Greys have d = 0 and return 0.
    const double d = mx - mn;
    if (d <= 0)
        return 0;
    double h;
    if (mx == r)
        h = 60.0 * std::fmod((g - b) / d, 6.0);
    else if (mx == g)
        h = 60.0 * ((b - r) / d + 2.0);
    else
        h = 60.0 * ((r - g) / d + 4.0);
    return wrapHue(h);
}

// RGB from hue, chroma and the offset added to every channel.
void fromHueChroma(double h, double c, double m, double& r, double& g, double& b)
{
    // hp lies in 0..6 and picks one of six sectors. For hue 330 and chroma 1, hp is 5.5 and x is
    // 0.5, and the default case gives red 1 and blue 0.5, reversing the hueOf example.
    const double hp = wrapHue(h) / 60.0;
    const double x = c * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
    double r1 = 0, g1 = 0, b1 = 0;
    switch (int(hp) % 6) {
    case 0: r1 = c; g1 = x; break;
    case 1: r1 = x; g1 = c; break;
    case 2: g1 = c; b1 = x; break;
    case 3: g1 = x; b1 = c; break;
    case 4: r1 = x; b1 = c; break;
    default: r1 = c; b1 = x; break;
    }
    r = r1 + m;
    g = g1 + m;
    b = b1 + m;
}

bool visible(QRgb c)
{
    return qAlpha(c) > 0;
}

// Histograms of the visible pixels, per channel (0 red, 1 green, 2 blue).
std::array<std::array<qint64, 256>, 3> histograms(const QImage& work, qint64& count)
{
    // Fully transparent pixels are skipped, so they affect neither the histograms nor count.
    std::array<std::array<qint64, 256>, 3> h{};
    count = 0;
    for (int y = 0; y < work.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(work.constScanLine(y));
        for (int x = 0; x < work.width(); ++x) {
            if (!visible(line[x]))
                continue;
            ++count;
            ++h[0][size_t(qRed(line[x]))];
            ++h[1][size_t(qGreen(line[x]))];
            ++h[2][size_t(qBlue(line[x]))];
        }
    }
    return h;
}

Lut equalizeLut(const std::array<qint64, 256>& hist, qint64 total)
{
    Lut lut = identityLut();
    // cdfMin is the count at the lowest occupied level, so that level maps to 0 and the top level
    // to 255. With 50 pixels at 10 and 50 at 200, level 10 gives 0 and level 200 gives (100 - 50)
    // × 255 / 50 = 255.
    qint64 cdfMin = 0;
    for (qint64 n : hist) {
        if (n) {
            cdfMin = n;
            break;
        }
    }
    if (total - cdfMin <= 0)
        return lut; // a single level: nothing to spread
    qint64 cdf = 0;
    for (int v = 0; v < 256; ++v) {
        cdf += hist[size_t(v)];
        lut[size_t(v)] = clampByte(double(cdf - cdfMin) * 255.0 / double(total - cdfMin));
    }
    return lut;
}

// Linear stretch of [lo, hi] (found after clipping) to [0, 255].
Lut stretchLut(const std::array<qint64, 256>& hist, qint64 total, double clipPercent)
{
    Lut lut = identityLut();
    if (total <= 0)
        return lut;
    // Up to 20 percent of the pixels may be cut from each end. clip is a pixel count: 10 for 1
    // percent of 1000.
    const double clip = total * std::clamp(clipPercent, 0.0, 20.0) / 100.0;
    int lo = 0, hi = 255;
    qint64 acc = 0;
    // lo is the first level at which the running count from the dark end exceeds clip; hi is found
    // the same way from the bright end.
    for (lo = 0; lo < 255; ++lo) {
        acc += hist[size_t(lo)];
        if (double(acc) > clip)
            break;
    }
    acc = 0;
    for (hi = 255; hi > 0; --hi) {
        acc += hist[size_t(hi)];
        if (double(acc) > clip)
            break;
    }
    if (hi <= lo)
        return lut;
    // With lo 20 and hi 220, value 120 maps to 127.5, rounded to 128. Values outside lo..hi clamp
    // to 0 and 255.
    for (int v = 0; v < 256; ++v)
        lut[size_t(v)] = clampByte((v - lo) * 255.0 / (hi - lo));
    return lut;
}

// Releases FFTW's aligned buffers and plans on every return path.
struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};
struct FftwPlanDestroy {
    void operator()(fftw_plan p) const { fftw_destroy_plan(p); }
};
using FftwPlan = std::unique_ptr<std::remove_pointer_t<fftw_plan>, FftwPlanDestroy>;

} // namespace

QImage adjustContrast(const QImage& picture, const ContrastParams& p)
{
    // The factor scales around the pivot 127.5: c = 50 gives 3, c = 0 gives 1, and c = -100 gives
    // 0, turning every value into 127.5 plus brightness. Brightness is added after the scaling.
    const int c = std::clamp(p.contrast, -100, 100);
    // 100 makes a step at mid-grey; a large finite factor keeps the arithmetic plain.
    const double factor = c >= 100 ? 1e6 : (100.0 + c) / (100.0 - c);
    const int brightness = std::clamp(p.brightness, -255, 255);
    Lut lut{};
    for (int v = 0; v < 256; ++v)
        lut[size_t(v)] = clampByte((v - 127.5) * factor + 127.5 + brightness);
    return applyLut(picture, lut);
}

QImage adjustHsv(const QImage& picture, const HsvParams& p)
{
    const double shift = std::clamp(p.hueShift, -180, 180);
    return mapPixels(picture, [&](double& r, double& g, double& b) {
        const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
        const double h = hueOf(r, g, b, mx, mn) + shift;
        // Saturation is chroma over the maximum and value is the maximum. Both move by their
        // amounts, and chroma and offset are rebuilt from the new values.
        const double s = moveByAmount(mx > 0 ? (mx - mn) / mx : 0.0, p.saturation);
        const double v = moveByAmount(mx, p.value);
        const double chroma = v * s;
        fromHueChroma(h, chroma, v - chroma, r, g, b);
    });
}

QImage adjustHsl(const QImage& picture, const HslParams& p)
{
    const double shift = std::clamp(p.hueShift, -180, 180);
    return mapPixels(picture, [&](double& r, double& g, double& b) {
        const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
        const double h = hueOf(r, g, b, mx, mn) + shift;
        const double l0 = (mx + mn) / 2.0;
        // denom is 1 - |2L - 1|. It is 0 for black and white, where saturation is taken as 0.
        const double denom = 1.0 - std::fabs(2.0 * l0 - 1.0);
        const double s = moveByAmount(denom > 0 ? (mx - mn) / denom : 0.0, p.saturation);
        const double l = moveByAmount(l0, p.lightness);
        // Chroma is recomputed for the new lightness, with saturation capped at 1.
        const double chroma = (1.0 - std::fabs(2.0 * l - 1.0)) * std::min(s, 1.0);
        fromHueChroma(h, chroma, l - chroma / 2.0, r, g, b);
    });
}

QImage adjustRgb(const QImage& picture, const RgbParams& p)
{
    Lut r{}, g{}, b{};
    for (int v = 0; v < 256; ++v) {
        // Each offset is clamped to ±255, added, and the sum clamped to 0..255.
        r[size_t(v)] = std::clamp(v + std::clamp(p.red, -255, 255), 0, 255);
        g[size_t(v)] = std::clamp(v + std::clamp(p.green, -255, 255), 0, 255);
        b[size_t(v)] = std::clamp(v + std::clamp(p.blue, -255, 255), 0, 255);
    }
    return applyLuts(picture, r, g, b);
}

QImage equalize(const QImage& picture, const EqualizeParams&)
{
    if (picture.isNull())
        return {};
    const QImage work = workingCopy(picture);
    qint64 count = 0;
    const auto h = histograms(work, count);
    // Each channel is spread by its own table, built from its own histogram.
    return applyLuts(work, equalizeLut(h[0], count), equalizeLut(h[1], count), equalizeLut(h[2], count));
}

QImage fftFilter(const QImage& picture, const FftParams& p)
{
    if (picture.isNull())
        return {};
    QImage out = workingCopy(picture);
    const int w = out.width(), h = out.height();
    // A row of 7 pixels has 4 complex columns, because only non-negative horizontal frequencies
    // are stored.
    const int cw = w / 2 + 1; // columns of the real-to-complex half spectrum
    const size_t n = size_t(w) * size_t(h);
    std::unique_ptr<double, FftwFree> spatial(static_cast<double*>(fftw_malloc(sizeof(double) * n)));
    std::unique_ptr<fftw_complex, FftwFree> spectrum(
        static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * size_t(h) * size_t(cw))));
    if (!spatial || !spectrum)
        return out; // no memory for the transform: leave the picture as it was
    // FFTW_ESTIMATE plans without touching the buffers, so they may be filled afterwards.
    const FftwPlan forward(fftw_plan_dft_r2c_2d(h, w, spatial.get(), spectrum.get(), FFTW_ESTIMATE));
    const FftwPlan inverse(fftw_plan_dft_c2r_2d(h, w, spectrum.get(), spatial.get(), FFTW_ESTIMATE));
    // Both plans are made once on the same buffers and reused for all three channels.
    if (!forward || !inverse)
        return out;

    const double radius = std::max(p.radius, 0.0);
    const bool lowPass = p.filter == FrequencyFilter::LowPass;
    // A high-pass also removes the mean, leaving values around 0; adding 127.5 moves them to
    // mid-grey.
    const double offset = lowPass ? 0.0 : 127.5;
    for (int channel = 0; channel < 3; ++channel) {
        const int shift = 16 - 8 * channel; // red, green, blue within a QRgb
        for (int y = 0; y < h; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(out.constScanLine(y));
            for (int x = 0; x < w; ++x)
                spatial.get()[size_t(y) * size_t(w) + size_t(x)] = double((line[x] >> shift) & 0xFF);
        }
        fftw_execute(forward.get());
        for (int v = 0; v < h; ++v) {
            // Rows past h/2 hold negative vertical frequencies, so h - v gives their distance from
            // zero.
            const int fy = std::min(v, h - v);
            for (int u = 0; u < cw; ++u) {
                const bool inside = std::hypot(double(u), double(fy)) <= radius;
                // Low-pass zeroes what lies outside the radius and high-pass what lies inside. A
                // high-pass with radius 0 removes only the zero-frequency term.
                if (inside != lowPass) {
                    spectrum.get()[size_t(v) * size_t(cw) + size_t(u)][0] = 0.0;
                    spectrum.get()[size_t(v) * size_t(cw) + size_t(u)][1] = 0.0;
                }
            }
        }
        fftw_execute(inverse.get()); // unnormalized: divide by the pixel count
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const double value = spatial.get()[size_t(y) * size_t(w) + size_t(x)] / double(n) + offset;
                // Only this channel's byte is replaced. Later channels still read their own
                // untouched bytes, and alpha stays.
                line[x] = (line[x] & ~(0xFFu << shift)) | (QRgb(clampByte(value)) << shift);
            }
        }
    }
    return out;
}

QImage adjustGamma(const QImage& picture, const GammaParams& p)
{
    // Gamma is clamped to 0.1..10 and applied as v^(1/g): g = 2 sends 64 to 255 × √(64/255) ≈
    // 127.8, which rounds to 128.
    const double g = std::clamp(p.gamma, 0.1, 10.0);
    Lut lut{};
    for (int v = 0; v < 256; ++v)
        lut[size_t(v)] = clampByte(255.0 * std::pow(v / 255.0, 1.0 / g));
    return applyLut(picture, lut);
}

QImage autoEnhance(const QImage& picture, const AutoEnhanceParams& p)
{
    if (picture.isNull())
        return {};
    const QImage work = workingCopy(picture);
    qint64 count = 0;
    const auto h = histograms(work, count);
    if (p.perChannel)
        return applyLuts(work, stretchLut(h[0], count, p.clipPercent), stretchLut(h[1], count, p.clipPercent),
                         stretchLut(h[2], count, p.clipPercent));
    // Without perChannel, the three histograms are summed and stretched with total 3 × count, and
    // one table is applied to every channel.
    std::array<qint64, 256> joint{};
    for (size_t v = 0; v < 256; ++v)
        joint[v] = h[0][v] + h[1][v] + h[2][v];
    return applyLut(work, stretchLut(joint, 3 * count, p.clipPercent));
}

QList<int> curveTable(const QList<QPointF>& points)
{
    // Sorted by input, clamped, one point per input (the later one wins).
    std::vector<QPointF> pts;
    for (const QPointF& q : points)
        pts.emplace_back(std::clamp(q.x(), 0.0, 255.0), std::clamp(q.y(), 0.0, 255.0));
    // stable_sort keeps input order among equal inputs, so the overwrite below lets the later
    // point win.
    std::stable_sort(pts.begin(), pts.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    std::vector<QPointF> unique;
    for (const QPointF& q : pts) {
        if (!unique.empty() && unique.back().x() == q.x())
            unique.back() = q;
        else
            unique.push_back(q);
    }

    QList<int> table(256);
    const size_t n = unique.size();
    // No points gives the identity table; one point gives a constant table.
    if (n == 0) {
        for (int v = 0; v < 256; ++v)
            table[v] = v;
        return table;
    }
    if (n == 1) {
        table.fill(clampByte(unique[0].y()));
        return table;
    }
    // Fritsch-Carlson tangents: a monotone cubic that never overshoots the points.
    std::vector<double> d(n - 1), m(n);
    // d holds the secant slopes. Each inner tangent is their mean, or 0 where the slope changes
    // sign or is flat, which prevents overshoot at peaks.
    for (size_t k = 0; k + 1 < n; ++k)
        d[k] = (unique[k + 1].y() - unique[k].y()) / (unique[k + 1].x() - unique[k].x());
    m[0] = d[0];
    m[n - 1] = d[n - 2];
    for (size_t k = 1; k + 1 < n; ++k)
        m[k] = d[k - 1] * d[k] <= 0 ? 0.0 : (d[k - 1] + d[k]) / 2.0;
    for (size_t k = 0; k + 1 < n; ++k) {
        if (d[k] == 0) {
            m[k] = m[k + 1] = 0;
            continue;
        }
        const double a = m[k] / d[k], b = m[k + 1] / d[k];
        const double s = a * a + b * b;
        // When the tangent ratios lie outside the circle of radius 3, they are scaled back onto
        // it, which keeps the segment monotone.
        if (s > 9.0) {
            const double t = 3.0 / std::sqrt(s);
            m[k] = t * a * d[k];
            m[k + 1] = t * b * d[k];
        }
    }
    size_t k = 0;
    for (int v = 0; v < 256; ++v) {
        // Outside the first and last point, the curve stays flat at their outputs.
        if (v <= unique.front().x()) {
            table[v] = clampByte(unique.front().y());
            continue;
        }
        if (v >= unique.back().x()) {
            table[v] = clampByte(unique.back().y());
            continue;
        }
        // v only grows, so k advances without restarting. When v equals a point's input, t is 1
        // and the point's own output results.
        while (k + 1 < n && unique[k + 1].x() < v)
            ++k;
        const double x0 = unique[k].x(), x1 = unique[k + 1].x();
        const double hgt = x1 - x0, t = (v - x0) / hgt;
        const double t2 = t * t, t3 = t2 * t;
        // Cubic Hermite evaluation on the segment: points (0,0) and (255,255) give tangents of 1
        // and an identity table.
        const double y = (2 * t3 - 3 * t2 + 1) * unique[k].y() + (t3 - 2 * t2 + t) * hgt * m[k]
                         + (-2 * t3 + 3 * t2) * unique[k + 1].y() + (t3 - t2) * hgt * m[k + 1];
        table[v] = clampByte(y);
    }
    return table;
}

QImage applyCurve(const QImage& picture, const CurveParams& p)
{
    const QList<int> table = curveTable(p.points);
    Lut curve{};
    for (int v = 0; v < 256; ++v)
        curve[size_t(v)] = table[v];
    const Lut same = identityLut();
    // The curve goes only to the chosen channel; the other channels pass through the identity
    // table.
    switch (p.channel) {
    case CurveChannel::Red: return applyLuts(picture, curve, same, same);
    case CurveChannel::Green: return applyLuts(picture, same, curve, same);
    case CurveChannel::Blue: return applyLuts(picture, same, same, curve);
    case CurveChannel::All: break;
    }
    return applyLut(picture, curve);
}

QImage adjustLevels(const QImage& picture, const LevelsParams& p)
{
    const int inBlack = std::clamp(p.inputBlack, 0, 255);
    const int inWhite = std::clamp(p.inputWhite, 0, 255);
    const int outBlack = std::clamp(p.outputBlack, 0, 255);
    const int outWhite = std::clamp(p.outputWhite, 0, 255);
    const double gamma = std::clamp(p.gamma, 0.1, 10.0);
    Lut lut{};
    for (int v = 0; v < 256; ++v) {
        double t;
        // An input white at or below input black turns the table into a hard threshold at input
        // black.
        if (inWhite <= inBlack)
            t = v <= inBlack ? 0.0 : 1.0;
        else
            t = std::clamp(double(v - inBlack) / double(inWhite - inBlack), 0.0, 1.0);
        // With inputs 50..200, gamma 1 and output 0..255, value 125 gives t = 0.5 and then 128.
        // Gamma above 1 lifts mid-tones, and an output white below output black inverts.
        t = std::pow(t, 1.0 / gamma);
        lut[size_t(v)] = clampByte(outBlack + t * (outWhite - outBlack));
    }
    return applyLut(picture, lut);
}

QImage applyAdjustment(const QImage& picture, const Adjustment& adjustment)
{
    // Any alternative not named in the branches below goes to adjustLevels.
    return std::visit(
        [&](const auto& params) -> QImage {
            using T = std::decay_t<decltype(params)>;
            if constexpr (std::is_same_v<T, ContrastParams>)
                return adjustContrast(picture, params);
            else if constexpr (std::is_same_v<T, HsvParams>)
                return adjustHsv(picture, params);
            else if constexpr (std::is_same_v<T, HslParams>)
                return adjustHsl(picture, params);
            else if constexpr (std::is_same_v<T, RgbParams>)
                return adjustRgb(picture, params);
            else if constexpr (std::is_same_v<T, EqualizeParams>)
                return equalize(picture, params);
            else if constexpr (std::is_same_v<T, FftParams>)
                return fftFilter(picture, params);
            else if constexpr (std::is_same_v<T, GammaParams>)
                return adjustGamma(picture, params);
            else if constexpr (std::is_same_v<T, AutoEnhanceParams>)
                return autoEnhance(picture, params);
            else if constexpr (std::is_same_v<T, CurveParams>)
                return applyCurve(picture, params);
            else
                return adjustLevels(picture, params);
        },
        adjustment);
}

} // namespace ColorAdjust
