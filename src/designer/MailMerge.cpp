/*
 * Reads a CSV list into a DataTable and turns a layered design into one design per row.
 * CsvReader::load reads up to the size limit, decodeText chooses UTF-8 or an ANSI code page,
 * findSeparator picks the separator from the header line, and splitRecords cuts the text into
 * records that parse turns into column names and rows. MailMerge copies the design's layers and
 * checks every field when it is built; layersForRow then fills a fresh copy from one row, and
 * makeRow hands that copy to a LayeredImage. MergeFields::walk is the one scanner for `${...}`
 * fields, used both for checking and for filling.
 */
#include "designer/MailMerge.h"

#include "designer/BarcodeLayer.h"
#include "designer/DesignRecords.h"
#include "designer/LayeredImage.h"
#include "i18n/UserMessage.h"
#include "log/KvellisError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QStringDecoder>

namespace {

QString nativeName(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

/// The bytes as text: UTF-8 (a byte-order mark is dropped) when they are
/// valid UTF-8, else the ANSI code page.
QString decodeText(const QByteArray& bytes, const QString& displayName, const QByteArray& ansiCodePage)
{
    // With a byte-order mark, only the bytes after the three-byte mark are decoded as UTF-8. If
    // they are not valid UTF-8, the whole buffer, mark included, goes to the ANSI decoder below.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString text = utf8.decode(QByteArrayView(bytes).sliced(3));
        if (!utf8.hasError())
            return text;
    } else {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;
    }
    // An empty code page means the platform default. A name Qt does not know throws rather than
    // decoding with some other table.
    const QByteArray codePage = ansiCodePage.isEmpty() ? CsvReader::defaultAnsiCodePage() : ansiCodePage;
    QStringDecoder ansi(codePage.constData(), QStringConverter::Flag::Stateless);
    if (!ansi.isValid())
        throw keyedError(u"strCsvUnknownCodePage", {QString::fromLatin1(codePage), displayName});
    return ansi.decode(bytes);
}

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

/// The separator the header line uses most (outside quotes): comma on a tie
/// or when it uses none.
QChar findSeparator(const QString& text)
{
    // Counting stops at the first line break outside quotes, so only the header line votes. Quotes
    // toggle a flag, so separators inside a quoted column name are not counted.
    int comma = 0, semicolon = 0, tab = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && isBreak(c))
            break;
        else if (!quoted && c == u',')
            ++comma;
        else if (!quoted && c == u';')
            ++semicolon;
        else if (!quoted && c == u'\t')
            ++tab;
    }
    // Ties go to the comma, and a semicolon beats a tab on a tie; a tab needs strictly more than
    // both. Example: "a;b;c" has 2 semicolons and 0 commas, giving ';'; "a,b;c" is a 1–1 tie,
    // giving ','.
    if (semicolon > comma && semicolon >= tab)
        return u';';
    if (tab > comma && tab > semicolon)
        return u'\t';
    return u',';
}

// `line` is the file line the record starts on. `empty` tells a blank line apart from a line
// holding only separators.
struct Record {
    QStringList cells;
    int line = 0;
    bool empty = true; ///< no character at all: a blank line
};

