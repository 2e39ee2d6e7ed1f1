// Lists whose columns do not match the design: mapped columns, a design per
// row chosen by a column's value, photos found by key in a folder.
#include "lists/ListCheck.h"
#include "designer/MailMerge.h"
#include "designer/PhotoFolder.h"
#include "lists/ColumnMap.h"
#include "lists/DesignChoice.h"
#include "log/KvellisError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <functional>

namespace {

// Runs f and returns the key of the KvellisError it throws, or "(no error)" if nothing is thrown;
// any other exception escapes and fails the test.
std::string keyOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const KvellisError& e) {
        return e.key().toStdString();
    }
    return "(no error)";
}

// Parses a CSV literal under the display name "list.csv".
DataTable table(const char* csv)
{
    return CsvReader::parse(csv, QStringLiteral("list.csv"));
}

} // namespace

TEST(ColumnMap, FillsFieldsFromColumnsOfOtherNames)
{
    // Spaces around both names and the '=' are trimmed.
    EXPECT_EQ(ColumnMap::parse(QStringLiteral(" Name = Full name ")), (ColumnMapping{"Name", "Full name"}));
    // A missing '=', an empty field name, an empty column name or only blanks all give
    // strMapMalformed.
    for (const char* bad : {"Name", "=Full name", "Name=", "  =  "})
        EXPECT_EQ(keyOf([&] { ColumnMap::parse(QString::fromLatin1(bad)); }), "strMapMalformed") << bad;

    // The "Bo" row has a single cell; the checks below show its missing cells read as empty
    // strings.
    DataTable t = table("Full name,Organisation,Company\nAnn Lee,Acme,old\nBo\n");
    // A field that is already a column is overwritten: Company's "old" becomes "Acme". A field
    // that is not a column, Name, is appended after the last column, and every row is filled
    // likewise.
    ColumnMap::apply(t, {{"Name", "Full name"}, {"Company", "Organisation"}});
    EXPECT_EQ(t.columns, (QStringList{"Full name", "Organisation", "Company", "Name"}));
    EXPECT_EQ(t.rows[0].cells, (QStringList{"Ann Lee", "Acme", "Acme", "Ann Lee"}));
    EXPECT_EQ(t.rows[1].cells, (QStringList{"Bo", "", "", "Bo"}));
    // Returns the wanted fields that are still not columns, each once: "Title" appears twice in
    // the input and once in the result.
    EXPECT_EQ(ColumnMap::unfilled({"Name", "Title", "Company", "Title"}, t), QStringList{"Title"});
    // The source column "Job" does not exist, so apply throws strMapNoColumn.
    EXPECT_EQ(keyOf([&] { ColumnMap::apply(t, {{"Title", "Job"}}); }), "strMapNoColumn");

    // The merge then fills ${Name} from "Full name".
    DesignLayer bg(LayerKind::Image);
    DesignLayer text(LayerKind::Text);
    text.text = QStringLiteral("${Name} of ${Company}");
    // Layer 1 is the text layer whose ${Name} and ${Company} are filled from the mapped columns of
    // row 0.
    const MailMerge merge({bg, text}, 1, t);
    EXPECT_EQ(merge.layersForRow(0)[1].text, QStringLiteral("Ann Lee of Acme"));
}

