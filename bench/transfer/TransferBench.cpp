// The error diffusion alone and the buffer packing alone (pixels per second),
// writing a badge's picture as a palette PNG (what render writes),
// encoding 296 × 128 and 800 × 480 designs with and without dithering, and
// sending an 800 × 480 seven-colour image to the simulated base, measured
// against the wire limit of the real link (921600 baud: 92,160 bytes/s).
#include "basesim/BaseSimulator.h"
#include "designer/LayeredImage.h"
#include "link/BaseLink.h"
#include "link/SerialPort.h"
#include "SyntheticPhoto.h"
#include "transfer/BadgeEncoding.h"
#include "transfer/BadgeImageBuilder.h"
#include "transfer/SendImage.h"
#include "transfer/PalettePng.h"
#include "transfer/ProductCatalog.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

// On the wire each byte takes 10 bits, so 921600 baud carries 92160 bytes per second.
constexpr double kWireBytesPerSecond = 921600.0 / 10.0; // 8 data bits + start + stop

// The catalog path comes from the source directory given to the build as KVELLIS_SOURCE_DIR.
const QString kCatalog = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");

ProductItem badge(const char* name)
{
    // The result of find is dereferenced directly, so every name passed here must be one the
    // catalog holds.
    return *ProductCatalog(kCatalog).find(QString::fromUtf8(name));
}

/// A photo-like picture (smooth gradients and a disc) with a name and a title on it.
void makeDesign(LayeredImage& view, int w, int h, bool dither)
{
    view.viewSize = QSize(w, h);
    view.resizeBackground(w, h, 0xFFFFFF);
    // The photo fills the left half. The disc is inset by w/10 across and h/6 down from each edge.
    QImage photo(w / 2, h, QImage::Format_ARGB32);
    {
        QPainter p(&photo);
        QLinearGradient g(0, 0, photo.width(), photo.height());
        g.setColorAt(0, QColor(240, 200, 170));
        g.setColorAt(0.5, QColor(90, 140, 200));
        g.setColorAt(1, QColor(30, 30, 40));
        p.fillRect(photo.rect(), g);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(220, 60, 40));
        p.drawEllipse(photo.rect().adjusted(w / 10, h / 6, -w / 10, -h / 6));
    }
    const int pic = view.addLayer(photo, 0, 0);
    view.layer(pic).posX = 0;
    view.layer(pic).posY = 0;
    // Whether the picture is dithered travels to the builder only through this layer's tag, 1 or
    // 0.
    view.layer(pic).tag = dither ? 1 : 0;
    const char* lines[] = {"Ada Lovelace", "Analytical Engines"};
    // Two text layers sit in the right half, at y = 8 and y = 8 + h/3. For 800 × 480 that means x
    // = 408, 384 × 120 boxes and a 48-point font.
    for (int i = 0; i < 2; ++i) {
        const int t = view.addLayer(LayerKind::Text, w / 2 + 8, 8 + i * h / 3, w / 2 - 16, h / 4);
        DesignLayer& text = view.layer(t);
        text.text = QString::fromLatin1(lines[i]);
        text.font.name = QStringLiteral("DejaVu Sans");
        text.font.size = h / 10.0;
        text.borderColor = kLayerColorNone;
        text.fillColor = kLayerColorNone;
    }
}

// Each iteration builds the whole buffer from the layered design. The builder's badge fields are
// copied from the catalog item beforehand, so only the build is timed.
void BM_Encode(benchmark::State& state, const char* name, bool dither)
{
    const ProductItem item = badge(name);
    LayeredImage view;
    makeDesign(view, item.width(), item.height(), dither);
    BadgeImageBuilder builder(view);
    builder.badge.width = item.width();
    builder.badge.height = item.height();
    builder.badge.palette = item.palette;
    builder.badge.typeVal = item.typeVal;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const ByteArray buffer = builder.buildImageBuffer();
        bytes = buffer.size();
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["buffer_bytes"] = double(bytes);
    // kIsIterationInvariantRate multiplies the value by the iteration count and divides by the
    // elapsed time, which gives pixels per second.
    state.counters["pixels_per_s"] = benchmark::Counter(double(item.width()) * item.height(), benchmark::Counter::kIsIterationInvariantRate);
    // How many times faster the buffer is made than the wire could carry it.
    state.counters["wire_time_ratio"] = benchmark::Counter(double(bytes) / kWireBytesPerSecond, benchmark::Counter::kIsIterationInvariantRate);
}

