// kvellis-cli encode and render: the badge buffer of a design, and the
// picture the badge will show (of one design, or of every row of a list).
#include "cli/CliDesign.h"

#include "cli/JsonLines.h"
#include "i18n/UserMessage.h"
#include "lists/ProofSheet.h"
#include "transfer/BadgeEncoding.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include <algorithm>

#include <cstdio>

using namespace cli;

namespace {

/// A file name from a row's name: no folder separators or characters some
/// systems refuse, and not too long.
QString fileNamePart(const QString& name)
{
    QString out;
    for (const QChar c : name.left(40)) {
        const bool bad = c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c);
        out += bad ? QChar(u'_') : c;
    }
    // A name of spaces alone trims to empty; renderList then names the file by its number only.
    return out.trimmed();
}

/// Writes the proof sheet of the rows, each badge as the builder of its own design draws it.
int writeProofSheet(const QString& path, const CliList& list, const std::vector<int>& rows, const QString& listPath,
                    const QString& templatePath, int perPage)
{
    const MailMerge& merge = *list.merge;
    // With further designs the header names the first template and how many others there are, e.g.
    // "a.wt (+2)".
    const QString templates = list.moreDesigns.empty() ? QFileInfo(templatePath).fileName()
                                                       : QStringLiteral("%1 (+%2)").arg(QFileInfo(templatePath).fileName()).arg(list.moreDesigns.size());
    // A list read from "-" is shown as stdin, and the row count in the header is every row of the
    // list, not only the rows drawn.
    const QString header = englishText(u"strProofHeader", {templates, listPath == u"-" ? QStringLiteral("stdin") : QFileInfo(listPath).fileName(),
                                                           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                                           QString::number(merge.rowCount())});
    int pages = 0;
    writeOutput(path, [&](QIODevice& file) {
        ProofSheet sheet(file, header, list.largestBadge(), perPage);
        for (const int row : rows) {
            LayeredImage image;
            // Each row is merged through the merge of its own design before its preview is drawn.
            list.mergeFor(row).makeRow(row, image);
            sheet.add(row, merge.rowName(row), rowBuilder(list.designFor(row), image).previewImage());
        }
        // finish() gives the number of pages, which renderList puts in its summary and message.
        pages = sheet.finish();
        return QString();
    });
    return pages;
}

