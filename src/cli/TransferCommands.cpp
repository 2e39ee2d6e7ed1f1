// kvellis-cli encode, render and send: the badge buffer of a design, the
// picture the badge will show, and the image transfer (the drawing module).
#include "cli/Commands.h"

#include "designer/DesignDocument.h"
#include "designer/DesignRecords.h"
#include "i18n/StringTable.h"
#include "link/BaseLink.h"
#include "link/SerialPort.h"
#include "log/KvellisError.h"
#include "transfer/BadgeEncoding.h"
#include "transfer/BadgeImageBuilder.h"
#include "transfer/ImageSender.h"
#include "transfer/ProductCatalog.h"

#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

/// A design ready to encode: the layers and the badge it is made for.
struct CliDesign {
    std::unique_ptr<DesignDocument> doc = std::make_unique<DesignDocument>();
    ProductItem item;
};

BadgeType badgeTypeOf(const ProductItem& item)
{
    return {item.name, item.width(), item.height(), item.palette, item.typeVal};
}

struct DesignOptions {
    QCommandLineOption type{QStringLiteral("type"), QStringLiteral("Badge type name from the catalog."), QStringLiteral("NAME")};
    QCommandLineOption image{QStringLiteral("image"), QStringLiteral("Picture placed on a white badge, scaled to its size."), QStringLiteral("FILE")};
    QCommandLineOption dither{QStringLiteral("dither"), QStringLiteral("Give the picture the style Dither.")};
    QCommandLineOption config{QStringLiteral("config"), QStringLiteral("Catalog file (default: config.xml beside the program)."), QStringLiteral("PATH")};

    void addTo(QCommandLineParser& parser) const { parser.addOptions({type, image, dither, config}); }
};

/// Parses the arguments after the command name; on a usage error prints it and
/// returns false.
bool parseArgs(QCommandLineParser& parser, const QStringList& args)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(QStringList{QStringLiteral("kvellis-cli")} + args)) {
        fail(parser.errorText());
        return false;
    }
    return true;
}

QString catalogPath(const QCommandLineParser& parser, const DesignOptions& o)
{
    return parser.isSet(o.config) ? parser.value(o.config) : ProductCatalog::defaultPath();
}

ProductItem catalogItem(const ProductCatalog& catalog, const QString& name)
{
    const auto item = catalog.find(name);
    if (!item)
        throw KvellisError(QStringLiteral("The badge type \"%1\" is not in the catalog \"%2\" (kvellis-cli catalog lists the types).")
                               .arg(name, QDir::toNativeSeparators(catalog.path())));
    return *item;
}

void requireUsable(const ProductItem& item)
{
    if (!item.usable())
        throw KvellisError(item.unusableReason());
}

/// The design named on the command line: a template file, or a picture for a
/// badge type.
CliDesign loadDesign(const QCommandLineParser& parser, const DesignOptions& o)
{
    const ProductCatalog catalog(catalogPath(parser, o));
    const QStringList positional = parser.positionalArguments();
    const bool fromPicture = parser.isSet(o.type) || parser.isSet(o.image);
    if (fromPicture == !positional.isEmpty() || positional.size() > 1)
        throw KvellisError(QStringLiteral("give either one template file or --type NAME --image FILE"));
    // A template keeps the styles of its own pictures.
    if (!fromPicture && parser.isSet(o.dither))
        throw KvellisError(QStringLiteral("--dither goes with --image FILE; a template's pictures keep their own style"));

    CliDesign design;
    DesignDocument& doc = *design.doc;
    if (!fromPicture) {
        const QString path = positional.first();
        doc.open(path, [&catalog](const QString& name) -> std::optional<BadgeType> {
            const auto item = catalog.find(name);
            return item ? std::optional<BadgeType>(badgeTypeOf(*item)) : std::nullopt;
        });
        design.item = catalogItem(catalog, doc.typeName());
        // The size comes from the template, palette and type code from the catalog, as Open does:
        // the catalog's own V and H do not matter here.
        design.item.widthText = QString::number(doc.FLayoutWidth());
        design.item.heightText = QString::number(doc.FLayoutHeight());
        requireUsable(design.item);
        return design;
    }

    if (!parser.isSet(o.type) || !parser.isSet(o.image))
        throw KvellisError(QStringLiteral("--type NAME and --image FILE go together"));
    design.item = catalogItem(catalog, parser.value(o.type));
    requireUsable(design.item);
    const int w = design.item.width();
    const int h = design.item.height();
    if (QFileInfo(parser.value(o.image)).isDir())
        throw KvellisError(QStringLiteral("Cannot read the picture \"%1\": it is a folder, not a picture file.")
                               .arg(QDir::toNativeSeparators(parser.value(o.image))));
    QImageReader reader(parser.value(o.image));
    const QImage picture = reader.read();
    if (picture.isNull())
        throw KvellisError(QStringLiteral("Cannot read the picture \"%1\": %2.")
                               .arg(QDir::toNativeSeparators(parser.value(o.image)), reader.errorString()));

    // As New and the Image command leave it: white background, the picture at 0,0 filling the badge.
    doc.newDesign(badgeTypeOf(design.item));
    DesignLayer layer(ielkImage);
    layer.setPicture(picture);
    layer.PosX = 0;
    layer.PosY = 0;
    layer.Width = w;
    layer.Height = h;
    layer.Tag = parser.isSet(o.dither) ? 1 : 0;
    doc.addLayer(layer, QStringLiteral("Image"));
    return design;
}

