// kvellis-cli with lists as organisers have them: an .xlsx with a design per
// role and photos by key, a mapped column, the list on standard input, and
// --json lines read back as a script reads them.
#include "RoleTemplate.h"
#include "SpreadsheetFiles.h"

#include "designer/DesignDocument.h"
#include "transfer/ProductCatalog.h"

#include "CliRunner.h"
#include "WaitFor.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace testsheets;

namespace {

const QString kConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");

// ASSERT_TRUE in a void helper returns only from this helper, not from the calling test, so a
// failed open is recorded but SetUp carries on to the next step.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// Every design is written against the same config that each CLI call later passes with --config;
// badgeType is the text the send prompts quote back and the type whose size the renders are
// checked against.
void writeTemplate(const QString& path, const QString& badgeType, const QString& title)
{
    testsheets::writeRoleTemplate(path, kConfig, badgeType, title);
}

// Splits standard output on newlines and drops empty pieces, then parses each piece as JSON. A
// line that fails to parse is a non-fatal failure and still adds the empty object that a failed
// parse yields, so the count checks that follow still see that line.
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

// Each test gets a fresh temporary folder holding three designs, a photos folder and guests.xlsx;
// QTemporaryDir removes the folder when the fixture is destroyed.
class ListCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The three designs differ only in badge type and title; the render and send tests compare
        // picture sizes 296x128, 400x300 and 250x122 against these types.
        writeTemplate(path("visitor.wt"), QStringLiteral("2.9\" BWR 296x128"), QStringLiteral("Visitor"));
        writeTemplate(path("speaker.wt"), QStringLiteral("4.2\" BWR 400x300"), QStringLiteral("Speaker"));
        writeTemplate(path("staff.wt"), QStringLiteral("2.13\" BWR 250x122"), QStringLiteral("Staff"));
        // Photos live in a subfolder so --photos can point at it apart from the templates and the
        // workbook.
        ASSERT_TRUE(QDir(m_dir.path()).mkpath("photos"));
        QImage face(16, 16, QImage::Format_RGB32);
        face.fill(Qt::darkGray);
        // Saves one photo for each of the keys 007, 0042 and 00100, with mixed-case extensions.
        // Only "0042.PNG" ends in an upper-case 'G', so it alone is saved as PNG and the others as
        // JPG. The fifth sheet row's key 00200 has no file.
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
    // The arguments shared by check, render and send: visitor.wt as the positional default design,
    // the Name field filled from "Full name", one design for each Role value, and the photo
    // folder. No rule covers "press", so that row falls back to the first template.
    QStringList listArgs(const char* command) const
    {
        return {command, "--config", kConfig, path("visitor.wt"), "--data", path("guests.xlsx"), "--sheet", "Guests",
                "--map", "Name=Full name", "--template-by", "Role", "--template", "speaker=" + path("speaker.wt"),
                "--template", "staff=" + path("staff.wt"), "--template", "visitor=" + path("visitor.wt"), "--photos", path("photos")};
    }

    // Must stay valid for the whole test; every path() and the record file checked at the end live
    // inside it.
    QTemporaryDir m_dir;
};

} // namespace

// Only the fourth badge has faults, two of them: its photo is missing and its Role has no
// template. Rows without problems print nothing in text mode, which is why no "badge 1" appears.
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
    // JSON mode keeps the exit code that problems give, 1.
    EXPECT_EQ(json.exitCode, 1);
    const QList<QJsonObject> lines = jsonLines(json.out);
    // Five lines: one for each of the four badges plus a summary; the empty sheet row produces no
    // line.
    ASSERT_EQ(lines.size(), 5) << json.out.toStdString();
    const char* results[] = {"ok", "ok", "ok", "problem"};
    const char* keys[] = {"Ann Lee", "Li Lei", "Bo Smith", "Cy Wu"};
    // Every badge line carries a 1-based row, the mapped Name as key, a result, a null base
    // because check talks to no base, a non-empty time, and a message key even when the result is
    // "ok".
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i]["row"].toInt(), i + 1);
        EXPECT_EQ(lines[i]["key"].toString().toStdString(), keys[i]);
        EXPECT_EQ(lines[i]["result"].toString().toStdString(), results[i]);
        EXPECT_TRUE(lines[i]["base"].isNull());
        EXPECT_FALSE(lines[i]["time"].toString().isEmpty());
        EXPECT_TRUE(lines[i].contains("message"));
    }
    EXPECT_TRUE(lines[3]["message"].toString().contains("00200")) << lines[3]["message"].toString().toStdString();
    // The first row's Role is "speaker", so its line names speaker.wt as the template.
    EXPECT_TRUE(lines[0]["template"].toString().endsWith("speaker.wt"));
    EXPECT_EQ(lines[4]["summary"].toString(), "check");
    EXPECT_EQ(lines[4]["rows"].toInt(), 4);
    // The summary repeats the text mode's counts: two problems across four rows.
    EXPECT_EQ(lines[4]["problems"].toInt(), 2);
}

