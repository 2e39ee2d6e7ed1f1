// The check of a list before a run: every kind of problem in its own row of a
// list in a temporary folder, through the core and through kvellis-cli check.
#include "lists/ListCheck.h"
#include "designer/TemplateFile.h"
#include "i18n/StringTable.h"

#include "CliRunner.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

const QString kConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");
const QString kListTemplate = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples/visitor-list.wt");

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

DesignLayer text(const QString& words, int y, bool shrink)
{
    DesignLayer l(LayerKind::Text);
    l.Text = words;
    l.PosX = 4;
    l.PosY = y;
    l.Width = 200;
    l.Height = 30;
    l.BorderWidth = 0;
    l.Font.Name = QStringLiteral("DejaVu Sans");
    l.Font.Size = 16;
    l.ShrinkToFit = shrink;
    l.MinFontSize = 8;
    return l;
}

/// A template with a shrinking name, a title, a company and a photo column,
/// and a list with one row of each problem (row 1 is good).
class ListCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        TemplateContents design = TemplateFile::load(kListTemplate);
        design.layers.resize(1); // the background with the badge type
        design.current = 0;
        design.layers.push_back(text(QStringLiteral("${Name}"), 4, true));
        design.layers.push_back(text(QStringLiteral("${Title}"), 40, false));
        design.layers.push_back(text(QStringLiteral("${Company}"), 70, false));
        DesignLayer photo(LayerKind::Image);
        photo.PosX = 220;
        photo.PosY = 10;
        photo.Width = 60;
        photo.Height = 60;
        photo.PictureColumn = QStringLiteral("Photo");
        design.layers.push_back(photo);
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
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    std::vector<DesignLayer> m_design;
};

} // namespace

TEST_F(ListCheck, ReportsEachProblemOnItsRow)
{
    const ListCheckReport report = checkList(m_design, CsvReader::load(path("list.csv")), QStringLiteral("Badge"));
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
    EXPECT_TRUE(report.problems.back().error.message().contains(QStringLiteral("badge 1"))) << report.problems.back().error.message().toStdString();

    // Rows kept to the good ones and with the missing column there: clean.
    DataTable good = CsvReader::load(path("list.csv"));
    good.columns << QStringLiteral("Company");
    good.rows.resize(1);
    good.rows[0].cells << QStringLiteral("Contoso");
    EXPECT_TRUE(checkList(m_design, good, QStringLiteral("Badge")).clean());
}

TEST_F(ListCheck, TheCommandLineExitsZeroOnlyForACleanListAndWritesTheReport)
{
    const CliRun bad = runCli({"check", "--config", kConfig, path("badge.wt"), "--data", path("list.csv"), "--key", "Badge",
                               "--csv", path("report.csv")});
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
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("Badge,Name,Problem"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("2,Bo Smith,"))) << lines[2].toStdString();

    writeBytes(path("good.csv"), "Name,Title,Photo,Company\nAnn Lee,Guest,face.png,Contoso\nBo Smith,Host,,Contoso\n");
    const CliRun good = runCli({"check", "--config", kConfig, path("badge.wt"), "--data", path("good.csv")});
    EXPECT_EQ(good.exitCode, 0) << good.out.toStdString() << good.err.toStdString();
    EXPECT_TRUE(good.out.contains("All 2 badges of the list can be made; nothing was found.")) << good.out.toStdString();

    const CliRun noKey = runCli({"check", "--config", kConfig, path("badge.wt"), "--data", path("good.csv"), "--key", "Seat"});
    EXPECT_EQ(noKey.exitCode, 1);
    EXPECT_TRUE(noKey.err.contains("The key column \"Seat\" is not a column of the list")) << noKey.err.toStdString();
}
