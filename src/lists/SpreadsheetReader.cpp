#include "lists/SpreadsheetReader.h"

#include "i18n/UserMessage.h"
#include "lists/CellFormat.h"
#include "log/KvellisError.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>
#include <climits>
#include <vector>

namespace SpreadsheetReader {
namespace {

constexpr qint64 kMiB = 1024 * 1024;

KvellisError damaged(const QString& displayName, const QString& detail)
{
    return keyedError(u"strSheetDamaged", {displayName, detail});
}

KvellisError tooManyCells(const QString& displayName)
{
    return keyedError(u"strSheetTooManyCells", {displayName, QString::number(kMaxCells)});
}

/// The ZIP container: its members by name (matched without regard to case, as
/// the package formats name them), each read at most once into memory, all of
/// them together within kMaxUnpackedBytes.
class Package {
public:
    Package(const QByteArray& bytes, const QString& displayName)
        : m_bytes(bytes)
        , m_name(displayName)
        , m_zip(&m_buffer)
    {
        m_buffer.setBuffer(&m_bytes);
        if (!m_zip.open(QuaZip::mdUnzip))
            throw damaged(m_name, QStringLiteral("not a readable ZIP file"));
        if (m_zip.getEntriesCount() > kMaxParts)
            throw damaged(m_name, QStringLiteral("more than %1 parts").arg(kMaxParts));
        const QList<QuaZipFileInfo64> infos = m_zip.getFileInfoList64();
        if (infos.isEmpty() && m_zip.getZipError() != UNZ_OK)
            throw damaged(m_name, QStringLiteral("its table of contents cannot be read"));
        for (const QuaZipFileInfo64& info : infos)
            m_parts.insert(info.name.toLower(), {info.name, info.uncompressedSize});
    }

    bool has(const QString& part) const { return m_parts.contains(part.toLower()); }

    /// The part's bytes; throws when it is missing, damaged or too large.
    QByteArray read(const QString& part)
    {
        const auto it = m_parts.constFind(part.toLower());
        if (it == m_parts.cend())
            throw damaged(m_name, QStringLiteral("the part %1 is missing").arg(part));
        // A declared size past the limit is refused before anything is unpacked;
        // the count below holds whatever the header claims.
        if (it->size > static_cast<quint64>(kMaxUnpackedBytes - m_unpacked))
            throw tooLarge();
        if (!m_zip.setCurrentFile(it->name, QuaZip::csSensitive))
            throw damaged(m_name, QStringLiteral("the part %1 cannot be found").arg(part));
        QuaZipFile file(&m_zip);
        if (!file.open(QIODevice::ReadOnly))
            throw damaged(m_name, QStringLiteral("the part %1 cannot be opened (error %2)").arg(part).arg(file.getZipError()));
        QByteArray out;
        out.reserve(static_cast<qsizetype>(std::min<quint64>(it->size, 16 * kMiB)));
        char chunk[64 * 1024];
        for (;;) {
            const qint64 n = file.read(chunk, sizeof chunk);
            if (n < 0)
                throw damaged(m_name, QStringLiteral("the part %1 cannot be unpacked").arg(part));
            if (n == 0)
                break;
            m_unpacked += n;
            if (m_unpacked > kMaxUnpackedBytes)
                throw tooLarge();
            out.append(chunk, static_cast<qsizetype>(n));
        }
        file.close();
        if (file.getZipError() != UNZ_OK)
            throw damaged(m_name, QStringLiteral("the part %1 fails its checksum").arg(part));
        return out;
    }

    const QString& name() const { return m_name; }

private:
    KvellisError tooLarge() const
    {
        return keyedError(u"strSheetTooLarge", {m_name, QString::number(kMaxUnpackedBytes / kMiB)});
    }

    struct Part {
        QString name;
        quint64 size = 0;
    };
    QByteArray m_bytes;
    QString m_name;
    QBuffer m_buffer;
    QuaZip m_zip;
    QHash<QString, Part> m_parts;
    qint64 m_unpacked = 0;
};

/// QXmlStreamReader with the limits: no document type declaration (so no
/// entities of the file's own), bounded nesting, every error thrown.
class Xml {
public:
    Xml(const QByteArray& bytes, QString part, const QString& displayName)
        : m_reader(bytes)
        , m_part(std::move(part))
        , m_name(displayName)
    {
    }

