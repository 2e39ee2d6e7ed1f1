// The check of a list before a run: every kind of problem in its own row of a
// list in a temporary folder, through the core and through kvellis-cli check.
#include "designer/BarcodeGenerator.h"
#include "designer/BarcodeLayer.h"
#include "designer/TemplateFile.h"
#include "i18n/StringTable.h"
#include "lists/ListCheck.h"

#include "CliRunner.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// Both paths are built by joining the KVELLIS_SOURCE_DIR literal with a relative path, so the
// tests read the configuration and sample template from the source tree, not from the build
// folder.
const QString kConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");
const QString kListTemplate = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples/visitor-list.wt");

// Writes raw bytes, not text, so a test can place a file that is not a picture, or a CSV with
// exact contents, into the temporary folder.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Builds a 200 by 30 text box at x 4 in 16 pt DejaVu Sans with no border. With shrink on, the text
// may go down to 8 pt, which is the size the command-line message names for the long name.
DesignLayer text(const QString& words, int y, bool shrink)
{
    DesignLayer l(LayerKind::Text);
    l.text = words;
    l.posX = 4;
    l.posY = y;
    l.width = 200;
    l.height = 30;
    l.borderWidth = 0;
    l.font.name = QStringLiteral("DejaVu Sans");
    l.font.size = 16;
    l.shrinkToFit = shrink;
    l.minFontSize = 8;
    return l;
}

/// A template with a shrinking name, a title, a company and a photo column,
/// and a list with one row of each problem (row 1 is good).
class ListCheck : public ::testing::Test {
protected:
    // Keeps only the template's first layer, then adds Name (shrinking), Title, Company and a 60
    // by 60 photo taken from the Photo column. The CSV has no Company column, so the list-wide
    // MissingColumn is expected. Zero-based rows 1 to 6 each carry one problem: a missing file, a
    // file that is not an image, a name too long even at 8 pt, an empty Title, a name with a
    // character the font cannot draw, and Badge 1001 repeated from row 0.
    void SetUp() override
    {
        TemplateContents design = TemplateFile::load(kListTemplate);
        design.layers.resize(1); // the background with the badge type
        design.current = 0;
        design.layers.push_back(text(QStringLiteral("${Name}"), 4, true));
        design.layers.push_back(text(QStringLiteral("${Title}"), 40, false));
        design.layers.push_back(text(QStringLiteral("${Company}"), 70, false));
        DesignLayer photo(LayerKind::Image);
        photo.posX = 220;
        photo.posY = 10;
        photo.width = 60;
        photo.height = 60;
        photo.pictureColumn = QStringLiteral("Photo");
        design.layers.push_back(photo);
        // The core tests check these layers directly, while the command-line tests read the same
        // design from badge.wt.
        m_design = design.layers;
        TemplateFile::save(design, path("badge.wt"));

        QImage face(20, 20, QImage::Format_RGB32);
        face.fill(Qt::gray);
        ASSERT_TRUE(face.save(path("face.png")));
        writeBytes(path("broken.png"), "this is not a picture");
        writeBytes(path("list.csv"), QString::fromUtf8(
            "Name,Title,Photo,Badge\n"
            "Ann Lee,Guest,face.png,1001\n"
            "Bo Smith,Guest,missing.png,1002\n"
            "Cy Wu,Guest,broken.png,1003\n"
            "Maximilian Alexander Oberhausenberger-Wittelsbach von Hohenzollern,Guest,face.png,1004\n"
            "Di Lu,,face.png,1005\n"
            "Ed \U0010FFFD,Guest,face.png,1006\n"
            "Fay Ng,Guest,face.png,1001\n").toUtf8());
    }
    // All files, including the picture names in the CSV, live in the one temporary folder that is
    // removed with the fixture.
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    std::vector<DesignLayer> m_design;
};

} // namespace