TEST_F(ListCli, ThreeRolesWearThreeDesignsInOneProofSheetAndRender)
{
    // With --skip-bad-rows the faulty row is reported on standard error and the run still exits 0;
    // the proof holds the other three badges.
    const CliRun proof = runCli(listArgs("render") << "--proof" << path("proof.pdf") << "--skip-bad-rows");
    ASSERT_EQ(proof.exitCode, 0) << proof.err.toStdString();
    EXPECT_TRUE(proof.out.contains("3 badges on")) << proof.out.toStdString();
    EXPECT_TRUE(proof.err.contains("00200")) << proof.err.toStdString();
    QFile pdf(path("proof.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // Checks only that the output begins with the PDF file signature, not its pages.
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));

    // Each row's picture has its own design's size.
    const CliRun render = runCli(listArgs("render") << "-o" << path("out") << "--skip-bad-rows" << "--json");
    // Also exits 0 with --skip-bad-rows, this time writing pictures to "out".
    ASSERT_EQ(render.exitCode, 0) << render.err.toStdString();
    const QList<QJsonObject> lines = jsonLines(render.out);
    ASSERT_EQ(lines.size(), 5) << render.out.toStdString();
    EXPECT_EQ(lines[0]["result"].toString(), "skipped"); // row 4, reported first
    EXPECT_EQ(lines[0]["row"].toInt(), 4);
    // In row order the roles are speaker, staff and visitor, so the pictures must have those
    // designs' sizes.
    const QSize sizes[] = {{400, 300}, {250, 122}, {296, 128}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject& o = lines[i + 1];
        EXPECT_EQ(o["row"].toInt(), i + 1);
        EXPECT_EQ(o["result"].toString(), "rendered");
        // A rendered line's message holds the written picture's path, which is loaded here to read
        // its size.
        const QImage picture(o["message"].toString());
        EXPECT_EQ(picture.size(), sizes[i]) << o["message"].toString().toStdString();
    }
    // Row 1 wears the speaker design, whose badge type starts with "4.2".
    EXPECT_TRUE(lines[1]["badgeType"].toString().startsWith("4.2"));
    EXPECT_EQ(lines[4]["summary"].toString(), "render");
    EXPECT_EQ(lines[4]["rendered"].toInt(), 3);
}

// Standard input carries the same workbook bytes as the file, so the report must match the
// file-based check.
TEST_F(ListCli, ReadsTheListFromStandardInputAndRefusesAHostileOneClearly)
{
    QFile book(path("guests.xlsx"));
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    QStringList args = listArgs("check");
    // Replaces the --data path with "-" and leaves every other argument in place.
    args[args.indexOf(path("guests.xlsx"))] = QStringLiteral("-");
    const CliRun r = runCli(args, book.readAll());
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("2 problems in 1 of 4 badges")) << r.out.toStdString();

    // A CSV on standard input with no --sheet and only Name mapped; the empty Ticket cell still
    // lets the check pass with exit code 0.
    const CliRun csv = runCli({"check", "--config", kConfig, path("visitor.wt"), "--data", "-", "--map", "Name=Full name"},
                              "Full name,Ticket\nAnn Lee,\n");
    EXPECT_EQ(csv.exitCode, 0) << csv.out.toStdString() << csv.err.toStdString();

    // The bytes start like a ZIP but are not one. The error names the source "stdin", and standard
    // output stays empty.
    const CliRun damaged = runCli({"check", "--config", kConfig, path("visitor.wt"), "--data", "-"}, "PK\x03\x04 not really a ZIP");
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_TRUE(damaged.err.contains("The spreadsheet \"stdin\" is damaged and cannot be read")) << damaged.err.toStdString();
    EXPECT_TRUE(damaged.out.isEmpty());

    // Maps Name to a column that does not exist; the error lists the real columns in header order.
    const CliRun unmapped = runCli({"check", "--config", kConfig, path("visitor.wt"), "--data", path("guests.xlsx"), "--sheet", "Guests",
                                    "--map", "Name=Nom"});
    EXPECT_EQ(unmapped.exitCode, 1);
    EXPECT_TRUE(unmapped.err.contains("mapped to the column \"Nom\", but the list has no such column (its columns: Full name, Role, Ticket)"))
        << unmapped.err.toStdString();
}

namespace {

/// The pictures a simulated base saved, in the order it received them.
QStringList savedPictures(const QString& folder)
{
    QStringList out;
    // Lists only .png files, sorted by name, so this matches arrival order only when the base's
    // saved names sort that way.
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
        out << QDir(folder).filePath(name);
    return out;
}

} // namespace

