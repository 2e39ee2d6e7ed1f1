// kvellis-cli encode, render and send: the badge buffer of a design, the
// picture the badge will show, and the image transfer (the drawing module).
#include "cli/Commands.h"
#include "cli/OutputFile.h"

#include "designer/DesignDocument.h"
#include "designer/DesignRecords.h"
#include "designer/ListCheck.h"
#include "designer/MailMerge.h"
#include "i18n/UserMessage.h"
#include "i18n/StringTable.h"
#include "link/BaseLink.h"
#include "link/SerialPort.h"
#include "log/KvellisError.h"
#include "transfer/BadgeEncoding.h"
#include "transfer/BadgeImageBuilder.h"
#include "transfer/BarcodeCheck.h"
#include "transfer/DitherArguments.h"
#include "transfer/BatchJob.h"
#include "transfer/BatchRecord.h"
#include "transfer/BatchRun.h"
#include "transfer/SendImage.h"
#include "transfer/PalettePng.h"
#include "transfer/ProofSheet.h"
#include "transfer/ProductCatalog.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSocketNotifier>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

/// A design ready to encode: the layers and the badge it is made for.
struct CliDesign {
    // The document is kept behind a pointer so a CliDesign can be returned by value from
    // loadDesign and moved without moving the document itself.
    std::unique_ptr<DesignDocument> doc = std::make_unique<DesignDocument>();
    // The catalog entry for the design's badge type. For a template, loadDesign replaces its width
    // and height with the template's layout size.
    ProductItem item;
    /// --strict: a barcode that would not read stops the command.
    bool strict = false;
};

// Options shared by encode, render, send, the list commands and check.
struct DesignOptions {
    QCommandLineOption type{QStringLiteral("type"), QStringLiteral("Badge type name from the catalog."), QStringLiteral("NAME")};
    QCommandLineOption image{QStringLiteral("image"), QStringLiteral("Picture placed on a white badge, scaled to its size."), QStringLiteral("FILE")};
    // Declared as a flag without a value; parseArgs passes the raw arguments through
    // DitherArguments::normalise before the parser sees them.
    QCommandLineOption dither{QStringLiteral("dither"), QStringLiteral("Dither the picture: METHOD is one of none fs75 fs atkinson stucki sierra sierra-lite jjn bayer4 bayer8 (default fs75).")};
    QCommandLineOption config{QStringLiteral("config"), QStringLiteral("Catalog file (default: the config.xml that kvellis-cli paths names)."), QStringLiteral("PATH")};

    QCommandLineOption strict{QStringLiteral("strict"), QStringLiteral("Render or send nothing when a barcode would not read on the badge.")};
    DitherArguments ditherOptions;

    // Adds the dither sub-options together with the main ones, so every command that takes a
    // design accepts the same set.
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
        // --port is required; its value is read later by the caller.
        if (!parser.isSet(port))
            return fail(QStringLiteral("--port PORT is missing"));
        timeoutMs = BaseLink::kDefaultAnswerTimeoutMs;
        if (parser.isSet(timeout)) {
            bool ok = false;
            // The value must parse as an integer and be above 0: "0", "-5" and "abc" are all
            // refused.
            timeoutMs = parser.value(timeout).toInt(&ok);
            if (!ok || timeoutMs <= 0)
                return fail(QStringLiteral("--timeout wants a positive number of milliseconds"));
        }
        return 0;
    }
};

/// Parses the arguments after the command name; on a usage error prints it and
/// returns false.
bool parseArgs(QCommandLineParser& parser, const QStringList& args)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Arguments go through DitherArguments::normalise first, and the parser sees the result with
    // the program name in front.
    if (!parser.parse(QStringList{QStringLiteral("kvellis-cli")} + DitherArguments::normalise(args))) {
        fail(parser.errorText());
        return false;
    }
    return true;
}

QString catalogPath(const QCommandLineParser& parser, const DesignOptions& o)
{
    // An explicit --config wins; otherwise the catalog's default path is used.
    return parser.isSet(o.config) ? parser.value(o.config) : ProductCatalog::defaultPath();
}

ProductItem catalogItem(const ProductCatalog& catalog, const QString& name)
{
    // The entry is copied out; its absence becomes an error that names the catalog's path and
    // points to the catalog command.
    const auto item = catalog.find(name);
    if (!item)
        throw KvellisError(QStringLiteral("The badge type \"%1\" is not in the catalog \"%2\" (kvellis-cli catalog lists the types).")
                               .arg(name, QDir::toNativeSeparators(catalog.path())));
    return *item;
}

void requireUsable(const ProductItem& item)
{
    // The item explains itself why it cannot be used.
    if (!item.usable())
        throw KvellisError(item.unusableReason());
}