TEST_F(ListCheck, ReportsEachProblemOnItsRow)
{
    // Badge is passed as the key column, so the repeated 1001 on row 6 is reported as a duplicate.
    const ListCheckReport report = checkList(m_design, CsvReader::load(path("list.csv")), QStringLiteral("Badge"));
    // A multimap compares as a whole, so the test does not depend on the order of problems within
    // the report and still catches a missing or extra problem.
    std::multimap<int, ListProblemKind> found;
    for (const ListProblem& p : report.problems)
        found.emplace(p.row, p.kind);
    const std::multimap<int, ListProblemKind> expected = {
        {-1, ListProblemKind::MissingColumn}, // ${Company}
        {1, ListProblemKind::CannotMake},     // missing picture
        {2, ListProblemKind::CannotMake},     // unreadable picture
        {3, ListProblemKind::TextTooLong},
        {4, ListProblemKind::EmptyField},
        {5, ListProblemKind::MissingGlyphs},
        {6, ListProblemKind::DuplicateKey},
    };
    EXPECT_EQ(found, expected);
    EXPECT_EQ(report.rowCount, 7);
    EXPECT_EQ(report.rowsWithProblems(), 7); // six rows and the list itself
    ASSERT_EQ(report.problems.size(), expected.size());
    // The duplicate is reported last, and it names the first holder by badge number: zero-based
    // row 0 becomes badge 1.
    EXPECT_TRUE(report.problems.back().error.message().contains(QStringLiteral("badge 1"))) << report.problems.back().error.message().toStdString();

    // Rows kept to the good ones and with the missing column there: clean.
    DataTable good = CsvReader::load(path("list.csv"));
    // Adding the Company column and trimming to the good row 0 clears every problem above, so the
    // report must come back clean.
    good.columns << QStringLiteral("Company");
    good.rows.resize(1);
    good.rows[0].cells << QStringLiteral("Contoso");
    EXPECT_TRUE(checkList(m_design, good, QStringLiteral("Badge")).clean());
}

TEST_F(ListCheck, TheCommandLineExitsZeroOnlyForACleanListAndWritesTheReport)
{
    // With --csv, the report is also written to a file as well as printed.
    const CliRun bad = runCli({"check", "--config", kConfig, path("badge.wt"), "--data", path("list.csv"), "--key", "Badge",
                               "--csv", path("report.csv")});
    // Exit code 1 means the list is not clean. Each expected fragment below matches one printed
    // problem, and badge numbers count from 1.
    EXPECT_EQ(bad.exitCode, 1) << bad.err.toStdString();
    for (const char* expected : {"list: The design uses the field ${Company}", "badge 2 (Bo Smith): ", "missing.png",
                                 "badge 3 (Cy Wu): ", "badge 4 (Maximilian", "even at the smallest size 8 pt",
                                 "badge 5 (Di Lu): The field ${Title} is empty.", "badge 6 (Ed ", "cannot draw",
                                 "badge 7 (Fay Ng): The Badge \"1001\" is also in badge 1.", "7 problems in 7 of 7 badges"})
        EXPECT_TRUE(bad.out.contains(QString::fromUtf8(expected))) << expected << "\n" << bad.out.toStdString();
    QFile csv(path("report.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF")); // spreadsheets then read it as UTF-8
    // The first three bytes are skipped before decoding, and lines are split on CRLF.
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The file holds a header plus one line for each of the 7 problems. Index 1 holds the problem
    // that comes before Bo Smith's, so his row, badge 2, is at index 2.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("Badge,Name,Problem"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("2,Bo Smith,"))) << lines[2].toStdString();

    // Bo Smith has an empty Photo cell, yet the run must exit 0, so an empty picture cell is not
    // reported as a problem.
    writeBytes(path("good.csv"), "Name,Title,Photo,Company\nAnn Lee,Guest,face.png,Contoso\nBo Smith,Host,,Contoso\n");
    const CliRun good = runCli({"check", "--config", kConfig, path("badge.wt"), "--data", path("good.csv")});
    EXPECT_EQ(good.exitCode, 0) << good.out.toStdString() << good.err.toStdString();
    EXPECT_TRUE(good.out.contains("All 2 badges of the list can be made; nothing was found.")) << good.out.toStdString();

    // A --key that names no column of the list is rejected on stderr with exit code 1.
    const CliRun noKey = runCli({"check", "--config", kConfig, path("badge.wt"), "--data", path("good.csv"), "--key", "Seat"});
    EXPECT_EQ(noKey.exitCode, 1);
    EXPECT_TRUE(noKey.err.contains("The key column \"Seat\" is not a column of the list")) << noKey.err.toStdString();
}

