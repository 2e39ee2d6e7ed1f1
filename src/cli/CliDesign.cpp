/*
 * Builds the designs that the badge-making commands need from their options: either a template
 * file, or a picture placed on a catalog badge type, optionally with a list whose rows choose
 * among several templates. loadList gets the first template through loadDesign and the rows
 * through loadTable. It then loads every further path of the DesignChoice with loadTemplate, and
 * either builds a MailMerge per design or keeps the bare table for checking. builderFor and
 * rowBuilder copy a design's catalog badge (size, palette, type code, inks) into a
 * BadgeImageBuilder, which checkBarcodes works on. Every output file goes through writeOutput.
 */
#include "cli/CliDesign.h"

#include "cli/OutputFile.h"

#include "designer/DesignRecords.h"
#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"
#include "lists/ColumnMap.h"
#include "lists/ListReader.h"
#include "transfer/BadgeEncoding.h"
#include "transfer/BarcodeCheck.h"
#include "transfer/PalettePng.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <cstdio>
#include <optional>

namespace cli {

namespace {

QString catalogPath(const QCommandLineParser& parser, const DesignOptions& o)
{
    // --config overrides the default catalog path.
    return parser.isSet(o.config) ? parser.value(o.config) : ProductCatalog::defaultPath();
}

ProductItem catalogItem(const ProductCatalog& catalog, const QString& name)
{
    // An unknown name becomes an error that names the catalog file.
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

} // namespace

bool parseArgs(QCommandLineParser& parser, const QStringList& args)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Parsed as in cmdCatalog, except the arguments first pass through DitherArguments::normalise.
    // The error is printed here, and callers turn false into exit 2.
    if (!parser.parse(QStringList{QStringLiteral("kvellis-cli")} + DitherArguments::normalise(args))) {
        fail(parser.errorText());
        return false;
    }
    return true;
}

CliDesign loadTemplate(const ProductCatalog& catalog, const QString& path, bool strict)
{
    CliDesign design;
    design.strict = strict;
    DesignDocument& doc = *design.doc;
    // The opener resolves the template's type name through this lookup, which gives nullopt for a
    // name the catalog lacks.
    doc.open(path, [&catalog](const QString& name) -> std::optional<BadgeType> {
        const auto item = catalog.find(name);
        return item ? std::optional<BadgeType>(item->badgeType()) : std::nullopt;
    });
    // The type name is looked up again as a full ProductItem, which supplies the palette, type
    // code and inks; it throws if the name is absent.
    design.item = catalogItem(catalog, doc.typeName());
    // The size comes from the template, palette and type code from the catalog, as Open does:
    // the catalog's own V and H do not matter here.
    design.item.widthText = QString::number(doc.badgeType().width);
    design.item.heightText = QString::number(doc.badgeType().height);
    // Usability is checked only after the template's size has replaced the catalog's.
    requireUsable(design.item);
    return design;
}

CliDesign loadDesign(const QCommandLineParser& parser, const DesignOptions& o)
{
    const ProductCatalog catalog(catalogPath(parser, o));
    const QStringList positional = parser.positionalArguments();
    const bool fromPicture = parser.isSet(o.type) || parser.isSet(o.image);
    // Throws when both a template and --type/--image are given, or neither is. For example, no
    // positional argument and no --type or --image gives false == false. It also throws for more
    // than one template.
    if (fromPicture == !positional.isEmpty() || positional.size() > 1)
        throw KvellisError(QStringLiteral("give either one template file or --type NAME --image FILE"));
    // A template keeps the styles of its own pictures.
    if (!fromPicture && (parser.isSet(o.dither) || o.ditherOptions.anySet(parser)))
        throw KvellisError(QStringLiteral("--dither goes with --image FILE; a template's pictures keep their own style"));

    // A template goes the separate loadTemplate path, so --type and --image play no part in it.
    if (!fromPicture)
        return loadTemplate(catalog, positional.first(), parser.isSet(o.strict));

    CliDesign design;
    design.strict = parser.isSet(o.strict);
    DesignDocument& doc = *design.doc;

    // Either of --type or --image given alone is refused.
    if (!parser.isSet(o.type) || !parser.isSet(o.image))
        throw KvellisError(QStringLiteral("--type NAME and --image FILE go together"));
    design.item = catalogItem(catalog, parser.value(o.type));
    requireUsable(design.item);
    // Width and height come from the catalog item; the picture layer is sized to them below.
    const int w = design.item.width();
    const int h = design.item.height();
    // A folder is caught before QImageReader so that the message says what went wrong.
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
    layer.posX = 0;
    layer.posY = 0;
    // The layer takes the badge's full size whatever the picture's own size is.
    layer.width = w;
    layer.height = h;
    // A dither choice that is not classic gets its own settings through setLayerDither. A classic
    // choice only marks the layer Dithered, and no choice at all leaves it Plain.
    if (const auto choice = o.ditherOptions.read(parser, o.dither); choice && !choice->isClassic())
        setLayerDither(layer, *choice);
    else
        layer.setPictureStyle(choice ? PictureStyle::Dithered : PictureStyle::Plain);
    doc.addLayer(layer, QStringLiteral("Image"));
    return design;
}

bool checkBarcodes(const BadgeImageBuilder& builder, bool strict, const std::function<QString(const KvellisError&)>& text,
                   StrictStop stop, const QString& prefix)
{
    const std::vector<BarcodeWarning> warnings = BarcodeCheck::run(builder);
    bool unreadable = false;
    // Every warning is printed, but only warnings other than UnevenModules make the code count as
    // unreadable.
    for (const BarcodeWarning& w : warnings) {
        std::fprintf(stderr, "kvellis-cli: %s%s\n", qPrintable(prefix), qPrintable(text(w.text)));
        unreadable |= w.kind != BarcodeWarning::Kind::UnevenModules;
    }
    // Unequal modules are advice; a code that does not read is the error.
    if (strict && unreadable)
        throw keyedError(stop == StrictStop::NotSent ? u"strBarcodeStrict" : u"strBarcodeStrictRender");
    return unreadable;
}

BadgeImageBuilder builderFor(const CliDesign& design)
{
    // Size, palette, type code and inks come from the catalog item, not from the document.
    BadgeImageBuilder builder(design.doc->image());
    builder.badge.width = design.item.width();
    builder.badge.height = design.item.height();
    builder.badge.palette = design.item.palette;
    builder.badge.typeVal = design.item.typeVal;
    builder.inks = design.item.inks;
    return builder;
}

/// Writes one output file whole or not at all; `write` returns why it
/// failed, or nothing.
void writeOutput(const QString& path, const std::function<QString(QIODevice&)>& write)
{
    OutputFile file(path);
    // The write callback runs only if the file opened. commit runs only when the callback reported
    // no error, so a failed write is never committed.
    QString why = file.open() ? write(*file.device()) : file.errorString();
    if (why.isEmpty() && !file.commit())
        why = file.errorString();
    if (!why.isEmpty())
        throw KvellisError(QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), why));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // A short write counts as a failure.
    writeOutput(path, [&bytes](QIODevice& file) { return file.write(bytes) == bytes.size() ? QString() : file.errorString(); });
}