int renderList(const QStringList& args)
{
    QCommandLineParser parser;
    DesignOptions o;
    o.addTo(parser);
    ListOptions l;
    l.addTo(parser);
    const QCommandLineOption output(QStringLiteral("o"), QStringLiteral("Folder for the pictures."), QStringLiteral("DIR"));
    const QCommandLineOption proof(QStringLiteral("proof"), QStringLiteral("Write a proof sheet of every badge as a PDF file."), QStringLiteral("PROOF.pdf"));
    const QCommandLineOption perPage(QStringLiteral("per-page"), QStringLiteral("Badges a proof sheet page holds, scaled to fit (default: true size)."), QStringLiteral("N"));
    parser.addOptions({output, proof, perPage});
    parser.addPositionalArgument(QStringLiteral("TEMPLATE.wt"), QStringLiteral("Template file."));
    if (!parseArgs(parser, args))
        return 2;
    // At least one of the two outputs is needed; both may be given in one run.
    if (!parser.isSet(output) && !parser.isSet(proof))
        return fail(QStringLiteral("-o DIR or --proof PROOF.pdf is missing (usage: kvellis-cli render TEMPLATE.wt --data LIST [--sheet NAME] [--map FIELD=COLUMN] [--template-by COLUMN --template VALUE=T.wt] [--photos FOLDER] [--json] [--config PATH] (-o DIR | --proof PROOF.pdf [--per-page N]))"));
    // Stays 0 when --per-page is absent.
    int badgesPerPage = 0;
    if (parser.isSet(perPage)) {
        bool ok = false;
        badgesPerPage = parser.value(perPage).toInt(&ok);
        // A value that is not a number, or lies outside 1 to kMaxPerPage, stops the command before
        // the list is read.
        if (!ok || badgesPerPage < 1 || badgesPerPage > ProofSheet::kMaxPerPage)
            return fail(QStringLiteral("--per-page wants a number from 1 to %1").arg(ProofSheet::kMaxPerPage));
    }
    const JsonLines json(parser.isSet(l.json));
    return listCommand([&] {
        const CliList list = loadList(parser, o, l);
        const MailMerge& merge = *list.merge;
        // Every design of the list is checked for a buffer layout before any row is made.
        requireBufferLayout(list.design.item);
        for (const CliDesign& d : list.moreDesigns)
            requireBufferLayout(d.item);
        // Starts with every row, 0 to rowCount - 1; bad rows are removed below.
        std::vector<int> rows(static_cast<std::size_t>(merge.rowCount()));
        for (int i = 0; i < merge.rowCount(); ++i)
            rows[static_cast<std::size_t>(i)] = i;
        const bool skip = parser.isSet(l.skipBad);
        std::vector<std::pair<int, QString>> bad;
        // Design 0 is list.design with merge, and design d above 0 uses moreMerges[d - 1], hence
        // the <= bound: with two further designs d runs 0, 1, 2.
        for (int d = 0; d <= static_cast<int>(list.moreDesigns.size()); ++d) {
            std::vector<int> ofDesign;
            for (const int row : rows) {
                if (list.designOf(row) == d)
                    ofDesign.push_back(row);
            }
            const auto found = badRows(d == 0 ? merge : *list.moreMerges[static_cast<std::size_t>(d - 1)], ofDesign, skip);
            bad.insert(bad.end(), found.begin(), found.end());
        }
        // The passes give bad rows grouped by design; sorting puts their JSON lines in list order.
        std::sort(bad.begin(), bad.end());
        const auto keyOf = [&merge](int row) { return merge.rowName(row); };
        for (const auto& [row, message] : bad)
            json.row(row, keyOf(row), skip ? QStringLiteral("skipped") : QStringLiteral("failed"), message);
        // Without skipping, any bad row stops the command before anything is written, with a
        // summary of 0 rendered.
        if (!bad.empty() && !skip) {
            json.summary(QStringLiteral("render"), {{QStringLiteral("rows"), merge.rowCount()}, {QStringLiteral("rendered"), 0},
                                                    {QStringLiteral("failed"), static_cast<int>(bad.size())}});
            return fail(englishText(u"strBatchBadRows", {QString::number(bad.size())}));
        }
        // With skipping, bad rows leave rows, so neither the proof sheet nor the pictures include
        // them.
        for (const auto& entry : bad)
            std::erase(rows, entry.first);

        // Every badge's barcodes are decoded as the badge will show them, as
        // a single render does; with --strict nothing is written when one
        // would not read. The pictures are kept until then.
        std::vector<std::pair<int, QImage>> pictures;
        bool unreadable = false;
        for (const int row : rows) {
            LayeredImage image;
            try {
                // A row can still fail here; it is reported as skipped and gets no picture.
                list.mergeFor(row).makeRow(row, image);
            } catch (const KvellisError& e) {
                std::fprintf(stderr, "kvellis-cli: %s\n", qPrintable(englishText(u"strBatchRowSkipped", {e.message()})));
                json.row(row, keyOf(row), QStringLiteral("skipped"), e.message());
                continue;
            }
            const BadgeImageBuilder builder = rowBuilder(list.designFor(row), image);
            const QString badge = QStringLiteral("badge %1 (%2): ").arg(row + 1).arg(merge.rowName(row));
            // Strictness is off for each check, so an unreadable barcode only warns here; |=
            // remembers whether any badge had one.
            unreadable |= checkBarcodes(builder, false, [](const KvellisError& e) { return e.message(); }, StrictStop::NotRendered, badge);
            if (parser.isSet(output))
                pictures.emplace_back(row, builder.previewIndexed());
        }
        // With strict, one unreadable badge throws before the proof sheet or any picture file is
        // written.
        if (list.design.strict && unreadable)
            throw keyedError(u"strBarcodeStrictRender");

        // skipped counts only the rows dropped as bad before rendering.
        QJsonObject summary{{QStringLiteral("rows"), merge.rowCount()}, {QStringLiteral("skipped"), static_cast<int>(bad.size())}};
        if (parser.isSet(proof)) {
            // The proof sheet header takes its names from the list path and the first positional
            // argument.
            const int pages = writeProofSheet(parser.value(proof), list, rows, parser.value(l.data), parser.positionalArguments().value(0), badgesPerPage);
            summary.insert(QStringLiteral("proof"), QDir::toNativeSeparators(parser.value(proof)));
            summary.insert(QStringLiteral("pages"), pages);
            if (!json.on())
                std::printf("%s: %d badges on %d pages\n", qPrintable(QDir::toNativeSeparators(parser.value(proof))), static_cast<int>(rows.size()), pages);
        }
        // A proof sheet alone ends here, with no folder made.
        if (!parser.isSet(output)) {
            json.summary(QStringLiteral("render"), summary);
            return 0;
        }
        const QString dir = parser.value(output);
        if (!QDir().mkpath(dir))
            throw KvellisError(QStringLiteral("Cannot make the folder \"%1\".").arg(QDir::toNativeSeparators(dir)));
        // At least three digits, more for longer lists: 45 rows give 3, 1200 rows give 4, so the
        // files sort in row order.
        const int digits = std::max(3, static_cast<int>(QString::number(merge.rowCount()).size()));
        int written = 0;
        for (auto& [row, picture] : pictures) {
            const CliDesign& design = list.designFor(row);
            const QSize size = picture.size();
            // Numbers are 1-based and zero-padded: row 0 named "Ann Lee" in a 45-row list becomes
            // "001-Ann Lee.png".
            QString name = QStringLiteral("%1").arg(row + 1, digits, 10, QChar(u'0'));
            if (const QString part = fileNamePart(merge.rowName(row)); !part.isEmpty())
                name += u'-' + part;
            const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
            // The picture is moved out; its size was read above for the message.
            savePicture(std::move(picture), path);
            if (json.on())
                json.row(row, keyOf(row), QStringLiteral("rendered"), QDir::toNativeSeparators(path), QJsonValue::Null,
                         {{QStringLiteral("template"), list.choice.paths().value(list.designOf(row))}, {QStringLiteral("badgeType"), design.item.name}});
            else
                std::printf("%s: %d × %d\n", qPrintable(QDir::toNativeSeparators(path)), size.width(), size.height());
            ++written;
        }
        summary.insert(QStringLiteral("rendered"), written);
        json.summary(QStringLiteral("render"), summary);
        if (!json.on())
            std::printf("%d of %d badges rendered\n", written, merge.rowCount());
        return 0;
    });
}

} // namespace

