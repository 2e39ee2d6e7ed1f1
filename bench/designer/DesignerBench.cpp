// Rendering and flattening an 800 × 480 badge design of ten mixed layers, the
// work done for every view repaint and every Send.
#include "designer/BarcodeGenerator.h"
#include "designer/LayeredImage.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

namespace {

// The design size, used by both benchmarks; flatten() sizes its background from these too, so the
// flattened picture matches the rendered one.
constexpr int kWidth = 800;
constexpr int kHeight = 480;

// A gradient test picture: red rises across x, green down y, and blue is the low byte of x XOR y,
// which gives fine detail to scale and render. qRgb makes each pixel opaque, although the format
// has alpha.
QImage photo(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x ^ y) & 0xFF));
    return image;
}

// Background plus nine layers: two pictures, a barcode, three texts, three shapes.
void buildDesign(LayeredImage& design)
{
    // Layer 0 is the background here; each addLayer returns the new layer's index, which the
    // following lines use to set its fields.
    design.viewSize = QSize(kWidth, kHeight);
    design.background = 0xFFFFFF;
    const int pic = design.addLayer(photo(320, 240), 20, 20);
    // The 320 × 240 picture is shown at 360 × 270, so rendering also scales it by 1.125.
    design.layer(pic).width = 360;
    design.layer(pic).height = 270;
    design.layer(pic).tag = 1;
    design.addLayer(photo(120, 160), 640, 20);

    BarcodeGenerator generator;
    generator.setInputText(QStringLiteral("https://kvellis.example/badge/000123"));
    const int code = design.addLayer(generator.picture(), 640, 300);
    design.layer(code).guid = barcodeLayerGuid();

    const char* texts[] = {"Anna Müller", "Head of Product Design", "Visitor · Hall 4"};
    // Font sizes come out as 28, 22 and 16; only the first text is bold, and only the third gets a
    // blue fill.
    for (int i = 0; i < 3; ++i) {
        const int t = design.addLayer(LayerKind::Text, 400, 40 + 120 * i, 380, 100);
        DesignLayer& l = design.layer(t);
        l.text = QString::fromUtf8(texts[i]);
        l.font.size = 28 - 6 * i;
        l.font.bold = i == 0;
        l.alignment = TextAlignment::Center;
        l.layout = TextLayout::Center;
        l.wordWrap = true;
        l.fillColor = i == 2 ? 0x0000FF : kLayerColorNone;
    }
    for (int i = 0; i < 3; ++i) {
        const int s = design.addLayer(LayerKind::Shape, 40 + 120 * i, 320, 100, 100);
        design.layer(s).shape = 14 + i;
        design.layer(s).fillColor = 0x0000FF;
        design.layer(s).borderWidth = 3;
    }
}

// The encoding's flattening: an off-screen copy, text without anti-aliasing,
// everything merged into the background layer, mirrored and flipped.
QImage flatten(const LayeredImage& design)
{
    LayeredImage offscreen;
    offscreen.background = design.background;
    offscreen.backgroundStyle = design.backgroundStyle;
    offscreen.resizeBackground(kWidth, kHeight, design.background);
    // Starts at 1 because index 0 is the background, which resizeBackground has already made; the
    // layers are copied, so turning anti-aliasing off leaves the source design untouched.
    for (int i = 1; i < design.layerCount(); ++i) {
        const int c = offscreen.addCopy(design.layer(i));
        if (offscreen.layer(c).kind() == LayerKind::Text)
            offscreen.layer(c).antiAlias = false;
    }
    // Mirror and flip come after merging, so the whole merged picture is turned rather than each
    // layer.
    offscreen.mergeAll();
    offscreen.mirrorBackground();
    offscreen.flipBackground();
    return offscreen.layer(0).picture();
}

void BM_RenderDesign(benchmark::State& state)
{
    LayeredImage design;
    buildDesign(design);
    // The design is built once before the loop, so only renderDesign is timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(design.renderDesign(kWidth, kHeight));
}
BENCHMARK(BM_RenderDesign)->Unit(benchmark::kMillisecond);

void BM_FlattenDesign(benchmark::State& state)
{
    LayeredImage design;
    buildDesign(design);
    for (auto _ : state)
        benchmark::DoNotOptimize(flatten(design));
}
BENCHMARK(BM_FlattenDesign)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The platform is set only when unset, so a platform chosen in the environment still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
