// Badges for a list: the CSV reader, fields in texts, the design of each row,
// the picture column in template files, and the sample list template.
#include "designer/BarcodeGenerator.h"
#include "designer/DesignDocument.h"
#include "designer/DesignRecords.h"
#include "designer/LayeredImage.h"
#include "designer/MailMerge.h"
#include "designer/TemplateFile.h"
#include "log/KvellisError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <functional>

namespace {

// Encodes text in a named code page to build files without a byte-order mark; the EXPECT flags an
// unknown code page name.
QByteArray encoded(const char* codePage, const QString& text)
{
    QStringEncoder encoder(codePage);
    EXPECT_TRUE(encoder.isValid()) << codePage;
    return encoder.encode(text);
}

// Runs f and returns the KvellisError message so tests can search it for the file, line and cause.
// It returns "(no error)" when nothing is thrown, which makes each search fail; other exception
// types are not caught.
std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const KvellisError& e) {
        return e.message().toStdString();
    }
    return "(no error)";
}

// One reader case: the raw bytes and the code page passed to parse (empty when the bytes need
// none). It also holds the expected trimmed header, the cells of each data row, the line each row
// starts on, and the separator the reader must detect.
struct CsvCase {
    const char* name;
    QByteArray bytes;
    QByteArray ansi;
    QStringList columns;
    std::vector<QStringList> rows;
    std::vector<int> lines;
    QChar separator;
};

} // namespace

TEST(CsvReader, ReadsWhatSpreadsheetsWrite)
{
    const CsvCase cases[] = {
        {"plain, CRLF", "Name,Company\r\nAnn,Acme\r\nBo,Initech\r\n", {}, {"Name", "Company"}, {{"Ann", "Acme"}, {"Bo", "Initech"}}, {2, 3}, u','},
        {"quotes, commas, doubled quotes", "Name,Title\n\"Smith, Ann\",\"The \"\"Boss\"\"\"\n\"\",x\n", {},
         {"Name", "Title"}, {{"Smith, Ann", "The \"Boss\""}, {"", "x"}}, {2, 3}, u','},
        {"line break inside a quoted cell", "Name,Note\n\"Ann\",\"line one\r\nline two\"\nBo,\"a\nb\nc\"\nCy,z", {},
         {"Name", "Note"}, {{"Ann", "line one\nline two"}, {"Bo", "a\nb\nc"}, {"Cy", "z"}}, {2, 4, 7}, u','},
        {"UTF-8 with a byte-order mark", QByteArray("\xEF\xBB\xBF") + QStringLiteral("Name,City\n李雷,北京\n").toUtf8(), {},
         {"Name", "City"}, {{QStringLiteral("李雷"), QStringLiteral("北京")}}, {2}, u','},
        {"semicolons, commas in cells", "Name;Score;Note\nAnn;1,5;a, b\n", {}, {"Name", "Score", "Note"}, {{"Ann", "1,5", "a, b"}}, {2}, u';'},
        {"tabs", "Name\tCompany\nAnn\tAcme, Inc.\n", {}, {"Name", "Company"}, {{"Ann", "Acme, Inc."}}, {2}, u'\t'},
        {"GBK without a mark", encoded("GBK", QStringLiteral("姓名,公司\r\n韩梅梅,华为\r\n")), "GBK",
         {QStringLiteral("姓名"), QStringLiteral("公司")}, {{QStringLiteral("韩梅梅"), QStringLiteral("华为")}}, {2}, u','},
        {"windows-1252 without a mark", encoded("windows-1252", QStringLiteral("Name\nZoë\n")), "windows-1252",
         {"Name"}, {{QStringLiteral("Zoë")}}, {2}, u','},
        {"blank lines and empty trailing rows", "Name,Company\n\nAnn,Acme\n,\n\r\n, \n", {}, {"Name", "Company"}, {{"Ann", "Acme"}}, {3}, u','},
        {"header names trimmed", " Name , Company\nAnn,Acme", {}, {"Name", "Company"}, {{"Ann", "Acme"}}, {2}, u','},
        {"ragged rows kept for the caller", "Name,Company\nAnn\nBo,Initech,extra\n", {}, {"Name", "Company"}, {{"Ann"}, {"Bo", "Initech", "extra"}}, {2, 3}, u','},
        {"lone CR line ends", "Name\rAnn\rBo", {}, {"Name"}, {{"Ann"}, {"Bo"}}, {2, 3}, u','},
    };
    for (const CsvCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The name passed to parse appears in error messages, as the next test checks.
        const DataTable t = CsvReader::parse(c.bytes, QStringLiteral("list.csv"), c.ansi);
        EXPECT_EQ(t.columns, c.columns);
        EXPECT_EQ(t.separator, c.separator);
        ASSERT_EQ(t.rows.size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(t.rows[i].cells, c.rows[i]) << i;
            EXPECT_EQ(t.rows[i].line, c.lines[i]) << i;
        }
    }
}

