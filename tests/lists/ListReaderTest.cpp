// Lists as organisers have them: .xlsx and .ods beside CSV, told apart by
// content; cells as a person sees them; damaged and hostile files refused.
#include "SpreadsheetFiles.h"

#include "i18n/UserMessage.h"
#include "lists/CellFormat.h"
#include "lists/ListReader.h"
#include "lists/SpreadsheetReader.h"
#include "log/KvellisError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

using namespace testsheets;

namespace {

struct Refusal {
    std::string key;
    std::string message;
};

// Like keyOf, but keeps both the key and the message so the cases can check the wording too.
Refusal refusalOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const KvellisError& e) {
        return {e.key().toStdString(), e.message().toStdString()};
    }
    return {"(no error)", "(no error)"};
}

std::vector<QStringList> cellsOf(const DataTable& t)
{
    std::vector<QStringList> out;
    for (const DataRow& r : t.rows)
        out.push_back(r.cells);
    return out;
}

// The sheet line of each data row; skipped empty rows and the header still count.
std::vector<int> linesOf(const DataTable& t)
{
    std::vector<int> out;
    for (const DataRow& r : t.rows)
        out.push_back(r.line);
    return out;
}

QString dataPath(const QString& name)
{
    return QStringLiteral(KVELLIS_TEST_DATA_DIR "/lists/") + name;
}

/// The registration list of the tests: a title row above the header is not
/// there (row 1 is empty), an empty row in the middle, every kind of cell.
std::vector<XlsxSheet> registrationWorkbook()
{
    const XlsxCell none;
    return {
        {QStringLiteral("Notes"), {{shared(QStringLiteral("not the list"))}}},
        {QStringLiteral("Guests"),
         {
             {},
             {shared(QStringLiteral("Name")), shared(QStringLiteral("Ticket")), inlineText(QStringLiteral("Fee")),
              shared(QStringLiteral("Arrives")), shared(QStringLiteral("Total")), shared(QStringLiteral("Code")), shared(QStringLiteral("Badge"))},
             {shared(QStringLiteral("Ann Lee")), shared(QStringLiteral("007")), number(QStringLiteral("12.5"), QStringLiteral("0.00")),
              number(QStringLiteral("46356"), QStringLiteral("yyyy-mm-dd")), formula(QStringLiteral("C3*2"), QStringLiteral("25")),
              number(QStringLiteral("42"), QStringLiteral("00000")), {XlsxCell::Kind::FormulaText, QStringLiteral("ANN-007"), {}, QStringLiteral("A3&B3")}},
             {none, none, none},
             {inlineText(QStringLiteral("李雷")), shared(QStringLiteral("0042")), number(QStringLiteral("1234.5"), QStringLiteral("#,##0.00")),
              number(QStringLiteral("46356.75"), QStringLiteral("d mmm yyyy h:mm")), formula(QStringLiteral("C5*2"), QStringLiteral("2469")),
              number(QStringLiteral("7"), QStringLiteral("00000")), {XlsxCell::Kind::Boolean, QStringLiteral("1"), {}, {}}},
         }},
    };
}

} // namespace

