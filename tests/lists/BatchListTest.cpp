// Badges for a list: the record of sent badges, and kvellis-cli render/send
// --data run as the user runs them, against the simulated base on a
// pseudo-terminal.
#include "basesim/BaseSimulator.h"
#include "basesim/ImageSaver.h"
#include "designer/MailMerge.h"
#include "log/KvellisError.h"
#include "lists/BatchJob.h"
#include "lists/BatchRecord.h"
#include "transfer/ProductCatalog.h"
#include "designer/TemplateFile.h"

#include "CliRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// KVELLIS_SOURCE_DIR is pasted before each path, so the tests read the resources of the source
// tree.
const QString kConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");
const QString kListTemplate = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples/visitor-list.wt");
const QString kVisitors = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples/visitors.csv");

// Returns the message of the KvellisError that f throws, or (no error) when nothing is thrown. No
// expected text contains that string, so a missing error fails the caller's find.
std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const KvellisError& e) {
        return e.message().toStdString();
    }
    return "(no error)";
}

// QFile::copy does not overwrite, so any old copy is removed first; each test then works on its
// own copy of the list.
QString copyList(const QTemporaryDir& dir, const QString& name = QStringLiteral("visitors.csv"))
{
    const QString path = dir.filePath(name);
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(kVisitors, path));
    return path;
}

// Converting to RGB32 lets pictures loaded from different files be compared pixel by pixel in one
// format.
QImage picture(const QString& path)
{
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

/// The simulated base on a pseudo-terminal, saving every picture it receives.
class SavingBase {
public:
    // The saver's callback may run off the test thread, so each line it reports is added under the
    // mutex.
    explicit SavingBase(const QString& folder)
    {
        installImageSaver(m_sim, folder, kConfig, [this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines << line;
        });
        m_sim.start();
    }
    QString port() const { return m_sim.portPath(); }
    /// The pictures saved so far, after waiting until there are `count`.
    QStringList pictures(int count)
    {
        // Checks under the lock every 10 ms until count lines have arrived or 30 s have passed,
        // then returns all lines so far. A short list fails the caller's size check.
        QElapsedTimer t;
        t.start();
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (m_lines.size() >= count || t.elapsed() > 30000) {
                    QStringList out;
                    for (const QString& line : m_lines) {
                        EXPECT_TRUE(line.startsWith("Saved picture ")) << line.toStdString();
                        // Drops the 14 characters of "Saved picture ", leaving the path of the
                        // saved file.
                        out << line.mid(14);
                    }
                    return out;
                }
            }
            QThread::msleep(10);
        }
    }
    QStringList violations() const { return m_sim.violations(); }

private:
    BaseSimulator m_sim;
    std::mutex m_mutex;
    // Written by the saver's callback and read by pictures, both under m_mutex.
    QStringList m_lines;
};

} // namespace