// Each refusal is a KvellisError whose message names list.csv and, where there is one, the line.
// An unclosed quote is reported at the line where it opens, not at the end of the file.
TEST(CsvReader, RefusesWhatCannotBeATableNamingTheLine)
{
    const struct { const char* name; QByteArray bytes; const char* message; } cases[] = {
        {"empty", "", "is empty"},
        {"only blank lines", "\r\n\r\n", "is empty"},
        {"unclosed quote", "Name,Note\nAnn,ok\nBo,\"never\nclosed\n", "starts on line 3 and is never closed"},
        {"duplicate column", "Name,Name\nAnn,Bo\n", "line 1 names the column \"Name\" twice"},
    };
    for (const auto& c : cases) {
        const std::string message = messageOf([&] { CsvReader::parse(c.bytes, QStringLiteral("list.csv"), {}); });
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        EXPECT_NE(message.find("list.csv"), std::string::npos) << c.name << ": " << message;
    }
    // Given an unknown code page name, the message names that code page.
    const std::string badCodePage = messageOf([] { CsvReader::parse("\xFF\xFE", QStringLiteral("list.csv"), "no-such-code-page"); });
    EXPECT_NE(badCodePage.find("no-such-code-page"), std::string::npos) << badCodePage;
}

// load records the file's absolute folder. The mail-merge test below relies on relative picture
// paths such as photos/ann.png being found beside the list.
TEST(CsvReader, LoadKnowsTheFolderAndRefusesAMissingFile)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("list.csv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Name\nAnn\n");
    f.close();
    const DataTable t = CsvReader::load(dir.filePath("list.csv"));
    EXPECT_EQ(t.folder, QDir(dir.path()).absolutePath());
    EXPECT_EQ(t.rows.size(), 1u);
    const std::string missing = messageOf([&] { CsvReader::load(dir.filePath("none.csv")); });
    EXPECT_NE(missing.find("none.csv"), std::string::npos) << missing;
}

