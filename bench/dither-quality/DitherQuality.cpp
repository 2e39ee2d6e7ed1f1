// The error of each dithering method as a person sees it, beside ImageMagick's
// Floyd-Steinberg remap with the same palette, and the time of each.
//
// Error: the original and the dithered picture (drawn in the panel's inks) are
// both blurred with a Gaussian of sigma 1.5 pixels in linear light, as the eye
// blends neighbouring dots at reading distance; the score is the mean colour
// difference of the two in OKLab, times 100. Pictures: generated ones and
// pictures Debian packages ship (imagemagick-6-doc, desktop-base), each fitted
// into 400 × 300. Palettes: black/white/red with the shipped red types' inks,
// and the seven colours of the 7.3" badge.
//
// Goal per picture and palette: the best method at least 25 % below
// ImageMagick's error and at least 10 % below Floyd-Steinberg 0.75, at no more
// than twice the time of Floyd-Steinberg 0.75.
#include "SyntheticPhoto.h"
#include "transfer/Dither.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Every loaded picture larger than this is scaled down to fit inside it, keeping its aspect ratio;
// smaller ones keep their size.
constexpr QSize kFit(400, 300);
// When this program is absent, imageMagick() returns no outcome, the table shows n/a, and the goal
// for that pair counts as missed.
const char* const kImageMagick = "/usr/bin/convert-im6.q16";

struct Picture {
    QString name;
    QImage image;
};

// colours are what the dithering chooses between; inks are how those indexes are drawn when the
// error is measured, so a pure red choice can be scored as a darker printed red.
struct Palette {
    QString name;
    BadgePalette colours;
    BadgePalette inks;
};

// A labelled DitherChoice; variants() builds the list that is compared for each picture and
// palette.
struct Variant {
    QString name;
    DitherChoice choice;
};

struct Lab {
    float l, a, b;
};

using Plane = std::vector<float>; // 3 floats a pixel, linear light

// Painting onto a white RGB32 picture drops any alpha, so transparent areas count as white paper,
// and it gives linearOf() the 32-bit pixels it reads.
QImage fitted(const QImage& image)
{
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        QPainter p(&opaque);
        p.drawImage(0, 0, image);
    }
    if (opaque.width() <= kFit.width() && opaque.height() <= kFit.height())
        return opaque;
    return opaque.scaled(kFit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

std::vector<Picture> pictures()
{
    std::vector<Picture> out;
    // The generated pictures come first; main() takes set.front() as the picture whose every
    // method is listed in detail.
    out.push_back({"synthetic photo", syntheticPhoto(400, 300, 3)});
    QImage ramp(400, 300, QImage::Format_RGB32);
    // Hue runs from 0 to 359 across x; saturation falls from 255 to 55 and value from 255 to 105
    // down y.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            ramp.setPixelColor(x, y, QColor::fromHsv((x * 359) / 399, 255 - y * 200 / 299, 255 - y * 150 / 299));
    out.push_back({"colour ramp", ramp});
    // Flat areas, antialiased edges and a white-to-red gradient strip along the bottom 45 rows.
    QImage logo(400, 300, QImage::Format_RGB32);
    logo.fill(Qt::white);
    {
        QPainter p(&logo);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(200, 30, 40));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(120, 150), 90, 90);
        p.setBrush(QColor(40, 40, 40));
        p.drawRect(230, 60, 140, 180);
        p.setBrush(QColor(240, 150, 150));
        p.drawEllipse(QPoint(300, 150), 50, 50);
        QLinearGradient g(0, 260, 400, 260);
        g.setColorAt(0, Qt::white);
        g.setColorAt(1, QColor(180, 20, 20));
        p.setBrush(g);
        p.drawRect(0, 255, 400, 45);
    }
    out.push_back({"flat logo", logo});
    const char* shipped[] = {
        "/usr/share/doc/imagemagick-6-common/html/images/bluebells_darker.jpg",
        "/usr/share/doc/imagemagick-6-common/html/images/examples.jpg",
        "/usr/share/doc/imagemagick-6-common/html/images/rose.jpg",
        "/usr/share/doc/imagemagick-6-common/html/images/wizard.png",
        "/usr/share/pixmaps/debian-logo.png",
    };
    // A shipped picture that cannot be read is reported and skipped, so the run goes on with fewer
    // pictures.
    for (const char* path : shipped) {
        QImageReader reader(QString::fromLatin1(path));
        const QImage image = reader.read();
        if (image.isNull()) {
            std::fprintf(stderr, "skipped %s: %s\n", path, qPrintable(reader.errorString()));
            continue;
        }
        out.push_back({QFileInfo(QString::fromLatin1(path)).fileName(), fitted(image)});
    }
    return out;
}