std::vector<Record> splitRecords(const QString& text, QChar separator, const QString& displayName)
{
    std::vector<Record> records;
    Record current;
    QString cell;
    int line = 1;
    current.line = 1;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // A cell is always appended, so a line ending in a separator gets a trailing empty cell:
    // "a,b," gives three cells.
    auto endCell = [&] {
        current.cells << cell;
        cell.clear();
    };
    auto endRecord = [&] {
        endCell();
        records.push_back(std::move(current));
        current = Record{};
    };
    auto lineBreak = [&] {
        // CR LF, LF and a lone CR each end one line.
        if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        ++i;
        ++line;
    };
    while (i < n) {
        const QChar c = text[i];
        // A quote opens a quoted cell only at the start of a cell. Elsewhere it is ordinary text,
        // so `ab"c` stays as written.
        if (c == u'"' && cell.isEmpty()) {
            // A quoted cell: separators, line breaks and doubled quotes are its text.
            const int startLine = line;
            current.empty = false;
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar q = text[i];
                if (q == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        cell += u'"';
                        i += 2;
                        continue;
                    }
                    // The closing quote is dropped and parsing resumes in the same cell, so
                    // `"ab"cd` gives the cell abcd.
                    ++i;
                    closed = true;
                    break;
                }
                if (isBreak(q)) {
                    // Inside quotes, CR LF, LF and a lone CR are each stored as one '\n'. The line
                    // counter still advances, so later records report their true lines.
                    const bool crlf = q == u'\r' && i + 1 < n && text[i + 1] == u'\n';
                    cell += u'\n';
                    i += crlf ? 2 : 1;
                    ++line;
                    continue;
                }
                cell += q;
                ++i;
            }
            // Reaching the end inside quotes throws, naming the line the quote opened on rather
            // than the last line.
            if (!closed)
                throw keyedError(u"strCsvUnclosedQuote", {displayName, QString::number(startLine)});
            // Text after the closing quote belongs to the cell, as spreadsheets read it.
            continue;
        }
        if (c == separator) {
            current.empty = false;
            endCell();
            ++i;
            continue;
        }
        if (isBreak(c)) {
            // A line with no characters makes no record; it only moves current.line on, so later
            // line numbers still match the file. A line of only separators is not blank: it
            // becomes a record of empty cells.
            const bool blank = current.empty && cell.isEmpty();
            lineBreak();
            if (blank) {
                current.line = line;
                continue;
            }
            endRecord();
            current.line = line;
            continue;
        }
        current.empty = false;
        cell += c;
        ++i;
    }
    // The last line still makes a record without a final line break. Text that ends in a break
    // adds nothing more.
    if (!current.empty || !cell.isEmpty())
        endRecord();
    return records;
}

// Cells holding only whitespace count as empty.
bool allEmpty(const QStringList& cells)
{
    for (const QString& c : cells) {
        if (!c.trimmed().isEmpty())
            return false;
    }
    return true;
}

} // namespace

// ---- CsvReader --------------------------------------------------------------

namespace CsvReader {

QByteArray defaultAnsiCodePage()
{
#ifdef Q_OS_WIN
    return QByteArray(QStringConverter::nameForEncoding(QStringConverter::System));
#else
    return QLocale::system().language() == QLocale::Chinese ? QByteArray("GBK") : QByteArray("windows-1252");
#endif
}

DataTable parse(const QByteArray& bytes, const QString& displayName, const QByteArray& ansiCodePage)
{
    const QString text = decodeText(bytes, displayName, ansiCodePage);
    DataTable table;
    table.separator = findSeparator(text);
    std::vector<Record> records = splitRecords(text, table.separator, displayName);
    // Empty input, or input of blank lines only, yields no records.
    if (records.empty())
        throw keyedError(u"strCsvEmpty", {displayName});
    const Record& header = records.front();
    // Names are trimmed before the duplicate check, so " Name" and "Name" collide, and so do two
    // empty header cells.
    for (const QString& name : header.cells) {
        const QString column = name.trimmed();
        if (table.columns.contains(column))
            throw keyedError(u"strCsvDuplicateColumn", {displayName, QString::number(header.line), column});
        table.columns << column;
    }
    // Starting at 1 skips the header. Rows of empty cells are dropped; rows with a wrong cell
    // count are kept with their lines for the caller.
    for (std::size_t r = 1; r < records.size(); ++r) {
        if (allEmpty(records[r].cells))
            continue;
        table.rows.push_back({std::move(records[r].cells), records[r].line});
    }
    return table;
}

DataTable load(const QString& path, const QByteArray& ansiCodePage)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw keyedError(u"strCsvCannotRead", {nativeName(path), file.errorString()});
    // Read no more than the limit, so a device or a huge file cannot exhaust memory.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw keyedError(u"strCsvCannotRead", {nativeName(path), file.errorString()});
    // Reading one byte past the limit lets a file of exactly kMaxFileBytes pass while a larger one
    // is caught. The message gives the limit in MiB (64).
    if (bytes.size() > kMaxFileBytes)
        throw keyedError(u"strCsvTooLarge", {nativeName(path), QString::number(kMaxFileBytes / (1024 * 1024))});
    // parse leaves path and folder empty; only a file load sets them, and folder is what relative
    // picture names resolve against.
    DataTable table = parse(bytes, nativeName(path), ansiCodePage);
    table.path = path;
    table.folder = QFileInfo(path).absolutePath();
    return table;
}

} // namespace CsvReader

// ---- MergeFields --------------------------------------------------------------