namespace {

/// A QR code of `data` at its natural size (whole pixels a module) at x, y.
DesignLayer qrCode(const QString& data, int x, int y)
{
    // The layer is marked as a barcode by its GUID and its record. drawBarcodeLayer then sizes it
    // at natural size, and only the position is set afterwards.
    DesignLayer l(LayerKind::Image);
    l.guid = barcodeLayerGuid();
    BarcodeRecord record;
    record.setSymbology(std::uint8_t(BarcodeSymbology::QrCode));
    record.setData(data);
    l.setBarcodeRecord(record);
    BarcodeGenerator generator;
    drawBarcodeLayer(l, generator, BarcodeFit::NaturalSize, BarcodeSymbology::QrCode);
    l.posX = x;
    l.posY = y;
    return l;
}

// Keeps only the kinds, in report order, so a case can compare the whole sequence with one
// EXPECT_EQ.
std::vector<ListProblemKind> kindsOf(const ListCheckReport& report)
{
    std::vector<ListProblemKind> kinds;
    for (const ListProblem& p : report.problems)
        kinds.push_back(p.kind);
    return kinds;
}

DataTable oneRow(const QString& name)
{
    // Parses a one-row list from memory. Code is always A-1, which is why the quiet-zone message
    // names the barcode "A-1".
    return CsvReader::parse(QStringLiteral("Name,Code\n%1,A-1\n").arg(name).toUtf8(), QStringLiteral("list.csv"), {});
}

} // namespace