/// The design named on the command line: a template file, or a picture for a
/// badge type.
CliDesign loadDesign(const QCommandLineParser& parser, const DesignOptions& o)
{
    // The catalog is read anew on each call and is used both to resolve a template's type and for
    // --type.
    const ProductCatalog catalog(catalogPath(parser, o));
    const QStringList positional = parser.positionalArguments();
    const bool fromPicture = parser.isSet(o.type) || parser.isSet(o.image);
    // Exactly one source is allowed. Picture options with a file, or neither, make both sides
    // equal and fail; more than one file fails too. Only "one file, no picture options" or
    // "picture options, no file" passes.
    if (fromPicture == !positional.isEmpty() || positional.size() > 1)
        throw KvellisError(QStringLiteral("give either one template file or --type NAME --image FILE"));
    // A template keeps the styles of its own pictures.
    if (!fromPicture && (parser.isSet(o.dither) || o.ditherOptions.anySet(parser)))
        throw KvellisError(QStringLiteral("--dither goes with --image FILE; a template's pictures keep their own style"));

    CliDesign design;
    design.strict = parser.isSet(o.strict);
    DesignDocument& doc = *design.doc;
    if (!fromPicture) {
        const QString path = positional.first();
        // The document asks this resolver for a badge type by name; a name missing from the
        // catalog gives nullopt.
        doc.open(path, [&catalog](const QString& name) -> std::optional<BadgeType> {
            const auto item = catalog.find(name);
            return item ? std::optional<BadgeType>(item->badgeType()) : std::nullopt;
        });
        // The template's type must also exist in the catalog, or catalogItem throws.
        design.item = catalogItem(catalog, doc.typeName());
        // The size comes from the template, palette and type code from the catalog, as Open does:
        // the catalog's own V and H do not matter here.
        design.item.widthText = QString::number(doc.FLayoutWidth());
        design.item.heightText = QString::number(doc.FLayoutHeight());
        // The check runs after the size override, so it judges the template's own size.
        requireUsable(design.item);
        return design;
    }

    // Picture mode needs both options: --image without --type (or the reverse) stops here.
    if (!parser.isSet(o.type) || !parser.isSet(o.image))
        throw KvellisError(QStringLiteral("--type NAME and --image FILE go together"));
    design.item = catalogItem(catalog, parser.value(o.type));
    requireUsable(design.item);
    const int w = design.item.width();
    const int h = design.item.height();
    // A folder is caught before QImageReader, so the message says it is a folder instead of giving
    // the reader's general error.
    if (QFileInfo(parser.value(o.image)).isDir())
        throw KvellisError(QStringLiteral("Cannot read the picture \"%1\": it is a folder, not a picture file.")
                               .arg(QDir::toNativeSeparators(parser.value(o.image))));
    QImageReader reader(parser.value(o.image));
    const QImage picture = reader.read();
    if (picture.isNull())
        throw KvellisError(QStringLiteral("Cannot read the picture \"%1\": %2.")
                               .arg(QDir::toNativeSeparators(parser.value(o.image)), reader.errorString()));

    // As New and the Image command leave it: white background, the picture at 0,0 filling the badge.
    doc.newDesign(design.item.badgeType());
    DesignLayer layer(LayerKind::Image);
    layer.setPicture(picture);
    layer.PosX = 0;
    layer.PosY = 0;
    layer.Width = w;
    layer.Height = h;
    // No dither option gives a plain picture. The classic choice gives PictureStyle::Dithered. Any
    // other method is applied through setLayerDither.
    if (const auto choice = o.ditherOptions.read(parser, o.dither); choice && !choice->isClassic())
        setLayerDither(layer, *choice);
    else
        layer.setPictureStyle(choice ? PictureStyle::Dithered : PictureStyle::Plain);
    // The only layer of a picture design, named "Image".
    doc.addLayer(layer, QStringLiteral("Image"));
    return design;
}

/// Decodes the design's barcodes as the badge will show them and prints a
/// warning for each that would not read; with --strict a warning is an error.
void checkBarcodes(const BadgeImageBuilder& builder, bool strict, const std::function<QString(const KvellisError&)>& text)
{
    // Each warning is printed whatever its kind; text turns the warning into the printed words.
    const std::vector<BarcodeWarning> warnings = BarcodeCheck::run(builder);
    bool unreadable = false;
    for (const BarcodeWarning& w : warnings) {
        std::fprintf(stderr, "kvellis-cli: %s\n", qPrintable(text(w.text)));
        // Any warning other than UnevenModules counts as unreadable; a design with only
        // uneven-module warnings still passes --strict.
        unreadable |= w.kind != BarcodeWarning::Kind::UnevenModules;
    }
    // Unequal modules are advice; a code that does not read is the error.
    if (strict && unreadable)
        throw keyedError(u"strBarcodeStrict");
}

BadgeImageBuilder builderFor(const CliDesign& design)
{
    // Layout size, palette, type code and inks all come from the item, so a template's size
    // override from loadDesign reaches the encoder.
    BadgeImageBuilder builder(design.doc->image());
    builder.FLayoutWidth = design.item.width();
    builder.FLayoutHeight = design.item.height();
    builder.FPalette = design.item.palette;
    builder.FTypeVal = design.item.typeVal;
    builder.FInks = design.item.inks;
    return builder;
}

/// Writes one output file whole or not at all; `write` returns why it
/// failed, or nothing.
void writeOutput(const QString& path, const std::function<QString(QIODevice&)>& write)
{
    OutputFile file(path);
    // An open failure gives the file's error. Otherwise the writer's own text decides, and commit
    // runs only when the writer returned nothing. Any of the three failures becomes one error
    // naming the path.
    QString why = file.open() ? write(*file.device()) : file.errorString();
    if (why.isEmpty() && !file.commit())
        why = file.errorString();
    if (!why.isEmpty())
        throw KvellisError(QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), why));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // A short write counts as a failure and reports the device's error.
    writeOutput(path, [&bytes](QIODevice& file) { return file.write(bytes) == bytes.size() ? QString() : file.errorString(); });
}

/// Common frame of encode and render: parse, load, run; errors become exit 1.
template <typename Body>
int designCommand(const QStringList& args, const QString& usage, Body body)
{
    // Exit codes: 2 for an argument the parser refuses, fail's code for a missing -o, a load error
    // or an error thrown by body, and otherwise body's own return value.
    QCommandLineParser parser;
    DesignOptions o;
    o.addTo(parser);
    // A one-letter name, so both "-o FILE" and "--o FILE" are accepted.
    const QCommandLineOption output(QStringLiteral("o"), QStringLiteral("Output file."), QStringLiteral("FILE"));
    parser.addOption(output);
    parser.addPositionalArgument(QStringLiteral("TEMPLATE.wt"), QStringLiteral("Template file."));
    if (!parseArgs(parser, args))
        return 2;
    // The missing -o is reported before the design is loaded, so no catalog or picture is read for
    // a command that cannot write.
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

/// A picture is only drawn for a type code with a buffer layout.
void requireBufferLayout(const ProductItem& item)
{
    // A type code whose layout has 0 colours would give a blank preview, so render and the list
    // renders stop before drawing.
    if (layoutColourCount(item.typeVal) == 0)
        throw KvellisError(QStringLiteral("The badge type \"%1\" has the type code %2, which has no buffer layout: the badge would show nothing.")
                               .arg(item.name).arg(item.typeVal));
}

/// Writes a badge picture in the format its suffix names (PNG without one).
/// A badge's preview goes to PNG as a palette picture of the badge's colours.
/// Taken by value: a picture handed over is given its resolution in place.
void savePicture(QImage picture, const QString& path)
{
    // A badge picture has no size on paper: 96 dots per inch, as a screen
    // shows it, whichever display (or none) the command runs on.
    constexpr int kDotsPerMetre = 3780;
    // 96 dots per inch is 96 / 0.0254 ≈ 3779.5 dots per metre, rounded to 3780.
    picture.setDotsPerMeterX(kDotsPerMetre);
    picture.setDotsPerMeterY(kDotsPerMetre);
    // The suffix is lowercased, so "badge.PNG" is written as PNG. A path without a suffix, such as
    // "out", is written as PNG and keeps its name.
    QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format.isEmpty())
        format = "png";
    writeOutput(path, [&picture, &format](QIODevice& file) {
        // An indexed PNG goes through writePalettePng so the badge's palette survives; every other
        // case uses QImageWriter.
        if (format == "png" && picture.format() == QImage::Format_Indexed8)
            return writePalettePng(picture, file) ? QString() : file.errorString();
        QImageWriter writer(&file, format);
        if (writer.write(picture))
            return QString();
        // A device error reports the file's own error; any other writer failure, such as an
        // unsupported suffix, is reported as an unknown format.
        return writer.error() == QImageWriter::DeviceError ? file.errorString() : QStringLiteral("unknown picture format");
    });
}