// ${...} is replaced by the cell of the named column, with spaces inside the braces trimmed. $$
// stands for one literal dollar, so "$$${Name}" is a plain $ followed by the escape, giving
// "$${Name}". A dollar without a brace, and an unclosed ${, stay as written.
TEST(MergeFields, SubstitutesFieldsKeepsEscapesAndNamesAMissingColumn)
{
    const DataTable table = CsvReader::parse("Name,Company\nAnn,Acme\n", QStringLiteral("list.csv"), {});
    const DataRow& row = table.rows.front();
    const struct { const char* text; const char* expected; } cases[] = {
        {"${Name}", "Ann"},
        {"Hello ${Name} of ${Company}!", "Hello Ann of Acme!"},
        {"${ Name }", "Ann"},
        {"$${Name}", "${Name}"},
        {"$$${Name}", "$${Name}"}, // a dollar, then the escape
        {"cost $5 {x}", "cost $5 {x}"},
        {"${Name", "${Name"},
        {"", ""},
        {"${Name}${Name}", "AnnAnn"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MergeFields::substitute(QString::fromUtf8(c.text), table, row), QString::fromUtf8(c.expected)) << c.text;

    // names lists each field once, in the order first seen, and skips escaped ones, so Company is
    // absent and Name appears only once.
    EXPECT_EQ(MergeFields::names(QStringLiteral("${Name} $${Company} ${Title} ${Name}")), (QStringList{"Name", "Title"}));
    // A field whose column is missing is an error naming the field, the line and the columns the
    // table does have.
    const std::string missing = messageOf([&] { MergeFields::substitute(QStringLiteral("${Title}"), table, row); });
    EXPECT_NE(missing.find("${Title}"), std::string::npos) << missing;
    EXPECT_NE(missing.find("line 1"), std::string::npos) << missing;
    EXPECT_NE(missing.find("Name, Company"), std::string::npos) << missing;
}

namespace {

/// A 60 × 20 design: white background, a text layer, a QR barcode and a
/// picture layer, each possibly with fields.
std::vector<DesignLayer> listDesign(const QString& text, const QString& barcodeData, const QString& pictureColumn)
{
    // Layers by index: 0 the locked white background, 1 the text, 2 the barcode, 3 the picture
    // layer at x 40. The tests address each layer by these indices.
    std::vector<DesignLayer> layers;
    DesignLayer bg(LayerKind::Image);
    QImage white(60, 20, QImage::Format_RGB32);
    white.fill(Qt::white);
    bg.setPicture(white);
    bg.width = 60;
    bg.height = 20;
    bg.locked = true;
    layers.push_back(bg);

    DesignLayer t(LayerKind::Text);
    t.text = text;
    layers.push_back(t);

    DesignLayer code(LayerKind::Image);
    // The barcode marker guid plus a BarcodeRecord in userData make this a barcode layer whose
    // data may hold fields. Symbology 0 is the QR code the tests below keep in its box.
    code.guid = barcodeLayerGuid();
    BarcodeRecord record;
    record.setSymbology(0);
    record.setData(barcodeData);
    code.userData = record.toBytes();
    QImage placeholder(4, 4, QImage::Format_RGB32);
    placeholder.fill(Qt::black);
    // The 4×4 black placeholder is what merging replaces with the generated symbol; the picture
    // layer shares it.
    code.setPicture(placeholder);
    code.width = 20;
    code.height = 20;
    layers.push_back(code);

    DesignLayer photo(LayerKind::Image);
    photo.setPicture(placeholder);
    // pictureColumn names the list column that holds each row's picture file; an empty name adds
    // no list field, as the last test shows.
    photo.pictureColumn = pictureColumn;
    photo.posX = 40;
    photo.width = 20;
    photo.height = 20;
    layers.push_back(photo);
    return layers;
}

// ASSERT_TRUE here returns only from this helper, but the failure is still recorded against the
// calling test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

} // namespace

// One row has a photo path and the other an empty cell, so each kind of field is checked for both
// rows.
TEST(MailMerge, MakesEachRowWithItsTextBarcodeAndPicture)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("photos");
    QImage red(3, 2, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    ASSERT_TRUE(red.save(dir.filePath("photos/ann.png")));
    writeFile(dir.filePath("list.csv"), "Name,Code,Photo\nAnn,A-1,photos/ann.png\nBo,B-2,\n");

    const std::vector<DesignLayer> design = listDesign(QStringLiteral("Hi ${Name}"), QStringLiteral("${Code}"), QStringLiteral("Photo"));
    // Layers for a row are made on request from the design, and the design vector stays as it was
    // given.
    const MailMerge merge(design, 1, CsvReader::load(dir.filePath("list.csv")));
    ASSERT_EQ(merge.rowCount(), 2);
    // Bo is the Name cell of the second data row.
    EXPECT_EQ(merge.rowName(1), QStringLiteral("Bo"));

    const std::vector<DesignLayer> ann = merge.layersForRow(0);
    const std::vector<DesignLayer> bo = merge.layersForRow(1);
    EXPECT_EQ(ann[1].text, QStringLiteral("Hi Ann"));
    EXPECT_EQ(bo[1].text, QStringLiteral("Hi Bo"));

    // Expected symbol: A-1 with no text under it and bar height 30, converted to the layer's pixel
    // format before comparing.
    BarcodeGenerator generator;
    generator.setInputText(QStringLiteral("A-1"));
    generator.setShowText(false);
    generator.setBarHeight(30);
    EXPECT_EQ(ann[2].picture(), generator.picture().convertToFormat(ann[2].picture().format()));
    EXPECT_NE(ann[2].picture(), bo[2].picture());
    EXPECT_EQ(BarcodeRecord::fromBytes(ann[2].userData)->data(), QStringLiteral("A-1"));
    EXPECT_EQ(ann[2].rect(), design[2].rect()); // a QR code keeps its box

    // The photo cell's file is loaded at its own 3×2 size, with its red pixel.
    EXPECT_EQ(ann[3].picture().size(), QSize(3, 2));
    EXPECT_EQ(ann[3].picture().pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_TRUE(ann[3].visible);
    EXPECT_FALSE(bo[3].visible) << "an empty cell leaves the placeholder off the badge";

    // The design itself is unchanged, and a row renders as a LayeredImage.
    EXPECT_EQ(design[1].text, QStringLiteral("Hi ${Name}"));
    LayeredImage image;
    // makeRow fills a LayeredImage with the same four layers, already merged.
    merge.makeRow(0, image);
    EXPECT_EQ(image.layerCount(), 4);
    EXPECT_EQ(image.layer(1).text, QStringLiteral("Hi Ann"));
}

// The design is checked against the columns when MailMerge is built, so a field or picture column
// the list lacks fails at construction and names the column list. Faults in a row's data show only
// when that row is made, with its line in the file.
TEST(MailMerge, RefusesWhatCannotBeMadeNamingTheLine)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("broken.png"), "not a picture");
    writeFile(dir.filePath("list.csv"), "Name,Code,Photo\nAnn,1,\nBo,2,missing.png\nCy,3\nDi,4,broken.png\n");
    const DataTable table = CsvReader::load(dir.filePath("list.csv"));

    const struct { const char* name; QString text; QString code; QString column; const char* message; } designErrors[] = {
        {"text field", QStringLiteral("${Title}"), QStringLiteral("1"), QString(), "${Title}"},
        {"barcode field", QStringLiteral("x"), QStringLiteral("${Id}"), QString(), "${Id}"},
        {"picture column", QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("Picture"), "\"Picture\""},
    };
    for (const auto& c : designErrors) {
        const std::string message = messageOf([&] { MailMerge(listDesign(c.text, c.code, c.column), 0, table); });
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        EXPECT_NE(message.find("Name, Code, Photo"), std::string::npos) << c.name << ": " << message;
    }

    const MailMerge merge(listDesign(QStringLiteral("${Name}"), QStringLiteral("${Code}"), QStringLiteral("Photo")), 0, table);
    EXPECT_NO_THROW(merge.layersForRow(0));
    const struct { int row; const char* message; } rowErrors[] = {
        {1, "Line 3 of the data file: the picture"},
        {2, "Line 4 of the data file has 2 cells, but the first line names 3 columns"},
        {3, "Line 5 of the data file: the picture"},
    };
    for (const auto& c : rowErrors) {
        const std::string message = messageOf([&] { merge.layersForRow(c.row); });
        EXPECT_NE(message.find(c.message), std::string::npos) << c.row << ": " << message;
    }
    // The message for the missing picture also names the file.
    EXPECT_NE(messageOf([&] { merge.layersForRow(1); }).find("missing.png"), std::string::npos);

    // A linear barcode refuses letters: the row says which line and what.
    std::vector<DesignLayer> ean = listDesign(QStringLiteral("x"), QStringLiteral("${Name}"), QString());
    auto record = BarcodeRecord::fromBytes(ean[2].userData);
    record->setSymbology(static_cast<std::uint8_t>(BarcodeSymbology::Ean13));
    ean[2].userData = record->toBytes();
    const MailMerge eanMerge(ean, 0, table);
    const std::string message = messageOf([&] { eanMerge.layersForRow(0); });
    EXPECT_NE(message.find("Line 2 of the data file: no barcode can be made of \"Ann\""), std::string::npos) << message;

    // Digits too few for an EAN-13 are a bad row too, not a smaller symbol.
    std::vector<DesignLayer> shortEan = listDesign(QStringLiteral("x"), QStringLiteral("${Code}"), QString());
    auto shortRecord = BarcodeRecord::fromBytes(shortEan[2].userData);
    shortRecord->setSymbology(static_cast<std::uint8_t>(BarcodeSymbology::Ean13));
    shortEan[2].userData = shortRecord->toBytes();
    const MailMerge shortMerge(shortEan, 0, table);
    const std::string shortMessage = messageOf([&] { shortMerge.layersForRow(0); });
    // "1" is all digits but too few, and the message names the substituted value, not the field.
    EXPECT_NE(shortMessage.find("Line 2 of the data file: no barcode can be made of \"1\""), std::string::npos) << shortMessage;
}