    bool next()
    {
        if (m_reader.atEnd())
            return false;
        switch (m_reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++m_depth > kMaxDepth)
                throw keyedError(u"strSheetTooDeep", {m_name, QString::number(kMaxDepth)});
            break;
        case QXmlStreamReader::EndElement:
            --m_depth;
            break;
        case QXmlStreamReader::DTD:
            throw damaged(m_name, QStringLiteral("%1 declares a document type").arg(m_part));
        case QXmlStreamReader::Invalid:
            throw damaged(m_name, QStringLiteral("%1, line %2: %3").arg(m_part).arg(m_reader.lineNumber()).arg(m_reader.errorString()));
        case QXmlStreamReader::EndDocument:
            return false;
        default:
            break;
        }
        return true;
    }

    bool start(QStringView name) const { return m_reader.isStartElement() && m_reader.name() == name; }
    bool end(QStringView name) const { return m_reader.isEndElement() && m_reader.name() == name; }
    bool isStart() const { return m_reader.isStartElement(); }
    bool isEnd() const { return m_reader.isEndElement(); }
    bool isText() const { return m_reader.isCharacters(); }
    QStringView name() const { return m_reader.name(); }
    QStringView namespaceUri() const { return m_reader.namespaceUri(); }
    QStringView text() const { return m_reader.text(); }
    int depth() const { return m_depth; }

    /// An attribute by local name, whatever its prefix.
    QString attribute(QStringView localName) const
    {
        for (const QXmlStreamAttribute& a : m_reader.attributes()) {
            if (a.name() == localName)
                return a.value().toString();
        }
        return {};
    }

private:
    QXmlStreamReader m_reader;
    QString m_part;
    const QString& m_name;
    int m_depth = 0;
};

bool allEmpty(const QStringList& cells)
{
    return std::all_of(cells.cbegin(), cells.cend(), [](const QString& c) { return c.trimmed().isEmpty(); });
}

/// The rows read (only those with a cell that is not empty) as a table.
DataTable toTable(std::vector<DataRow> rows, const QString& displayName, const QString& sheet)
{
    if (rows.empty())
        throw keyedError(u"strSheetEmpty", {sheet, displayName});
    DataTable table;
    QStringList header = rows.front().cells;
    while (!header.isEmpty() && header.last().trimmed().isEmpty())
        header.removeLast();
    for (const QString& cell : std::as_const(header)) {
        const QString column = cell.trimmed();
        if (!column.isEmpty() && table.columns.contains(column))
            throw keyedError(u"strCsvDuplicateColumn", {displayName, QString::number(rows.front().line), column});
        table.columns << column;
    }
    const qsizetype width = table.columns.size();
    table.rows.reserve(rows.size() - 1);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        QStringList& cells = rows[r].cells;
        // Cells past the named columns count only when they hold something,
        // so the check can report the row.
        while (cells.size() > width && cells.last().trimmed().isEmpty())
            cells.removeLast();
        while (cells.size() < width)
            cells << QString();
        table.rows.push_back(std::move(rows[r]));
    }
    return table;
}

/// Counts the cells kept, against kMaxCells.
class CellBudget {
public:
    explicit CellBudget(const QString& displayName) : m_name(displayName) {}
    void take(qint64 cells)
    {
        m_cells += cells;
        if (m_cells > kMaxCells)
            throw tooManyCells(m_name);
    }

private:
    const QString& m_name;
    qint64 m_cells = 0;
};

// ---- .xlsx -------------------------------------------------------------------

