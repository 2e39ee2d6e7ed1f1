#include "transfer/Dither.h"

#include "transfer/BadgeEncoding.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Kernel = DiffusionKernel;

const Kernel kNoKernel{};
const Kernel kFloydSteinberg{{{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}, 16};
// Atkinson passes on only 6/8 of the error, which keeps highlights clean.
const Kernel kAtkinson{{{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}, 8};
const Kernel kStucki{{{1, 0, 8}, {2, 0, 4},
                      {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
                      {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}, 42};
const Kernel kJarvisJudiceNinke{{{1, 0, 7}, {2, 0, 5},
                                 {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},
                                 {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}}, 48};
const Kernel kSierra{{{1, 0, 5}, {2, 0, 3},
                      {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2},
                      {-1, 2, 2}, {0, 2, 3}, {1, 2, 2}}, 32};
const Kernel kSierraLite{{{1, 0, 2}, {-1, 1, 1}, {0, 1, 1}}, 4};

constexpr int kPad = 2;  // widest reach of a kernel to either side
constexpr int kRows = 3; // rows a kernel reaches: this one and two below

struct Rgb {
    float c[3];
};

/// The colours matched against, in the working space of the diffusion.
class Targets {
public:
    /// `oklab`: match in OKLab (perceptual diffusion); otherwise by distance
    /// in the working space.
    Targets(const BadgePalette& palette, const BadgePalette& inks, bool perceptual, bool oklab)
        : m_perceptual(perceptual), m_oklab(perceptual && oklab)
    {
        const BadgePalette& shown = perceptual && inks.size() == palette.size() ? inks : palette;
        for (QRgb c : shown) {
            if (perceptual) {
                Rgb lin{{ColourSpace::srgbToLinear(qRed(c)), ColourSpace::srgbToLinear(qGreen(c)),
                         ColourSpace::srgbToLinear(qBlue(c))}};
                Rgb lab{};
                ColourSpace::linearToOklab(lin.c, lab.c);
                m_work.push_back(lin);
                m_match.push_back(lab);
            } else {
                m_work.push_back(Rgb{{float(qRed(c)), float(qGreen(c)), float(qBlue(c))}});
            }
        }
        if (m_oklab) {
            // Linear light → an sRGB byte, for the cache key below.
            for (int i = 0; i < kLinearSteps; ++i)
                m_encode[size_t(i)] = std::uint8_t(std::lround(255.0 * encode(double(i) / (kLinearSteps - 1))));
            m_cache.fill(kUnknown);
        }
    }

    float top() const { return m_perceptual ? 1.0f : 255.0f; }
    const Rgb& colour(int index) const { return m_work[size_t(index)]; }

    /// Index of the nearest colour; ties to the lower index.
    int nearest(const Rgb& v)
    {
        if (!m_oklab)
            return nearestIn(m_work, v);
        // OKLab needs three cube roots a pixel: the answer is kept for cells
        // of 4 sRGB levels a side, far below what a dithered pixel resolves.
        auto level = [this](float x) { return m_encode[size_t(std::lround(x * (kLinearSteps - 1)))] >> 2; };
        const int key = level(v.c[0]) << 12 | level(v.c[1]) << 6 | level(v.c[2]);
        std::uint8_t& cached = m_cache[size_t(key)];
        if (cached == kUnknown) {
            Rgb lab{};
            ColourSpace::linearToOklab(v.c, lab.c);
            cached = std::uint8_t(nearestIn(m_match, lab));
        }
        return cached;
    }

private:
    static constexpr int kLinearSteps = 4096;
    static constexpr std::uint8_t kUnknown = 0xFF;

    static double encode(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055; }

    static int nearestIn(const std::vector<Rgb>& colours, const Rgb& v)
    {
        float best = 0;
        int bestIndex = 0;
        for (size_t i = 0; i < colours.size(); ++i) {
            const float d0 = v.c[0] - colours[i].c[0];
            const float d1 = v.c[1] - colours[i].c[1];
            const float d2 = v.c[2] - colours[i].c[2];
            const float d = d0 * d0 + d1 * d1 + d2 * d2;
            if (i == 0 || d < best) {
                best = d;
                bestIndex = int(i);
            }
        }
        return bestIndex;
    }

    bool m_perceptual;
    bool m_oklab;
    std::vector<Rgb> m_work;
    std::vector<Rgb> m_match;
    std::array<std::uint8_t, kLinearSteps> m_encode{};
    std::array<std::uint8_t, 64 * 64 * 64> m_cache{};
};

/// Source row y in the working space.
void readRow(const QImage& src, int y, bool perceptual, std::vector<Rgb>& out)
{
    static const std::array<float, 256> linear = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[size_t(i)] = ColourSpace::srgbToLinear(i);
        return t;
    }();
    const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    for (int x = 0; x < src.width(); ++x) {
        const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
        out[size_t(x)] = perceptual ? Rgb{{linear[size_t(r)], linear[size_t(g)], linear[size_t(b)]}}
                                    : Rgb{{float(r), float(g), float(b)}};
    }
}

void errorDiffusion(const QImage& src, QImage& dst, Targets& targets, const Kernel& kernel, const DitherChoice& choice)
{
    const int w = src.width();
    const int h = src.height();
    const float top = targets.top();
    const float scale = float(std::clamp(choice.strength, 0, 100)) / 100.0f / float(kernel.divisor);
    // Errors waiting for the rows y, y + 1, y + 2, with kPad spare pixels at
    // each end so that shares past the edges need no test (they are dropped).
    std::array<std::vector<Rgb>, kRows> errors;
    for (auto& row : errors)
        row.assign(size_t(w + 2 * kPad), Rgb{{0, 0, 0}});
    std::vector<Rgb> source(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        readRow(src, y, choice.perceptual, source);
        const bool backwards = choice.serpentine && (y % 2 == 1);
        const int dir = backwards ? -1 : 1;
        uchar* out = dst.scanLine(y);
        for (int i = 0; i < w; ++i) {
            const int x = backwards ? w - 1 - i : i;
            const Rgb& pending = errors[0][size_t(x + kPad)];
            // Colours are matched within the channel range; the error is taken
            // from a wider band, so that what a clamp would cut off is still
            // passed on (else a match far from the middle, as OKLab's is in
            // linear light, skews the mean) while a colour the palette cannot
            // reach does not pile up error without end.
            Rgb v, wide;
            for (int c = 0; c < 3; ++c) {
                const float raw = source[size_t(x)].c[c] + pending.c[c];
                v.c[c] = std::clamp(raw, 0.0f, top);
                wide.c[c] = std::clamp(raw, -0.5f * top, 1.5f * top);
            }
            const int idx = targets.nearest(v);
            out[x] = uchar(idx);
            const Rgb& t = targets.colour(idx);
            const float e[3] = {(wide.c[0] - t.c[0]) * scale, (wide.c[1] - t.c[1]) * scale, (wide.c[2] - t.c[2]) * scale};
            for (const auto& s : kernel.shares) {
                Rgb& to = errors[size_t(s.dy)][size_t(x + dir * s.dx + kPad)];
                for (int c = 0; c < 3; ++c)
                    to.c[c] += e[c] * float(s.weight);
            }
        }
        std::rotate(errors.begin(), errors.begin() + 1, errors.end());
        std::fill(errors[kRows - 1].begin(), errors[kRows - 1].end(), Rgb{{0, 0, 0}});
    }
}

/// Bayer threshold of (x, y) in an n × n matrix, in (−0.5, 0.5).
float bayerThreshold(int x, int y, int n)
{
    int value = 0;
    // The lowest bits of x and y pick the coarsest quadrant: [[0, 2], [3, 1]]
    // repeated at every scale.
    for (int bit = 1; bit < n; bit *= 2) {
        const int qx = (x & bit) ? 1 : 0;
        const int qy = (y & bit) ? 1 : 0;
        value = value * 4 + (((qx ^ qy) << 1) | qy);
    }
    return (float(value) + 0.5f) / float(n * n) - 0.5f;
}

void orderedDither(const QImage& src, QImage& dst, Targets& targets, int n, const DitherChoice& choice)
{
    const int w = src.width();
    const float top = targets.top();
    // The thresholds spread over the whole channel range, the width of the
    // largest step between badge colours.
    const float spread = top * float(std::clamp(choice.strength, 0, 100)) / 100.0f;
    std::vector<float> offsets(size_t(n * n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            offsets[size_t(y * n + x)] = bayerThreshold(x, y, n) * spread;
    std::vector<Rgb> source(static_cast<size_t>(w));
    for (int y = 0; y < src.height(); ++y) {
        readRow(src, y, choice.perceptual, source);
        uchar* out = dst.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const float o = offsets[size_t((y % n) * n + x % n)];
            Rgb v;
            for (int c = 0; c < 3; ++c)
                v.c[c] = std::clamp(source[size_t(x)].c[c] + o, 0.0f, top);
            out[x] = uchar(targets.nearest(v));
        }
    }
}

} // namespace

const DiffusionKernel& diffusionKernel(DitherMethod method)
{
    switch (method) {
    case DitherMethod::FloydSteinberg75:
    case DitherMethod::FloydSteinberg: return kFloydSteinberg;
    case DitherMethod::Atkinson: return kAtkinson;
    case DitherMethod::Stucki: return kStucki;
    case DitherMethod::Sierra: return kSierra;
    case DitherMethod::SierraLite: return kSierraLite;
    case DitherMethod::JarvisJudiceNinke: return kJarvisJudiceNinke;
    case DitherMethod::None:
    case DitherMethod::Bayer4:
    case DitherMethod::Bayer8: break;
    }
    return kNoKernel;
}

QImage ditherToIndexed(const QImage& source, const BadgePalette& palette, const DitherChoice& choice, const BadgePalette& inks)
{
    QImage destination;
    if (choice.isClassic()) {
        ditherToPalette(source, destination, palette, 0.75);
        return destination;
    }
    const QImage src = source.convertToFormat(QImage::Format_RGB32);
    destination = QImage(src.width(), src.height(), QImage::Format_Indexed8);
    destination.setColorTable(QList<QRgb>(palette.begin(), palette.end()));
    if (src.isNull())
        return destination;
    destination.fill(0);
    if (palette.empty())
        return destination;

    DitherChoice effective = choice;
    // Ordered thresholds keep the mean only when colours are matched in the
    // space the thresholds are spread in: linear light for perceptual ones.
    const bool ordered = choice.method == DitherMethod::Bayer4 || choice.method == DitherMethod::Bayer8;
    Targets targets(palette, inks, choice.perceptual, !ordered);
    switch (choice.method) {
    case DitherMethod::Bayer4: orderedDither(src, destination, targets, 4, choice); break;
    case DitherMethod::Bayer8: orderedDither(src, destination, targets, 8, choice); break;
    case DitherMethod::None: effective.strength = 0; errorDiffusion(src, destination, targets, kFloydSteinberg, effective); break;
    default: {
        Kernel kernel = diffusionKernel(choice.method);
        if (choice.method == DitherMethod::FloydSteinberg75) {
            // Floyd-Steinberg 0.75 with other options: 3/4 of every share.
            for (auto& s : kernel.shares)
                s.weight *= 3;
            kernel.divisor *= 4;
        }
        errorDiffusion(src, destination, targets, kernel, effective);
        break;
    }
    }
    return destination;
}

QImage ditherToColours(const QImage& source, const BadgePalette& palette, const DitherChoice& choice, const BadgePalette& inks)
{
    if (choice.isClassic())
        return ditherToPaletteColours(source, palette, 0.75);
    return ditherToIndexed(source, palette, choice, inks).convertToFormat(QImage::Format_RGB32);
}

namespace ColourSpace {

float srgbToLinear(int value)
{
    const double v = std::clamp(value, 0, 255) / 255.0;
    return float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
}

void linearToOklab(const float rgb[3], float lab[3])
{
    const float r = rgb[0], g = rgb[1], b = rgb[2];
    const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787000f * b);
    lab[0] = 0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s;
    lab[1] = 1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s;
    lab[2] = 0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s;
}

} // namespace ColourSpace
