// kvellis-cli send --data with several --port options, against simulated
// bases run as separate processes on their own pseudo-terminals.
#include "CliRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {
// The badge catalog of the source tree, passed with --config so the run does not depend on files
// beside the program.
const QString kConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");
// The record file's name joins this template's base name with the list's, as
// "guests.visitor-list.record.csv".
const QString kListTemplate = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples/visitor-list.wt");


} // namespace

// Six rows go to two simulated bases that each answer after 150 ms. The record must have one
// "sent" line for every row and at least two rows sent by each of the bases "1" and "2".
TEST(CliBases, TwoPortsShareTheListAndTheRecordNamesTheBaseOfEachRow)
{
    QTemporaryDir dir;
    const int rows = 6;
    const QString list = writeGuestList(dir.path(), rows);
    SimulatedBaseProcess first({QStringLiteral("--write-delay-ms"), QStringLiteral("150")});
    SimulatedBaseProcess second({QStringLiteral("--write-delay-ms"), QStringLiteral("150")});
    ASSERT_FALSE(first.port().isEmpty());
    ASSERT_FALSE(second.port().isEmpty());
    const CliRun r = runCli({"send", "--config", kConfig, kListTemplate, "--data", list, "--port", first.port(), "--port",
                             second.port(), "--no-wait"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Base 2: sending badge")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("All 6 badges of this list were sent")) << r.out.toStdString();

    QFile record(dir.filePath(QStringLiteral("guests.visitor-list.record.csv")));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    // Lines end in CRLF; SkipEmptyParts drops the empty piece left after the last one.
    QStringList lines = QString::fromUtf8(record.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("Row,Name,Time,Result,Base"));
    std::map<int, int> timesSent;
    std::map<QString, int> perBase;
    for (const QString& line : lines) {
        const QStringList cells = line.split(u',');
        ASSERT_EQ(cells.size(), 5) << line.toStdString();
        // Each badge is noted as being sent before it goes out, then as sent.
        if (cells[3] == QStringLiteral("sending")) {
            // operator[] inserts 0 for a row seen only as "sending", so such a row is still
            // counted in timesSent and then fails the check of exactly one send below.
            EXPECT_EQ(timesSent[cells[0].toInt()], 0) << "noted as sending after it was sent: " << line.toStdString();
            continue;
        }
        EXPECT_EQ(cells[3], QStringLiteral("sent"));
        ++timesSent[cells[0].toInt()];
        ++perBase[cells[4]];
    }
    // The map is keyed by row number, so this counts distinct rows, not lines.
    ASSERT_EQ(int(timesSent.size()), rows);
    for (const auto& [row, times] : timesSent)
        EXPECT_EQ(times, 1) << "row " << row;
    EXPECT_GE(perBase["1"], 2);
    EXPECT_GE(perBase["2"], 2);
}

// The /dev/nullN paths need not be serial ports: the count is refused before any port is used, and
// no record file may appear.
TEST(CliBases, MoreThanFourPortsAreRefused)
{
    QTemporaryDir dir;
    const QString list = writeGuestList(dir.path(), 2);
    QStringList args {"send", "--config", kConfig, kListTemplate, "--data", list, "--no-wait"};
    for (int i = 0; i < 5; ++i)
        args << "--port" << QStringLiteral("/dev/null%1").arg(i);
    const CliRun r = runCli(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("at most 4 bases")) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("guests.visitor-list.record.csv"))));
}