TEST(ListCheckBadge, ReportsWhatAPersonWouldRejectAndNothingElse)
{
    // Without Shrink to fit a text was once cut at its box and the check said OK.
    const DesignLayer code = qrCode(QStringLiteral("${Code}"), 200, 20);
    // codeRect is used below to place layers just outside the code or inside its quiet zone.
    const QRect codeRect = code.rect();
    const auto clear = barcodeClearArea(code);
    ASSERT_TRUE(clear);
    EXPECT_GE(clear->pixels, 8); // four modules of two pixels or more
    // The clear area must take in the whole code, with the quiet zone around it.
    EXPECT_TRUE(clear->area.contains(codeRect));

    // Builds a centred, non-shrinking box, so any overflow is cut rather than shrunk and must be
    // caught.
    auto fixedText = [](const QString& words, QRect box) {
        DesignLayer l = text(words, box.y(), false);
        l.posX = box.x();
        l.width = box.width();
        l.height = box.height();
        l.layout = TextLayout::Center;
        return l;
    };
    DesignLayer picture(LayerKind::Image);
    QImage grey(10, 10, QImage::Format_RGB32);
    grey.fill(Qt::gray);
    picture.setPicture(grey);
    picture.width = 10;
    picture.height = 10;
    // Each case lists the layers added after the background and the exact kinds expected. An empty
    // list means the check must report nothing.
    const struct {
        const char* what;
        std::vector<DesignLayer> layers;
        std::vector<ListProblemKind> expected;
    } cases[] = {
        {"a name that fits", {fixedText(QStringLiteral("${Name}"), {4, 4, 180, 30})}, {}},
        {"a name cut at the right of its box", {fixedText(QStringLiteral("${Name} Oberhausenberger-Wittelsbach"), {4, 4, 180, 30})},
         {ListProblemKind::TextTooLong}},
        // The line is taller than the box, but no letter of "Ann" leaves it.
        {"a line taller than its box, letters inside", {fixedText(QStringLiteral("${Name}"), {4, 4, 180, 17})}, {}},
        {"descenders cut at the bottom", {fixedText(QStringLiteral("${Name} jpqy"), {4, 4, 180, 17})}, {ListProblemKind::TextTooLong}},
        {"a text clear of the QR code", {code, fixedText(QStringLiteral("${Name}"), {4, 20, 150, 30})}, {}},
        {"a text beside the QR code", {code, [&] { DesignLayer t = fixedText(QStringLiteral("${Name} Lee"), {40, 20, 158, 30});
                                                   // Right alignment pushes the letters to the box's
                                                   // right edge at x 198, up against the code at x 200.
                                                   t.alignment = TextAlignment::Right;
                                                   return t; }()},
         {ListProblemKind::QuietZone}},
        // A wide box whose letters stop short of the code is no problem.
        {"a box into the quiet zone, letters clear of it", {code, fixedText(QStringLiteral("${Name}"), {4, 20, 195, 30})}, {}},
        {"a picture in the quiet zone", {code, [&] { DesignLayer p = picture; p.posX = codeRect.x() + 4; p.posY = codeRect.bottom() + 2; return p; }()},
         {ListProblemKind::QuietZone}},
        {"a picture clear of it", {code, [&] { DesignLayer p = picture; p.posX = 4; p.posY = 80; return p; }()}, {}},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy of the sample template's first layer, so layers from
        // one case never reach the next.
        std::vector<DesignLayer> layers{TemplateFile::load(kListTemplate).layers[0]};
        layers.insert(layers.end(), c.layers.begin(), c.layers.end());
        // No key column is given here, so no duplicate check takes part.
        const ListCheckReport report = checkList(layers, oneRow(QStringLiteral("Ann")));
        EXPECT_EQ(kindsOf(report), c.expected) << c.what << ": "
                                               << (report.problems.empty() ? std::string() : report.problems[0].error.message().toStdString());
    }

    // What the messages say.
    std::vector<DesignLayer> cut{TemplateFile::load(kListTemplate).layers[0],
                                 fixedText(QStringLiteral("${Name} Oberhausenberger-Wittelsbach"), {4, 4, 180, 30}), code,
                                 fixedText(QStringLiteral("Visitor"), {codeRect.x() - 30, codeRect.bottom() + 1, 100, 24})};
    // The long name overflows its box, and "Visitor" starts 30 pixels left of the code, one pixel
    // below its bottom. Problems come in layer order, text first, then quiet zone.
    const ListCheckReport report = checkList(cut, oneRow(QStringLiteral("Ann")));
    ASSERT_EQ(report.problems.size(), 2u);
    EXPECT_EQ(report.problems[0].error.message(),
              QStringLiteral("The text \"Ann Oberhausenberger-Wittelsbach\" does not fit its box at 16 pt: part of it is cut off. "
                             "Make the box larger, the text shorter or smaller, or turn on Shrink to fit."));
    EXPECT_EQ(report.problems[1].error.message(),
              QStringLiteral("The text \"Visitor\" lies in the quiet zone of the barcode \"A-1\": keep %1 pixels beside the code clear.")
                  .arg(clear->pixels));
    // Both problems are errors, not warnings.
    EXPECT_FALSE(report.onlyWarnings());
}