BadgeImageBuilder builderFor(const CliDesign& design)
{
    BadgeImageBuilder builder(design.doc->image());
    builder.FLayoutWidth = design.item.width();
    builder.FLayoutHeight = design.item.height();
    builder.FPalette = design.item.palette;
    builder.FTypeVal = design.item.typeVal;
    return builder;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw KvellisError(QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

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

QString text(const StringTable& strings, const QString& key)
{
    return strings.text(key).trimmed();
}

} // namespace

int cmdEncode(const QStringList& args)
{
    return designCommand(args, QStringLiteral("encode (TEMPLATE.wt | --type NAME --image FILE [--dither]) [--config PATH] -o BUFFER.bin"),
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
    return designCommand(args, QStringLiteral("render (TEMPLATE.wt | --type NAME --image FILE [--dither]) [--config PATH] -o PICTURE.png"),
                         [](const CliDesign& design, const QString& out) {
        if (layoutColourCount(design.item.typeVal) == 0)
            throw KvellisError(QStringLiteral("The badge type \"%1\" has the type code %2, which has no buffer layout: the badge would show nothing.")
                                   .arg(design.item.name).arg(design.item.typeVal));
        const QImage picture = builderFor(design).previewImage();
        QSaveFile file(out);
        const QByteArray format = QFileInfo(out).suffix().isEmpty() ? QByteArray("PNG") : QByteArray();
        if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, format.isEmpty() ? nullptr : format.constData()) || !file.commit())
            throw KvellisError(QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(out),
                                   file.error() == QFileDevice::NoError ? QStringLiteral("unknown picture format") : file.errorString()));
        std::printf("%s: %d × %d\n", qPrintable(QDir::toNativeSeparators(out)), picture.width(), picture.height());
        return 0;
    });
}

int cmdSend(const QStringList& args)
{
    QCommandLineParser parser;
    DesignOptions o;
    o.addTo(parser);
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Serial port of the NFC base."), QStringLiteral("PORT"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"), QStringLiteral("Longest wait for each answer of the base, in ms."), QStringLiteral("MS"));
    parser.addOptions({portOption, timeoutOption});
    parser.addPositionalArgument(QStringLiteral("TEMPLATE.wt"), QStringLiteral("Template file."));
    if (!parseArgs(parser, args))
        return 2;
    if (!parser.isSet(portOption))
        return fail(QStringLiteral("--port PORT is missing"));
    int timeoutMs = BaseLink::kDefaultAnswerTimeoutMs;
    if (parser.isSet(timeoutOption)) {
        bool ok = false;
        timeoutMs = parser.value(timeoutOption).toInt(&ok);
        if (!ok || timeoutMs <= 0)
            return fail(QStringLiteral("--timeout wants a positive number of milliseconds"));
    }

    const StringTable strings;
    try {
        const CliDesign design = loadDesign(parser, o);
        const BadgeImageBuilder builder = builderFor(design);

        SerialPort port;
        port.setPortName(parser.value(portOption));
        BaseLink link(port);
        link.setTimeouts(timeoutMs, BaseLink::kDefaultBadgeResultTimeoutMs);
        // Nobody waits on a terminal for a frozen window: a slow base gets a second to answer.
        link.setVersionPolls(100, 10);
        ImageSender sender(link);

        QEventLoop loop;
        std::optional<bool> succeeded;
        QString endKey;
        QStringList shownKeys;
        const bool terminal = isatty(fileno(stdout));
        auto show = [&](LinkMessageKind kind, const QString& key) {
            shownKeys << key;
            if (kind == LinkMessageKind::Error)
                std::fprintf(stderr, "kvellis-cli: %s\n", qPrintable(text(strings, key)));
            else
                std::printf("%s\n", qPrintable(text(strings, key)));
            std::fflush(stdout);
        };
        // Queued to this thread: the link reports from the serial thread.
        QObject::connect(&link, &BaseLink::chunkSent, &loop, [&](int number, int total) {
            std::printf(terminal ? "\rchunk %d of %d%s" : "chunk %d of %d%s", number, total,
                        terminal && number < total ? "" : "\n");
            std::fflush(stdout);
        }, Qt::QueuedConnection);
        QObject::connect(&link, &BaseLink::message, &loop, show, Qt::QueuedConnection);
        QObject::connect(&sender, &ImageSender::message, &loop, show, Qt::QueuedConnection);
        QObject::connect(&link, &BaseLink::transferEnded, &loop, [&](TNActionType type, bool success, const QString& key) {
            if (type != TNActionType::natImage)
                return;
            succeeded = success;
            endKey = key;
            loop.quit();
        }, Qt::QueuedConnection);

        const ImageSender::Outcome outcome = sender.btnSendClick(builder);
        if (outcome == ImageSender::Outcome::Started)
            loop.exec();
        // Messages queued just before the end.
        QCoreApplication::processEvents();

        switch (outcome) {
        case ImageSender::Outcome::NoBase:
            return fail(QStringLiteral("no answer from a base on %1: check that the base is plugged in and that "
                                       "this is its port (kvellis-cli ports lists the ports), then try again.")
                            .arg(parser.value(portOption)));
        case ImageSender::Outcome::AlreadySending:
        case ImageSender::Outcome::Refused:
            return fail(text(strings, QStringLiteral("waitNFCOffMsg")));
        case ImageSender::Outcome::Started:
            break;
        }
        if (succeeded && !endKey.isEmpty() && !shownKeys.contains(endKey))
            show(*succeeded ? LinkMessageKind::Information : LinkMessageKind::Error, endKey);
        if (!succeeded.value_or(false)) {
            const QString reason = endKey == QLatin1String("waitNFCOffMsg") ? QStringLiteral("the base is busy")
                : endKey == QLatin1String("baseNoAnswerMsg")                ? QStringLiteral("the base stopped answering")
                                                                            : text(strings, endKey);
            return fail(QStringLiteral("the image was not sent: %1").arg(reason));
        }
        return 0;
    } catch (const KvellisError& e) {
        return fail(e.message());
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
}
