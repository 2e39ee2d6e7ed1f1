// Rendering and flattening an 800 × 480 badge design of ten mixed layers, the
// work done for every view repaint and every Send.
#include "designer/BarcodeGenerator.h"
#include "designer/LayeredImage.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;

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
    design.ViewSize = QSize(kWidth, kHeight);
    design.Background = 0xFFFFFF;
    const int pic = design.LayersAdd(photo(320, 240), 20, 20);
    design.layer(pic).Width = 360;
    design.layer(pic).Height = 270;
    design.layer(pic).Tag = 1;
    design.LayersAdd(photo(120, 160), 640, 20);

    BarcodeGenerator generator;
    generator.setInputText(QStringLiteral("https://kvellis.example/badge/000123"));
    const int code = design.LayersAdd(generator.picture(), 640, 300);
    design.layer(code).Guid = BarcodeLayerGuid();

    const char* texts[] = {"Anna Müller", "Head of Product Design", "Visitor · Hall 4"};
    for (int i = 0; i < 3; ++i) {
        const int t = design.LayersAdd(LayerKind::Text, 400, 40 + 120 * i, 380, 100);
        DesignLayer& l = design.layer(t);
        l.Text = QString::fromUtf8(texts[i]);
        l.Font.Size = 28 - 6 * i;
        l.Font.Bold = i == 0;
        l.Alignment = TextAlignment::Center;
        l.Layout = TextLayout::Center;
        l.WordWrap = true;
        l.FillColor = i == 2 ? 0x0000FF : kLayerColorNone;
    }
    for (int i = 0; i < 3; ++i) {
        const int s = design.LayersAdd(LayerKind::Shape, 40 + 120 * i, 320, 100, 100);
        design.layer(s).Shape = 14 + i;
        design.layer(s).FillColor = 0x0000FF;
        design.layer(s).BorderWidth = 3;
    }
}

// The encoding's flattening: an off-screen copy, text without anti-aliasing,
// everything merged into the background layer, mirrored and flipped.
QImage flatten(const LayeredImage& design)
{
    LayeredImage offscreen;
    offscreen.Background = design.Background;
    offscreen.BackgroundStyle = design.BackgroundStyle;
    offscreen.resizeBackground(kWidth, kHeight, design.Background);
    for (int i = 1; i < design.LayersCount(); ++i) {
        const int c = offscreen.LayersAddCopy(design.layer(i));
        if (offscreen.layer(c).Kind() == LayerKind::Text)
            offscreen.layer(c).AntiAlias = false;
    }
    offscreen.LayersMergeAll();
    offscreen.mirrorBackground();
    offscreen.flipBackground();
    return offscreen.layer(0).Picture();
}

void BM_RenderDesign(benchmark::State& state)
{
    LayeredImage design;
    buildDesign(design);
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