int cmdEncode(const QStringList& args)
{
    return designCommand(args, QStringLiteral("encode (TEMPLATE.wt | --type NAME --image FILE ") + DitherArguments::usage() + QStringLiteral(") [--config PATH] -o BUFFER.bin"),
                         [](const CliDesign& design, const QString& out) {
        // The buffer bytes are written unchanged; the message adds the badge type and size.
        const ByteArray buffer = builderFor(design).buildImageBuffer();
        writeFile(out, QByteArray(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size())));
        std::printf("%s: %lld bytes, type %d, %d × %d\n", qPrintable(QDir::toNativeSeparators(out)),
                    static_cast<long long>(buffer.size()), design.item.typeVal, design.item.width(), design.item.height());
        return 0;
    });
}

int cmdRender(const QStringList& args)
{
    // A --data option makes this a list render; otherwise one design is rendered.
    if (hasDataOption(args))
        return renderList(args);
    return designCommand(args, QStringLiteral("render (TEMPLATE.wt | --type NAME --image FILE ") + DitherArguments::usage() + QStringLiteral(") [--config PATH] -o PICTURE.png"),
                         [](const CliDesign& design, const QString& out) {
        requireBufferLayout(design.item);
        const BadgeImageBuilder builder = builderFor(design);
        // Here the design's own strict setting decides, so a strict run stops before the picture
        // is made.
        checkBarcodes(builder, design.strict, [](const KvellisError& e) { return e.message(); }, StrictStop::NotRendered);
        QImage picture = builder.previewIndexed();
        // The size is read before the picture is moved into savePicture.
        const QSize size = picture.size();
        savePicture(std::move(picture), out);
        std::printf("%s: %d × %d\n", qPrintable(QDir::toNativeSeparators(out)), size.width(), size.height());
        return 0;
    });
}