TEST(DesignChoice, ARolePicksTheTemplateAndTheFirstIsTheRest)
{
    EXPECT_EQ(DesignChoice::parseRule(QStringLiteral("speaker=speaker.wt")), (DesignChoice::Rule{"speaker", "speaker.wt"}));
    // A rule without '=' is refused.
    EXPECT_EQ(keyOf([] { DesignChoice::parseRule(QStringLiteral("speaker.wt")); }), "strTemplateRuleMalformed");

    const DataTable t = table("Name,Role\nAnn,Speaker\nBo,staff\nCy,visitor\nDi,press\n");
    // base.wt is the default design, and the "visitor" rule points at the same file.
    const DesignChoice noStar(QStringLiteral("base.wt"), QStringLiteral("Role"),
                              {{"speaker", "speaker.wt"}, {"staff", "staff.wt"}, {"visitor", "base.wt"}});
    // The default comes first and the other files follow in rule order; base.wt is listed once
    // even though two entries name it.
    EXPECT_EQ(noStar.paths(), (QStringList{"base.wt", "speaker.wt", "staff.wt"}));
    std::vector<int> designs;
    std::vector<bool> named;
    for (const DataRow& r : t.rows) {
        designs.push_back(noStar.designOf(t, r));
        named.push_back(noStar.named(t, r));
    }
    // "Speaker" matches the rule "speaker" despite the capital, giving index 1. visitor gets 0
    // because its rule names base.wt, and press gets 0 as the fallback.
    EXPECT_EQ(designs, (std::vector<int>{1, 2, 0, 0}));
    // named is false only for press, which no rule covers.
    EXPECT_EQ(named, (std::vector<bool>{true, true, true, false}));

    const DesignChoice star(QStringLiteral("speaker.wt"), QStringLiteral("Role"),
                            {{"speaker", "speaker.wt"}, {"*", "visitor.wt"}});
    // The "*" rule catches press and gives it visitor.wt, index 1, and the row counts as named.
    EXPECT_EQ(star.designOf(t, t.rows[3]), 1);
    EXPECT_TRUE(star.named(t, t.rows[3]));
    // A missing --template-by column is an error raised by requireColumn.
    EXPECT_EQ(keyOf([&] { DesignChoice(QStringLiteral("a.wt"), QStringLiteral("Kind"), {}).requireColumn(t); }), "strTemplateByNoColumn");
    // With no rules every row wears design 0.
    EXPECT_EQ(DesignChoice(QStringLiteral("a.wt")).designOf(t, t.rows[0]), 0);
}

TEST(PhotoFolder, FindsAKeysPhotoAndNothingOutsideTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("photos/sub"));
    QImage face(8, 8, QImage::Format_RGB32);
    face.fill(Qt::gray);
    // Saves six files. The one named x.gif is written as PNG data, and the rest take their format
    // from the suffix because the format argument is nullptr.
    for (const char* name : {"photos/007.JPG", "photos/0042.png", "photos/0042.jpeg", "photos/sub/9.png", "secret.png", "photos/x.gif"})
        ASSERT_TRUE(face.save(dir.filePath(QString::fromLatin1(name)), name[strlen(name) - 1] == 'f' ? "PNG" : nullptr)) << name;
    const PhotoFolder photos(dir.filePath("photos"));
    // The extension match ignores case, so "007" finds 007.JPG.
    EXPECT_EQ(photos.find(QStringLiteral("007")), QDir(dir.path()).absoluteFilePath("photos/007.JPG"));
    // The key is trimmed. With both 0042.png and 0042.jpeg present, the .jpeg file is returned.
    EXPECT_EQ(photos.find(QStringLiteral(" 0042 ")), QDir(dir.path()).absoluteFilePath("photos/0042.jpeg"));
    // No match for "7" (no leading-zero padding), for x (.gif is not looked for), or for keys
    // reaching a subfolder, the parent, an absolute path or a drive, nor for the empty key.
    for (const char* key : {"7", "x", "../secret", "sub/9", "..", "", "/etc/passwd", "C:secret"})
        EXPECT_TRUE(photos.find(QString::fromLatin1(key)).isEmpty()) << key;
}

TEST(PhotoFolder, TheCheckReportsARowWithoutAPhoto)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("photos"));
    QImage face(8, 8, QImage::Format_RGB32);
    face.fill(Qt::gray);
    ASSERT_TRUE(face.save(dir.filePath("photos/A1.png")));
    DesignLayer bg(LayerKind::Image);
    QImage white(40, 20, QImage::Format_RGB32);
    white.fill(Qt::white);
    bg.setPicture(white);
    bg.width = 40;
    bg.height = 20;
    DesignLayer photo(LayerKind::Image);
    photo.setPicture(face);
    photo.width = 10;
    photo.height = 10;
    // The photo is looked up by the Ticket value. "a1" finds A1.png despite the case, while "B2"
    // has no file.
    photo.pictureColumn = QStringLiteral("Ticket");
    DataTable t = table("Name,Ticket\nAnn,a1\nBo,B2\n");
    t.photoFolder = dir.filePath("photos");
    const ListCheckReport report = checkList({bg, photo}, t);
    // Only the second data row (row index 1) fails, and its message names the formats that were
    // tried.
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].row, 1);
    EXPECT_EQ(report.problems[0].error.key().toStdString(), "strMergeNoPhoto");
    EXPECT_TRUE(report.problems[0].error.message().contains(QStringLiteral("no B2.jpg, .jpeg or .png"))) << report.problems[0].error.message().toStdString();
}