TEST(CellFormat, ShowsNumbersAsTheirFormatSays)
{
    struct Case {
        double value;
        const char* code;
        const char* shown;
    };
    // General drops floating noise (0.1 + 0.2 shows 0.3) and switches to E notation for large
    // values. "0" rounds 12.5 up to 13. The second section formats negatives, the third formats
    // zero, and "@" shows the number as plain text. "# ?/?" leaves 1.25 unchanged.
    const Case cases[] = {
        {42, "General", "42"},
        {0.1 + 0.2, "General", "0.3"},
        {1.0 / 3, "", "0.3333333333"},
        {123456789012345, "General", "123456789012345"},
        {1.5e20, "General", "1.5E+20"},
        {12.5, "0", "13"},
        {12.5, "0.00", "12.50"},
        {-12.5, "0.00", "-12.50"},
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {0.5, "#,##0", "1"},
        {-1234, "#,##0;(#,##0)", "(1,234)"},
        {0, "0.00;-0.00;\"none\"", "none"},
        {0.256, "0%", "26%"},
        {0.256, "0.0%", "25.6%"},
        {42, "00000", "00042"},
        {5551234, "000-0000", "555-1234"},
        {12345.678, "0.00E+00", "1.23E+04"},
        {0.5, "#.##", ".5"},
        {3, "0.0#", "3.0"},
        {1234.5, "\"€\"#,##0.00", "€1,234.50"},
        {1234.5, "[$€-407] #,##0.00", "€ 1,234.50"},
        {25, "0 \"kg\"", "25 kg"},
        {46356, "yyyy-mm-dd", "2026-11-30"},
        {46356, "d/m/yyyy", "30/11/2026"},
        {46356, "mmm d, yyyy", "Nov 30, 2026"},
        {46356, "dddd d mmmm yy", "Monday 30 November 26"},
        {46356.75, "yyyy-mm-dd hh:mm", "2026-11-30 18:00"},
        {0.75, "h:mm AM/PM", "6:00 PM"},
        {0.5208333333, "hh:mm:ss", "12:30:00"},
        {1.5, "[h]:mm", "36:00"},
        {44927, "[$-409]m/d/yy", "1/1/23"},
        {44927, "yyyy\"年\"m\"月\"d\"日\"", "2023年1月1日"},
        {100, "@", "100"},
        {1.25, "# ?/?", "1.25"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CellFormat::formatNumber(c.value, QString::fromUtf8(c.code)).toStdString(), c.shown) << c.code;
    // The third argument selects the 1904 date system, in which serial 0 is the system's first
    // day.
    EXPECT_EQ(CellFormat::formatNumber(0, QStringLiteral("yyyy-mm-dd"), true).toStdString(), "1904-01-01");
    // Built-in format 14 counts as a date code, while number and General codes do not.
    EXPECT_TRUE(CellFormat::isDateCode(CellFormat::builtInCode(14)));
    EXPECT_FALSE(CellFormat::isDateCode(QStringLiteral("#,##0.00")));
    EXPECT_FALSE(CellFormat::isDateCode(QStringLiteral("General")));
}

TEST(ListReader, ReadsAnXlsxAsItsCellsShow)
{
    const QByteArray bytes = xlsx(registrationWorkbook());
    // The content decides, whatever the name says.
    EXPECT_EQ(ListReader::formatOf(bytes, QStringLiteral("guests.csv")), ListReader::Format::Xlsx);
    EXPECT_EQ(ListReader::sheetNames(bytes, QStringLiteral("guests.xlsx")), (QStringList{"Notes", "Guests"}));

    const DataTable t = ListReader::parse(bytes, QStringLiteral("guests.xlsx"), {QStringLiteral("Guests"), {}});
    EXPECT_EQ(t.columns, (QStringList{"Name", "Ticket", "Fee", "Arrives", "Total", "Code", "Badge"}));
    // Cells read as their formats show them: 12.5 with "0.00" becomes "12.50", 42 with "00000"
    // becomes "00042", a formula shows its stored result, and a Boolean 1 shows "TRUE".
    EXPECT_EQ(cellsOf(t), (std::vector<QStringList>{
                              {"Ann Lee", "007", "12.50", "2026-11-30", "25", "00042", "ANN-007"},
                              {QStringLiteral("李雷"), "0042", "1,234.50", "30 Nov 2026 18:00", "2469", "00007", "TRUE"},
                          }));
    EXPECT_EQ(linesOf(t), (std::vector<int>{3, 5}));

    // Without a sheet name: the first sheet.
    const DataTable first = ListReader::parse(bytes, QStringLiteral("guests.xlsx"));
    EXPECT_EQ(first.columns, QStringList{"not the list"});
    EXPECT_TRUE(first.rows.empty());
}

TEST(ListReader, ReadsAnOdsAsItsCellsShow)
{
    const std::vector<OdsSheet> sheets = {
        {QStringLiteral("Cover"), {{{{QStringLiteral("not the list"), QStringLiteral("string"), {}}}}}},
        {QStringLiteral("Guests"),
         {
             {{{}}, 2}, // two empty rows
             {{{QStringLiteral("Name"), QStringLiteral("string"), {}},
               {QStringLiteral("Ticket"), QStringLiteral("string"), {}},
               {QStringLiteral("Fee"), QStringLiteral("string"), {}},
               {QStringLiteral("Arrives"), QStringLiteral("date"), {}},
               {{}, {}, {}, 1020}}}, // the trailing empty columns a spreadsheet writes
             {{{QStringLiteral("Ann Lee"), QStringLiteral("string"), {}, 1, QStringLiteral("a comment, not text")},
               {QStringLiteral("007"), QStringLiteral("string"), {}},
               {QStringLiteral("12.50"), QStringLiteral("float"), QStringLiteral("12.5")},
               {QStringLiteral("30/11/2026"), QStringLiteral("date"), QStringLiteral("2026-11-30")}}},
             {{{}}, 1048000}, // the empty rows to the end of the sheet
             {{{QStringLiteral("Two   lines\nhere"), QStringLiteral("string"), {}},
               {{}, {}, {}, 2},
               {QStringLiteral("x"), QStringLiteral("string"), {}}}},
         }},
    };
    const QByteArray bytes = ods(sheets);
    // Read by content; the name has no extension at all.
    EXPECT_EQ(ListReader::formatOf(bytes, QStringLiteral("guests")), ListReader::Format::Ods);
    EXPECT_EQ(ListReader::sheetNames(bytes, QStringLiteral("guests.ods")), (QStringList{"Cover", "Guests"}));
    const DataTable t = ListReader::parse(bytes, QStringLiteral("guests.ods"), {QStringLiteral("Guests"), {}});
    // The header stops at the last non-empty cell, so the 1020 repeated empty columns add nothing.
    EXPECT_EQ(t.columns, (QStringList{"Name", "Ticket", "Fee", "Arrives"}));
    // ODS cells give their shown text, not the value attribute: "12.50" and "30/11/2026". The
    // annotation is left out, inner spaces and the newline are kept, and a repeat of 2 fills
    // Ticket and Fee with empty strings.
    EXPECT_EQ(cellsOf(t), (std::vector<QStringList>{
                              {"Ann Lee", "007", "12.50", "30/11/2026"},
                              {"Two   lines\nhere", "", "", "x"},
                          }));
    EXPECT_EQ(linesOf(t), (std::vector<int>{4, 1048005}));
}

TEST(ListReader, ReadsFilesWrittenByASpreadsheetProgram)
{
    // people.xlsx and people.ods were written by LibreOffice (see
    // tests/data/lists/make-people.py): the same list on the sheet "Guests", a
    // second sheet before it.
    for (const char* name : {"people.xlsx", "people.ods"}) {
        // Tags each failure with the file it came from, since both files must give the same table.
        SCOPED_TRACE(name);
        EXPECT_EQ(ListReader::sheetNames(dataPath(QString::fromLatin1(name))), (QStringList{"Read me", "Guests"}));
        const DataTable t = ListReader::load(dataPath(QString::fromLatin1(name)), {QStringLiteral("Guests"), {}});
        EXPECT_EQ(t.columns, (QStringList{"Name", "Role", "Ticket", "Fee", "Arrives", "Total", "Phone"}));
        ASSERT_EQ(t.rows.size(), 3u);
        EXPECT_EQ(t.rows[0].cells, (QStringList{"Ann Lee", "speaker", "007", "12.50", "2026-11-30", "25.00", "5551234"}));
        EXPECT_EQ(t.rows[1].cells, (QStringList{QStringLiteral("李雷"), "staff", "0042", "1,234.50", "2026-12-01", "2469.00", "5559876"}));
        EXPECT_EQ(t.rows[2].cells, (QStringList{"Bo Smith", "visitor", "00100", "0.00", "2026-12-02", "0.00", ""}));
        // Each data row keeps its sheet line.
        EXPECT_EQ(linesOf(t), (std::vector<int>{2, 4, 5}));
        // folder is the list file's own directory.
        EXPECT_EQ(t.folder, QStringLiteral(KVELLIS_TEST_DATA_DIR "/lists"));
    }
}

TEST(ListReader, RefusesDamagedAndHostileFilesClearly)
{
    const QByteArray good = xlsx(registrationWorkbook());
    // Replaces the last part with 200 nested elements, more than the 64-level limit the message
    // quotes.
    std::vector<Part> deep = xlsxParts(registrationWorkbook());
    QByteArray nested;
    for (int i = 0; i < 200; ++i)
        nested += "<x>";
    deep.back().bytes = "<worksheet><sheetData>" + nested + "</sheetData></worksheet>";
    // The sheet declares a document type with an entity, which is refused as damage.
    std::vector<Part> doctype = xlsxParts(registrationWorkbook());
    doctype.back().bytes = "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaa\">]><worksheet>&a;</worksheet>";
    // The cell refers to shared text 99, which the workbook does not hold.
    std::vector<Part> badString = xlsxParts(registrationWorkbook());
    badString.back().bytes = "<worksheet><sheetData><row><c t=\"s\"><v>99</v></c></row></sheetData></worksheet>";
    // A ZIP with no workbook part inside.
    std::vector<Part> noWorkbook = {{QStringLiteral("word/document.xml"), "<document/>"}};
    QByteArray broken = good;
    broken.truncate(broken.size() / 2);
    QByteArray flipped = good;
    // A byte inside the sheet's compressed data: it fails to unpack or its checksum fails.
    const qsizetype sheetData = flipped.indexOf("xl/worksheets/sheet2.xml") + 24 + 20;
    // XOR with 0x55 always changes the byte.
    flipped[sheetData] = static_cast<char>(flipped[sheetData] ^ 0x55);

    struct Case {
        const char* name;
        QByteArray bytes;
        QString displayName;
        QString sheet;
        const char* key;
        const char* text;
    };
    // Text content under an .xlsx name is refused as not a ZIP rather than read as CSV. The
    // old-workbook case is an 8-byte header padded to 512 bytes. The empty-sheet case holds only
    // two empty rows.
    const Case cases[] = {
        {"cut in half", broken, QStringLiteral("cut.xlsx"), {}, "strSheetDamaged", "The spreadsheet \"cut.xlsx\" is damaged"},
        {"a flipped byte", flipped, QStringLiteral("flip.xlsx"), QStringLiteral("Guests"), "strSheetDamaged", "is damaged"},
        {"text named .xlsx", "Name\nAnn\n", QStringLiteral("list.xlsx"), {}, "strSheetDamaged", "not a ZIP file"},
        {"another ZIP", zipOf(noWorkbook), QStringLiteral("letter.docx"), {}, "strSheetNotSpreadsheet", "not an .xlsx or .ods"},
        {"old workbook", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0'), QStringLiteral("old.xls"), {}, "strSheetOldFormat", "old Excel workbook"},
        {"nested too deep", zipOf(deep), QStringLiteral("deep.xlsx"), QStringLiteral("Guests"), "strSheetTooDeep", "more than 64 levels"},
        {"document type", zipOf(doctype), QStringLiteral("dtd.xlsx"), QStringLiteral("Guests"), "strSheetDamaged", "declares a document type"},
        {"shared text missing", zipOf(badString), QStringLiteral("s.xlsx"), QStringLiteral("Guests"), "strSheetDamaged", "shared text 99"},
        {"no such sheet", good, QStringLiteral("g.xlsx"), QStringLiteral("Staff"), "strSheetNotFound", "no sheet named \"Staff\" (its sheets: Notes, Guests)"},
        {"empty sheet", xlsx({{QStringLiteral("Empty"), {{}, {}}}}), QStringLiteral("e.xlsx"), {}, "strSheetEmpty", "The sheet \"Empty\" of \"e.xlsx\" is empty"},
    };
    for (const Case& c : cases) {
        // Each case is parsed from bytes under its display name and sheet; both the key and a part
        // of the message must match.
        const Refusal r = refusalOf([&] { ListReader::parse(c.bytes, c.displayName, {c.sheet, {}}); });
        EXPECT_EQ(r.key, c.key) << c.name << ": " << r.message;
        EXPECT_NE(r.message.find(c.text), std::string::npos) << c.name << ": " << r.message;
    }
}

TEST(ListReader, RefusesAPartThatUnpacksPastTheLimit)
{
    // A few hundred KB that unpack to more than the limit: refused by the
    // count of what is unpacked, with the limit in the message.
    std::vector<Part> parts = xlsxParts(registrationWorkbook());
    QByteArray huge = "<worksheet><sheetData>";
    // Exactly kMaxUnpackedBytes of spaces, so with the tags the part unpacks past the limit while
    // the spaces compress well.
    huge += QByteArray(SpreadsheetReader::kMaxUnpackedBytes, ' ');
    huge += "</sheetData></worksheet>";
    parts.back().bytes = huge;
    const QByteArray bytes = zipOf(parts);
    // The packed workbook is under 1 MiB, so the refusal must come from counting the unpacked
    // bytes, not from the file size.
    EXPECT_LT(bytes.size(), 1024 * 1024);
    const Refusal r = refusalOf([&] { ListReader::parse(bytes, QStringLiteral("bomb.xlsx"), {QStringLiteral("Guests"), {}}); });
    EXPECT_EQ(r.key, "strSheetTooLarge");
    EXPECT_EQ(r.message, "The spreadsheet \"bomb.xlsx\" unpacks to more than 64 MiB; it is not read.");

    // A row repeated past the cell limit in an .ods is refused too.
    const QByteArray repeated = ods({{QStringLiteral("S"), {{{{QStringLiteral("a"), QStringLiteral("string"), {}, 100}}, 1000000}}}});
    EXPECT_EQ(refusalOf([&] { ListReader::parse(repeated, QStringLiteral("r.ods")); }).key, "strSheetTooManyCells");
}

TEST(ListReader, LoadsCsvAsBeforeAndSpreadsheetsByContent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile csv(dir.filePath("list.csv"));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    // Semicolon-separated, and the separator is picked up without being named.
    csv.write("Name;Ticket\nAnn;007\n");
    csv.close();
    const DataTable t = ListReader::load(dir.filePath("list.csv"));
    EXPECT_EQ(t.columns, (QStringList{"Name", "Ticket"}));
    EXPECT_EQ(t.rows.front().cells, (QStringList{"Ann", "007"}));
    // folder is an absolute path even when the file was given by name.
    EXPECT_EQ(t.folder, QDir(dir.path()).absolutePath());
    // A CSV has no sheets, so the list is empty.
    EXPECT_TRUE(ListReader::sheetNames(dir.filePath("list.csv")).isEmpty());

    // A workbook saved without a name ending.
    QFile book(dir.filePath("export"));
    ASSERT_TRUE(book.open(QIODevice::WriteOnly));
    book.write(xlsx(registrationWorkbook()));
    book.close();
    // A file without an extension is still read as a workbook from its content, giving its two
    // Guests rows.
    EXPECT_EQ(ListReader::load(dir.filePath("export"), {QStringLiteral("Guests"), {}}).rows.size(), 2u);

    const Refusal missing = refusalOf([&] { ListReader::load(dir.filePath("none.xlsx")); });
    // A file that does not exist gives strCsvCannotRead, even under an .xlsx name.
    EXPECT_EQ(missing.key, "strCsvCannotRead");
}