QString text(const StringTable& strings, const QString& key)
{
    // The table's text is trimmed before printing.
    return strings.text(key).trimmed();
}

// Badges for a list (--data), below.
int renderList(const QStringList& args);
// Declared ahead because cmdRender and cmdSend call them; they are defined in the list section
// below.
int sendList(const QStringList& args);
bool hasDataOption(const QStringList& args);

} // namespace

namespace {

/// Sends one badge at a time over a link with the Send operation, printing the
/// progress and the link's messages, and tells the end through onEnd: empty
/// text when the base took the badge, else why not.
/// Why a Send ended, in words for the terminal and the record; empty when
/// the badge was sent. noBase: the words for a base that did not answer.
QString failureText(const SendImageResult& result, const StringTable& strings, const QString& noBase)
{
    using End = SendImageResult::End;
    // Every end except Failed has a fixed answer; Failed breaks out to the mapping by key below.
    switch (result.end) {
    case End::Sent:
        return {};
    case End::NoBase:
        return noBase;
    case End::AlreadySending:
    case End::Refused:
        // A base already sending and a refused Send get the same table text.
        return text(strings, QStringLiteral("waitNFCOffMsg"));
    case End::Error:
        // An Error without an error object gives empty text, which the callers read as "sent".
        return result.error ? result.error->message() : QString();
    case End::Cancelled:
        return QStringLiteral("cancelled");
    case End::Failed:
        break;
    }
    // For Failed, "waitNFCOffMsg" becomes "the base is busy", and "baseNoAnswerMsg" or an empty
    // key becomes "the base stopped answering"; any other key is looked up in the string table.
    return result.key == QLatin1String("waitNFCOffMsg") ? QStringLiteral("the base is busy")
        : result.key == QLatin1String("baseNoAnswerMsg") || result.key.isEmpty() ? QStringLiteral("the base stopped answering")
                                                                                  : text(strings, result.key);
}

// Wraps one SendImage on one link. It prints chunk progress and the link's messages, then turns
// the finished result into text for onEnd (empty when sent). It remembers the keys it has already
// printed, so the final result does not print the same message twice. Callers set onEnd and,
// optionally, noBaseText before send.
class BadgeSending {
public:
    BadgeSending(BaseLink& link, const StringTable& strings) : m_send(link), m_strings(strings)
    {
        // On a terminal, progress overwrites one line with "\r"; in a pipe or file, each chunk
        // gets its own line.
        const bool terminal = isatty(fileno(stdout));
        QObject::connect(&m_send, &SendImage::progress, &m_send, [terminal](int number, int total) {
            if (total == 0)
                return; // the transfer started
            // On a terminal the newline comes only after the last chunk: "chunk 3 of 10" is
            // overwritten until "chunk 10 of 10" ends the line.
            std::printf(terminal ? "\rchunk %d of %d%s" : "chunk %d of %d%s", number, total,
                        terminal && number < total ? "" : "\n");
            std::fflush(stdout);
        });
        // m_send is the receiver, so this connection goes away with the BadgeSending object even
        // though link lives longer.
        QObject::connect(&link, &BaseLink::message, &m_send,
                         [this](LinkMessageKind kind, const QString& key) { showKey(kind, key); });
        QObject::connect(&m_send, &SendImage::finished, &m_send, [this](const SendImageResult& result) {
            if (onEnd)
                onEnd(why(result));
        });
    }

    /// Starts the Send of the builder's badge; onEnd follows. The builder must
    /// live until then.
    void send(const BadgeImageBuilder& builder)
    {
        // Cleared for each badge, so a key shown for the previous badge can be shown again for
        // this one.
        m_shownKeys.clear();
        try {
            // start can throw right away. That error goes to onEnd like a finished Send, so
            // callers have one path for every end.
            m_send.start(builder);
        } catch (const KvellisError& e) {
            if (onEnd)
                onEnd(e.message());
        }
    }

    std::function<void(const QString& why)> onEnd;
    /// The text for a base that did not answer its version query.
    std::function<QString()> noBaseText;

private:
    QString why(const SendImageResult& result)
    {
        using End = SendImageResult::End;
        // NoBase always prints its key. Failed prints its key only when the link's messages have
        // not already shown it during this Send.
        const bool keyToShow = result.end == End::NoBase
                               || (result.end == End::Failed && !result.key.isEmpty() && !m_shownKeys.contains(result.key));
        if (keyToShow)
            showKey(LinkMessageKind::Error, result.key);
        // The caller's noBaseText is used when set; otherwise a general phrase is used.
        return failureText(result, m_strings, noBaseText ? noBaseText() : QStringLiteral("no answer from the base"));
    }

    void showKey(LinkMessageKind kind, const QString& key)
    {
        // The key is recorded before printing, so why() later knows it was already shown.
        m_shownKeys << key;
        if (kind == LinkMessageKind::Error)
            std::fprintf(stderr, "kvellis-cli: %s\n", qPrintable(text(m_strings, key)));
        else
            std::printf("%s\n", qPrintable(text(m_strings, key)));
        std::fflush(stdout);
    }

