// Opening a registration list of 5,000 rows and 8 columns (shared texts,
// leading zeros, numbers with formats, dates, a formula) from its bytes, as
// every place that reads a list does: the goal is under a second.
#include "SpreadsheetFiles.h"

#include "lists/ListReader.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// Each benchmark checks the parsed table against this count, so both files must hold exactly this
// many data rows below the header.
constexpr int kRows = 5000;

QByteArray registrationXlsx()
{
    using namespace testsheets;
    XlsxSheet sheet{QStringLiteral("Guests"), {}};
    // The header row is all shared strings; open() expects it not to be counted among the table's
    // rows.
    sheet.rows.push_back({shared(QStringLiteral("Name")), shared(QStringLiteral("Company")), shared(QStringLiteral("Role")),
                          shared(QStringLiteral("Ticket")), shared(QStringLiteral("Fee")), shared(QStringLiteral("Arrives")),
                          shared(QStringLiteral("Total")), shared(QStringLiteral("Code"))});
    const QString roles[] = {QStringLiteral("visitor"), QStringLiteral("speaker"), QStringLiteral("staff")};
    for (int i = 0; i < kRows; ++i) {
        // The ticket is a zero-padded shared string (row 0 gives 000001), so its leading zeros
        // must survive as text. The fee is 10 + i % 90 + 0.5, e.g. 15.5 for i = 95. The total's
        // formula points at column E of its own sheet row, i + 2, since the header takes row 1,
        // and its cached value is filled in. The code is a plain number whose 00000 format shows
        // 42 as 00042.
        sheet.rows.push_back({shared(QStringLiteral("Guest number %1").arg(i + 1)), shared(QStringLiteral("Company %1").arg(i % 300)),
                              shared(roles[i % 3]), shared(QStringLiteral("%1").arg(i + 1, 6, 10, QChar(u'0'))),
                              number(QString::number(10 + i % 90 + 0.5), QStringLiteral("#,##0.00")),
                              number(QString::number(46356 + i % 3), QStringLiteral("yyyy-mm-dd")),
                              formula(QStringLiteral("E%1*2").arg(i + 2), QString::number(2 * (10 + i % 90 + 0.5)), QStringLiteral("0.00")),
                              number(QString::number(i), QStringLiteral("00000"))});
    }
    return xlsx({sheet});
}

QByteArray registrationOds()
{
    using namespace testsheets;
    OdsSheet sheet{QStringLiteral("Guests"), {}};
    // Each ODS cell holds its shown text and its value type, with a third value where the type is
    // float or date.
    sheet.rows.push_back({{{QStringLiteral("Name"), QStringLiteral("string")}, {QStringLiteral("Company"), QStringLiteral("string")},
                           {QStringLiteral("Role"), QStringLiteral("string")}, {QStringLiteral("Ticket"), QStringLiteral("string")},
                           {QStringLiteral("Fee"), QStringLiteral("string")}, {QStringLiteral("Arrives"), QStringLiteral("string")},
                           {QStringLiteral("Total"), QStringLiteral("string")}, {QStringLiteral("Code"), QStringLiteral("string")}}});
    for (int i = 0; i < kRows; ++i) {
        const double fee = 10 + i % 90 + 0.5;
        // Unlike the xlsx list, every role is visitor and the arrival value does not vary; the
        // code cell is a float whose shown text keeps the leading zeros.
        sheet.rows.push_back({{{QStringLiteral("Guest number %1").arg(i + 1), QStringLiteral("string")},
                               {QStringLiteral("Company %1").arg(i % 300), QStringLiteral("string")},
                               {QStringLiteral("visitor"), QStringLiteral("string")},
                               {QStringLiteral("%1").arg(i + 1, 6, 10, QChar(u'0')), QStringLiteral("string")},
                               {QString::number(fee, 'f', 2), QStringLiteral("float"), QString::number(fee)},
                               {QStringLiteral("2026-11-30"), QStringLiteral("date"), QStringLiteral("2026-11-30")},
                               {QString::number(2 * fee, 'f', 2), QStringLiteral("float"), QString::number(2 * fee)},
                               {QStringLiteral("%1").arg(i, 5, 10, QChar(u'0')), QStringLiteral("float"), QString::number(i)}}});
    }
    return ods({sheet});
}

// The caller makes the file bytes before this is entered, so only parsing is timed.
void open(benchmark::State& state, const QByteArray& bytes, const QString& name)
{
    for (auto _ : state) {
        const DataTable table = ListReader::parse(bytes, name);
        if (table.rows.size() != kRows)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(table.rows.data());
    }
    state.counters["file KB"] = static_cast<double>(bytes.size()) / 1024.0;
    // kIsRate divides the rows parsed over all iterations by the elapsed time, giving rows per
    // second.
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_OpenXlsx5000Rows(benchmark::State& state)
{
    open(state, registrationXlsx(), QStringLiteral("guests.xlsx"));
}

void BM_OpenOds5000Rows(benchmark::State& state)
{
    open(state, registrationOds(), QStringLiteral("guests.ods"));
}

BENCHMARK(BM_OpenXlsx5000Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenOds5000Rows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Only a core application object is made, and unlike the other benchmarks no offscreen
    // platform is set.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
