// kvellis-cli check: a list made badge by badge without sending.
#include "cli/CliDesign.h"

#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"
#include "lists/ListCheck.h"
#include "transfer/BarcodeCheck.h"

#include <QDir>

#include <cstdio>

using namespace cli;

// check TEMPLATE.wt --data LIST.csv [--key COLUMN] makes every badge of the list
// without sending and reports each problem row by row; it exits 0 only when it
// found none.

int cmdCheck(const QStringList& args)
{
    QCommandLineParser parser;
    DesignOptions o;
    o.addTo(parser);
    ListOptions l;
    l.addTo(parser);
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Column whose values must differ from row to row."), QStringLiteral("COLUMN"));
    const QCommandLineOption csv(QStringLiteral("csv"), QStringLiteral("Also write the report as a CSV file."), QStringLiteral("REPORT.csv"));
    parser.addOptions({key, csv});
    parser.addPositionalArgument(QStringLiteral("TEMPLATE.wt"), QStringLiteral("Template file."));
    if (!parseArgs(parser, args))
        return 2;
    if (!parser.isSet(l.data))
        return fail(QStringLiteral("--data LIST.csv is missing (usage: kvellis-cli check TEMPLATE.wt --data LIST.csv [--key COLUMN])"));
    return listCommand([&] {
        if (parser.isSet(o.type) || parser.isSet(o.image))
            throw KvellisError(QStringLiteral("check takes a template file whose texts hold ${Column} fields, not --type and --image"));
        const CliDesign design = loadDesign(parser, o);
        DataTable table = CsvReader::load(parser.value(l.data), parser.value(l.encoding).toLatin1());
        if (table.rows.empty())
            throw keyedError(u"strBatchNoRows", {QDir::toNativeSeparators(parser.value(l.data))});
        const RowCheck barcodes = [&design](int, const std::vector<DesignLayer>& layers) {
            LayeredImage image;
            image.replaceLayers(layers, 0);
            std::vector<KvellisError> found;
            for (const BarcodeWarning& w : BarcodeCheck::run(rowBuilder(design, image)))
                found.push_back(w.text);
            return found;
        };
        // Without --key, the column the barcode takes its data from: two
        // badges with the same code are a mistake whatever the list says.
        const std::vector<DesignLayer>& layers = design.doc->image().layers();
        const QString keyColumn = parser.isSet(key) ? parser.value(key) : barcodeKeyColumn(layers, table.columns);
        const ListCheckReport report = checkList(layers, std::move(table), keyColumn, barcodes);
        for (const ListProblem& p : report.problems) {
            const QString message = p.isWarning() ? englishText(u"strCheckWarning", {p.error.message()}) : p.error.message();
            if (p.row < 0)
                std::printf("list: %s\n", qPrintable(message));
            else
                std::printf("badge %d (%s): %s\n", p.row + 1, qPrintable(report.rowNames.value(p.row)), qPrintable(message));
        }
        if (parser.isSet(csv))
            writeFile(parser.value(csv), report.toCsv(StringTable()));
        if (report.clean()) {
            std::printf("%s\n", qPrintable(englishText(u"strCheckClean", {QString::number(report.rowCount)})));
            return 0;
        }
        if (report.onlyWarnings()) {
            std::printf("%s\n", qPrintable(englishText(u"strCheckWarnings", {QString::number(report.rowCount)})));
            return 0;
        }
        std::printf("%s\n", qPrintable(englishText(u"strCheckFound", {QString::number(report.problems.size()),
                                                                      QString::number(report.rowsWithProblems()),
                                                                      QString::number(report.rowCount)})));
        return 1;
    });
}