TEST(BatchRecord, IsWrittenAfterEachBadgeAndGivesTheRowsLeft)
{
    QTemporaryDir dir;
    const QString list = copyList(dir);
    // With no template, the record is the list's base name plus .record.csv, in the list's folder.
    EXPECT_EQ(BatchRecord::pathFor(list), dir.filePath("visitors.record.csv"));
    // The record belongs to the list and the template together.
    EXPECT_EQ(BatchRecord::pathFor(list, QStringLiteral("/elsewhere/visitor-list.wt")), dir.filePath("visitors.visitor-list.record.csv"));
    EXPECT_NE(BatchRecord::pathFor(list, QStringLiteral("/elsewhere/staff.wt")),
              BatchRecord::pathFor(list, QStringLiteral("/elsewhere/visitor-list.wt")));
    const DataTable table = CsvReader::load(list);

    // The record checks each row's name against this column of the list, here its first column.
    BatchRecord record(BatchRecord::pathFor(list), table.columns.first());
    record.load();
    EXPECT_FALSE(record.exists());
    // rowsLeft gives zero-based indices into the table, while add takes one-based row numbers.
    // After row 1 is sent and row 2 failed, only index 0 is gone, so a failed row stays to be
    // sent.
    EXPECT_EQ(record.rowsLeft(table), (std::vector<int>{0, 1, 2}));

    const QDateTime when(QDate(2026, 3, 1), QTime(9, 30, 0), Qt::UTC);
    record.add(1, QStringLiteral("Ann Lee"), QStringLiteral("sent"), when);
    record.add(2, QStringLiteral("Smith, Bo"), QStringLiteral("failed: the base is busy"), when);
    // Each add is on disk at once: a new reader sees it.
    BatchRecord again(record.path(), table.columns.first());
    again.load();
    ASSERT_EQ(again.entries().size(), 2u);
    EXPECT_EQ(again.entries()[1].name, QStringLiteral("Smith, Bo"));
    EXPECT_EQ(again.entries()[1].result, QStringLiteral("failed: the base is busy"));
    EXPECT_EQ(again.entries()[0].time, when);
    EXPECT_EQ(again.rowsLeft(table), (std::vector<int>{1, 2}));
    QFile file(record.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Lines end in CRLF, times are written in UTC with a Z, and a name holding a comma is quoted.
    EXPECT_EQ(file.readAll(), QByteArray("Row,Name,Time,Result\r\n1,Ann Lee,2026-03-01T09:30:00Z,sent\r\n"
                                         "2,\"Smith, Bo\",2026-03-01T09:30:00Z,failed: the base is busy\r\n"));
}

TEST(BatchRecord, RefusesARecordOfAnotherListOrThatIsNotARecord)
{
    QTemporaryDir dir;
    const DataTable table = CsvReader::load(copyList(dir));
    const QString path = dir.filePath("r.csv");
    // Each case must throw with its text somewhere in the message. The cases are a name that
    // differs from the list's row, a row past the list's three rows, a header that is not a
    // record's, and a row number that is not a number.
    const struct { const char* name; QByteArray bytes; const char* message; } cases[] = {
        {"other name", "Row,Name,Time,Result\n2,Eve,2026-03-01T09:30:00Z,sent\n", "row 2 is \"Eve\" in the record but \"Smith, Bo\" in the list"},
        {"row past the list", "Row,Name,Time,Result\n7,Eve,2026-03-01T09:30:00Z,sent\n", "row 7"},
        {"not a record", "Name,Company\nAnn,Acme\n", "Cannot read the record"},
        {"bad row number", "Row,Name,Time,Result\nx,Eve,t,sent\n", "line 2 is not a row of the record"},
    };
    for (const auto& c : cases) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        const std::string message = messageOf([&] {
            BatchRecord record(path, QStringLiteral("Name"));
            record.load();
            record.rowsLeft(table);
        });
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
    }
    // A record that cannot be written says so; the entry stays for the next write.
    BatchRecord unwritable(dir.filePath("no/such/folder/r.csv"), QStringLiteral("Name"));
    const std::string message = messageOf([&] { unwritable.add(1, QStringLiteral("Ann Lee"), QStringLiteral("sent")); });
    EXPECT_NE(message.find("Cannot write the record"), std::string::npos) << message;
    EXPECT_EQ(unwritable.entries().size(), 1u);
}

