#pragma once

// What the commands that make badges share: the design named on the command
// line (a template, or a picture for a badge type), its list, the options
// that choose them, and the writing of output files.

#include "cli/Commands.h"

#include "designer/DesignDocument.h"
#include "designer/MailMerge.h"
#include "lists/DesignChoice.h"
#include "link/BaseLink.h"
#include "log/KvellisError.h"
#include "transfer/BadgeImageBuilder.h"
#include "cli/DitherArguments.h"
#include "transfer/ProductCatalog.h"

#include <QCommandLineParser>
#include <QImage>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class LayeredImage;
class QIODevice;
class StringTable;

namespace cli {

/// A design ready to encode: the layers and the badge it is made for.
struct CliDesign {
    std::unique_ptr<DesignDocument> doc = std::make_unique<DesignDocument>();
    ProductItem item;
    /// --strict: a barcode that would not read stops the command.
    bool strict = false;
};

struct DesignOptions {
    QCommandLineOption type{QStringLiteral("type"), QStringLiteral("Badge type name from the catalog."), QStringLiteral("NAME")};
    QCommandLineOption image{QStringLiteral("image"), QStringLiteral("Picture placed on a white badge, scaled to its size."), QStringLiteral("FILE")};
    QCommandLineOption dither{QStringLiteral("dither"), QStringLiteral("Dither the picture: METHOD is one of none fs75 fs atkinson stucki sierra sierra-lite jjn bayer4 bayer8 (default fs75).")};
    QCommandLineOption config{QStringLiteral("config"), QStringLiteral("Catalog file (default: the config.xml that kvellis-cli paths names)."), QStringLiteral("PATH")};

    QCommandLineOption strict{QStringLiteral("strict"), QStringLiteral("Render or send nothing when a barcode would not read on the badge.")};
    DitherArguments ditherOptions;

    void addTo(QCommandLineParser& parser) const
    {
        parser.addOptions({type, image, dither, config, strict});
        ditherOptions.addTo(parser);
    }
};

/// --port and --timeout of the commands that talk to the base.
struct LinkOptions {
    QCommandLineOption port{QStringLiteral("port"), QStringLiteral("Serial port of the NFC base (send --data: up to four, one --port each)."), QStringLiteral("PORT")};
    QCommandLineOption timeout{QStringLiteral("timeout"), QStringLiteral("Longest wait for each answer of the base, in ms."), QStringLiteral("MS")};

    void addTo(QCommandLineParser& parser) const { parser.addOptions({port, timeout}); }
    /// Checks them after parsing: 0 with the answer time-out set, or the exit
    /// code of the usage error it printed.
    int read(const QCommandLineParser& parser, int& timeoutMs) const
    {
        if (!parser.isSet(port))
            return fail(QStringLiteral("--port PORT is missing"));
        timeoutMs = BaseLink::kDefaultAnswerTimeoutMs;
        if (parser.isSet(timeout)) {
            bool ok = false;
            timeoutMs = parser.value(timeout).toInt(&ok);
            if (!ok || timeoutMs <= 0)
                return fail(QStringLiteral("--timeout wants a positive number of milliseconds"));
        }
        return 0;
    }
};

struct ListOptions {
    QCommandLineOption data{QStringLiteral("data"), QStringLiteral("List of badges: a CSV, .xlsx or .ods file whose first row names the columns; - reads it from standard input."), QStringLiteral("LIST")};
    QCommandLineOption sheet{QStringLiteral("sheet"), QStringLiteral("The sheet of a spreadsheet list (default: the first)."), QStringLiteral("NAME")};
    QCommandLineOption map{QStringLiteral("map"), QStringLiteral("Fill a design field from a column of another name, as FIELD=COLUMN (repeatable)."), QStringLiteral("FIELD=COLUMN")};
    QCommandLineOption photos{QStringLiteral("photos"), QStringLiteral("Folder of photos named by the picture column's value: <value>.jpg, .jpeg or .png."), QStringLiteral("FOLDER")};
    QCommandLineOption templateBy{QStringLiteral("template-by"), QStringLiteral("Column whose value chooses each row's template (with --template)."), QStringLiteral("COLUMN")};
    QCommandLineOption templates{QStringLiteral("template"), QStringLiteral("The template of the rows whose --template-by value is VALUE; * for every other value (repeatable). Rows no --template names wear TEMPLATE.wt."), QStringLiteral("VALUE=TEMPLATE.wt")};
    QCommandLineOption json{QStringLiteral("json"), QStringLiteral("Print one JSON object per row and a summary object, and nothing else, on standard output.")};
    QCommandLineOption encoding{QStringLiteral("encoding"), QStringLiteral("Code page of a list that is not UTF-8 (default: GBK in a Chinese locale, else windows-1252)."), QStringLiteral("CODEPAGE")};
    QCommandLineOption skipBad{QStringLiteral("skip-bad-rows"), QStringLiteral("Report rows that cannot be made and go on with the others.")};