void requireBufferLayout(const ProductItem& item)
{
    // A layoutColourCount of 0 means the type code has no buffer layout.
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
    // 96 dots per inch divided by 0.0254 metres per inch is about 3779.5, rounded to 3780.
    picture.setDotsPerMeterX(kDotsPerMetre);
    picture.setDotsPerMeterY(kDotsPerMetre);
    // The suffix is lowercased, so "Badge.PNG" gives "png" and a path with no suffix falls back to
    // PNG.
    QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format.isEmpty())
        format = "png";
    writeOutput(path, [&picture, &format](QIODevice& file) {
        // An indexed picture bound for PNG goes through writePalettePng, and everything else goes
        // through QImageWriter. A writer failure that is not a device error is reported as an
        // unknown format.
        if (format == "png" && picture.format() == QImage::Format_Indexed8)
            return writePalettePng(picture, file) ? QString() : file.errorString();
        QImageWriter writer(&file, format);
        if (writer.write(picture))
            return QString();
        return writer.error() == QImageWriter::DeviceError ? file.errorString() : QStringLiteral("unknown picture format");
    });
}

QString text(const StringTable& strings, const QString& key)
{
    // Surrounding whitespace, such as line breaks, is trimmed.
    return strings.text(key).trimmed();
}

bool hasDataOption(const QStringList& args)
{
    // Scans the raw arguments before any parse and accepts --data, -data or --data=LIST.
    for (const QString& a : args) {
        if (a == QLatin1String("--data") || a == QLatin1String("-data") || a.startsWith(QLatin1String("--data=")))
            return true;
    }
    return false;
}

DataTable loadTable(const QCommandLineParser& parser, const ListOptions& l)
{
    ListReader::Options options;
    options.sheet = parser.value(l.sheet);
    // Without --encoding, the code page is empty.
    options.ansiCodePage = parser.value(l.encoding).toLatin1();
    const QString path = parser.value(l.data);
    DataTable table = ListReader::load(path, options);
    // A list without rows is an error, and standard input is named "stdin" in the message.
    if (table.rows.empty())
        throw keyedError(u"strBatchNoRows", {path == ListReader::kStandardInput ? QStringLiteral("stdin") : QDir::toNativeSeparators(path)});
    QList<ColumnMapping> mappings;
    for (const QString& m : parser.values(l.map))
        mappings << ColumnMap::parse(m);
    // --map renames columns before any design reads them.
    ColumnMap::apply(table, mappings);
    if (parser.isSet(l.photos)) {
        const QString folder = parser.value(l.photos);
        // A photo folder that does not exist or is not a folder is refused before any row is made.
        if (!QFileInfo(folder).isDir())
            throw KvellisError(QStringLiteral("The photo folder \"%1\" is not a folder.").arg(QDir::toNativeSeparators(folder)));
        table.photoFolder = folder;
    }
    return table;
}