    // Declared first, so it is built first, from the link passed to the constructor.
    SendImage m_send;
    // Only a reference: the StringTable must outlive this object, as both callers' locals do.
    const StringTable& m_strings;
    QStringList m_shownKeys;
};

} // namespace

int cmdEncode(const QStringList& args)
{
    return designCommand(args, QStringLiteral("encode (TEMPLATE.wt | --type NAME --image FILE ") + DitherArguments::usage() + QStringLiteral(") [--config PATH] -o BUFFER.bin"),
                         [](const CliDesign& design, const QString& out) {
        // BuildImageBuffer returns its own byte array, which is copied into a QByteArray for
        // writing.
        const ByteArray buffer = builderFor(design).BuildImageBuffer();
        writeFile(out, QByteArray(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size())));
        // Reports the written byte count, the type code and the badge size in dots.
        std::printf("%s: %lld bytes, type %d, %d × %d\n", qPrintable(QDir::toNativeSeparators(out)),
                    static_cast<long long>(buffer.size()), design.item.typeVal, design.item.width(), design.item.height());
        return 0;
    });
}

int cmdRender(const QStringList& args)
{
    // A --data argument sends render to the list version before any parsing here.
    if (hasDataOption(args))
        return renderList(args);
    return designCommand(args, QStringLiteral("render (TEMPLATE.wt | --type NAME --image FILE ") + DitherArguments::usage() + QStringLiteral(") [--config PATH] -o PICTURE.png"),
                         [](const CliDesign& design, const QString& out) {
        requireBufferLayout(design.item);
        const BadgeImageBuilder builder = builderFor(design);
        // The barcode warnings are printed as plain messages; with --strict an unreadable code
        // throws, and designCommand turns that into an error exit.
        checkBarcodes(builder, design.strict, [](const KvellisError& e) { return e.message(); });
        QImage picture = builder.previewIndexed();
        // The size is read before the picture is moved into savePicture.
        const QSize size = picture.size();
        savePicture(std::move(picture), out);
        std::printf("%s: %d × %d\n", qPrintable(QDir::toNativeSeparators(out)), size.width(), size.height());
        return 0;
    });
}

