// kvellis-cli with lists as organisers have them: an .xlsx with a design per
// role and photos by key, a mapped column, the list on standard input, and
// --json lines read back as a script reads them.
#include "SpreadsheetFiles.h"

#include "designer/DesignDocument.h"
#include "transfer/ProductCatalog.h"

#include "CliRunner.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testsheets;

namespace {

const QString kConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

/// A template for a badge type: a title, the ${Name} field and a photo from
/// the Ticket column.
void writeTemplate(const QString& path, const QString& badgeType, const QString& title)
{
    const ProductCatalog catalog(kConfig);
    DesignDocument doc;
    doc.newDesign(catalog.find(badgeType)->badgeType());
    // The command's own values run last when a layer is added: set them there.
    doc.addLayer(DesignLayer(LayerKind::Text), QStringLiteral("text"), [&title](DesignLayer& t) {
        t.text = title + QStringLiteral(" ${Name}");
        t.posX = 4;
        t.posY = 4;
        t.width = 200;
        t.height = 30;
        t.font.name = QStringLiteral("DejaVu Sans");
        t.font.size = 14;
    });
    QImage placeholder(10, 10, QImage::Format_RGB32);
    placeholder.fill(Qt::gray);
    DesignLayer picture(LayerKind::Image);
    picture.setPicture(placeholder);
    doc.addLayer(picture, QStringLiteral("photo"), [&placeholder](DesignLayer& photo) {
        photo.setPicture(placeholder);
        photo.posX = 210;
        photo.posY = 4;
        photo.width = 40;
        photo.height = 40;
        photo.pictureColumn = QStringLiteral("Ticket");
    });
    doc.save(path);
}

QList<QJsonObject> jsonLines(const QString& out)
{
    QList<QJsonObject> objects;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << "not a JSON line: " << line.toStdString();
        objects << doc.object();
    }
    return objects;
}

class ListCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        writeTemplate(path("visitor.wt"), QStringLiteral("2.9\" BWR 296x128"), QStringLiteral("Visitor"));
        writeTemplate(path("speaker.wt"), QStringLiteral("4.2\" BWR 400x300"), QStringLiteral("Speaker"));
        writeTemplate(path("staff.wt"), QStringLiteral("2.13\" BWR 250x122"), QStringLiteral("Staff"));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath("photos"));
        QImage face(16, 16, QImage::Format_RGB32);
        face.fill(Qt::darkGray);
        for (const char* name : {"photos/007.jpg", "photos/0042.PNG", "photos/00100.jpeg"})
            ASSERT_TRUE(face.save(path(QString::fromLatin1(name)), name[strlen(name) - 1] == 'G' ? "PNG" : "JPG"));
        // "Full name" where the designs say ${Name}; the fourth guest has no photo.
        const XlsxSheet guests{QStringLiteral("Guests"),
                               {{shared(QStringLiteral("Full name")), shared(QStringLiteral("Role")), shared(QStringLiteral("Ticket"))},
                                {shared(QStringLiteral("Ann Lee")), shared(QStringLiteral("speaker")), shared(QStringLiteral("007"))},
                                {shared(QStringLiteral("Li Lei")), shared(QStringLiteral("staff")), shared(QStringLiteral("0042"))},
                                {},
                                {shared(QStringLiteral("Bo Smith")), shared(QStringLiteral("visitor")), shared(QStringLiteral("00100"))},
                                {shared(QStringLiteral("Cy Wu")), shared(QStringLiteral("press")), shared(QStringLiteral("00200"))}}};
        writeBytes(path("guests.xlsx"), xlsx({{QStringLiteral("Read me"), {{shared(QStringLiteral("see Guests"))}}}, guests}));
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QStringList listArgs(const char* command) const
    {
        return {command, "--config", kConfig, path("visitor.wt"), "--data", path("guests.xlsx"), "--sheet", "Guests",
                "--map", "Name=Full name", "--template-by", "Role", "--template", "speaker=" + path("speaker.wt"),
                "--template", "staff=" + path("staff.wt"), "--template", "visitor=" + path("visitor.wt"), "--photos", path("photos")};
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ListCli, CheckReportsAMissingPhotoAndAValueWithoutTemplate)
{
    const CliRun r = runCli(listArgs("check"));
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    for (const char* expected : {"badge 4 (Cy Wu): Line 6 of the data file: the photo folder", "has no 00200.jpg, .jpeg or .png",
                                 "badge 4 (Cy Wu): No template is given for the Role value \"press\"; the row wears the first template.",
                                 "2 problems in 1 of 4 badges"})
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(expected))) << expected << "\n" << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("badge 1")) << r.out.toStdString();

    // The same as JSON lines, and nothing else on standard output.
    const CliRun json = runCli(listArgs("check") << "--json");
    EXPECT_EQ(json.exitCode, 1);
    const QList<QJsonObject> lines = jsonLines(json.out);
    ASSERT_EQ(lines.size(), 5) << json.out.toStdString();
    const char* results[] = {"ok", "ok", "ok", "problem"};
    const char* keys[] = {"Ann Lee", "Li Lei", "Bo Smith", "Cy Wu"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i]["row"].toInt(), i + 1);
        EXPECT_EQ(lines[i]["key"].toString().toStdString(), keys[i]);
        EXPECT_EQ(lines[i]["result"].toString().toStdString(), results[i]);
        EXPECT_TRUE(lines[i]["base"].isNull());
        EXPECT_FALSE(lines[i]["time"].toString().isEmpty());
        EXPECT_TRUE(lines[i].contains("message"));
    }
    EXPECT_TRUE(lines[3]["message"].toString().contains("00200")) << lines[3]["message"].toString().toStdString();
    EXPECT_TRUE(lines[0]["template"].toString().endsWith("speaker.wt"));
    EXPECT_EQ(lines[4]["summary"].toString(), "check");
    EXPECT_EQ(lines[4]["rows"].toInt(), 4);
    EXPECT_EQ(lines[4]["problems"].toInt(), 2);
}