namespace MergeFields {
namespace {

/// Walks a text: `literal` gets plain text, `field` each field's name.
template <typename Literal, typename Field>
void walk(const QString& text, Literal literal, Field field)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // `$${` emits `${` and skips all three characters, so `$${Name}` comes out as the literal
        // text `${Name}`.
        if (text[i] == u'$' && i + 2 < n && text[i + 1] == u'$' && text[i + 2] == u'{') {
            literal(QStringLiteral("${"));
            i += 3;
            continue;
        }
        if (text[i] == u'$' && i + 1 < n && text[i + 1] == u'{') {
            // Without a closing brace the rest of the text is passed on literally and the walk
            // ends. A closed field's name is trimmed, so `${ Name }` refers to Name.
            const qsizetype close = text.indexOf(u'}', i + 2);
            if (close < 0) {
                literal(text.mid(i));
                return;
            }
            field(text.mid(i + 2, close - i - 2).trimmed());
            i = close + 1;
            continue;
        }
        literal(QString(text[i]));
        ++i;
    }
}

} // namespace

QStringList names(const QString& text)
{
    QStringList out;
    // Literals are ignored and each name is kept once, in first-seen order.
    walk(text, [](const QString&) {}, [&out](const QString& name) {
        if (!out.contains(name))
            out << name;
    });
    return out;
}

bool hasFields(const QString& text)
{
    // This only looks for a '$'. False proves the text has no field; true may still mean plain
    // text, which substitute then copies unchanged.
    return text.contains(u'$');
}

QString substitute(const QString& text, const DataTable& table, const DataRow& row)
{
    QString out;
    out.reserve(text.size());
    walk(text, [&out](const QString& s) { out += s; }, [&](const QString& name) {
        const int column = table.columnIndex(name);
        // The constructor has already checked every field against the columns, so for a design's
        // texts this throw is not normally reached.
        if (column < 0)
            throw keyedError(u"strMergeMissingColumn", {name, QStringLiteral("1"), table.columns.join(QStringLiteral(", "))});
        // A cell index past the row's end gives empty text.
        out += column < row.cells.size() ? row.cells[column] : QString();
    });
    return out;
}

} // namespace MergeFields

// ---- MailMerge ----------------------------------------------------------------

namespace {

std::optional<BarcodeRecord> barcodeOf(const DesignLayer& l, int index)
{
    // Only layers that layerRole, given the layer and its index, reports as Barcode yield their
    // barcode record.
    if (layerRole(l, index) != LayerRole::Barcode)
        return std::nullopt;
    return l.barcodeRecord();
}

QImage readPicture(const QString& path, int line)
{
    QImageReader reader(path);
    // The size from the file header is checked before decoding, so an oversize picture is refused
    // without being decoded. When the reader cannot tell the size, read() runs, and a null result
    // throws.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > MailMerge::kMaxPictureSide || size.height() > MailMerge::kMaxPictureSide))
        throw keyedError(u"strMergePictureUnreadable",
                         {QString::number(line), nativeName(path),
                          QStringLiteral("%1 × %2 pixels, more than %3 a side").arg(size.width()).arg(size.height()).arg(MailMerge::kMaxPictureSide)});
    const QImage picture = reader.read();
    if (picture.isNull())
        throw keyedError(u"strMergePictureUnreadable", {QString::number(line), nativeName(path), reader.errorString()});
    return picture;
}

} // namespace

// Members are built in declaration order, so m_photos reads m_table.photoFolder after the table
// has been moved in. Every layer, layer 0 included, is checked here, so a field with no column
// fails now rather than on some row.
MailMerge::MailMerge(const std::vector<DesignLayer>& layers, int current, DataTable table)
    : m_layers(layers)
    , m_current(current)
    , m_table(std::move(table))
    , m_barcode(std::make_unique<BarcodeGenerator>())
    , m_photos(m_table.photoFolder.isEmpty() ? PhotoFolder() : PhotoFolder(m_table.photoFolder))
{
    const QString columns = m_table.columns.join(QStringLiteral(", "));
    auto require = [&](const QString& name) {
        if (m_table.columnIndex(name) < 0)
            throw keyedError(u"strMergeMissingColumn", {name, QStringLiteral("1"), columns});
    };
    for (int i = 0; i < static_cast<int>(m_layers.size()); ++i) {
        const DesignLayer& l = m_layers[static_cast<std::size_t>(i)];
        if (l.kind() == LayerKind::Text) {
            for (const QString& name : MergeFields::names(l.text))
                require(name);
        }
        if (const auto record = barcodeOf(l, i)) {
            for (const QString& name : MergeFields::names(record->data()))
                require(name);
        }
        // The picture column is checked for layers of every kind.
        if (!l.pictureColumn.isEmpty() && m_table.columnIndex(l.pictureColumn) < 0)
            throw keyedError(u"strMergeMissingPictureColumn", {l.pictureColumn, columns});
    }
}

