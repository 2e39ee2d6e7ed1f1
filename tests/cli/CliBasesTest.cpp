// kvellis-cli send --data with several --port options, against simulated
// bases run as separate processes on their own pseudo-terminals.
#include "CliRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {
const QString kBinDir = QStringLiteral(KVELLIS_BIN_DIR);
const QString kConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");
const QString kListTemplate = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples/visitor-list.wt");

/// One kvellis-basesim process; stopped at the end.
class BaseProcess {
public:
    explicit BaseProcess(const QStringList& args)
    {
        m_process.setProgram(kBinDir + QStringLiteral("/kvellis-basesim"));
        m_process.setArguments(args);
        m_process.start();
        if (!m_process.waitForStarted(30000))
            return;
        while (m_port.isEmpty() && m_process.state() == QProcess::Running) {
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(30000))
                break;
            while (m_process.canReadLine()) {
                const auto match = QRegularExpression(QStringLiteral("^Serving on (.+)$"))
                                       .match(QString::fromLocal8Bit(m_process.readLine()).trimmed());
                if (match.hasMatch())
                    m_port = match.captured(1);
            }
        }
    }
    ~BaseProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(30000))
                m_process.kill();
            m_process.waitForFinished(30000);
        }
    }
    QString port() const { return m_port; }

private:
    QProcess m_process;
    QString m_port;
};

QString writeList(const QTemporaryDir& dir, int rows)
{
    const QString path = dir.filePath(QStringLiteral("guests.csv"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Name,Company,Badge\r\n");
    for (int i = 1; i <= rows; ++i)
        file.write(QStringLiteral("Guest %1,Firm %1,G-%1\r\n").arg(i).toUtf8());
    return path;
}
} // namespace

TEST(CliBases, TwoPortsShareTheListAndTheRecordNamesTheBaseOfEachRow)
{
    QTemporaryDir dir;
    const int rows = 6;
    const QString list = writeList(dir, rows);
    BaseProcess first({QStringLiteral("--write-delay-ms"), QStringLiteral("150")});
    BaseProcess second({QStringLiteral("--write-delay-ms"), QStringLiteral("150")});
    ASSERT_FALSE(first.port().isEmpty());
    ASSERT_FALSE(second.port().isEmpty());
    const CliRun r = runCli({"send", "--config", kConfig, kListTemplate, "--data", list, "--port", first.port(), "--port",
                             second.port(), "--no-wait"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Base 2: sending badge")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("All 6 badges of this list were sent")) << r.out.toStdString();

    QFile record(dir.filePath(QStringLiteral("guests.visitor-list.record.csv")));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(record.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("Row,Name,Time,Result,Base"));
    std::map<int, int> timesSent;
    std::map<QString, int> perBase;
    for (const QString& line : lines) {
        const QStringList cells = line.split(u',');
        ASSERT_EQ(cells.size(), 5) << line.toStdString();
        EXPECT_EQ(cells[3], QStringLiteral("sent"));
        ++timesSent[cells[0].toInt()];
        ++perBase[cells[4]];
    }
    ASSERT_EQ(int(timesSent.size()), rows);
    for (const auto& [row, times] : timesSent)
        EXPECT_EQ(times, 1) << "row " << row;
    EXPECT_GE(perBase["1"], 2);
    EXPECT_GE(perBase["2"], 2);
}

TEST(CliBases, MoreThanFourPortsAreRefused)
{
    QTemporaryDir dir;
    const QString list = writeList(dir, 2);
    QStringList args {"send", "--config", kConfig, kListTemplate, "--data", list, "--no-wait"};
    for (int i = 0; i < 5; ++i)
        args << "--port" << QStringLiteral("/dev/null%1").arg(i);
    const CliRun r = runCli(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("at most 4 bases")) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("guests.visitor-list.record.csv"))));
}
