/*
 * Turns an .xlsx package into a table of displayed cell text. readXlsx follows relationship parts
 * from the package root to the workbook, and from the workbook to the chosen sheet, the shared
 * strings and the styles, resolving each target against the folder of the part that names it.
 * Shared strings and style number formats are read in full first, because cells refer to them by
 * index. XlsxSheet then streams the sheet's XML once, places each cell by column and formats its
 * value through CellFormat. Two separate cell budgets bound the work, one for shared strings and
 * one inside the sheet reader.
 */
#include "lists/SpreadsheetParts.h"

#include "lists/CellFormat.h"

#include <QDateTime>
#include <QDir>

#include <climits>

namespace SpreadsheetReader::detail {
namespace {

// ---- .xlsx -------------------------------------------------------------------

/// `_x000D_` and the like: characters XML cannot carry, escaped by the format.
QString unescapeXlsx(QString text)
{
    // Text without "_x" cannot hold an escape, so it is returned as it stands.
    if (!text.contains(QStringLiteral("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escape is exactly seven characters: "_x", four hex digits and "_", with the closing
        // underscore at i + 6, so a trailing "_x00" is copied as text.
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const ushort code = text.mid(i + 2, 4).toUShort(&ok, 16);
            // On success i moves to the closing underscore and the loop's ++i steps past it; when
            // the four characters are not hex, only the underscore is copied and scanning goes on
            // from the next character.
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
    // A leading "/" makes the target relative to the package root; otherwise it is relative to the
    // folder: "xl/worksheets" with "../media/a.png" cleans to "xl/media/a.png".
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
    // The relationship part sits in a "_rels" folder beside the part, named after it:
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the root name ".rels" gives
    // "_rels/.rels".
    const QString relsPart = (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/")
                             + part.mid(folder.isEmpty() ? 0 : folder.size() + 1) + QStringLiteral(".rels");
    QHash<QString, Relationship> out;
    if (!package.has(relsPart))
        return out;
    Xml xml(package.read(relsPart), relsPart, package.name());
    while (xml.next()) {
        // External targets point outside the package and are skipped; the rest are resolved to
        // package paths here. A repeated Id keeps its last entry, since QHash::insert replaces.
        if (xml.start(u"Relationship") && xml.attribute(u"TargetMode") != u"External")
            out.insert(xml.attribute(u"Id"), {xml.attribute(u"Type"), joinPath(folder, xml.attribute(u"Target"))});
    }
    return out;
}

QString targetOfType(const QHash<QString, Relationship>& rels, QStringView typeEnd)
{
    // QHash iterates in no set order, so when several relationships end with the same type, which
    // target is returned is not fixed.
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
        // names and parts grow together in workbook order, so one index selects a sheet's name and
        // its part; an id with no relationship (or an external one) gives an empty part.
        if (xml.start(u"sheet")) {
            book.names << xml.attribute(u"name");
            book.parts << rels.value(xml.attribute(u"id")).target;
        } else if (xml.start(u"workbookPr")) {
            const QString v = xml.attribute(u"date1904");
            // Only "1" and "true" switch the 1904 date system on; an absent attribute leaves it
            // off.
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
            // One si is one shared string; rich text splits it over several t runs, which are
            // joined into current.
            if (xml.name() == u"si")
                current.clear();
            else if (xml.name() == u"rPh")
                ++phonetic;
            else if (xml.name() == u"t")
                inText = true;
        } else if (xml.isEnd()) {
            if (xml.name() == u"si") {
                // Each string is charged as one cell to the caller's budget; unescaping the joined
                // text rather than each run also decodes an escape split across runs.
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
    // Lower case is accepted, so "ab3" equals "AB3"; a letter outside A–Z, such as an accented
    // one, names no column.
    for (; i < reference.size() && reference[i].isLetter(); ++i) {
        const char16_t c = reference[i].toUpper().unicode();
        if (c < u'A' || c > u'Z')
            return -1;
        column = column * 26 + (c - u'A' + 1);
        // Checked after each letter, so a long run of letters cannot overflow: "XFD" reaches 16384
        // and maps to 16383, while "XFE" reaches 16385 and is refused.
        if (column > kMaxColumns)
            return -1;
    }
    // A reference that starts with a digit names no column; the 1-based count becomes 0-based, so
    // "AA" is 27 and returns 26.
    return i == 0 ? -1 : column - 1;
}

double serialOf(const QDateTime& when)
{
    // Serial days count from 1899-12-30, with the time of day as a fraction: 1900-01-01 12:00 is 2
    // days and 12 hours later, giving 2.5.
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    return static_cast<double>(base.msecsTo(when)) / 86400000.0;
}

struct XlsxCell {
    QString type;
    int style = 0;
    QString value;
};

// Streams one sheet's XML into rows, looking up shared strings and style codes by index as each
// cell closes.
class XlsxSheet {
public:
    XlsxSheet(const QString& displayName, const QStringList& strings, const QStringList& styles, bool date1904)
        : m_name(displayName), m_strings(strings), m_styles(styles), m_date1904(date1904)
    {
    }

    QString display(const XlsxCell& c)
    {
        // An index outside the shared-string table is reported as damage rather than shown as
        // empty.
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
        // Error cells show their stored text, and a cell without a value shows nothing, so an
        // empty value never reaches number parsing; a style index outside the list gives an empty
        // code.
        if (c.type == u"e" || c.value.isEmpty())
            return c.value;
        const QString code = m_styles.value(c.style);
        // ISO date text becomes serial days so it formats like a numeric date; a style code that
        // is not a date code is replaced by yyyy-mm-dd, and unparsable text is shown as stored.
        if (c.type == u"d") {
            const QDateTime when = QDateTime::fromString(c.value, Qt::ISODate);
            if (!when.isValid())
                return c.value;
            return CellFormat::formatNumber(serialOf(when), CellFormat::isDateCode(code) ? code : QStringLiteral("yyyy-mm-dd"));
        }
        // Every other type is treated as a number; a value that does not parse is shown as stored
        // rather than refused.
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
                    // A row without a usable r is numbered one after the previous row, so a sheet
                    // that omits r still gets 1, 2, 3.
                    rowNumber = ok && r > 0 ? r : rowNumber + 1;
                    cells.clear();
                    nextColumn = 0;
                } else if (n == u"c") {
                    const QString reference = xml.attribute(u"r");
                    // A cell without a reference follows the previous cell of the row, or takes
                    // column 0 when it is the first.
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
                        // Cells grow only for non-empty values, and the budget is charged for the
                        // whole growth, gaps included: with two cells held, a value in column 5
                        // charges 4 and resizes to 6.
                        if (cells.size() <= column) {
                            budget.take(column + 1 - cells.size());
                            cells.resize(column + 1);
                        }
                        cells[column] = shown;
                    }
                    // Set even for an empty cell, so a following cell without a reference lands
                    // after it.
                    nextColumn = column + 1;
                } else if (n == u"row") {
                    if (!allEmpty(cells)) {
                        // sorted holds only while row numbers strictly rise; a repeat, or 5 after
                        // 7, forces the stable sort below, which keeps equal numbers in document
                        // order.
                        sorted = sorted && (rows.empty() || rows.back().line < rowNumber);
                        rows.push_back({cells, rowNumber});
                    }
                } else if (n == u"sheetData") {
                    // Cells live only inside sheetData, so the rest of the sheet part is not
                    // parsed.
                    break;
                }
            } else if (xml.isText()) {
                // Text counts inside v, or inside the t runs of an inline string outside a
                // phonetic reading.
                if (inValue || (inInline && inText && phonetic == 0))
                    cell.value += xml.text();
            }
        }
        if (!sorted)
            std::stable_sort(rows.begin(), rows.end(), [](const DataRow& a, const DataRow& b) { return a.line < b.line; });
        return rows;
    }

private:
    // References: the reader must not outlive the name, strings and styles it was made with;
    // readXlsx keeps them as locals for the whole read.
    const QString& m_name;
    const QStringList& m_strings;
    const QStringList& m_styles;
    bool m_date1904 = false;
};

} // namespace

DataTable readXlsx(Package& package, const QString& sheet)
{
    const Workbook book = readWorkbook(package);
    if (book.names.isEmpty())
        throw damaged(package.name(), QStringLiteral("the workbook lists no sheet"));
    // An empty name picks the first sheet; an unknown name makes indexOf return -1, reported
    // together with the sheet names.
    const qsizetype index = sheet.isEmpty() ? 0 : book.names.indexOf(sheet);
    if (index < 0)
        throw noSheet(package.name(), sheet, book.names);
    const QString part = book.parts[index];
    if (part.isEmpty())
        throw damaged(package.name(), QStringLiteral("the sheet \"%1\" has no part").arg(book.names[index]));
    CellBudget stringBudget(package.name());
    // Shared strings and styles come before the sheet because its cells refer to them by index
    // while it streams.
    const QStringList strings = readSharedStrings(package, book.sharedStrings, stringBudget);
    const QStringList styles = readStyles(package, book.styles);
    Xml xml(package.read(part), part, package.name());
    XlsxSheet reader(package.name(), strings, styles, book.date1904);
    return toTable(reader.read(xml), package.name(), book.names[index]);
}

QStringList xlsxSheetNames(Package& package)
{
    return readWorkbook(package).names;
}

} // namespace SpreadsheetReader::detail