// Code 128 rejects a character outside ISO 8859-1. The message names the line, the whole value and
// the first character refused, and points to QR codes; the error's cause has a key that identifies
// the reason.
TEST(MailMerge, ARowWhoseDataTheSymbologyCannotCarryIsRefusedWithTheReason)
{
    const DataTable table = CsvReader::parse(QStringLiteral("Name,Code\n中文,1\nCafé,2\n").toUtf8(), QStringLiteral("list.csv"), {});
    std::vector<DesignLayer> design = listDesign(QStringLiteral("x"), QStringLiteral("${Name}"), QString());
    auto record = BarcodeRecord::fromBytes(design[2].userData);
    record->setSymbology(static_cast<std::uint8_t>(BarcodeSymbology::Code128));
    design[2].userData = record->toBytes();
    const MailMerge merge(design, 0, table);
    try {
        merge.layersForRow(0);
        ADD_FAILURE() << "Code 128 took Chinese";
    } catch (const KvellisError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Line 2 of the data file: no barcode can be made of \"中文\" (Code 128 carries only Latin "
                                              "letters, digits and signs (ISO 8859-1); \"中\" is not one of them. A QR code carries any text.)."));
        ASSERT_NE(e.cause(), nullptr);
        EXPECT_EQ(e.cause()->key(), QStringLiteral("strCode128Latin1"));
    }
    EXPECT_NO_THROW(merge.layersForRow(1)); // Latin letters with accents are Code 128's own
}