// Reads each row as QRgb values, so the image must be in a 32-bit format; the result is w × h × 3
// floats, red, green and blue per pixel.
Plane linearOf(const QImage& rgb)
{
    Plane p(size_t(rgb.width()) * rgb.height() * 3);
    size_t i = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            p[i++] = ColourSpace::srgbToLinear(qRed(line[x]));
            p[i++] = ColourSpace::srgbToLinear(qGreen(line[x]));
            p[i++] = ColourSpace::srgbToLinear(qBlue(line[x]));
        }
    }
    return p;
}

Plane blurred(const Plane& in, int w, int h)
{
    // Eleven taps of radius 5: at i = 5 the weight is exp(-25 / 4.5), about 0.004 of the centre,
    // so cutting there loses little. The weights are then divided by their sum so that a flat area
    // keeps its value.
    constexpr double sigma = 1.5;
    constexpr int radius = 5;
    std::vector<float> k(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += k[size_t(i + radius)] = float(std::exp(-i * i / (2 * sigma * sigma)));
    for (float& v : k)
        v = float(v / sum);
    // Separable blur: a horizontal pass into tmp, then a vertical pass into out; positions past an
    // edge are clamped to the edge pixel.
    Plane tmp(in.size()), out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                float s = 0;
                for (int i = -radius; i <= radius; ++i)
                    s += k[size_t(i + radius)] * in[(size_t(y) * w + std::clamp(x + i, 0, w - 1)) * 3 + c];
                tmp[(size_t(y) * w + x) * 3 + c] = s;
            }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                float s = 0;
                for (int i = -radius; i <= radius; ++i)
                    s += k[size_t(i + radius)] * tmp[(size_t(std::clamp(y + i, 0, h - 1)) * w + x) * 3 + c];
                out[(size_t(y) * w + x) * 3 + c] = s;
            }
    return out;
}

/// Mean OKLab difference × 100 of the blurred original and the blurred
/// indexed picture drawn in the inks.
double perceivedError(const Plane& blurredOriginal, const QImage& indexed, const BadgePalette& inks)
{
    // The copy gets the ink colours as its table, so the indexes are scored as the panel shows
    // them, not as the palette names them.
    QImage shown = indexed;
    shown.setColorTable(QList<QRgb>(inks.begin(), inks.end()));
    const int w = shown.width(), h = shown.height();
    // blurredOriginal must have the same size as indexed, since both are walked pixel by pixel in
    // step.
    const Plane b = blurred(linearOf(shown.convertToFormat(QImage::Format_RGB32)), w, h);
    double total = 0;
    for (size_t i = 0; i < b.size(); i += 3) {
        float la[3], lb[3];
        ColourSpace::linearToOklab(&blurredOriginal[i], la);
        ColourSpace::linearToOklab(&b[i], lb);
        // The per-pixel Euclidean distance in OKLab is summed here, then divided by the pixel
        // count and multiplied by 100 below.
        total += std::sqrt(double(la[0] - lb[0]) * (la[0] - lb[0]) + double(la[1] - lb[1]) * (la[1] - lb[1])
                           + double(la[2] - lb[2]) * (la[2] - lb[2]));
    }
    return 100.0 * total / (double(w) * h);
}