/// `_x000D_` and the like: characters XML cannot carry, escaped by the format.
QString unescapeXlsx(QString text)
{
    if (!text.contains(QStringLiteral("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const ushort code = text.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

QString joinPath(const QString& folder, const QString& target)
{
    if (target.startsWith(u'/'))
        return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(folder.isEmpty() ? target : folder + u'/' + target);
}

QString folderOf(const QString& part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

struct Relationship {
    QString type;
    QString target;
};

/// The relationships of a part, by id; none when it has no relationship part.
QHash<QString, Relationship> relationships(Package& package, const QString& part)
{
    const QString folder = folderOf(part);
    const QString relsPart = (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/")
                             + part.mid(folder.isEmpty() ? 0 : folder.size() + 1) + QStringLiteral(".rels");
    QHash<QString, Relationship> out;
    if (!package.has(relsPart))
        return out;
    Xml xml(package.read(relsPart), relsPart, package.name());
    while (xml.next()) {
        if (xml.start(u"Relationship") && xml.attribute(u"TargetMode") != u"External")
            out.insert(xml.attribute(u"Id"), {xml.attribute(u"Type"), joinPath(folder, xml.attribute(u"Target"))});
    }
    return out;
}

QString targetOfType(const QHash<QString, Relationship>& rels, QStringView typeEnd)
{
    for (const Relationship& r : rels) {
        if (r.type.endsWith(typeEnd))
            return r.target;
    }
    return {};
}

QString workbookPart(Package& package)
{
    const QString fromRoot = targetOfType(relationships(package, QStringLiteral(".rels")), u"/officeDocument");
    return fromRoot.isEmpty() ? QStringLiteral("xl/workbook.xml") : fromRoot;
}

struct Workbook {
    QStringList names;
    QStringList parts;
    bool date1904 = false;
    QString sharedStrings;
    QString styles;
};

Workbook readWorkbook(Package& package)
{
    const QString part = workbookPart(package);
    const QHash<QString, Relationship> rels = relationships(package, part);
    Workbook book;
    Xml xml(package.read(part), part, package.name());
    while (xml.next()) {
        if (xml.start(u"sheet")) {
            book.names << xml.attribute(u"name");
            book.parts << rels.value(xml.attribute(u"id")).target;
        } else if (xml.start(u"workbookPr")) {
            const QString v = xml.attribute(u"date1904");
            book.date1904 = v == u"1" || v == u"true";
        }
    }
    book.sharedStrings = targetOfType(rels, u"/sharedStrings");
    book.styles = targetOfType(rels, u"/styles");
    return book;
}

QStringList readSharedStrings(Package& package, const QString& part, CellBudget& budget)
{
    QStringList strings;
    if (part.isEmpty() || !package.has(part))
        return strings;
    Xml xml(package.read(part), part, package.name());
    QString current;
    int phonetic = 0; // a reading guide above East Asian text is not the text
    bool inText = false;
    while (xml.next()) {
        if (xml.isStart()) {
            if (xml.name() == u"si")
                current.clear();
            else if (xml.name() == u"rPh")
                ++phonetic;
            else if (xml.name() == u"t")
                inText = true;
        } else if (xml.isEnd()) {
            if (xml.name() == u"si") {
                budget.take(1);
                strings << unescapeXlsx(current);
            } else if (xml.name() == u"rPh") {
                --phonetic;
            } else if (xml.name() == u"t") {
                inText = false;
            }
        } else if (xml.isText() && inText && phonetic == 0) {
            current += xml.text();
        }
    }
    return strings;
}

/// Each cell style's number format code, by style index.
QStringList readStyles(Package& package, const QString& part)
{
    QStringList codes;
    if (part.isEmpty() || !package.has(part))
        return codes;
    QHash<int, QString> custom;
    Xml xml(package.read(part), part, package.name());
    bool inCellXfs = false;
    while (xml.next()) {
        if (xml.start(u"numFmt")) {
            custom.insert(xml.attribute(u"numFmtId").toInt(), xml.attribute(u"formatCode"));
        } else if (xml.start(u"cellXfs")) {
            inCellXfs = true;
        } else if (xml.end(u"cellXfs")) {
            inCellXfs = false;
        } else if (inCellXfs && xml.start(u"xf")) {
            const int id = xml.attribute(u"numFmtId").toInt();
            codes << custom.value(id, CellFormat::builtInCode(id));
        }
    }
    return codes;
}

/// "BC12" → 54 (0-based column); -1 when it names no column.
int columnOfReference(const QString& reference)
{
    int column = 0;
    qsizetype i = 0;
    for (; i < reference.size() && reference[i].isLetter(); ++i) {
        const char16_t c = reference[i].toUpper().unicode();
        if (c < u'A' || c > u'Z')
            return -1;
        column = column * 26 + (c - u'A' + 1);
        if (column > kMaxColumns)
            return -1;
    }
    return i == 0 ? -1 : column - 1;
}

double serialOf(const QDateTime& when)
{
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    return static_cast<double>(base.msecsTo(when)) / 86400000.0;
}

struct XlsxCell {
    QString type;
    int style = 0;
    QString value;
};

class XlsxSheet {
public:
    XlsxSheet(const QString& displayName, const QStringList& strings, const QStringList& styles, bool date1904)
        : m_name(displayName), m_strings(strings), m_styles(styles), m_date1904(date1904)
    {
    }

    QString display(const XlsxCell& c)
    {
        if (c.type == u"s") {
            bool ok = false;
            const int index = c.value.trimmed().toInt(&ok);
            if (!ok || index < 0 || index >= m_strings.size())
                throw damaged(m_name, QStringLiteral("a cell refers to shared text %1, which the file lacks").arg(c.value));
            return m_strings[index];
        }
        if (c.type == u"inlineStr" || c.type == u"str")
            return unescapeXlsx(c.value);
        if (c.type == u"b")
            return c.value.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        if (c.type == u"e" || c.value.isEmpty())
            return c.value;
        const QString code = m_styles.value(c.style);
        if (c.type == u"d") {
            const QDateTime when = QDateTime::fromString(c.value, Qt::ISODate);
            if (!when.isValid())
                return c.value;
            return CellFormat::formatNumber(serialOf(when), CellFormat::isDateCode(code) ? code : QStringLiteral("yyyy-mm-dd"));
        }
        bool ok = false;
        const double number = c.value.toDouble(&ok);
        if (!ok)
            return c.value;
        return CellFormat::formatNumber(number, code, m_date1904);
    }

    std::vector<DataRow> read(Xml& xml)
    {
        std::vector<DataRow> rows;
        CellBudget budget(m_name);
        QStringList cells;
        int rowNumber = 0;
        int nextColumn = 0;
        XlsxCell cell;
        int column = 0;
        bool inValue = false, inInline = false, inText = false;
        int phonetic = 0;
        bool sorted = true;
        while (xml.next()) {
            if (xml.isStart()) {
                const QStringView n = xml.name();
                if (n == u"row") {
                    bool ok = false;
                    const int r = xml.attribute(u"r").toInt(&ok);
                    rowNumber = ok && r > 0 ? r : rowNumber + 1;
                    cells.clear();
                    nextColumn = 0;
                } else if (n == u"c") {
                    const QString reference = xml.attribute(u"r");
                    column = reference.isEmpty() ? nextColumn : columnOfReference(reference);
                    if (column < 0 || column >= kMaxColumns)
                        throw damaged(m_name, QStringLiteral("the cell reference \"%1\" is not a cell").arg(reference.left(20)));
                    cell = {xml.attribute(u"t"), xml.attribute(u"s").toInt(), {}};
                } else if (n == u"v") {
                    inValue = true;
                } else if (n == u"is") {
                    inInline = true;
                } else if (n == u"t") {
                    inText = true;
                } else if (n == u"rPh") {
                    ++phonetic;
                }
            } else if (xml.isEnd()) {
                const QStringView n = xml.name();
                if (n == u"v") {
                    inValue = false;
                } else if (n == u"is") {
                    inInline = false;
                } else if (n == u"t") {
                    inText = false;
                } else if (n == u"rPh") {
                    --phonetic;
                } else if (n == u"c") {
                    const QString shown = display(cell);
                    if (!shown.isEmpty()) {
                        if (cells.size() <= column) {
                            budget.take(column + 1 - cells.size());
                            cells.resize(column + 1);
                        }
                        cells[column] = shown;
                    }
                    nextColumn = column + 1;
                } else if (n == u"row") {
                    if (!allEmpty(cells)) {
                        sorted = sorted && (rows.empty() || rows.back().line < rowNumber);
                        rows.push_back({cells, rowNumber});
                    }
                } else if (n == u"sheetData") {
                    break;
                }
            } else if (xml.isText()) {
                if (inValue || (inInline && inText && phonetic == 0))
                    cell.value += xml.text();
            }
        }
        if (!sorted)
            std::stable_sort(rows.begin(), rows.end(), [](const DataRow& a, const DataRow& b) { return a.line < b.line; });
        return rows;
    }

private:
    const QString& m_name;
    const QStringList& m_strings;
    const QStringList& m_styles;
    bool m_date1904 = false;
};

KvellisError noSheet(const QString& displayName, const QString& sheet, const QStringList& names)
{
    return keyedError(u"strSheetNotFound", {displayName, sheet, names.join(QStringLiteral(", "))});
}

DataTable readXlsx(Package& package, const QString& sheet)
{
    const Workbook book = readWorkbook(package);
    if (book.names.isEmpty())
        throw damaged(package.name(), QStringLiteral("the workbook lists no sheet"));
    const qsizetype index = sheet.isEmpty() ? 0 : book.names.indexOf(sheet);
    if (index < 0)
        throw noSheet(package.name(), sheet, book.names);
    const QString part = book.parts[index];
    if (part.isEmpty())
        throw damaged(package.name(), QStringLiteral("the sheet \"%1\" has no part").arg(book.names[index]));
    CellBudget stringBudget(package.name());
    const QStringList strings = readSharedStrings(package, book.sharedStrings, stringBudget);
    const QStringList styles = readStyles(package, book.styles);
    Xml xml(package.read(part), part, package.name());
    XlsxSheet reader(package.name(), strings, styles, book.date1904);
    return toTable(reader.read(xml), package.name(), book.names[index]);
}

// ---- .ods --------------------------------------------------------------------

constexpr QStringView kTableNs = u"urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr QStringView kTextNs = u"urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr QStringView kOfficeNs = u"urn:oasis:names:tc:opendocument:xmlns:office:1.0";

/// A repeat count: at least 1; a count past `most` is refused as hostile
/// only where the repeated thing would be kept, so it is returned as read.
qint64 repeatCount(const QString& value)
{
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    return ok && n > 0 ? n : 1;
}

/// Reads the sheet wanted out of content.xml; `names` gets every sheet's name
/// seen on the way (all of them when the sheet is not found).
std::optional<std::vector<DataRow>> readOdsSheet(Xml& xml, const QString& displayName, const QString& sheet, QStringList& names)
{
    std::vector<DataRow> rows;
    CellBudget budget(displayName);
    bool found = false;
    int tableDepth = 0;
    qint64 rowNumber = 0, rowRepeat = 1, columnRepeat = 1, pendingEmpty = 0;
    QStringList cells;
    bool inCell = false;
    QString text, fallback;
    int paragraphs = 0, inParagraph = 0, annotation = 0;
    while (xml.next()) {
        if (xml.isStart()) {
            const QStringView ns = xml.namespaceUri();
            const QStringView n = xml.name();
            if (!found && ns == kTableNs && n == u"table") {
                const QString name = xml.attribute(u"name");
                names << name;
                if (sheet.isEmpty() ? names.size() == 1 : name == sheet) {
                    found = true;
                    tableDepth = xml.depth();
                }
                continue;
            }
            if (!found)
                continue;
            if (ns == kTableNs && n == u"table-row" && !inCell) {
                rowRepeat = repeatCount(xml.attribute(u"number-rows-repeated"));
                cells.clear();
                pendingEmpty = 0;
            } else if (ns == kTableNs && (n == u"table-cell" || n == u"covered-table-cell") && !inCell) {
                inCell = true;
                columnRepeat = repeatCount(xml.attribute(u"number-columns-repeated"));
                text.clear();
                paragraphs = 0;
                fallback = xml.attribute(u"string-value");
                if (fallback.isEmpty()) {
                    const QString type = xml.attribute(u"value-type");
                    fallback = type == u"date" ? xml.attribute(u"date-value")
                             : type == u"time" ? xml.attribute(u"time-value")
                             : type == u"boolean" ? xml.attribute(u"boolean-value")
                             : xml.attribute(u"value");
                }
            } else if (inCell && ns == kOfficeNs && n == u"annotation") {
                ++annotation;
            } else if (inCell && annotation == 0 && ns == kTextNs) {
                if (n == u"p" && inParagraph == 0) {
                    if (paragraphs++ > 0)
                        text += u'\n';
                    ++inParagraph;
                } else if (n == u"p") {
                    ++inParagraph;
                } else if (n == u"s") {
                    text += QString(static_cast<qsizetype>(std::min<qint64>(repeatCount(xml.attribute(u"c")), 1000)), u' ');
                } else if (n == u"tab") {
                    text += u'\t';
                } else if (n == u"line-break") {
                    text += u'\n';
                }
            }
        } else if (xml.isEnd() && found) {
            const QStringView ns = xml.namespaceUri();
            const QStringView n = xml.name();
            if (ns == kTableNs && n == u"table" && xml.depth() < tableDepth) {
                return rows; // the rest of the document is other sheets
            }
            if (inCell && ns == kOfficeNs && n == u"annotation") {
                --annotation;
            } else if (inCell && annotation == 0 && ns == kTextNs && n == u"p") {
                --inParagraph;
            } else if (inCell && ns == kTableNs && (n == u"table-cell" || n == u"covered-table-cell")) {
                inCell = false;
                const QString value = paragraphs > 0 ? text : fallback;
                if (value.isEmpty()) {
                    pendingEmpty += columnRepeat;
                } else {
                    const qint64 width = cells.size() + pendingEmpty + columnRepeat;
                    if (width > kMaxColumns)
                        throw tooManyCells(displayName);
                    budget.take(pendingEmpty + columnRepeat);
                    for (; pendingEmpty > 0; --pendingEmpty)
                        cells << QString();
                    for (qint64 i = 0; i < columnRepeat; ++i)
                        cells << value;
                }
            } else if (!inCell && ns == kTableNs && n == u"table-row") {
                if (!allEmpty(cells)) {
                    if (rowRepeat > 1)
                        budget.take(cells.size() * (rowRepeat - 1));
                    for (qint64 i = 0; i < rowRepeat; ++i)
                        rows.push_back({cells, static_cast<int>(std::min<qint64>(rowNumber + 1 + i, INT_MAX))});
                }
                rowNumber += rowRepeat;
            }
        } else if (xml.isText() && inCell && inParagraph > 0 && annotation == 0) {
            text += xml.text();
        }
    }
    if (found)
        return rows;
    return std::nullopt;
}

DataTable readOds(Package& package, const QString& sheet)
{
    Xml xml(package.read(QStringLiteral("content.xml")), QStringLiteral("content.xml"), package.name());
    QStringList names;
    std::optional<std::vector<DataRow>> rows = readOdsSheet(xml, package.name(), sheet, names);
    if (!rows) {
        if (names.isEmpty())
            throw damaged(package.name(), QStringLiteral("the document has no sheet"));
        throw noSheet(package.name(), sheet, names);
    }
    const QString name = sheet.isEmpty() ? names.constFirst() : sheet;
    return toTable(std::move(*rows), package.name(), name);
}

QStringList odsSheetNames(Package& package)
{
    Xml xml(package.read(QStringLiteral("content.xml")), QStringLiteral("content.xml"), package.name());
    QStringList names;
    while (xml.next()) {
        if (xml.isStart() && xml.namespaceUri() == kTableNs && xml.name() == u"table")
            names << xml.attribute(u"name");
    }
    return names;
}

} // namespace

bool looksLikeZip(QByteArrayView bytes)
{
    return bytes.startsWith("PK\x03\x04") || bytes.startsWith("PK\x05\x06");
}

std::optional<Kind> kindOf(const QByteArray& zip, const QString& displayName)
{
    Package package(zip, displayName);
    if (package.has(QStringLiteral("mimetype"))
        && package.read(QStringLiteral("mimetype")).trimmed().startsWith("application/vnd.oasis.opendocument.spreadsheet"))
        return Kind::Ods;
    if (package.has(QStringLiteral("[Content_Types].xml"))
        && (package.has(QStringLiteral("xl/workbook.xml")) || package.read(QStringLiteral("[Content_Types].xml")).contains("spreadsheetml")))
        return Kind::Xlsx;
    return std::nullopt;
}

DataTable read(const QByteArray& zip, Kind kind, const QString& displayName, const QString& sheet)
{
    Package package(zip, displayName);
    return kind == Kind::Xlsx ? readXlsx(package, sheet) : readOds(package, sheet);
}

QStringList sheetNames(const QByteArray& zip, Kind kind, const QString& displayName)
{
    Package package(zip, displayName);
    return kind == Kind::Xlsx ? readWorkbook(package).names : odsSheetNames(package);
}

} // namespace SpreadsheetReader