// A picture column survives saving and loading through TemplateFile, and text fields are stored as
// written, not substituted.
TEST(MailMerge, PictureColumnRoundTripsAndOlderFilesReadAsBefore)
{
    TemplateContents contents;
    contents.layers = listDesign(QStringLiteral("${Name}"), QStringLiteral("${Code}"), QStringLiteral("Photo file"));
    const QByteArray bytes = TemplateFile::toBytes(contents);
    const TemplateContents back = TemplateFile::fromBytes(bytes);
    ASSERT_EQ(back.layers.size(), contents.layers.size());
    EXPECT_EQ(back.layers[3].pictureColumn, QStringLiteral("Photo file"));
    EXPECT_TRUE(back.layers[3] == contents.layers[3]);
    EXPECT_EQ(back.layers[1].text, QStringLiteral("${Name}"));

    // Without a picture column nothing is added: the bytes are those of a design without the item.
    contents.layers[3].pictureColumn.clear();
    // Clearing the column drops the item entirely: the bytes shrink by the 10 bytes of "Photo
    // file" plus 4.
    const QByteArray plain = TemplateFile::toBytes(contents);
    EXPECT_EQ(plain.size(), bytes.size() - 4 - QByteArray("Photo file").size());
    EXPECT_TRUE(TemplateFile::fromBytes(plain).layers[3].pictureColumn.isEmpty());
    // The layers with and without the column compare unequal, so == takes pictureColumn into
    // account.
    EXPECT_FALSE(back.layers[3] == TemplateFile::fromBytes(plain).layers[3]);

    // A file of the first format, written from the documented layout, still reads.
    const TemplateContents old = TemplateFile::load(QStringLiteral(KVELLIS_TEST_DATA_DIR "/designer/sample-v1.wt"));
    ASSERT_EQ(old.layers.size(), 3u);
    for (const DesignLayer& l : old.layers)
        EXPECT_TRUE(l.pictureColumn.isEmpty());

    // The item belongs to picture layers only; anything else there is damage, not a column.
    DesignLayer shape(LayerKind::Shape);
    shape.pictureColumn = QStringLiteral("Name");
    // toBytes writes the column on any layer, so the refusal comes from fromBytes when the file is
    // read back.
    contents.layers.push_back(shape);
    const std::string message = messageOf([&] { TemplateFile::fromBytes(TemplateFile::toBytes(contents)); });
    EXPECT_NE(message.find("picture column on a layer that cannot have one"), std::string::npos) << message;
    // On a text layer the same place holds the shrink-to-fit item, which a column is not.
    contents.layers.pop_back();
    contents.layers[1].pictureColumn = QStringLiteral("Name");
    EXPECT_NE(messageOf([&] { TemplateFile::fromBytes(TemplateFile::toBytes(contents)); }).find("damaged"), std::string::npos);
}