/// The fastest of `runs` runs, in milliseconds.
template <typename F>
double fastest(int runs, F f)
{
    // Taking the minimum drops runs slowed by outside load; every caller passes runs of at least
    // 1, so best is always replaced.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

struct Outcome {
    double error = 0;
    double ms = 0;
};

/// ImageMagick 6's convert -dither FloydSteinberg -remap, whole process.
std::optional<Outcome> imageMagick(const QImage& image, const Palette& palette, const Plane& original, QTemporaryDir& dir, int runs)
{
    if (!QFileInfo::exists(QString::fromLatin1(kImageMagick)))
        return std::nullopt;
    // The file names are fixed within the shared directory, so each call overwrites the files of
    // the call before.
    const QString src = dir.filePath("src.png"), pal = dir.filePath("pal.png"), out = dir.filePath("out.png");
    image.save(src);
    // The palette is given to the remap as a one-row swatch, one pixel per colour.
    QImage swatch(int(palette.colours.size()), 1, QImage::Format_RGB32);
    for (int i = 0; i < swatch.width(); ++i)
        swatch.setPixel(i, 0, palette.colours[size_t(i)]);
    swatch.save(pal);
    bool ok = true;
    // The whole process is timed, start-up included; ok becomes false if any run exits non-zero.
    const double ms = fastest(runs, [&] {
        ok &= QProcess::execute(QString::fromLatin1(kImageMagick), {src, "-dither", "FloydSteinberg", "-remap", pal, out}) == 0;
    });
    const QImage result = QImage(out).convertToFormat(QImage::Format_RGB32);
    if (!ok || result.isNull())
        return std::nullopt;
    // Its colours are the palette's; take them as indexes to draw in the inks.
    QImage indexed(result.size(), QImage::Format_Indexed8);
    indexed.setColorTable(QList<QRgb>(palette.colours.begin(), palette.colours.end()));
    // Each output pixel is mapped to the nearest palette colour by squared RGB distance; on a tie
    // the lower index wins, because only a strictly smaller distance replaces best.
    for (int y = 0; y < result.height(); ++y)
        for (int x = 0; x < result.width(); ++x) {
            const QRgb c = result.pixel(x, y);
            int best = 0, bestD = INT_MAX;
            for (size_t i = 0; i < palette.colours.size(); ++i) {
                const QRgb p = palette.colours[i];
                const int d = (qRed(c) - qRed(p)) * (qRed(c) - qRed(p)) + (qGreen(c) - qGreen(p)) * (qGreen(c) - qGreen(p))
                    + (qBlue(c) - qBlue(p)) * (qBlue(c) - qBlue(p));
                if (d < bestD) {
                    bestD = d;
                    best = int(i);
                }
            }
            indexed.setPixel(x, y, uint(best));
        }
    // Scored with the same inks as the other methods, so the two errors can be compared.
    return Outcome{perceivedError(original, indexed, palette.inks), ms};
}

std::vector<Variant> variants()
{
    std::vector<Variant> out;
    // Each method gives two variants, or four when its diffusion kernel has shares: the second
    // DitherChoice field is toggled only for those methods, the fourth for all.
    for (int m = 0; m < kDitherMethodCount; ++m) {
        const auto method = static_cast<DitherMethod>(m);
        const QString name = ditherMethodName(method);
        out.push_back({name, {method, false, 100, false}});
        if (!diffusionKernel(method).shares.empty())
            out.push_back({name + " serp", {method, true, 100, false}});
        out.push_back({name + " perc", {method, false, 100, true}});
        if (!diffusionKernel(method).shares.empty())
            out.push_back({name + " serp perc", {method, true, 100, true}});
    }
    return out;
}

/// One photo dithered by each method onto the red badge, side by side with its original.
void comparisonPicture(const Picture& photo, const Palette& palette, const QString& path)
{
    // Entries 0 and 2 both hold a default-constructed choice: entry 0 is skipped by the i > 0 test
    // and shown as it is, while entry 2 is dithered with that choice.
    const std::vector<std::pair<QString, DitherChoice>> shown = {
        {"original", {}},
        {"none", {DitherMethod::None}},
        {"fs75 (default)", {}},
        {"fs", {DitherMethod::FloydSteinberg}},
        {"atkinson", {DitherMethod::Atkinson}},
        {"stucki", {DitherMethod::Stucki}},
        {"sierra", {DitherMethod::Sierra}},
        {"sierra-lite", {DitherMethod::SierraLite}},
        {"jjn", {DitherMethod::JarvisJudiceNinke}},
        {"bayer4", {DitherMethod::Bayer4}},
        {"bayer8", {DitherMethod::Bayer8}},
        {"fs perceptual", {DitherMethod::FloydSteinberg, false, 100, true}},
        {"sierra-lite perceptual", {DitherMethod::SierraLite, false, 100, true}},
        {"bayer4 perceptual", {DitherMethod::Bayer4, false, 100, true}},
        {"bayer8 perceptual", {DitherMethod::Bayer8, false, 100, true}},
    };
    const QImage src = photo.image.scaled(260, 195, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Four cells a row, each with a 22-pixel label under the picture. A 400 × 300 photo scales to
    // 260 × 195, which gives 270 × 223 cells and, for 15 entries in 4 rows, a 1090 × 902 sheet.
    const int cols = 4, cellW = src.width() + 10, cellH = src.height() + 28;
    QImage sheet(cols * cellW + 10, int((shown.size() + cols - 1) / cols) * cellH + 10, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (size_t i = 0; i < shown.size(); ++i) {
        const int x = 10 + int(i % cols) * cellW, y = 10 + int(i / cols) * cellH;
        QImage cell = src;
        if (i > 0) {
            cell = ditherToIndexed(src, palette.colours, shown[i].second, palette.inks);
            cell.setColorTable(QList<QRgb>(palette.inks.begin(), palette.inks.end()));
        }
        p.drawImage(x, y, cell);
        p.drawText(QRect(x, y + src.height() + 2, src.width(), 22), Qt::AlignLeft | Qt::AlignVCenter, shown[i].first);
    }
    p.end();
    sheet.save(path);
}

} // namespace

int main(int argc, char** argv)
{
    // The platform is forced to offscreen here, unlike the other benchmarks, which keep a platform
    // set in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int runs = 5;
    QString picturePath;
    // Only flags followed by a value are read here, so a --runs or --picture in last place is
    // ignored; a --runs value below 1 becomes 1.
    for (int i = 1; i + 1 < argc; ++i) {
        if (QLatin1String(argv[i]) == QLatin1String("--runs"))
            runs = std::max(1, atoi(argv[++i]));
        else if (QLatin1String(argv[i]) == QLatin1String("--picture"))
            picturePath = QString::fromLocal8Bit(argv[++i]);
    }
    // The ink for red in the three-colour palette: the dithering chooses pure red, and the error
    // is measured with this darker red.
    const QRgb darkRed = qRgb(178, 34, 40);
    const bool pictureOnly = QCoreApplication::arguments().contains(QStringLiteral("--picture-only"));
    const std::vector<Palette> palettes = {
        {"white/black/red", {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(255, 0, 0)}, {qRgb(255, 255, 255), qRgb(0, 0, 0), darkRed}},
        {"seven colours",
         {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 0, 0), qRgb(255, 255, 0), qRgb(255, 128, 0)},
         {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 0, 0), qRgb(255, 255, 0), qRgb(255, 128, 0)}},
    };
    const std::vector<Picture> set = pictures();
    const std::vector<Variant> all = variants();
    // With --picture-only and a path, only the comparison sheet is written, from the first picture
    // whose name starts with bluebells, or from the first picture when none does.
    if (pictureOnly && !picturePath.isEmpty()) {
        const auto photo = std::find_if(set.begin(), set.end(), [](const Picture& p) { return p.name.startsWith("bluebells"); });
        comparisonPicture(photo != set.end() ? *photo : set.front(), palettes.front(), picturePath);
        return 0;
    }
    QTemporaryDir dir;

    std::printf("| Picture | Palette | ImageMagick error (ms) | fs75 error (ms) | Best method | its error (ms) | vs ImageMagick | vs fs75 | time vs fs75 | goal |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    int met = 0, total = 0;
    std::vector<std::pair<QString, std::vector<Outcome>>> detail; // first picture, both palettes
    for (const Picture& picture : set) {
        // Blurred once per picture, then shared by every variant and by ImageMagick's result, for
        // both palettes.
        const Plane original = blurred(linearOf(picture.image), picture.image.width(), picture.image.height());
        for (const Palette& palette : palettes) {
            std::vector<Outcome> outcomes;
            for (const Variant& v : all) {
                QImage out;
                // out keeps the last run's picture; its error is scored outside the timing.
                const double ms = fastest(runs, [&] { out = ditherToIndexed(picture.image, palette.colours, v.choice, palette.inks); });
                outcomes.push_back({perceivedError(original, out, palette.inks), ms});
            }
            // Half the runs, at least one, since each run is a whole process.
            const auto im = imageMagick(picture.image, palette, original, dir, std::max(1, runs / 2));
            // fs75 is the variant whose choice isClassic(); its time sets the twice-as-long limit.
            const Outcome fs75 = outcomes[size_t(std::find_if(all.begin(), all.end(), [](const Variant& v) { return v.choice.isClassic(); }) - all.begin())];
            // The best that keeps within twice the time of fs75.
            size_t best = 0;
            // best starts at 0 even if that variant is too slow; any in-time variant then replaces
            // a too-slow best, and otherwise only a lower error does. fs75 itself is always in
            // time, so the chosen variant always is too.
            for (size_t i = 0; i < outcomes.size(); ++i) {
                if (outcomes[i].ms <= 2 * fs75.ms && (outcomes[best].ms > 2 * fs75.ms || outcomes[i].error < outcomes[best].error))
                    best = i;
            }
            const Outcome& b = outcomes[best];
            // These are fractions of error saved, and the table prints them negated: b.error 3.0
            // against 4.0 gives vsIm 0.25, shown as -25 %. Without ImageMagick, vsIm is 0 and the
            // goal is missed.
            const double vsIm = im ? 1 - b.error / im->error : 0;
            const double vsFs = 1 - b.error / fs75.error;
            const bool goal = im && vsIm >= 0.25 && vsFs >= 0.10 && b.ms <= 2 * fs75.ms;
            met += goal;
            ++total;
            std::printf("| %s | %s | %s | %.2f (%.2f) | %s | %.2f (%.2f) | %+.0f %% | %+.0f %% | %.2f× | %s |\n", qPrintable(picture.name),
                        qPrintable(palette.name), im ? qPrintable(QString::asprintf("%.2f (%.0f)", im->error, im->ms)) : "n/a",
                        fs75.error, fs75.ms, qPrintable(all[best].name), b.error, b.ms, -100 * vsIm, -100 * vsFs, b.ms / fs75.ms,
                        goal ? "met" : "missed");
            std::fflush(stdout);
            // Only the first picture's outcomes are kept, one column per palette, in the order of
            // all.
            if (&picture == &set.front())
                detail.emplace_back(palette.name, outcomes);
        }
    }
    std::printf("\nGoal met on %d of %d picture/palette pairs.\n\n", met, total);

    std::printf("Every method on \"%s\" (error, ms):\n\n| Method |", qPrintable(set.front().name));
    for (const auto& [name, outcomes] : detail)
        std::printf(" %s |", qPrintable(name));
    std::printf("\n|---|");
    for (size_t i = 0; i < detail.size(); ++i)
        std::printf("---|");
    std::printf("\n");
    // Rows follow the variants in order, since outcomes were pushed in the same order as all.
    for (size_t v = 0; v < all.size(); ++v) {
        std::printf("| %s |", qPrintable(all[v].name));
        for (const auto& [name, outcomes] : detail)
            std::printf(" %.2f (%.2f) |", outcomes[v].error, outcomes[v].ms);
        std::printf("\n");
    }
    // Without --picture-only, the comparison sheet is written after the tables, using the same
    // choice of picture.
    if (!picturePath.isEmpty()) {
        const auto photo = std::find_if(set.begin(), set.end(), [](const Picture& p) { return p.name.startsWith("bluebells"); });
        comparisonPicture(photo != set.end() ? *photo : set.front(), palettes.front(), picturePath);
    }
    return 0;
}