TEST_F(ListCli, SendGivesEachRowItsOwnDesignAndEachPromptNamesTheBadgeType)
{
    // Starts a simulated base that saves what it receives into "received"; an empty port means it
    // did not start.
    SimulatedBaseProcess base({QStringLiteral("--save-dir"), path("received"), QStringLiteral("--config"), kConfig});
    ASSERT_FALSE(base.port().isEmpty());
    // By hand: the badge types differ, so the first badge waits for Enter too.
    const CliRun r = runCli(listArgs("send") << "--port" << base.port() << "--skip-bad-rows", "\n\n\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    for (const char* expected : {"Put badge 1 of 4 (Ann Lee) on the NFC base: it is a 4.2\" BWR 400x300 badge. Then press Enter",
                                 "Put badge 2 of 4 (Li Lei) on the NFC base: it is a 2.13\" BWR 250x122 badge.",
                                 "Put badge 3 of 4 (Bo Smith) on the NFC base: it is a 2.9\" BWR 296x128 badge.",
                                 "3 of 4 badges were sent; 1 rows were skipped"})
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(expected))) << expected << "\n" << r.out.toStdString();
    // The skipped row is never offered to the base.
    EXPECT_FALSE(r.out.contains("badge 4 of 4 (Cy Wu) on")) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("00200")) << r.err.toStdString();

    // The base received each badge at its own design's size.
    KV_WAIT_EQ(savedPictures(path("received")).size(), 3, 20000);
    const QStringList received = savedPictures(path("received"));
    // Received in row order, each at the size of its own design.
    const QSize sizes[] = {{400, 300}, {250, 122}, {296, 128}};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(QImage(received[i]).size(), sizes[i]) << received[i].toStdString();
}

TEST_F(ListCli, SendReadsTheListFromStandardInputAndPrintsJsonLinesOnly)
{
    QFile book(path("guests.xlsx"));
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    const QByteArray bytes = book.readAll();
    QStringList args = listArgs("send");
    args[args.indexOf(path("guests.xlsx"))] = QStringLiteral("-");

    // By hand, Enter would have to come from standard input too: refused, saying what to do.
    const CliRun refused = runCli(QStringList(args) << "--port" << "/dev/null", bytes, 240000, m_dir.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("Add --no-wait (each badge goes at once) or --hands-free")) << refused.err.toStdString();
    EXPECT_TRUE(refused.out.isEmpty());

    // Two bases with no arguments; the rows are shared out between them.
    SimulatedBaseProcess first({});
    SimulatedBaseProcess second({});
    ASSERT_FALSE(first.port().isEmpty());
    ASSERT_FALSE(second.port().isEmpty());
    // Two --port options spread the rows over both bases, and --no-wait sends each badge without
    // waiting for Enter.
    const CliRun r = runCli(QStringList(args) << "--port" << first.port() << "--port" << second.port() << "--no-wait"
                                              << "--skip-bad-rows" << "--json",
                            bytes, 240000, m_dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    const QList<QJsonObject> lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 5) << r.out.toStdString();
    EXPECT_EQ(lines[0]["row"].toInt(), 4); // made before the run: the missing photo
    EXPECT_EQ(lines[0]["result"].toString(), "skipped");
    EXPECT_TRUE(lines[0]["base"].isNull());
    EXPECT_TRUE(lines[0]["message"].toString().contains("00200"));
    // With two bases the sent lines can come in any order, so they are indexed by row before the
    // checks.
    std::map<int, QJsonObject> sent;
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(lines[i]["result"].toString(), "sent") << r.out.toStdString();
        EXPECT_FALSE(lines[i]["time"].toString().isEmpty());
        const int base = lines[i]["base"].toInt();
        EXPECT_TRUE(base == 1 || base == 2) << base;
        sent[lines[i]["row"].toInt()] = lines[i];
    }
    // Three distinct rows: no row was sent twice and none went missing.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1]["key"].toString(), "Ann Lee");
    EXPECT_TRUE(sent[1]["badgeType"].toString().startsWith("4.2"));
    EXPECT_TRUE(sent[2]["template"].toString().endsWith("staff.wt"));
    EXPECT_EQ(lines[4]["summary"].toString(), "send");
    EXPECT_EQ(lines[4]["sent"].toInt(), 3);
    EXPECT_EQ(lines[4]["rows"].toInt(), 4);
    // "complete" is true even though one row was skipped.
    EXPECT_TRUE(lines[4]["complete"].toBool());
    // The people's lines went to standard error; the record is in the folder the command ran in.
    EXPECT_TRUE(r.err.contains("Base 2: sending badge") || r.err.contains("Base 1: sending badge")) << r.err.toStdString();
    // The record file lands in the working folder given to runCli, named from "stdin" as the
    // data's name.
    EXPECT_TRUE(QFile::exists(path("stdin.visitor.record.csv")));
}
