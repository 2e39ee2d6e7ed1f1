/*
 * Builds spreadsheet files in memory for tests. XLSX comes out as a small package of content
 * types, relationships, workbook, shared strings, styles and one worksheet part per sheet; ODS
 * comes out as a mimetype part and content.xml. xlsxParts first gathers every distinct shared
 * string and number format over all sheets, since the cells refer to them by position. Each XML
 * part is written through the same helper, and zipOf packs the parts into one archive.
 */
#include "SpreadsheetFiles.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QMap>
#include <QXmlStreamWriter>

#include <functional>
#include <stdexcept>

namespace testsheets {

// Parts go into an in-memory QuaZip archive in the given order, each under its own name; failing
// to create the archive or open a part throws std::runtime_error. The bytes are returned only
// after zip.close(), which finishes the archive in the buffer.
QByteArray zipOf(const std::vector<Part>& parts)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        throw std::runtime_error("cannot create a ZIP");
    for (const Part& part : parts) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(part.name)))
            throw std::runtime_error("cannot add a part");
        file.write(part.bytes);
        file.close();
    }
    zip.close();
    return bytes;
}

// The cell makers fill XlsxCell in the order kind, value, format, formula; the two text makers set
// no format.
XlsxCell shared(const QString& text) { return {XlsxCell::Kind::Shared, text, {}, {}}; }
XlsxCell inlineText(const QString& text) { return {XlsxCell::Kind::Inline, text, {}, {}}; }
XlsxCell number(const QString& stored, const QString& format) { return {XlsxCell::Kind::Number, stored, format, {}}; }
// value holds the result the sheet shows, and f is written beside it as the formula.
XlsxCell formula(const QString& f, const QString& stored, const QString& format)
{
    return {XlsxCell::Kind::Formula, stored, format, f};
}