MailMerge::MailMerge(const LayeredImage& design, DataTable table)
    : MailMerge(design.layers(), design.currentIndex(), std::move(table))
{
}

MailMerge::~MailMerge() = default;

QString MailMerge::rowName(int row) const
{
    // at() throws std::out_of_range for a row outside the table. A row with no cells has an empty
    // name.
    const DataRow& r = m_table.rows.at(static_cast<std::size_t>(row));
    return r.cells.isEmpty() ? QString() : r.cells.first();
}

bool designHasListFields(const LayeredImage& design)
{
    // The scan starts at 1, so the background layer is not examined.
    for (int i = 1; i < design.layerCount(); ++i) {
        const DesignLayer& l = design.layer(i);
        if (l.kind() == LayerKind::Text && !MergeFields::names(l.text).isEmpty())
            return true;
        if (const auto record = barcodeOf(l, i); record && !MergeFields::names(record->data()).isEmpty())
            return true;
        if (!l.pictureColumn.isEmpty() && l.kind() == LayerKind::Image)
            return true;
    }
    return false;
}

std::vector<DesignLayer> MailMerge::layersForRow(int row) const
{
    const DataRow& r = m_table.rows.at(static_cast<std::size_t>(row));
    // Ragged rows are refused before any filling, naming the row's file line and both counts.
    if (m_table.ragged(r))
        throw keyedError(u"strCsvRaggedRow",
                         {QString::number(r.line), QString::number(r.cells.size()), QString::number(m_table.columns.size())});
    // The work is done on a copy, so m_layers keeps its placeholders and every row starts from the
    // design as typed.
    std::vector<DesignLayer> layers = m_layers;
    for (int i = 0; i < static_cast<int>(layers.size()); ++i) {
        DesignLayer& l = layers[static_cast<std::size_t>(i)];
        if (l.kind() == LayerKind::Text && MergeFields::hasFields(l.text))
            l.text = MergeFields::substitute(l.text, m_table, r);
        if (auto record = barcodeOf(l, i); record && MergeFields::hasFields(record->data())) {
            const QString data = MergeFields::substitute(record->data(), m_table, r);
            // The filled record is written back into the layer before its picture is drawn again.
            // A drawing error is rethrown naming the row's line and the filled data.
            record->setData(data);
            l.setBarcodeRecord(*record);
            // A record without a chosen symbology (255) was inserted as a QR code.
            try {
                drawBarcodeLayer(l, *m_barcode, BarcodeFit::KeepQrCodeBox, BarcodeSymbology::QrCode);
            } catch (const KvellisError& e) {
                throw keyedError(u"strMergeBarcodeFailed", {QString::number(r.line), data}, e);
            }
        }
        if (!l.pictureColumn.isEmpty() && l.kind() == LayerKind::Image) {
            // value() gives empty text for an index the row lacks. Surrounding spaces in the cell
            // are ignored.
            const QString cell = r.cells.value(m_table.columnIndex(l.pictureColumn)).trimmed();
            if (cell.isEmpty()) {
                // No picture for this row: the design's own picture is only a placeholder.
                l.setPicture(QImage());
                l.visible = false;
            } else if (!m_photos.isEmpty()) {
                // With a photo folder the cell is a key; an empty result means no photo matches
                // it.
                const QString photo = m_photos.find(cell);
                if (photo.isEmpty())
                    throw keyedError(u"strMergeNoPhoto", {QString::number(r.line), nativeName(m_photos.folder()), cell});
                l.setPicture(readPicture(photo, r.line));
            } else {
                // QDir::filePath returns an absolute name unchanged, so only relative names are
                // resolved against the CSV file's folder.
                l.setPicture(readPicture(QDir(m_table.folder).filePath(cell), r.line));
            }
        }
    }
    return layers;
}

void MailMerge::makeRow(int row, LayeredImage& out) const
{
    // The design's current index is passed on with the filled layers.
    out.replaceLayers(layersForRow(row), m_current);
}
