// Making the badges of a 500-row list from the sample list template (296 × 128,
// texts and a QR code with fields): fields filled, the QR code made again, the
// design flattened and encoded, and the picture the badge will show, as
// `kvellis-cli render --data` and a list send do for every row. The time per
// row is compared with the wire time of one such badge (9,472 bytes at
// 92,160 bytes/s, about 103 ms).
#include "designer/LayeredImage.h"
#include "designer/MailMerge.h"
#include "designer/TemplateFile.h"
#include "transfer/BadgeImageBuilder.h"
#include "transfer/ProductCatalog.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 500;
constexpr double kWireSecondsPerBadge = 9472.0 / (921600.0 / 10.0);

DataTable visitorList()
{
    QByteArray csv = "Name,Company,Badge\r\n";
    for (int i = 0; i < kRows; ++i)
        csv += QStringLiteral("Visitor %1,Company %2,V-%3\r\n").arg(i + 1).arg(i % 37).arg(i + 1, 4, 10, QChar(u'0')).toUtf8();
    return CsvReader::parse(csv, QStringLiteral("visitors.csv"));
}

void BM_RenderList(benchmark::State& state)
{
    const TemplateContents design = TemplateFile::load(QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples/visitor-list.wt"));
    const ProductItem item = *ProductCatalog(QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml")).find(QStringLiteral("2.9\" BWR 296x128"));
    const MailMerge merge(design.layers, design.current, visitorList());
    std::size_t bytes = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        for (int row = 0; row < merge.rowCount(); ++row) {
            LayeredImage image;
            merge.makeRow(row, image);
            BadgeImageBuilder builder(image);
            builder.badge.width = item.width();
            builder.badge.height = item.height();
            builder.badge.palette = item.palette;
            builder.badge.typeVal = item.typeVal;
            const ByteArray buffer = builder.buildImageBuffer();
            const QImage shown = builder.previewImage();
            bytes = buffer.size();
            benchmark::DoNotOptimize(shown.constBits());
        }
    }
    state.counters["rows"] = kRows;
    state.counters["buffer_bytes"] = double(bytes);
    const double secondsPerRow = double(timer.nsecsElapsed()) / 1e9 / double(kRows * state.iterations());
    state.counters["ms_per_row"] = secondsPerRow * 1000.0;
    // One row's making as a fraction of the time its bytes take on the wire.
    state.counters["row_over_wire"] = secondsPerRow / kWireSecondsPerBadge;
}

} // namespace

BENCHMARK(BM_RenderList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kvellis.debug.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