TEST(ListCheckBadge, ATemplateThatTakesNothingFromTheListIsAWarning)
{
    // A fixed word and the background only: nothing in the design reads from the list.
    const std::vector<DesignLayer> fixed{TemplateFile::load(kListTemplate).layers[0], text(QStringLiteral("Visitor"), 4, false)};
    const ListCheckReport report = checkList(fixed, oneRow(QStringLiteral("Ann")));
    ASSERT_EQ(kindsOf(report), std::vector<ListProblemKind>{ListProblemKind::NoFields});
    EXPECT_EQ(report.problems[0].row, -1);
    EXPECT_TRUE(report.problems[0].isWarning());
    EXPECT_TRUE(report.onlyWarnings());
    EXPECT_FALSE(report.clean()); // not "nothing was found"
    EXPECT_EQ(report.problems[0].error.message(),
              QStringLiteral("The template takes nothing from the list (no ${Column} field, no picture column): all 1 badges will be the same."));

    // A field, or a picture column alone, is something taken from the list.
    std::vector<DesignLayer> named = fixed;
    named[1].text = QStringLiteral("${Name}");
    EXPECT_TRUE(checkList(named, oneRow(QStringLiteral("Ann"))).clean());
    std::vector<DesignLayer> photo = fixed;
    DesignLayer picture(LayerKind::Image);
    picture.pictureColumn = QStringLiteral("Code");
    photo.push_back(picture);
    // Only the absence of NoFields is asserted here, not a clean report.
    EXPECT_TRUE(std::ranges::none_of(checkList(photo, oneRow(QStringLiteral("Ann"))).problems,
                                     [](const ListProblem& p) { return p.kind == ListProblemKind::NoFields; }));
}

TEST(ListCheckBadge, TheBarcodesColumnIsTheNaturalKey)
{
    const QStringList columns{QStringLiteral("Name"), QStringLiteral("Code")};
    std::vector<DesignLayer> layers{TemplateFile::load(kListTemplate).layers[0], text(QStringLiteral("${Name}"), 4, false)};
    // With no barcode in the design, there is no natural key.
    EXPECT_EQ(barcodeKeyColumn(layers, columns), QString());
    layers.push_back(qrCode(QStringLiteral("ID ${code}"), 200, 20));
    // The field is found inside other text and matched to Code despite the lower-case spelling.
    EXPECT_EQ(barcodeKeyColumn(layers, columns), QStringLiteral("Code"));
    // A barcode whose field is not a column of the list gives no key.
    EXPECT_EQ(barcodeKeyColumn(layers, {QStringLiteral("Name")}), QString());
}

TEST_F(ListCheck, TheCommandLineWarnsOfIdenticalBadgesAndKeysOnTheBarcodesColumn)
{
    // A template with no field: a warning, and the check still passes.
    TemplateContents fixed = TemplateFile::load(path("badge.wt"));
    // Keeps the background and adds only a fixed word, so the template reads nothing from the
    // list.
    fixed.layers.resize(1);
    fixed.layers.push_back(text(QStringLiteral("Visitor"), 4, false));
    TemplateFile::save(fixed, path("fixed.wt"));
    // Both rows share Badge 1001. With no barcode and no --key, that is not checked, so the run
    // passes with only the warning.
    writeBytes(path("good.csv"), "Name,Badge\nAnn Lee,1001\nBo Smith,1001\n");
    const CliRun same = runCli({"check", "--config", kConfig, path("fixed.wt"), "--data", path("good.csv")});
    EXPECT_EQ(same.exitCode, 0) << same.out.toStdString() << same.err.toStdString();
    EXPECT_TRUE(same.out.contains(QStringLiteral("list: Warning: The template takes nothing from the list"))) << same.out.toStdString();
    EXPECT_TRUE(same.out.contains(QStringLiteral("All 2 badges of the list can be made; see the warnings below."))) << same.out.toStdString();

    // A barcode of ${Badge}: its duplicates are found without --key.
    TemplateContents coded = fixed;
    coded.layers[1].text = QStringLiteral("${Name}");
    // Once a barcode encodes ${Badge}, that column becomes the key without --key, and the repeated
    // 1001 fails the run.
    coded.layers.push_back(qrCode(QStringLiteral("${Badge}"), 220, 20));
    TemplateFile::save(coded, path("coded.wt"));
    const CliRun twice = runCli({"check", "--config", kConfig, path("coded.wt"), "--data", path("good.csv")});
    EXPECT_EQ(twice.exitCode, 1) << twice.out.toStdString() << twice.err.toStdString();
    EXPECT_TRUE(twice.out.contains(QStringLiteral("badge 2 (Bo Smith): The Badge \"1001\" is also in badge 1."))) << twice.out.toStdString();
}
