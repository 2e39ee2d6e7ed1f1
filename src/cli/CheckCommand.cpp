// kvellis-cli check: a list made badge by badge without sending.
#include "cli/CliDesign.h"

#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"
#include "cli/JsonLines.h"
#include "lists/ListCheckByDesign.h"
#include "transfer/BarcodeCheck.h"

#include <QDir>
#include <QJsonArray>

#include <cstdio>

using namespace cli;

// check TEMPLATE.wt --data LIST [--key COLUMN] makes every badge of the list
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
    // parseArgs has already printed the usage error. Exit 2 marks bad arguments, while a list with
    // problems makes the body return 1.
    if (!parseArgs(parser, args))
        return 2;
    if (!parser.isSet(l.data))
        return fail(QStringLiteral("--data LIST is missing (usage: kvellis-cli check TEMPLATE.wt --data LIST [--sheet NAME] [--map FIELD=COLUMN] [--template-by COLUMN --template VALUE=T.wt] [--photos FOLDER] [--key COLUMN] [--json])"));
    const JsonLines json(parser.isSet(l.json));
    return listCommand([&] {
        // Rows are made from ${Column} fields in a template, so a picture design has nothing to
        // fill from the list.
        if (parser.isSet(o.type) || parser.isSet(o.image))
            throw KvellisError(QStringLiteral("check takes a template file whose texts hold ${Column} fields, not --type and --image"));
        // With withMerges false, no MailMerge is built and the rows stay in list.table. A row that
        // a merge would refuse then shows up in the report instead of stopping the command.
        const CliList list = loadList(parser, o, l, false);
        const DataTable& table = list.rows();
        // Index 0 is the first template, and index n is moreDesigns[n-1]. This is the same
        // numbering that designOf and choice.paths() use.
        std::vector<std::vector<DesignLayer>> designs{list.design.doc->image().layers()};
        for (const CliDesign& d : list.moreDesigns)
            designs.push_back(d.doc->image().layers());
        // Called for each row with the design index and the merged layers. It rebuilds a
        // LayeredImage from those layers and decodes its barcodes on that design's badge. Every
        // warning, UnevenModules included, becomes a finding for the row.
        const DesignRowCheck barcodes = [&list](int design, int, const std::vector<DesignLayer>& layers) {
            LayeredImage image;
            image.replaceLayers(layers, 0);
            std::vector<KvellisError> found;
            // For example, design 2 selects moreDesigns.at(1). An index past the end throws
            // std::out_of_range.
            const CliDesign& d = design == 0 ? list.design : list.moreDesigns.at(static_cast<std::size_t>(design - 1));
            for (const BarcodeWarning& w : BarcodeCheck::run(rowBuilder(d, image)))
                found.push_back(w.text);
            return found;
        };
        // Without --key, parser.value(key) is empty.
        const ListCheckReport report = checkListByDesign(designs, list.choice, table, parser.value(key), barcodes);
        if (json.on()) {
            // The key column labels each JSON row. Without --key, column 0 is used.
            const int keyColumn = parser.isSet(key) ? table.columnIndex(parser.value(key)) : 0;
            QJsonArray listFindings;
            // Problems with a negative row belong to the list as a whole and go into the summary's
            // "list" array. All other problems are grouped per row.
            std::vector<QStringList> byRow(static_cast<std::size_t>(report.rowCount));
            for (const ListProblem& p : report.problems) {
                if (p.row < 0)
                    listFindings.append(p.error.message());
                else
                    byRow[static_cast<std::size_t>(p.row)] << p.error.message();
            }
            // Every row gets one JSON line, including rows with no problems, which are marked
            // "ok".
            for (int r = 0; r < report.rowCount; ++r) {
                const QStringList& found = byRow[static_cast<std::size_t>(r)];
                // The row's template is the path at its design index in choice.paths().
                QJsonObject more{{QStringLiteral("template"), list.choice.paths().value(list.designOf(r))},
                                 {QStringLiteral("problems"), QJsonArray::fromStringList(found)}};
                json.row(r, table.rows[static_cast<std::size_t>(r)].cells.value(keyColumn), found.isEmpty() ? QStringLiteral("ok") : QStringLiteral("problem"),
                         found.join(QStringLiteral("; ")), QJsonValue::Null, more);
            }
            json.summary(QStringLiteral("check"), {{QStringLiteral("rows"), report.rowCount},
                                                   {QStringLiteral("problems"), static_cast<int>(report.problems.size())},
                                                   {QStringLiteral("rowsWithProblems"), report.rowsWithProblems()},
                                                   {QStringLiteral("list"), listFindings},
                                                   {QStringLiteral("clean"), report.clean()}});
        } else {
            // Rows are shown 1-based, so row 0 prints as "badge 1".
            for (const ListProblem& p : report.problems) {
                if (p.row < 0)
                    std::printf("list: %s\n", qPrintable(p.error.message()));
                else
                    std::printf("badge %d (%s): %s\n", p.row + 1, qPrintable(report.rowNames.value(p.row)), qPrintable(p.error.message()));
            }
        }
        // The CSV is written whether or not problems were found.
        if (parser.isSet(csv))
            writeFile(parser.value(csv), report.toCsv(StringTable()));
        // With --json, only the JSON lines may reach standard output, so the closing sentence is
        // printed only without it.
        if (report.clean()) {
            if (!json.on())
                std::printf("%s\n", qPrintable(englishText(u"strCheckClean", {QString::number(report.rowCount)})));
            return 0;
        }
        if (!json.on())
            std::printf("%s\n", qPrintable(englishText(u"strCheckFound", {QString::number(report.problems.size()),
                                                                          QString::number(report.rowsWithProblems()),
                                                                          QString::number(report.rowCount)})));
        // Exit 1 means the check ran and found problems.
        return 1;
    });
}
