// kvellis-cli encode and render: the badge buffer of a design, and the
// picture the badge will show (of one design, or of every row of a list).
#include "cli/CliDesign.h"

#include "i18n/UserMessage.h"
#include "lists/ProofSheet.h"
#include "transfer/BadgeEncoding.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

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
    return out.trimmed();
}

/// Writes the proof sheet of the rows, each badge as the builder draws it.
void writeProofSheet(const QString& path, const CliList& list, const std::vector<int>& rows, const QString& listPath,
                     const QString& templatePath, int perPage)
{
    const MailMerge& merge = *list.merge;
    const QString header = englishText(u"strProofHeader", {QFileInfo(templatePath).fileName(), QFileInfo(listPath).fileName(),
                                                           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                                           QString::number(merge.rowCount())});
    int pages = 0;
    writeOutput(path, [&](QIODevice& file) {
        ProofSheet sheet(file, header, QSize(list.design.item.width(), list.design.item.height()), perPage);
        for (const int row : rows) {
            LayeredImage image;
            merge.makeRow(row, image);
            sheet.add(row, merge.rowName(row), rowBuilder(list.design, image).previewImage());
        }
        pages = sheet.finish();
        return QString();
    });
    std::printf("%s: %d badges on %d pages\n", qPrintable(QDir::toNativeSeparators(path)), static_cast<int>(rows.size()), pages);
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
    if (!parser.isSet(output) && !parser.isSet(proof))
        return fail(QStringLiteral("-o DIR or --proof PROOF.pdf is missing (usage: kvellis-cli render TEMPLATE.wt --data LIST.csv [--config PATH] (-o DIR | --proof PROOF.pdf [--per-page N]))"));
    int badgesPerPage = 0;
    if (parser.isSet(perPage)) {
        bool ok = false;
        badgesPerPage = parser.value(perPage).toInt(&ok);
        if (!ok || badgesPerPage < 1 || badgesPerPage > ProofSheet::kMaxPerPage)
            return fail(QStringLiteral("--per-page wants a number from 1 to %1").arg(ProofSheet::kMaxPerPage));
    }
    return listCommand([&] {
        const CliList list = loadList(parser, o, l);
        const CliDesign& design = list.design;
        const MailMerge& merge = *list.merge;
        requireBufferLayout(design.item);
        std::vector<int> rows(static_cast<std::size_t>(merge.rowCount()));
        for (int i = 0; i < merge.rowCount(); ++i)
            rows[static_cast<std::size_t>(i)] = i;
        const bool skip = parser.isSet(l.skipBad);
        const auto bad = badRows(merge, rows, skip);
        if (!bad.empty() && !skip)
            return fail(englishText(u"strBatchBadRows", {QString::number(bad.size())}));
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
                merge.makeRow(row, image);
            } catch (const KvellisError& e) {
                std::fprintf(stderr, "kvellis-cli: %s\n", qPrintable(englishText(u"strBatchRowSkipped", {e.message()})));
                continue;
            }
            const BadgeImageBuilder builder = rowBuilder(design, image);
            const QString badge = QStringLiteral("badge %1 (%2): ").arg(row + 1).arg(merge.rowName(row));
            unreadable |= checkBarcodes(builder, false, [](const KvellisError& e) { return e.message(); }, StrictStop::NotRendered, badge);
            if (parser.isSet(output))
                pictures.emplace_back(row, builder.previewIndexed());
        }
        if (design.strict && unreadable)
            throw keyedError(u"strBarcodeStrictRender");

        if (parser.isSet(proof))
            writeProofSheet(parser.value(proof), list, rows, parser.value(l.data), parser.positionalArguments().value(0), badgesPerPage);
        if (!parser.isSet(output))
            return 0;
        const QString dir = parser.value(output);
        if (!QDir().mkpath(dir))
            throw KvellisError(QStringLiteral("Cannot make the folder \"%1\".").arg(QDir::toNativeSeparators(dir)));
        const int digits = std::max(3, static_cast<int>(QString::number(merge.rowCount()).size()));
        int written = 0;
        for (auto& [row, picture] : pictures) {
            const QSize size = picture.size();
            QString name = QStringLiteral("%1").arg(row + 1, digits, 10, QChar(u'0'));
            if (const QString part = fileNamePart(merge.rowName(row)); !part.isEmpty())
                name += u'-' + part;
            const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
            savePicture(std::move(picture), path);
            std::printf("%s: %d × %d\n", qPrintable(QDir::toNativeSeparators(path)), size.width(), size.height());
            ++written;
        }
        std::printf("%d of %d badges rendered\n", written, merge.rowCount());
        return 0;
    });
}

} // namespace

int cmdEncode(const QStringList& args)
{
    return designCommand(args, QStringLiteral("encode (TEMPLATE.wt | --type NAME --image FILE ") + DitherArguments::usage() + QStringLiteral(") [--config PATH] -o BUFFER.bin"),
                         [](const CliDesign& design, const QString& out) {
        const ByteArray buffer = builderFor(design).BuildImageBuffer();
        writeFile(out, QByteArray(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size())));
        std::printf("%s: %lld bytes, type %d, %d × %d\n", qPrintable(QDir::toNativeSeparators(out)),
                    static_cast<long long>(buffer.size()), design.item.typeVal, design.item.width(), design.item.height());
        return 0;
    });
}

int cmdRender(const QStringList& args)
{
    if (hasDataOption(args))
        return renderList(args);
    return designCommand(args, QStringLiteral("render (TEMPLATE.wt | --type NAME --image FILE ") + DitherArguments::usage() + QStringLiteral(") [--config PATH] -o PICTURE.png"),
                         [](const CliDesign& design, const QString& out) {
        requireBufferLayout(design.item);
        const BadgeImageBuilder builder = builderFor(design);
        checkBarcodes(builder, design.strict, [](const KvellisError& e) { return e.message(); }, StrictStop::NotRendered);
        QImage picture = builder.previewIndexed();
        const QSize size = picture.size();
        savePicture(std::move(picture), out);
        std::printf("%s: %d × %d\n", qPrintable(QDir::toNativeSeparators(out)), size.width(), size.height());
        return 0;
    });
}