TEST(BatchCli, RenderWritesOnePictureForEachRowWithItsName)
{
    QTemporaryDir dir;
    const QString list = copyList(dir);
    // The -o value is a folder here. Each row gives a file named by its three-digit one-based row
    // number and its Name cell, with commas and non-Latin letters kept.
    const CliRun r = runCli({"render", "--config", kConfig, kListTemplate, "--data", list, "-o", dir.filePath("out")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList files = QDir(dir.filePath("out")).entryList({"*.png"}, QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{"001-Ann Lee.png", "002-Smith, Bo.png", QStringLiteral("003-李雷.png")}));
    ASSERT_EQ(files.size(), 3);
    const QImage a = picture(dir.filePath("out/" + files[0]));
    const QImage b = picture(dir.filePath("out/" + files[1]));
    const QImage c = picture(dir.filePath("out/" + files[2]));
    // Every picture has the size 296 by 128, and each row's picture differs from every other.
    EXPECT_EQ(a.size(), QSize(296, 128));
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_NE(a, c);
    // The template alone shows the field names; every row differs from it.
    ASSERT_EQ(runCli({"render", "--config", kConfig, kListTemplate, "-o", dir.filePath("plain.png")}).exitCode, 0);
    EXPECT_NE(picture(dir.filePath("plain.png")), a);
    EXPECT_TRUE(r.out.contains("3 of 3 badges rendered")) << r.out.toStdString();
}

TEST(BatchCli, BadListsAreRefusedNamingTheLineAndNothingIsWritten)
{
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    };
    const QString ragged = write("ragged.csv", "Name,Company,Badge\nAnn,Acme,1\nBo,Initech\n");
    const QString noBadge = write("nobadge.csv", "Name,Company\nAnn,Acme\n");
    const QString empty = write("empty.csv", "Name,Company,Badge\n");
    const struct { QStringList args; const char* message; } cases[] = {
        {{"render", "--config", kConfig, kListTemplate, "--data", ragged, "-o", dir.filePath("o1")}, "Line 3 of the data file has 2 cells, but the first line names 3 columns"},
        {{"render", "--config", kConfig, kListTemplate, "--data", noBadge, "-o", dir.filePath("o2")}, "${Badge}"},
        {{"render", "--config", kConfig, kListTemplate, "--data", empty, "-o", dir.filePath("o3")}, "has no rows below its first line"},
        {{"render", "--config", kConfig, kListTemplate, "--data", dir.filePath("none.csv"), "-o", dir.filePath("o4")}, "none.csv"},
        {{"send", "--config", kConfig, kListTemplate, "--data", ragged, "--port", "/dev/null", "--no-wait"}, "--skip-bad-rows"},
    };
    for (const auto& c : cases) {
        const CliRun r = runCli(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
    }
    // None of these refused runs leaves an output folder or a record behind.
    for (const char* out : {"o1", "o2", "o3", "o4"})
        EXPECT_FALSE(QDir(dir.filePath(out)).exists()) << out;
    EXPECT_FALSE(QFile::exists(BatchRecord::pathFor(ragged, kListTemplate)));

    // When the user says so, the bad row is reported and the others are made.
    const CliRun skipped = runCli({"render", "--config", kConfig, kListTemplate, "--data", ragged, "-o", dir.filePath("o5"), "--skip-bad-rows"});
    // Skipping still exits 0, reports the bad line on the error stream and renders only the good
    // row.
    EXPECT_EQ(skipped.exitCode, 0) << skipped.err.toStdString();
    EXPECT_TRUE(skipped.err.contains("Line 3")) << skipped.err.toStdString();
    EXPECT_EQ(QDir(dir.filePath("o5")).entryList({"*.png"}, QDir::Files).size(), 1);
}

TEST(BatchCli, SendsEveryRowAndTheBaseGetsWhatRenderShows)
{
    QTemporaryDir dir;
    const QString list = copyList(dir);
    SavingBase base(dir.filePath("received"));
    // Without --no-wait the command prompts the user before badges, as the stop test shows; with
    // it the run goes straight through.
    const CliRun r = runCli({"send", "--config", kConfig, kListTemplate, "--data", list, "--port", base.port(), "--no-wait"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Sending badge 3 of 3: " + QStringLiteral("李雷"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("All 3 badges of this list were sent")) << r.out.toStdString();
    // violations lists whatever the simulator found wrong in the exchange, and it must be empty.
    EXPECT_TRUE(base.violations().isEmpty()) << base.violations().join('\n').toStdString();

    ASSERT_EQ(runCli({"render", "--config", kConfig, kListTemplate, "--data", list, "-o", dir.filePath("out")}).exitCode, 0);
    const QStringList rendered = QDir(dir.filePath("out")).entryList({"*.png"}, QDir::Files, QDir::Name);
    // Received pictures are saved in send order and rendered files sort by row number, so the i-th
    // of each must match.
    const QStringList received = base.pictures(3);
    ASSERT_EQ(received.size(), 3);
    ASSERT_EQ(rendered.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(picture(received[i]), picture(dir.filePath("out/" + rendered[i]))) << i;
    EXPECT_NE(picture(received[0]), picture(received[1]));

    BatchRecord record(BatchRecord::pathFor(list, kListTemplate), QStringLiteral("Name"));
    record.load();
    // sentRows holds one-based row numbers.
    EXPECT_EQ(record.sentRows(), (std::set<int>{1, 2, 3}));

    // Sending the list again is refused: the record says it was all sent.
    const CliRun again = runCli({"send", "--config", kConfig, kListTemplate, "--data", list, "--port", base.port(), "--no-wait"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("3 of 3 badges of this list were already sent")) << again.err.toStdString();
}

TEST(BatchCli, AStopInTheMiddleResumesWithOnlyTheRowsLeft)
{
    QTemporaryDir dir;
    const QString list = copyList(dir);
    SavingBase base(dir.filePath("received"));
    // One Enter, then the input ends (as Ctrl+D does): two badges are sent.
    const CliRun first = runCli({"send", "--config", kConfig, kListTemplate, "--data", list, "--port", base.port()}, "\n");
    // The single Enter answers one prompt, and the end of input at the next prompt stops the run,
    // which still exits 0.
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("Put badge 2 of 3 (Smith, Bo) on the NFC base"))) << first.out.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("Put badge 3 of 3 (李雷) on the NFC base"))) << first.out.toStdString();
    EXPECT_TRUE(first.out.contains("Stopped after 2 of 3 badges")) << first.out.toStdString();
    EXPECT_FALSE(first.out.contains("Sending badge 3")) << first.out.toStdString();
    ASSERT_EQ(base.pictures(2).size(), 2);

    // Without --resume, a list with any rows already sent is refused, and the message says how
    // many were sent.
    const CliRun refused = runCli({"send", "--config", kConfig, kListTemplate, "--data", list, "--port", base.port(), "--no-wait"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("2 of 3 badges of this list were already sent")) << refused.err.toStdString();

    // --resume sends only the rows the record does not mark as sent, here row 3.
    const CliRun resumed = runCli({"send", "--config", kConfig, kListTemplate, "--data", list, "--port", base.port(), "--no-wait", "--resume"});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    EXPECT_TRUE(resumed.out.contains("2 of 3 badges were already sent, 1 left")) << resumed.out.toStdString();
    EXPECT_FALSE(resumed.out.contains("Sending badge 1 ")) << resumed.out.toStdString();
    EXPECT_TRUE(resumed.out.contains(QStringLiteral("Sending badge 3 of 3: 李雷"))) << resumed.out.toStdString();

    // The base now holds all three pictures in row order, so they match the full render.
    const QStringList received = base.pictures(3);
    ASSERT_EQ(received.size(), 3);
    ASSERT_EQ(runCli({"render", "--config", kConfig, kListTemplate, "--data", list, "-o", dir.filePath("out")}).exitCode, 0);
    const QStringList rendered = QDir(dir.filePath("out")).entryList({"*.png"}, QDir::Files, QDir::Name);
    ASSERT_EQ(rendered.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(picture(received[i]), picture(dir.filePath("out/" + rendered[i]))) << i;

    BatchRecord record(BatchRecord::pathFor(list, kListTemplate), QStringLiteral("Name"));
    record.load();
    // Each send is noted as it begins, then with its end.
    ASSERT_EQ(record.entries().size(), 6u);
    EXPECT_EQ(record.entries()[4].row, 3);
    EXPECT_TRUE(record.entries()[4].sending());
    EXPECT_EQ(record.entries()[5].row, 3);
    EXPECT_TRUE(record.entries()[5].sent());
    EXPECT_TRUE(record.interruptedRows().empty());
}

TEST(BatchCli, ARowWhoseSendWasCutOffIsMarkedAsPossiblyWrittenAndSentAgain)
{
    QTemporaryDir dir;
    const QString list = copyList(dir);
    // The record path includes the template, the same way the command line computes it.
    const QString recordPath = BatchRecord::pathFor(list, kListTemplate);
    {
        // What a program killed while it sent badge 2 leaves behind.
        QFile f(recordPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Row 2 has a sending entry with no end after it, which the record reads as an interrupted
        // row.
        f.write("Row,Name,Time,Result\r\n1,Ann Lee,2026-03-01T09:30:00Z,sending\r\n1,Ann Lee,2026-03-01T09:30:02Z,sent\r\n"
                "2,\"Smith, Bo\",2026-03-01T09:30:03Z,sending\r\n");
    }
    BatchRecord before(recordPath, QStringLiteral("Name"));
    before.load();
    EXPECT_EQ(before.interruptedRows(), (std::vector<int>{2}));
    EXPECT_EQ(before.sentRows(), (std::set<int>{1}));

    SavingBase base(dir.filePath("received"));
    const CliRun resumed = runCli({"send", "--config", kConfig, kListTemplate, "--data", list, "--port", base.port(), "--no-wait", "--resume"});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    EXPECT_TRUE(resumed.out.contains("Badge 2 of 3 (Smith, Bo) was being sent when the program stopped: it may have been written. It is sent again."))
        << resumed.out.toStdString();
    EXPECT_TRUE(resumed.out.contains("Sending badge 2 of 3: Smith, Bo")) << resumed.out.toStdString();
    // Rows 2 and 3 are sent in this run, so the base saves two pictures.
    EXPECT_EQ(base.pictures(2).size(), 2);

    BatchRecord after(recordPath, QStringLiteral("Name"));
    after.load();
    // section keeps the text before the first colon, since a result may add detail after one.
    std::vector<QString> row2;
    for (const BatchEntry& e : after.entries())
        if (e.row == 2)
            row2.push_back(e.result.section(u':', 0, 0));
    // The resume first closes the old sending entry with interrupted, then sends row 2 again.
    EXPECT_EQ(row2, (std::vector<QString>{"sending", "interrupted", "sending", "sent"}));
    EXPECT_EQ(after.sentRows(), (std::set<int>{1, 2, 3}));
    EXPECT_TRUE(after.interruptedRows().empty());
}

TEST(BatchCli, SkippedRowsAreReportedAndRecordedAndSentOnResumeOnceCorrected)
{
    QTemporaryDir dir;
    const QString list = dir.filePath("list.csv");
    auto writeList = [&](const QByteArray& bytes) {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    writeList("Name,Company,Badge\nAnn,Acme,1\nBo,Initech\nCy,Globex,3\n");
    SavingBase base(dir.filePath("received"));
    const CliRun r = runCli({"send", "--config", kConfig, kListTemplate, "--data", list, "--port", base.port(), "--no-wait", "--skip-bad-rows"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Row skipped: Line 3 of the data file has 2 cells")) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("2 of 3 badges were sent; 1 rows were skipped")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("Sending badge 2")) << r.out.toStdString();
    EXPECT_EQ(base.pictures(2).size(), 2);

    BatchRecord record(BatchRecord::pathFor(list, kListTemplate), QStringLiteral("Name"));
    record.load();
    // The skipped row is noted first, then sending and sent for rows 1 and 3, five entries in all,
    // and row 2 is not among the sent rows.
    EXPECT_EQ(record.sentRows(), (std::set<int>{1, 3}));
    ASSERT_EQ(record.entries().size(), 5u);
    EXPECT_TRUE(record.entries()[0].result.startsWith("skipped: Line 3")) << record.entries()[0].result.toStdString();

    // Corrected, the row left is sent on resume.
    writeList("Name,Company,Badge\nAnn,Acme,1\nBo,Initech,2\nCy,Globex,3\n");
    // With the line corrected, --resume counts the skipped row as left and sends only that row.
    const CliRun resumed = runCli({"send", "--config", kConfig, kListTemplate, "--data", list, "--port", base.port(), "--no-wait", "--resume"});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    EXPECT_TRUE(resumed.out.contains("Sending badge 2 of 3: Bo")) << resumed.out.toStdString();
    EXPECT_TRUE(resumed.out.contains("All 3 badges of this list were sent")) << resumed.out.toStdString();
    EXPECT_EQ(base.pictures(3).size(), 3);
}

TEST(BatchJob, MakesEachRowsBadgeAndNotesEachResultAtOnce)
{
    QTemporaryDir dir;
    const QString list = copyList(dir);
    LayeredImage design;
    design.loadFromFile(kListTemplate);
    // The product is looked up by its name, and the job takes its size, palette, type value and
    // inks.
    const ProductItem item = *ProductCatalog(kConfig).find(QStringLiteral("2.9\" BWR 296x128"));
    BatchJob job(design, CsvReader::load(list), {item.width(), item.height(), item.palette, item.typeVal, item.inks});
    // Here the job's record path comes from the list alone, with no template name in it.
    EXPECT_EQ(job.record().path(), dir.filePath("visitors.record.csv"));
    EXPECT_EQ(job.rowsLeft(), (std::vector<int>{0, 1, 2}));

    // prepare builds one row's badge, and its builder gives both the preview picture and the
    // buffer meant for the base.
    const QImage first = job.prepare(0).builder().previewImage();
    const ByteArray buffer = job.prepare(1).builder().buildImageBuffer();
    const QImage second = job.prepare(1).builder().previewImage();
    EXPECT_EQ(buffer.size(), 9472u);
    EXPECT_EQ(first.size(), QSize(296, 128));
    EXPECT_NE(first, second);
    // The same as kvellis-cli render --data shows for the row.
    ASSERT_EQ(runCli({"render", "--config", kConfig, kListTemplate, "--data", list, "-o", dir.filePath("out")}).exitCode, 0);
    // Converted to RGB32, the job's preview must equal what render wrote for row 1.
    EXPECT_EQ(first.convertToFormat(QImage::Format_RGB32), picture(dir.filePath("out/001-Ann Lee.png")));

    // markSent and markFailed take zero-based indices and write the record at once. Afterwards
    // only the failed index 1 and the untouched index 2 are left.
    job.markSent(0);
    job.markFailed(1, QStringLiteral("the base is busy"));
    BatchRecord onDisk(job.record().path(), QStringLiteral("Name"));
    onDisk.load();
    ASSERT_EQ(onDisk.entries().size(), 2u);
    EXPECT_EQ(onDisk.entries()[1].result, QStringLiteral("failed: the base is busy"));
    EXPECT_EQ(job.rowsLeft(), (std::vector<int>{1, 2}));

    // A second job on the same list starts from the record.
    BatchJob again(design, CsvReader::load(list), {item.width(), item.height(), item.palette, item.typeVal});
    // A job given settings without inks still finds the same record and the same rows left.
    EXPECT_EQ(again.rowsLeft(), (std::vector<int>{1, 2}));
}

TEST(BatchCli, PicturesComeFromTheColumnRelativeToTheList)
{
    QTemporaryDir dir;
    // Adds an image layer fed by the Photo column to the list template and saves the result as a
    // new template.
    TemplateContents contents = TemplateFile::load(kListTemplate);
    DesignLayer photo(LayerKind::Image);
    QImage placeholder(8, 8, QImage::Format_RGB32);
    placeholder.fill(Qt::white);
    photo.setPicture(placeholder);
    // The layer spans x from 150 to 210 and y from 40 to 120, so the pixel (180, 80) checked below
    // lies inside it.
    photo.posX = 150;
    photo.posY = 40;
    photo.width = 60;
    photo.height = 80;
    photo.pictureColumn = QStringLiteral("Photo");
    contents.layers.push_back(photo);
    const QString design = dir.filePath("photo-list.wt");
    TemplateFile::save(contents, design);

    // Picture paths in the list are resolved from the list's folder, so photos/ann.png finds this
    // file.
    QDir(dir.path()).mkdir("photos");
    QImage black(6, 8, QImage::Format_RGB32);
    black.fill(Qt::black);
    ASSERT_TRUE(black.save(dir.filePath("photos/ann.png")));
    auto writeList = [&](const QByteArray& bytes) {
        QFile f(dir.filePath("list.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    writeList("Name,Company,Badge,Photo\nAnn,Acme,1,photos/ann.png\nBo,Initech,2,photos/bo.png\n");
    const CliRun missing = runCli({"render", "--config", kConfig, design, "--data", dir.filePath("list.csv"), "-o", dir.filePath("out")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("Line 3 of the data file: the picture")) << missing.err.toStdString();
    EXPECT_TRUE(missing.err.contains("bo.png")) << missing.err.toStdString();

    // An empty Photo cell is accepted and leaves that badge without a photo.
    writeList("Name,Company,Badge,Photo\nAnn,Acme,1,photos/ann.png\nBo,Acme,1,\n");
    const CliRun r = runCli({"render", "--config", kConfig, design, "--data", dir.filePath("list.csv"), "-o", dir.filePath("out")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage ann = picture(dir.filePath("out/001-Ann.png"));
    const QImage bo = picture(dir.filePath("out/002-Bo.png"));
    // Ann's photo is black where Bo's badge, without a photo, stays white.
    EXPECT_EQ(ann.pixel(180, 80), qRgb(0, 0, 0));
    EXPECT_EQ(bo.pixel(180, 80), qRgb(255, 255, 255));
}