namespace {

constexpr auto kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr auto kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr auto kPackageRel = "http://schemas.openxmlformats.org/package/2006/relationships";

// Every part starts with an XML 1.0 declaration marked standalone, followed by whatever body
// writes.
QByteArray xml(const std::function<void(QXmlStreamWriter&)>& body)
{
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.writeStartDocument(QStringLiteral("1.0"), true);
    body(w);
    w.writeEndDocument();
    return bytes;
}

// Turns a 0-based column into letters, counting in 26 with no zero digit: 0 gives A, 25 gives Z,
// and 27 runs c = 28 and then 1, giving B and then A in front of it, AB.
QString columnName(int column)
{
    QString name;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

} // namespace

std::vector<Part> xlsxParts(const std::vector<XlsxSheet>& sheets)
{
    // Each string and each format is kept once, in first-seen order, so its position here is the
    // index the cells below write.
    QStringList strings;
    QStringList formats; // custom codes, numbered from 164
    for (const XlsxSheet& sheet : sheets) {
        for (const XlsxRow& row : sheet.rows) {
            for (const XlsxCell& cell : row) {
                if (cell.kind == XlsxCell::Kind::Shared && !strings.contains(cell.value))
                    strings << cell.value;
                if (!cell.format.isEmpty() && !formats.contains(cell.format))
                    formats << cell.format;
            }
        }
    }
    std::vector<Part> parts;
    // Content types: XML parts by default, and the workbook part named as the main spreadsheet
    // document.
    parts.push_back({QStringLiteral("[Content_Types].xml"), xml([&](QXmlStreamWriter& w) {
        w.writeStartElement(QStringLiteral("Types"));
        w.writeDefaultNamespace(QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types"));
        w.writeEmptyElement(QStringLiteral("Default"));
        w.writeAttribute(QStringLiteral("Extension"), QStringLiteral("xml"));
        w.writeAttribute(QStringLiteral("ContentType"), QStringLiteral("application/xml"));
        w.writeEmptyElement(QStringLiteral("Override"));
        w.writeAttribute(QStringLiteral("PartName"), QStringLiteral("/xl/workbook.xml"));
        w.writeAttribute(QStringLiteral("ContentType"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"));
        w.writeEndElement();
    })});
    // The package relationship rId1 points at the workbook.
    parts.push_back({QStringLiteral("_rels/.rels"), xml([&](QXmlStreamWriter& w) {
        w.writeStartElement(QStringLiteral("Relationships"));
        w.writeDefaultNamespace(QString::fromLatin1(kPackageRel));
        w.writeEmptyElement(QStringLiteral("Relationship"));
        w.writeAttribute(QStringLiteral("Id"), QStringLiteral("rId1"));
        w.writeAttribute(QStringLiteral("Type"), QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"));
        w.writeAttribute(QStringLiteral("Target"), QStringLiteral("xl/workbook.xml"));
        w.writeEndElement();
    })});
    // Sheets get sheetId from 1 and relationship ids from rId10, which keeps them clear of rId1
    // and rId2, used below for shared strings and styles.
    parts.push_back({QStringLiteral("xl/workbook.xml"), xml([&](QXmlStreamWriter& w) {
        w.writeStartElement(QStringLiteral("workbook"));
        w.writeDefaultNamespace(QString::fromLatin1(kMain));
        w.writeNamespace(QString::fromLatin1(kRel), QStringLiteral("r"));
        w.writeStartElement(QStringLiteral("sheets"));
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            w.writeEmptyElement(QStringLiteral("sheet"));
            w.writeAttribute(QStringLiteral("name"), sheets[i].name);
            w.writeAttribute(QStringLiteral("sheetId"), QString::number(i + 1));
            w.writeAttribute(QString::fromLatin1(kRel), QStringLiteral("id"), QStringLiteral("rId%1").arg(i + 10));
        }
        w.writeEndElement();
        w.writeEndElement();
    })});
    parts.push_back({QStringLiteral("xl/_rels/workbook.xml.rels"), xml([&](QXmlStreamWriter& w) {
        w.writeStartElement(QStringLiteral("Relationships"));
        w.writeDefaultNamespace(QString::fromLatin1(kPackageRel));
        // Every relationship type is the officeDocument relationships namespace followed by a
        // short name.
        auto rel = [&](const QString& id, const QString& type, const QString& target) {
            w.writeEmptyElement(QStringLiteral("Relationship"));
            w.writeAttribute(QStringLiteral("Id"), id);
            w.writeAttribute(QStringLiteral("Type"), QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/") + type);
            w.writeAttribute(QStringLiteral("Target"), target);
        };
        for (std::size_t i = 0; i < sheets.size(); ++i)
            rel(QStringLiteral("rId%1").arg(i + 10), QStringLiteral("worksheet"), QStringLiteral("worksheets/sheet%1.xml").arg(i + 1));
        rel(QStringLiteral("rId1"), QStringLiteral("sharedStrings"), QStringLiteral("sharedStrings.xml"));
        // The styles target is written as an absolute part path, while the others are relative to
        // xl/.
        rel(QStringLiteral("rId2"), QStringLiteral("styles"), QStringLiteral("/xl/styles.xml"));
        w.writeEndElement();
    })});
    parts.push_back({QStringLiteral("xl/sharedStrings.xml"), xml([&](QXmlStreamWriter& w) {
        w.writeStartElement(QStringLiteral("sst"));
        w.writeDefaultNamespace(QString::fromLatin1(kMain));
        for (const QString& s : strings) {
            w.writeStartElement(QStringLiteral("si"));
            // A string with a space becomes two runs split at its first space, so Red Team is
            // written as Red and then a run starting with the blank; xml:space keeps that blank.
            if (s.contains(u' ')) {
                // Written as two runs, as rich text is: the reader joins them.
                const qsizetype space = s.indexOf(u' ');
                for (const QString& piece : {s.left(space), s.mid(space)}) {
                    w.writeStartElement(QStringLiteral("r"));
                    w.writeStartElement(QStringLiteral("t"));
                    w.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
                    w.writeCharacters(piece);
                    w.writeEndElement();
                    w.writeEndElement();
                }
            } else {
                w.writeTextElement(QStringLiteral("t"), s);
            }
            w.writeEndElement();
        }
        w.writeEndElement();
    })});
    // Slot 0 of cellXfs is the general format, so a cell's style index is its format's position
    // plus 1: the second format, id 165, is style 2.
    parts.push_back({QStringLiteral("xl/styles.xml"), xml([&](QXmlStreamWriter& w) {
        w.writeStartElement(QStringLiteral("styleSheet"));
        w.writeDefaultNamespace(QString::fromLatin1(kMain));
        w.writeStartElement(QStringLiteral("numFmts"));
        for (int i = 0; i < formats.size(); ++i) {
            w.writeEmptyElement(QStringLiteral("numFmt"));
            w.writeAttribute(QStringLiteral("numFmtId"), QString::number(164 + i));
            w.writeAttribute(QStringLiteral("formatCode"), formats[i]);
        }
        w.writeEndElement();
        // A style the cell formats must not be taken from.
        w.writeStartElement(QStringLiteral("cellStyleXfs"));
        w.writeEmptyElement(QStringLiteral("xf"));
        w.writeAttribute(QStringLiteral("numFmtId"), QStringLiteral("10"));
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("cellXfs"));
        w.writeEmptyElement(QStringLiteral("xf"));
        w.writeAttribute(QStringLiteral("numFmtId"), QStringLiteral("0"));
        for (int i = 0; i < formats.size(); ++i) {
            w.writeEmptyElement(QStringLiteral("xf"));
            w.writeAttribute(QStringLiteral("numFmtId"), QString::number(164 + i));
        }
        w.writeEndElement();
        w.writeEndElement();
    })});
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // Each sheet becomes sheet1.xml, sheet2.xml and so on, matching the relationships above.
        parts.push_back({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1), xml([&](QXmlStreamWriter& w) {
            w.writeStartElement(QStringLiteral("worksheet"));
            w.writeDefaultNamespace(QString::fromLatin1(kMain));
            w.writeStartElement(QStringLiteral("sheetData"));
            // Row numbers restart from 1 on each sheet and follow the order of rows.
            int r = 0;
            for (const XlsxRow& row : sheets[i].rows) {
                ++r;
                w.writeStartElement(QStringLiteral("row"));
                w.writeAttribute(QStringLiteral("r"), QString::number(r));
                // c counts every cell, Empty ones included, so a skipped cell still moves the next
                // one along: in row 3, a row of Empty then Number writes only B3.
                for (std::size_t c = 0; c < row.size(); ++c) {
                    const XlsxCell& cell = row[c];
                    if (cell.kind == XlsxCell::Kind::Empty)
                        continue;
                    w.writeStartElement(QStringLiteral("c"));
                    w.writeAttribute(QStringLiteral("r"), columnName(static_cast<int>(c)) + QString::number(r));
                    if (!cell.format.isEmpty())
                        w.writeAttribute(QStringLiteral("s"), QString::number(formats.indexOf(cell.format) + 1));
                    switch (cell.kind) {
                    // A shared cell stores the position of its string in sharedStrings, e.g. 0 for
                    // the first string gathered.
                    case XlsxCell::Kind::Shared:
                        w.writeAttribute(QStringLiteral("t"), QStringLiteral("s"));
                        w.writeTextElement(QStringLiteral("v"), QString::number(strings.indexOf(cell.value)));
                        break;
                    case XlsxCell::Kind::Inline:
                        w.writeAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
                        w.writeStartElement(QStringLiteral("is"));
                        w.writeTextElement(QStringLiteral("t"), cell.value);
                        w.writeEndElement();
                        break;
                    // Boolean cells write their value as given; FormulaText marks the cached
                    // result as text with t=str, while Formula and the remaining kinds carry no t,
                    // so their value is read as a number.
                    case XlsxCell::Kind::Boolean:
                        w.writeAttribute(QStringLiteral("t"), QStringLiteral("b"));
                        w.writeTextElement(QStringLiteral("v"), cell.value);
                        break;
                    case XlsxCell::Kind::FormulaText:
                        w.writeAttribute(QStringLiteral("t"), QStringLiteral("str"));
                        w.writeTextElement(QStringLiteral("f"), cell.formula);
                        w.writeTextElement(QStringLiteral("v"), cell.value);
                        break;
                    case XlsxCell::Kind::Formula:
                        w.writeTextElement(QStringLiteral("f"), cell.formula);
                        w.writeTextElement(QStringLiteral("v"), cell.value);
                        break;
                    default:
                        w.writeTextElement(QStringLiteral("v"), cell.value);
                        break;
                    }
                    w.writeEndElement();
                }
                w.writeEndElement();
            }
            w.writeEndElement();
            w.writeEndElement();
        })});
    }
    return parts;
}

QByteArray xlsx(const std::vector<XlsxSheet>& sheets)
{
    return zipOf(xlsxParts(sheets));
}

// Builds content.xml for an ODS file: the namespaces are declared once before the root, and each
// table gets a single column element. Rows and cells with a repeat above 1 carry their repeat
// count.
QByteArray odsContent(const std::vector<OdsSheet>& sheets)
{
    const QString office = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
    const QString table = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
    const QString text = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
    return xml([&](QXmlStreamWriter& w) {
        w.writeNamespace(office, QStringLiteral("office"));
        w.writeNamespace(table, QStringLiteral("table"));
        w.writeNamespace(text, QStringLiteral("text"));
        w.writeStartElement(office, QStringLiteral("document-content"));
        w.writeStartElement(office, QStringLiteral("body"));
        w.writeStartElement(office, QStringLiteral("spreadsheet"));
        for (const OdsSheet& sheet : sheets) {
            w.writeStartElement(table, QStringLiteral("table"));
            w.writeAttribute(table, QStringLiteral("name"), sheet.name);
            w.writeEmptyElement(table, QStringLiteral("table-column"));
            for (const OdsRow& row : sheet.rows) {
                w.writeStartElement(table, QStringLiteral("table-row"));
                if (row.repeat > 1)
                    w.writeAttribute(table, QStringLiteral("number-rows-repeated"), QString::number(row.repeat));
                for (const OdsCell& cell : row.cells) {
                    w.writeStartElement(table, QStringLiteral("table-cell"));
                    if (cell.repeat > 1)
                        w.writeAttribute(table, QStringLiteral("number-columns-repeated"), QString::number(cell.repeat));
                    // A date cell keeps its value in date-value, and a string cell gets no value
                    // attribute and takes its text from the paragraphs; any other type writes
                    // value.
                    if (!cell.type.isEmpty()) {
                        w.writeAttribute(office, QStringLiteral("value-type"), cell.type);
                        if (cell.type == u"date")
                            w.writeAttribute(office, QStringLiteral("date-value"), cell.value);
                        else if (cell.type != u"string")
                            w.writeAttribute(office, QStringLiteral("value"), cell.value);
                    }
                    // The annotation goes into the cell ahead of the shown text.
                    if (!cell.annotation.isEmpty()) {
                        w.writeStartElement(office, QStringLiteral("annotation"));
                        w.writeTextElement(text, QStringLiteral("p"), cell.annotation);
                        w.writeEndElement();
                    }
                    if (!cell.shown.isEmpty()) {
                        // Lines are paragraphs; runs of blanks are text:s.
                        for (const QString& line : cell.shown.split(u'\n')) {
                            w.writeStartElement(text, QStringLiteral("p"));
                            // Only the first run of three blanks is changed: the text up to and
                            // including its first blank is written, then text:s with c=2 for the
                            // other two blanks, then the rest from the third blank on.
                            const qsizetype blanks = line.indexOf(QStringLiteral("   "));
                            if (blanks >= 0) {
                                w.writeCharacters(line.left(blanks + 1));
                                w.writeEmptyElement(text, QStringLiteral("s"));
                                w.writeAttribute(text, QStringLiteral("c"), QStringLiteral("2"));
                                w.writeCharacters(line.mid(blanks + 3));
                            } else {
                                w.writeCharacters(line);
                            }
                            w.writeEndElement();
                        }
                    }
                    w.writeEndElement();
                }
                w.writeEndElement();
            }
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
    });
}

// The mimetype part is written first, ahead of content.xml; no other part is added.
QByteArray ods(const std::vector<OdsSheet>& sheets)
{
    return zipOf({{QStringLiteral("mimetype"), QByteArrayLiteral("application/vnd.oasis.opendocument.spreadsheet")},
                  {QStringLiteral("content.xml"), odsContent(sheets)}});
}

} // namespace testsheets