CliList loadList(const QCommandLineParser& parser, const DesignOptions& o, const ListOptions& l, bool withMerges)
{
    if (parser.isSet(o.type) || parser.isSet(o.image))
        throw KvellisError(QStringLiteral("--data goes with a template file whose texts hold ${Column} fields, not with --type and --image"));
    QList<DesignChoice::Rule> rules;
    for (const QString& r : parser.values(l.templates))
        rules << DesignChoice::parseRule(r);
    // --template-by and --template must be given together or not at all.
    if (parser.isSet(l.templateBy) != !rules.isEmpty())
        throw KvellisError(QStringLiteral("--template-by COLUMN and --template VALUE=TEMPLATE.wt go together"));
    CliList list;
    list.design = loadDesign(parser, o);
    DataTable table = loadTable(parser, l);
    // The first positional template is the choice's fallback for rows that no rule names.
    list.choice = DesignChoice(parser.positionalArguments().value(0), parser.value(l.templateBy), rules);
    list.choice.requireColumn(table);
    const QStringList paths = list.choice.paths();
    // paths[0] is the template that loadDesign already loaded, so only the paths from index 1 on
    // are loaded here, against a catalog read anew.
    if (paths.size() > 1) {
        const ProductCatalog catalog(parser.isSet(o.config) ? parser.value(o.config) : ProductCatalog::defaultPath());
        for (qsizetype i = 1; i < paths.size(); ++i) {
            list.moreDesigns.push_back(loadTemplate(catalog, paths[i], parser.isSet(o.strict)));
            // The extra merges are built from the table before it is moved into the first merge
            // below.
            if (withMerges)
                list.moreMerges.push_back(std::make_unique<MailMerge>(list.moreDesigns.back().doc->image(), table));
        }
    }
    if (withMerges)
        list.merge = std::make_unique<MailMerge>(list.design.doc->image(), std::move(table));
    else
        list.table = std::move(table);
    return list;
}

const DataTable& CliList::rows() const
{
    // With merges, the table lives in the first merge; otherwise it lives in the table member.
    return merge ? merge->table() : table;
}

int CliList::designOf(int row) const
{
    const DataTable& table = rows();
    // at() throws for a row outside the table.
    return choice.designOf(table, table.rows.at(static_cast<std::size_t>(row)));
}

const CliDesign& CliList::designFor(int row) const
{
    const int d = designOf(row);
    // Design 0 is the first template, and design n is moreDesigns[n-1].
    return d == 0 ? design : moreDesigns.at(static_cast<std::size_t>(d - 1));
}

const MailMerge& CliList::mergeFor(int row) const
{
    const int d = designOf(row);
    // Dereferences the merges, so the list must have been loaded with withMerges true.
    return d == 0 ? *merge : *moreMerges.at(static_cast<std::size_t>(d - 1));
}

QSize CliList::largestBadge() const
{
    // expandedTo takes the larger width and the larger height separately, so 200×96 and 128×296
    // give 200×296.
    QSize size(design.item.width(), design.item.height());
    for (const CliDesign& d : moreDesigns)
        size = size.expandedTo(QSize(d.item.width(), d.item.height()));
    return size;
}

BadgeImageBuilder rowBuilder(const CliDesign& design, const LayeredImage& image)
{
    // This matches builderFor, except that it draws the given row image rather than the design's
    // own.
    BadgeImageBuilder builder(image);
    builder.badge.width = design.item.width();
    builder.badge.height = design.item.height();
    builder.badge.palette = design.item.palette;
    builder.badge.typeVal = design.item.typeVal;
    builder.inks = design.item.inks;
    return builder;
}

/// Tries to make each of the rows and reports each that cannot be made: as a
/// skipped row when the user said to skip them, else as an error.
std::vector<std::pair<int, QString>> badRows(const MailMerge& merge, const std::vector<int>& rows, bool skip)
{
    std::vector<std::pair<int, QString>> bad;
    // Only a KvellisError marks a row as bad; any other exception leaves this loop. The row's
    // layers are made only to test it and are then discarded.
    for (const int row : rows) {
        try {
            (void)merge.layersForRow(row);
        } catch (const KvellisError& e) {
            bad.emplace_back(row, e.message());
            // The message goes to stderr either way; skip only changes its wording to a
            // skipped-row notice.
            std::fprintf(stderr, "kvellis-cli: %s\n",
                         qPrintable(skip ? englishText(u"strBatchRowSkipped", {e.message()}) : e.message()));
        }
    }
    return bad;
}

} // namespace cli