TEST_F(ListCli, ThreeRolesWearThreeDesignsInOneProofSheetAndRender)
{
    const CliRun proof = runCli(listArgs("render") << "--proof" << path("proof.pdf") << "--skip-bad-rows");
    ASSERT_EQ(proof.exitCode, 0) << proof.err.toStdString();
    EXPECT_TRUE(proof.out.contains("3 badges on")) << proof.out.toStdString();
    EXPECT_TRUE(proof.err.contains("00200")) << proof.err.toStdString();
    QFile pdf(path("proof.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));

    // Each row's picture has its own design's size.
    const CliRun render = runCli(listArgs("render") << "-o" << path("out") << "--skip-bad-rows" << "--json");
    ASSERT_EQ(render.exitCode, 0) << render.err.toStdString();
    const QList<QJsonObject> lines = jsonLines(render.out);
    ASSERT_EQ(lines.size(), 5) << render.out.toStdString();
    EXPECT_EQ(lines[0]["result"].toString(), "skipped"); // row 4, reported first
    EXPECT_EQ(lines[0]["row"].toInt(), 4);
    const QSize sizes[] = {{400, 300}, {250, 122}, {296, 128}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject& o = lines[i + 1];
        EXPECT_EQ(o["row"].toInt(), i + 1);
        EXPECT_EQ(o["result"].toString(), "rendered");
        const QImage picture(o["message"].toString());
        EXPECT_EQ(picture.size(), sizes[i]) << o["message"].toString().toStdString();
    }
    EXPECT_TRUE(lines[1]["badgeType"].toString().startsWith("4.2"));
    EXPECT_EQ(lines[4]["summary"].toString(), "render");
    EXPECT_EQ(lines[4]["rendered"].toInt(), 3);
}

TEST_F(ListCli, ReadsTheListFromStandardInputAndRefusesAHostileOneClearly)
{
    QFile book(path("guests.xlsx"));
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    QStringList args = listArgs("check");
    args[args.indexOf(path("guests.xlsx"))] = QStringLiteral("-");
    const CliRun r = runCli(args, book.readAll());
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("2 problems in 1 of 4 badges")) << r.out.toStdString();

    const CliRun csv = runCli({"check", "--config", kConfig, path("visitor.wt"), "--data", "-", "--map", "Name=Full name"},
                              "Full name,Ticket\nAnn Lee,\n");
    EXPECT_EQ(csv.exitCode, 0) << csv.out.toStdString() << csv.err.toStdString();

    const CliRun damaged = runCli({"check", "--config", kConfig, path("visitor.wt"), "--data", "-"}, "PK\x03\x04 not really a ZIP");
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_TRUE(damaged.err.contains("The spreadsheet \"stdin\" is damaged and cannot be read")) << damaged.err.toStdString();
    EXPECT_TRUE(damaged.out.isEmpty());

    const CliRun unmapped = runCli({"check", "--config", kConfig, path("visitor.wt"), "--data", path("guests.xlsx"), "--sheet", "Guests",
                                    "--map", "Name=Nom"});
    EXPECT_EQ(unmapped.exitCode, 1);
    EXPECT_TRUE(unmapped.err.contains("mapped to the column \"Nom\", but the list has no such column (its columns: Full name, Role, Ticket)"))
        << unmapped.err.toStdString();
}