/// The error diffusion alone, on a photo-like picture of the badge's size.
void BM_Dither(benchmark::State& state, const char* name)
{
    const ProductItem item = badge(name);
    const QImage photo = syntheticPhoto(item.width(), item.height());
    const BadgePalette palette = layoutPalette(item.palette, item.typeVal);
    QImage out;
    for (auto _ : state) {
        ditherToPalette(photo, out, palette, BadgeImageBuilder::kDitherStrength);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.counters["pixels_per_s"] = benchmark::Counter(double(item.width()) * item.height(), benchmark::Counter::kIsIterationInvariantRate);
    // Inverting the rate of pixels / 1e9 gives elapsed time × 1e9 divided by the pixels processed,
    // which is nanoseconds per pixel.
    state.counters["ns_per_pixel"] = benchmark::Counter(double(item.width()) * item.height() / 1e9,
                                                        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/// Mapping a flattened (already dithered) 800 × 480 picture onto the buffer layout.
void BM_EncodePicture(benchmark::State& state, const char* name)
{
    const ProductItem item = badge(name);
    const BadgePalette palette = layoutPalette(item.palette, item.typeVal);
    QImage dithered;
    // Dithering and the RGB32 conversion happen once, before the loop, so only the mapping onto
    // the buffer is timed.
    ditherToPalette(syntheticPhoto(item.width(), item.height()), dithered, palette, BadgeImageBuilder::kDitherStrength);
    const QImage flat = dithered.convertToFormat(QImage::Format_RGB32);
    for (auto _ : state) {
        const ByteArray buffer = encodeBadgePicture(flat, item.palette, item.typeVal);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["pixels_per_s"] = benchmark::Counter(double(item.width()) * item.height(), benchmark::Counter::kIsIterationInvariantRate);
}

/// Writing the preview of a dithered 800 × 480 picture as render does.
void BM_WritePalettePng(benchmark::State& state, const char* name)
{
    const ProductItem item = badge(name);
    const BadgePalette palette = layoutPalette(item.palette, item.typeVal);
    QImage dithered;
    ditherToPalette(syntheticPhoto(item.width(), item.height()), dithered, palette, BadgeImageBuilder::kDitherStrength);
    qint64 bytes = 0;
    for (auto _ : state) {
        // A fresh in-memory file each iteration, so file_bytes is the size of one written PNG.
        QBuffer file;
        file.open(QIODevice::WriteOnly);
        benchmark::DoNotOptimize(writePalettePng(dithered, file));
        bytes = file.size();
    }
    state.counters["pixels_per_s"] = benchmark::Counter(double(item.width()) * item.height(), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_bytes"] = double(bytes);
}

void BM_SendSevenColour(benchmark::State& state)
{
    const ProductItem item = badge("7.3\" 7-colour 800x480");
    LayeredImage view;
    makeDesign(view, item.width(), item.height(), true);
    BadgeImageBuilder builder(view);
    builder.badge.width = item.width();
    builder.badge.height = item.height();
    builder.badge.palette = item.palette;
    builder.badge.typeVal = item.typeVal;
    // The buffer is built once, outside the timing. Each iteration sends the same bytes.
    const ByteArray buffer = builder.buildImageBuffer();

    // The simulated base runs in this process. The link talks to it through the port path it
    // publishes.
    BaseSimulator sim;
    sim.start();
    SerialPort port;
    port.setPortName(sim.portPath());
    BaseLink link(port);
    SendImage send(link);

    double seconds = 0;
    double chunkSeconds = 0;
    bool failed = false;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer total;
        QElapsedTimer chunks;
        // The chunk timer starts when the first chunk is reported, so chunkSeconds leaves out the
        // version query, the start and the pause before the first chunk.
        QObject::connect(&link, &BaseLink::chunkSent, &loop, [&](int n, int) { if (n == 1) chunks.start(); }, Qt::QueuedConnection);
        bool taken = true;
        QObject::connect(&send, &SendImage::finished, &loop, [&](const SendImageResult& result) {
            failed |= !result.succeeded();
            // Only a Sent or Failed end counts as the base having taken the image. Any other end
            // skips the benchmark.
            taken = result.end == SendImageResult::End::Sent || result.end == SendImageResult::End::Failed;
            loop.quit();
        });
        total.start();
        send.start([&buffer] { return buffer; }, item.typeVal);
        loop.exec();
        if (!taken) {
            state.SkipWithError("the simulated base did not take the image");
            break;
        }
        const double t = total.nsecsElapsed() / 1e9;
        // If no chunk was reported, the chunk time falls back to the total time.
        const double c = chunks.isValid() ? chunks.nsecsElapsed() / 1e9 : t;
        // Reports the measured time to the framework, as UseManualTime below requires.
        state.SetIterationTime(t);
        seconds += t;
        chunkSeconds += c;
    }
    if (failed)
        state.SkipWithError("a transfer failed");
    const double n = double(state.iterations());
    state.counters["buffer_bytes"] = double(buffer.size());
    // The average over all iterations: total bytes sent divided by total seconds.
    state.counters["bytes_per_s"] = double(buffer.size()) * n / seconds;
    // The whole send (version query, start, the base's 500 ms pause, chunks) and the chunks alone.
    state.counters["wire_ratio"] = double(buffer.size()) * n / seconds / kWireBytesPerSecond;
    state.counters["chunks_wire_ratio"] = double(buffer.size()) * n / chunkSeconds / kWireBytesPerSecond;
}

} // namespace

BENCHMARK_CAPTURE(BM_Encode, bwr_296x128_plain, "2.9\" BWR 296x128", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Encode, bwr_296x128_dither, "2.9\" BWR 296x128", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Encode, bwr_800x480_plain, "7.5\" BWR 800x480", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Encode, bwr_800x480_dither, "7.5\" BWR 800x480", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Encode, colour7_800x480_plain, "7.3\" 7-colour 800x480", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Encode, colour7_800x480_dither, "7.3\" 7-colour 800x480", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Dither, colour7_800x480, "7.3\" 7-colour 800x480")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Dither, bwr_800x480, "7.5\" BWR 800x480")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Dither, grey16_400x300, "4.2\" 16-grey 400x300")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodePicture, colour7_800x480, "7.3\" 7-colour 800x480")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodePicture, bwr_800x480, "7.5\" BWR 800x480")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WritePalettePng, colour7_800x480, "7.3\" 7-colour 800x480")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WritePalettePng, bwr_800x480, "7.5\" BWR 800x480")->Unit(benchmark::kMillisecond)->UseRealTime();
// Only three sends are made, each timed by hand, because one full send over the simulated link
// takes much longer than the encoding benchmarks.
BENCHMARK(BM_SendSevenColour)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Uses the offscreen platform unless one is already set, so the benchmarks run without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A gui application is created so QPainter can draw the text layers with fonts.
    QGuiApplication app(argc, argv);
    // Turns off the kvellis.debug category's debug messages so they do not mix with the benchmark
    // output.
    QLoggingCategory::setFilterRules(QStringLiteral("kvellis.debug.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