namespace {

/// The sample list template: a visitor badge whose texts and QR code take the
/// visitor's name, company and badge code from resources/samples/visitors.csv.
TemplateContents visitorListTemplate()
{
    // Builds the visitor badge through DesignDocument, as the designer does: a 296×128 design with
    // a three-colour palette.
    DesignDocument doc;
    doc.newDesign({QStringLiteral("2.9\" BWR 296x128"), 296, 128,
                   {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(255, 0, 0)}, 1});
    DesignLayer bar(LayerKind::Shape);
    // Each addLayer callback sets the new layer's place and look. The bar is 296×26 at (0,0), with
    // 0x0000FF as both fill and border.
    doc.addLayer(bar, QStringLiteral("Shape"), [](DesignLayer& l) {
        l.shape = 4;
        l.posX = 0;
        l.posY = 0;
        l.width = 296;
        l.height = 26;
        l.fillColor = 0x0000FF;
        l.borderColor = 0x0000FF;
    });
    // All three texts sit at x 8, 200 wide, with no border, fill or border width. VISITOR is white
    // on the bar, and the two fields are black below it.
    auto text = [&](const QString& t, int y, int h, double size, bool bold, LayerColor colour) {
        doc.addLayer(DesignLayer(LayerKind::Text), QStringLiteral("Text"), [&](DesignLayer& l) {
            l.text = t;
            l.posX = 8;
            l.posY = y;
            l.width = 200;
            l.height = h;
            l.font.size = size;
            l.font.bold = bold;
            l.font.color = colour;
            l.borderColor = kLayerColorNone;
            l.fillColor = kLayerColorNone;
            l.borderWidth = 0;
        });
    };
    text(QStringLiteral("VISITOR"), 3, 20, 12, true, 0xFFFFFF);
    text(QStringLiteral("${Name}"), 36, 40, 22, true, 0x000000);
    text(QStringLiteral("${Company}"), 82, 30, 13, false, 0x000000);

    // The picture generated here from the literal text ${Badge} is what the saved template holds;
    // merging replaces it for each row.
    BarcodeGenerator generator;
    generator.setInputText(QStringLiteral("${Badge}"));
    generator.setShowText(false);
    generator.setBarHeight(30);
    DesignLayer code(LayerKind::Image);
    code.setPicture(generator.picture());
    doc.addLayer(code, QStringLiteral("Barcode"), [](DesignLayer& l) {
        l.guid = barcodeLayerGuid();
        l.posX = 208;
        l.posY = 36;
        l.width = 84; // 4 pixels a module for the 21 modules of "V-0001"
        l.height = 84;
        BarcodeRecord record;
        record.setSymbology(0);
        record.setData(QStringLiteral("${Badge}"));
        record.setShowText(false);
        record.setHeight(30);
        l.userData = record.toBytes();
    });
    // Selecting layer 0 and storing current 0 makes the file record layer 0, not the barcode that
    // was added last.
    doc.selectLayer(0);
    TemplateContents contents;
    contents.background = doc.image().background;
    contents.current = 0;
    // Layer order: 0 background, 1 bar, 2 VISITOR, 3 ${Name}, 4 ${Company}, 5 barcode.
    contents.layers = doc.image().layers();
    return contents;
}

} // namespace

// The sample is made by this code: KVELLIS_WRITE_SAMPLES=1 writes it again.
TEST(MailMerge, SampleListTemplateIsTheOneThisCodeMakesAndFitsTheSampleList)
{
    // The saved sample must match, byte for byte, what visitorListTemplate makes now. With
    // KVELLIS_WRITE_SAMPLES set, the file in the source tree is rewritten first, so the comparison
    // then passes.
    const QString path = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples/visitor-list.wt");
    const TemplateContents made = visitorListTemplate();
    if (qEnvironmentVariableIsSet("KVELLIS_WRITE_SAMPLES"))
        TemplateFile::save(made, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), TemplateFile::toBytes(made)) << "run with KVELLIS_WRITE_SAMPLES=1 to write the sample again";

    // Layer 3 is the ${Name} text, so each merged row's text must equal its rowName.
    const MailMerge merge(made.layers, 0, CsvReader::load(QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples/visitors.csv")));
    ASSERT_EQ(merge.rowCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(merge.layersForRow(i)[3].text, merge.rowName(i));
}

// A design has list fields when any text or barcode data holds a field or any picture column is
// set; $${5} is an escape, not a field.
TEST(MailMerge, ADesignHasListFieldsInTextsBarcodesOrPictureColumns)
{
    const struct { const char* name; QString text; QString code; QString column; bool fields; } cases[] = {
        {"none", QStringLiteral("Hello"), QStringLiteral("123"), QString(), false},
        {"escaped", QStringLiteral("Costs $${5}"), QStringLiteral("1"), QString(), false},
        {"text", QStringLiteral("Hi ${Name}"), QStringLiteral("1"), QString(), true},
        {"barcode", QStringLiteral("x"), QStringLiteral("${Code}"), QString(), true},
        {"picture", QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("Photo"), true},
    };
    for (const auto& c : cases) {
        LayeredImage image;
        // replaceLayers loads the design into a LayeredImage, which is what designHasListFields
        // inspects.
        image.replaceLayers(listDesign(c.text, c.code, c.column), 0);
        EXPECT_EQ(designHasListFields(image), c.fields) << c.name;
    }
}