int cmdSend(const QStringList& args)
{
    // Same routing as render: a --data argument sends the command to the list version.
    if (hasDataOption(args))
        return sendList(args);
    QCommandLineParser parser;
    DesignOptions o;
    o.addTo(parser);
    const LinkOptions linkOptions;
    const QCommandLineOption& portOption = linkOptions.port;
    linkOptions.addTo(parser);
    parser.addPositionalArgument(QStringLiteral("TEMPLATE.wt"), QStringLiteral("Template file."));
    if (!parseArgs(parser, args))
        return 2;
    int timeoutMs = 0;
    // read returns 0 when the options are good, otherwise the exit code of the error it already
    // printed.
    if (const int bad = linkOptions.read(parser, timeoutMs))
        return bad;

    // Declared before the try, so it outlives BadgeSending, which keeps a reference to it.
    const StringTable strings;
    try {
        const CliDesign design = loadDesign(parser, o);
        const BadgeImageBuilder builder = builderFor(design);
        // Here warnings are turned into words with userMessage and the string table instead of
        // their bare message.
        checkBarcodes(builder, design.strict, [&strings](const KvellisError& e) { return userMessage(e, strings); });

        // Port, link and sending live on this stack frame for the whole command loop; builder must
        // live until onEnd, as send requires.
        SerialPort port;
        port.setPortName(parser.value(portOption));
        BaseLink link(port);
        link.setTimeouts(timeoutMs, BaseLink::kDefaultBadgeResultTimeoutMs);
        BadgeSending sending(link, strings);
        // An empty reason means the base took the badge and the command exits 0; otherwise it
        // exits with fail's code.
        sending.onEnd = [&](const QString& why) {
            endCommand(why.isEmpty() ? 0 : fail(QStringLiteral("the image was not sent: %1").arg(why)));
        };
        sending.noBaseText = [&] {
            return QStringLiteral("no answer from a base on %1: check that the base is plugged in and that "
                                  "this is its port (kvellis-cli ports lists the ports), then try again.")
                .arg(parser.value(portOption));
        };
        // The Send is started from inside the loop; onEnd is what ends the loop.
        return runCommandLoop([&] { sending.send(builder); });
    } catch (const KvellisError& e) {
        return fail(e.message());
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
}

// ---- Badges for a list -----------------------------------------------------------
//
// render TEMPLATE.wt --data LIST.csv -o DIR writes one picture per row; send
// TEMPLATE.wt --data LIST.csv --port PORT sends row after row, waiting for Enter
// before each next badge, and keeps a record beside the list so a stopped run
// goes on with --resume.

namespace {

bool hasDataOption(const QStringList& args)
{
    // The raw arguments are scanned before any parser exists; "--data", "-data" and
    // "--data=LIST.csv" count.
    for (const QString& a : args) {
        if (a == QLatin1String("--data") || a == QLatin1String("-data") || a.startsWith(QLatin1String("--data=")))
            return true;
    }
    return false;
}

struct ListOptions {
    QCommandLineOption data{QStringLiteral("data"), QStringLiteral("List of badges: a CSV file whose first line names the columns."), QStringLiteral("LIST.csv")};
    QCommandLineOption encoding{QStringLiteral("encoding"), QStringLiteral("Code page of a list that is not UTF-8 (default: GBK in a Chinese locale, else windows-1252)."), QStringLiteral("CODEPAGE")};
    QCommandLineOption skipBad{QStringLiteral("skip-bad-rows"), QStringLiteral("Report rows that cannot be made and go on with the others.")};

    // Used by render --data, send --data and check.
    void addTo(QCommandLineParser& parser) const { parser.addOptions({data, encoding, skipBad}); }
};

/// The design and the list, checked against each other.
struct CliList {
    CliDesign design;
    std::unique_ptr<MailMerge> merge;
};

CliList loadList(const QCommandLineParser& parser, const DesignOptions& o, const ListOptions& l)
{
    // List commands need a template with fields; picture mode is refused before anything is
    // loaded.
    if (parser.isSet(o.type) || parser.isSet(o.image))
        throw KvellisError(QStringLiteral("--data goes with a template file whose texts hold ${Column} fields, not with --type and --image"));
    CliList list;
    list.design = loadDesign(parser, o);
    DataTable table = CsvReader::load(parser.value(l.data), parser.value(l.encoding).toLatin1());
    // A list with no data rows is refused; the message names the file.
    if (table.rows.empty())
        throw keyedError(u"strBatchNoRows", {QDir::toNativeSeparators(parser.value(l.data))});
    // The table is moved into the merge, which from here on owns the list's rows.
    list.merge = std::make_unique<MailMerge>(list.design.doc->image(), std::move(table));
    return list;
}

BadgeImageBuilder rowBuilder(const CliDesign& design, const LayeredImage& image)
{
    // Same settings as builderFor, but for the layers of one merged row instead of the template
    // itself.
    BadgeImageBuilder builder(image);
    builder.FLayoutWidth = design.item.width();
    builder.FLayoutHeight = design.item.height();
    builder.FPalette = design.item.palette;
    builder.FTypeVal = design.item.typeVal;
    builder.FInks = design.item.inks;
    return builder;
}

/// Tries to make each of the rows and reports each that cannot be made: as a
/// skipped row when the user said to skip them, else as an error.
std::vector<std::pair<int, QString>> badRows(const MailMerge& merge, const std::vector<int>& rows, bool skip)
{
    std::vector<std::pair<int, QString>> bad;
    for (const int row : rows) {
        // Only whether the row can be made matters here; the layers are thrown away.
        try {
            (void)merge.layersForRow(row);
        } catch (const KvellisError& e) {
            // Each failure is kept with its row index, so the caller can drop or mark exactly
            // those rows.
            bad.emplace_back(row, e.message());
            std::fprintf(stderr, "kvellis-cli: %s\n",
                         qPrintable(skip ? englishText(u"strBatchRowSkipped", {e.message()}) : e.message()));
        }
    }
    return bad;
}

/// A file name from a row's name: no folder separators or characters some
/// systems refuse, and not too long.
QString fileNamePart(const QString& name)
{
    QString out;
    for (const QChar c : name.left(40)) {
        const bool bad = c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c);
        out += bad ? QChar(u'_') : c;
    }
    // Trimming can leave an empty part, which renderList then leaves out of the name.
    return out.trimmed();
}

template <typename Body>
int listCommand(Body body)
{
    // List commands report a KvellisError or any other std::exception as fail's exit code instead
    // of letting it leave the command.
    try {
        return body();
    } catch (const KvellisError& e) {
        return fail(e.message());
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
}

/// Writes the proof sheet of the rows, each badge as the builder draws it.
void writeProofSheet(const QString& path, const CliList& list, const std::vector<int>& rows, const QString& listPath,
                     const QString& templatePath, int perPage)
{
    const MailMerge& merge = *list.merge;
    // The header names the template, the list, the current time to the minute and the list's full
    // row count, even when skipped rows are not on the sheet.
    const QString header = englishText(u"strProofHeader", {QFileInfo(templatePath).fileName(), QFileInfo(listPath).fileName(),
                                                           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                                           QString::number(merge.rowCount())});
    int pages = 0;
    writeOutput(path, [&](QIODevice& file) {
        // The sheet is drawn at the badge's own size; perPage 0 keeps true size, as the --per-page
        // help says.
        ProofSheet sheet(file, header, QSize(list.design.item.width(), list.design.item.height()), perPage);
        for (const int row : rows) {
            LayeredImage image;
            // Each row is made afresh; the rows given are those badRows let through.
            merge.makeRow(row, image);
            sheet.add(row, merge.rowName(row), rowBuilder(list.design, image).previewImage());
        }
        // finish returns the page count, which is printed after the file is committed.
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
    // At least one output is needed: a picture folder, a proof sheet, or both.
    if (!parser.isSet(output) && !parser.isSet(proof))
        return fail(QStringLiteral("-o DIR or --proof PROOF.pdf is missing (usage: kvellis-cli render TEMPLATE.wt --data LIST.csv [--config PATH] (-o DIR | --proof PROOF.pdf [--per-page N]))"));
    // 0 stands for "not given"; any given value must lie between 1 and ProofSheet::kMaxPerPage.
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
        // All rows 0 to n−1; bad ones are removed once badRows has tried them.
        std::vector<int> rows(static_cast<std::size_t>(merge.rowCount()));
        for (int i = 0; i < merge.rowCount(); ++i)
            rows[static_cast<std::size_t>(i)] = i;
        const bool skip = parser.isSet(l.skipBad);
        const auto bad = badRows(merge, rows, skip);
        // Without --skip-bad-rows, one bad row stops the command before any file is written.
        if (!bad.empty() && !skip)
            return fail(englishText(u"strBatchBadRows", {QString::number(bad.size())}));
        for (const auto& entry : bad)
            std::erase(rows, entry.first);

        // The proof sheet is written first; with no -o, the command ends after it.
        if (parser.isSet(proof))
            writeProofSheet(parser.value(proof), list, rows, parser.value(l.data), parser.positionalArguments().value(0), badgesPerPage);
        if (!parser.isSet(output))
            return 0;
        const QString dir = parser.value(output);
        if (!QDir().mkpath(dir))
            throw KvellisError(QStringLiteral("Cannot make the folder \"%1\".").arg(QDir::toNativeSeparators(dir)));
        // Numbers are padded to at least three digits, more for long lists: 42 rows give "001",
        // 12000 rows give "00001". The names then sort in row order.
        const int digits = std::max(3, static_cast<int>(QString::number(merge.rowCount()).size()));
        int written = 0;
        for (const int row : rows) {
            LayeredImage image;
            try {
                // A row can still fail here even after the check, and is then skipped with a
                // message instead of stopping the others.
                merge.makeRow(row, image);
            } catch (const KvellisError& e) {
                std::fprintf(stderr, "kvellis-cli: %s\n", qPrintable(englishText(u"strBatchRowSkipped", {e.message()})));
                continue;
            }
            QImage picture = rowBuilder(design, image).previewIndexed();
            const QSize size = picture.size();
            // The number is the row plus one, zero-padded, followed by "-" and the cleaned name
            // when one is left: row 6 named "Ann" becomes "007-Ann.png".
            QString name = QStringLiteral("%1").arg(row + 1, digits, 10, QChar(u'0'));
            if (const QString part = fileNamePart(merge.rowName(row)); !part.isEmpty())
                name += u'-' + part;
            const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
            savePicture(std::move(picture), path);
            std::printf("%s: %d × %d\n", qPrintable(QDir::toNativeSeparators(path)), size.width(), size.height());
            ++written;
        }
        // The count is set against the list's full row count, so rows skipped by the check show as
        // missing.
        std::printf("%d of %d badges rendered\n", written, merge.rowCount());
        return 0;
    });
}

// The same cap as send --event; checked by sendList before the ports are opened.
constexpr int kMaxBases = 4;


/// A list on several bases (or hands-free on one): each base takes the next
/// row left. By hand, a base waits for a line on standard input: its number,
/// or an empty line for the base that has waited longest; end of input stops.
int sendOnBases(BatchJob& job, const std::vector<int>& rows, const QStringList& portNames, int timeoutMs, bool handsFree,
                bool wait, const StringTable& strings)
{
    const MailMerge& merge = job.merge();
    const int total = merge.rowCount();
    // The record's path in native form, named in every closing message.
    const QString recordName = QDir::toNativeSeparators(job.record().path());
    // unique_ptr keeps each port and link at a fixed address while the vectors grow, so each
    // BaseLink's port reference and linkPointers stay valid.
    std::vector<std::unique_ptr<SerialPort>> ports;
    std::vector<std::unique_ptr<BaseLink>> links;
    std::vector<BaseLink*> linkPointers;
    for (const QString& name : portNames) {
        ports.push_back(std::make_unique<SerialPort>());
        ports.back()->setPortName(name);
        links.push_back(std::make_unique<BaseLink>(*ports.back()));
        links.back()->setTimeouts(timeoutMs, BaseLink::kDefaultBadgeResultTimeoutMs);
        linkPointers.push_back(links.back().get());
    }
    // The run hands out only the rows given here, left after the checks, across the borrowed
    // links.
    BatchRun run(job, rows, linkPointers);
    run.setHandsFree(handsFree);
    run.setAutoNext(!wait);
    // Base numbers are 1-based: base 2 names portNames[1].
    run.setDescribe([&](int base, const SendImageResult& result) {
        return failureText(result, strings, QStringLiteral("no answer from a base on %1").arg(portNames.value(base - 1)));
    });
    const auto say = [](const QString& line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    const auto rowArgs = [&](int base, int row) {
        return QStringList{QString::number(base), QString::number(row + 1), QString::number(total), merge.rowName(row)};
    };
    std::vector<int> waiting; // bases waiting for Enter, longest first
    // Hands-free asks for a badge to be laid down. By hand, the base is queued and the prompt asks
    // for Enter. With --no-wait nothing is printed.
    QObject::connect(&run, &BatchRun::rowAwaiting, &run, [&](int base, int row) {
        if (handsFree) {
            say(englishText(u"strBatchBaseLayBadge", rowArgs(base, row)));
        } else if (wait) {
            waiting.push_back(base);
            say(englishText(u"strBatchBaseNextBadge", rowArgs(base, row)));
        }
    });
    // A base that starts sending leaves the Enter queue; a failed base leaves it below too.
    QObject::connect(&run, &BatchRun::rowSending, &run, [&](int base, int row) {
        std::erase(waiting, base);
        say(englishText(u"strBatchBaseSending", rowArgs(base, row)));
    });
    QObject::connect(&run, &BatchRun::rowSent, &run, [&](int base, int row) {
        say(englishText(u"strBatchBaseSent", rowArgs(base, row)));
    });
    QObject::connect(&run, &BatchRun::awaitingLift, &run, [&](int base, int row) {
        say(englishText(u"strBatchBaseLiftBadge", rowArgs(base, row)));
    });
    QObject::connect(&run, &BatchRun::baseFailed, &run, [&](int base, int row, const QString& why) {
        std::erase(waiting, base);
        fail(englishText(u"strBatchBaseFailed", rowArgs(base, row) << why));
    });
    QObject::connect(&run, &BatchRun::rowSkipped, &run, [&](int, int, const QString& why) {
        std::fprintf(stderr, "kvellis-cli: %s\n", qPrintable(englishText(u"strBatchRowSkipped", {why})));
    });
    // Here recordFailed carries a plain QString instead of a KvellisError.
    QObject::connect(&run, &BatchRun::recordFailed, &run, [&](const QString& why) { fail(why); });
    int status = 0;
    QObject::connect(&run, &BatchRun::finished, &run, [&](bool complete) {
        // The record's sent rows include rows sent in earlier runs, so a resumed run that sends
        // the rest still reports every row as sent.
        const int sent = static_cast<int>(job.record().sentRows().size());
        // With all rows sent, that is the message. A complete run with fewer sent means some rows
        // were skipped. Otherwise the run stopped early.
        if (sent == total)
            say(englishText(u"strBatchAllSent", {QString::number(total), recordName}));
        else if (complete)
            say(englishText(u"strBatchSentWithSkipped", {QString::number(sent), QString::number(total), QString::number(total - sent), recordName}));
        else
            say(englishText(u"strBatchStopped", {QString::number(sent), QString::number(total), recordName}));
        status = complete ? 0 : 1;
        endCommand(status);
    });
    // By hand, lines on standard input press Next; read without blocking the loop.
    std::unique_ptr<QSocketNotifier> input;
    if (wait && !handsFree) {
        input = std::make_unique<QSocketNotifier>(fileno(stdin), QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, &run, [&] {
            char line[256];
            const ssize_t got = ::read(fileno(stdin), line, sizeof line - 1);
            if (got <= 0) {
                // End of input or a read error disables the notifier, so it stops firing on the
                // closed input, and stops the run.
                input->setEnabled(false);
                run.stop();
                return;
            }
            // The read takes at most 255 bytes, so the terminator always fits in the 256-byte
            // buffer.
            line[got] = 0;
            // Each line is one Next: "2" for base 2, an empty one for the base waiting longest.
            QStringList lines = QString::fromLocal8Bit(line, got).split(u'\n');
            // The empty piece after a final newline is dropped: "\n" gives one empty line, which
            // is one Next for the longest-waiting base.
            if (lines.last().isEmpty())
                lines.removeLast();
            for (const QString& entry : lines) {
                bool ok = false;
                // A number goes to that base. Any other line goes to the longest-waiting base, and
                // does nothing when no base is waiting.
                const int base = entry.trimmed().toInt(&ok);
                if (ok) {
                    run.next(base);
                } else if (!waiting.empty()) {
                    run.next(waiting.front());
                }
            }
        });
    }
    // The run starts from inside the loop; the finished handler ends it with status.
    return runCommandLoop([&] { run.start(); });
}

int sendList(const QStringList& args)
{
    QCommandLineParser parser;
    DesignOptions o;
    o.addTo(parser);
    ListOptions l;
    l.addTo(parser);
    const LinkOptions linkOptions;
    const QCommandLineOption& portOption = linkOptions.port;
    const QCommandLineOption noWait(QStringLiteral("no-wait"), QStringLiteral("Send the next badge at once, without waiting for Enter."));
    const QCommandLineOption resume(QStringLiteral("resume"), QStringLiteral("Send only the rows the record does not list as sent."));
    const QCommandLineOption handsFree(QStringLiteral("hands-free"), QStringLiteral("Each base sends as soon as a badge lies on it, and takes the next row once the badge is lifted."));
    linkOptions.addTo(parser);
    parser.addOptions({noWait, resume, handsFree});
    parser.addPositionalArgument(QStringLiteral("TEMPLATE.wt"), QStringLiteral("Template file."));
    if (!parseArgs(parser, args))
        return 2;
    int timeoutMs = 0;
    if (const int bad = linkOptions.read(parser, timeoutMs))
        return bad;
    const StringTable strings;
    return listCommand([&] {
        const CliList list = loadList(parser, o, l);
        const ProductItem& item = list.design.item;
        // The record's path is derived from the list's path and the template's path, so the same
        // list with the same template finds the same record again.
        BatchJob job(list.design.doc->image(), list.merge->table(), {item.width(), item.height(), item.palette, item.typeVal, item.inks},
                     BatchRecord::pathFor(parser.value(l.data), parser.positionalArguments().value(0)));
        const MailMerge& merge = job.merge();
        BatchRecord& record = job.record();
        const int total = merge.rowCount();
        const QString recordName = QDir::toNativeSeparators(record.path());
        // The rows the record does not list as sent.
        std::vector<int> left = job.rowsLeft();
        // With 300 rows and 120 left, 180 were already sent; without --resume the command refuses,
        // so nothing is sent twice by accident.
        const int alreadySent = total - static_cast<int>(left.size());
        if (alreadySent > 0 && !parser.isSet(resume))
            return fail(englishText(u"strBatchAlreadySent", {QString::number(alreadySent), QString::number(total), recordName}));
        // Nothing left: the command reports that all rows were sent and exits 0 without opening a
        // port.
        if (left.empty()) {
            std::printf("%s\n", qPrintable(englishText(u"strBatchAllSent", {QString::number(total), recordName})));
            return 0;
        }
        if (alreadySent > 0)
            std::printf("%s\n", qPrintable(englishText(u"strBatchResuming",
                                                       {QString::number(alreadySent), QString::number(total), QString::number(left.size())})));
        // Each row noteInterrupted returns is printed with its 1-based number, the row count and
        // its name.
        for (const int row : job.noteInterrupted())
            std::printf("%s\n", qPrintable(englishText(u"strBatchInterrupted", {QString::number(row + 1), QString::number(total), merge.rowName(row)})));

        // Every row is made once before anything is sent, so a bad line is
        // found before the first badge, not at the three-hundredth.
        const auto bad = badRows(merge, left, parser.isSet(l.skipBad));
        if (!bad.empty() && !parser.isSet(l.skipBad))
            return fail(englishText(u"strBatchBadRows", {QString::number(bad.size())}));
        // Skipped rows are noted in the record and taken out of this run.
        for (const auto& [row, why] : bad) {
            job.markSkipped(row, why);
            std::erase(left, row);
        }

        const QStringList ports = parser.values(portOption);
        if (ports.size() > kMaxBases)
            return fail(QStringLiteral("--port names at most %1 bases").arg(kMaxBases));
        // Several ports or hands-free go to BatchRun. One port, by hand or with --no-wait, uses
        // the simpler chain below.
        if (ports.size() > 1 || parser.isSet(handsFree))
            return sendOnBases(job, left, ports, timeoutMs, parser.isSet(handsFree), !parser.isSet(noWait), strings);

        SerialPort port;
        // With one port, value() gives that port's name.
        port.setPortName(parser.value(portOption));
        BaseLink link(port);
        link.setTimeouts(timeoutMs, BaseLink::kDefaultBadgeResultTimeoutMs);
        BadgeSending sending(link, strings);
        sending.noBaseText = [&] { return QStringLiteral("no answer from a base on %1").arg(parser.value(portOption)); };
        const bool wait = !parser.isSet(noWait);
        // Reports the record's sent count against the total; used by every early stop below.
        const auto stopped = [&] {
            std::printf("%s\n", qPrintable(englishText(u"strBatchStopped", {QString::number(record.sentRows().size()), QString::number(total), recordName})));
        };
        // One badge after another, each started by the end of the one before.
        std::size_t at = 0;
        // first suppresses the Enter prompt before the first badge, so the run starts with a send.
        bool first = true;
        // Walks left from the index at until one badge is started. It returns then, and onEnd
        // calls it again after the base answers, so exactly one Send is in flight at a time.
        std::function<void()> sendNext = [&] {
            for (; at < left.size(); ++at) {
                const int row = left[at];
                const QString name = merge.rowName(row);
                const QString number = QString::number(row + 1);
                // Before every badge but the first, by hand, the prompt is printed and a line is
                // read from stdin, blocking until one arrives. End of input stops the run with
                // exit 0.
                if (!first && wait) {
                    std::printf("%s\n", qPrintable(englishText(u"strBatchNextBadge", {number, QString::number(total), name})));
                    std::fflush(stdout);
                    char answer[256];
                    if (!std::fgets(answer, sizeof answer, stdin)) {
                        stopped();
                        endCommand(0);
                        return;
                    }
                }
                first = false;
                const BadgeImageBuilder* builder = nullptr;
                try {
                    // The builder is held by the job; the reference must stay valid until the Send
                    // ends, as BadgeSending::send requires.
                    builder = &job.prepare(row);
                } catch (const KvellisError& e) {
                    // Made once already: only a picture file that changed since gets here.
                    job.markSkipped(row, e.message());
                    // Without --skip-bad-rows, the run stops with exit 1. With it, the loop moves
                    // straight to the next row without asking for Enter again.
                    if (!parser.isSet(l.skipBad)) {
                        fail(e.message());
                        stopped();
                        endCommand(1);
                        return;
                    }
                    std::fprintf(stderr, "kvellis-cli: %s\n", qPrintable(englishText(u"strBatchRowSkipped", {e.message()})));
                    continue;
                }
                try {
                    // An unreadable barcode under --strict marks the row failed and stops the
                    // whole run.
                    checkBarcodes(*builder, parser.isSet(o.strict), [](const KvellisError& e) { return e.message(); });
                } catch (const KvellisError& e) {
                    job.markFailed(row, e.message());
                    fail(englishText(u"strBatchBadgeFailed", {number, name, e.message()}));
                    stopped();
                    endCommand(1);
                    return;
                }
                std::printf("%s\n", qPrintable(englishText(u"strBatchSending", {number, QString::number(total), name})));
                std::fflush(stdout);
                try {
                    // The row is marked as sending in the record before the Send starts; if the
                    // record cannot be written, nothing is sent.
                    job.markSending(row);
                } catch (const KvellisError& e) {
                    endCommand(fail(e.message()));
                    return;
                }
                sending.send(*builder);
                return; // onEnd goes on
            }
            // Reached only when at has passed the last row of left.
            const int sent = static_cast<int>(record.sentRows().size());
            if (sent == total) {
                std::printf("%s\n", qPrintable(englishText(u"strBatchAllSent", {QString::number(total), recordName})));
            } else {
                // Only rows the user chose to skip are left.
                std::printf("%s\n", qPrintable(englishText(u"strBatchSentWithSkipped",
                                                           {QString::number(sent), QString::number(total), QString::number(total - sent), recordName})));
            }
            endCommand(0);
        };
        sending.onEnd = [&](const QString& why) {
            // at moves only after a Send ends, so left[at] is the row whose Send just ended.
            const int row = left[at];
            try {
                if (!why.isEmpty()) {
                    job.markFailed(row, why);
                    fail(englishText(u"strBatchBadgeFailed", {QString::number(row + 1), merge.rowName(row), why}));
                    stopped();
                    endCommand(1);
                    return;
                }
                // markSent can throw when the record cannot be written; the command then ends with
                // an error instead of going on.
                job.markSent(row);
            } catch (const KvellisError& e) {
                endCommand(fail(e.message()));
                return;
            }
            // Advance past the sent row, then start the next one; the chain continues through
            // onEnd until left runs out.
            ++at;
            sendNext();
        };
        // sendNext itself is the loop's start function, so the first badge is started once the
        // loop runs.
        return runCommandLoop(sendNext);
    });
}

} // namespace

// ---- Check of a list ---------------------------------------------------------------
//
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
    // check needs --data; the usage line is printed otherwise.
    if (!parser.isSet(l.data))
        return fail(QStringLiteral("--data LIST.csv is missing (usage: kvellis-cli check TEMPLATE.wt --data LIST.csv [--key COLUMN])"));
    return listCommand([&] {
        // Only a template with fields can be checked against a list; picture mode is refused.
        if (parser.isSet(o.type) || parser.isSet(o.image))
            throw KvellisError(QStringLiteral("check takes a template file whose texts hold ${Column} fields, not --type and --image"));
        const CliDesign design = loadDesign(parser, o);
        DataTable table = CsvReader::load(parser.value(l.data), parser.value(l.encoding).toLatin1());
        // A list without data rows is refused, as the other list commands do.
        if (table.rows.empty())
            throw keyedError(u"strBatchNoRows", {QDir::toNativeSeparators(parser.value(l.data))});
        // Runs on each row's layers. It builds an image from them, decodes the barcodes as the
        // badge would show them, and returns every warning as an error, uneven modules included.
        // The row index is not used.
        const RowCheck barcodes = [&design](int, const std::vector<DesignLayer>& layers) {
            LayeredImage image;
            image.replaceLayers(layers, 0);
            std::vector<KvellisError> found;
            for (const BarcodeWarning& w : BarcodeCheck::run(rowBuilder(design, image)))
                found.push_back(w.text);
            return found;
        };
        // checkList is given the template's layers, the table, the --key column (empty when not
        // set) and the barcode check.
        const ListCheckReport report = checkList(design.doc->image().layers(), std::move(table), parser.value(key), barcodes);
        for (const ListProblem& p : report.problems) {
            // A problem with row below 0 belongs to the list as a whole. Others are shown 1-based
            // with the row's name.
            if (p.row < 0)
                std::printf("list: %s\n", qPrintable(p.error.message()));
            else
                std::printf("badge %d (%s): %s\n", p.row + 1, qPrintable(report.rowNames.value(p.row)), qPrintable(p.error.message()));
        }
        if (parser.isSet(csv))
            writeFile(parser.value(csv), report.toCsv(StringTable()));
        // The exit code is 0 only when checkList found no problem; otherwise the summary gives the
        // problem count, the rows with problems and the row count, and the code is 1.
        if (report.clean()) {
            std::printf("%s\n", qPrintable(englishText(u"strCheckClean", {QString::number(report.rowCount)})));
            return 0;
        }
        std::printf("%s\n", qPrintable(englishText(u"strCheckFound", {QString::number(report.problems.size()),
                                                                      QString::number(report.rowsWithProblems()),
                                                                      QString::number(report.rowCount)})));
        return 1;
    });
}