    void addTo(QCommandLineParser& parser) const { parser.addOptions({data, sheet, encoding, map, photos, templateBy, templates, json, skipBad}); }
};

/// The designs and the list, checked against each other.
struct CliList {
    /// The template given first: every row's design unless --template-by picks another.
    CliDesign design;
    std::unique_ptr<MailMerge> merge;
    /// The further templates of --template (choice.paths() from the second on), each with its merge.
    std::vector<CliDesign> moreDesigns;
    std::vector<std::unique_ptr<MailMerge>> moreMerges;
    DesignChoice choice;
    /// The list when it was loaded without merges (the check reports what a merge would refuse).
    DataTable table;

    /// The list's table, whichever holds it.
    const DataTable& rows() const;
    /// Which design (0: the first) a row (0-based) wears, its design and its merge.
    int designOf(int row) const;
    const CliDesign& designFor(int row) const;
    const MailMerge& mergeFor(int row) const;
    /// The largest badge of the designs, for a proof sheet's grid.
    QSize largestBadge() const;
};

/// Parses the arguments after the command name; on a usage error prints it and
/// returns false.
bool parseArgs(QCommandLineParser& parser, const QStringList& args);
/// The design named on the command line: a template file, or a picture for a
/// badge type.
CliDesign loadDesign(const QCommandLineParser& parser, const DesignOptions& o);
/// A template file for the badge type its catalog names.
CliDesign loadTemplate(const ProductCatalog& catalog, const QString& path, bool strict);
/// The list of --data (a file or standard input, CSV or a spreadsheet's
/// --sheet) with its --map columns and --photos folder.
DataTable loadTable(const QCommandLineParser& parser, const ListOptions& l);
/// The designs and the list of --data, checked against each other unless
/// `withMerges` is false (then `table` holds the list and there is no merge).
CliList loadList(const QCommandLineParser& parser, const DesignOptions& o, const ListOptions& l, bool withMerges = true);
/// Whether the arguments name a list (--data): the command works on its rows.
bool hasDataOption(const QStringList& args);

/// What --strict refuses to do when a barcode would not read.
enum class StrictStop { NotSent, NotRendered };
/// Decodes the design's barcodes as the badge will show them and prints a
/// warning for each that would not read (after `prefix`, which names a badge
/// of a list); returns whether one would not read. With --strict that is an
/// error, saying what was not done.
bool checkBarcodes(const BadgeImageBuilder& builder, bool strict, const std::function<QString(const KvellisError&)>& text,
                   StrictStop stop = StrictStop::NotSent, const QString& prefix = {});
BadgeImageBuilder builderFor(const CliDesign& design);
/// The builder of one row's design (made by the list's merge) for the design's badge.
BadgeImageBuilder rowBuilder(const CliDesign& design, const LayeredImage& image);
/// Tries to make each of the rows and reports each that cannot be made: as a
/// skipped row when the user said to skip them, else as an error.
std::vector<std::pair<int, QString>> badRows(const MailMerge& merge, const std::vector<int>& rows, bool skip);
/// A picture is only drawn for a type code with a buffer layout.
void requireBufferLayout(const ProductItem& item);

/// Writes one output file whole or not at all; `write` returns why it
/// failed, or nothing.
void writeOutput(const QString& path, const std::function<QString(QIODevice&)>& write);
void writeFile(const QString& path, const QByteArray& bytes);
/// Writes a badge picture in the format its suffix names (PNG without one).
/// A badge's preview goes to PNG as a palette picture of the badge's colours.
/// Taken by value: a picture handed over is given its resolution in place.
void savePicture(QImage picture, const QString& path);
/// A string of the table, without the line breaks some keep for message boxes.
QString text(const StringTable& strings, const QString& key);

/// Common frame of encode and render: parse, load, run; errors become exit 1.
template <typename Body>
int designCommand(const QStringList& args, const QString& usage, Body body)
{
    QCommandLineParser parser;
    DesignOptions o;
    o.addTo(parser);
    const QCommandLineOption output(QStringLiteral("o"), QStringLiteral("Output file."), QStringLiteral("FILE"));
    parser.addOption(output);
    parser.addPositionalArgument(QStringLiteral("TEMPLATE.wt"), QStringLiteral("Template file."));
    if (!parseArgs(parser, args))
        return 2;
    if (!parser.isSet(output))
        return fail(QStringLiteral("-o FILE is missing (usage: kvellis-cli %1)").arg(usage));
    try {
        const CliDesign design = loadDesign(parser, o);
        return body(design, parser.value(output));
    } catch (const KvellisError& e) {
        return fail(e.message());
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
}

/// Common frame of the list commands: errors become exit 1.
template <typename Body>
int listCommand(Body body)
{
    try {
        return body();
    } catch (const KvellisError& e) {
        return fail(e.message());
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace cli
