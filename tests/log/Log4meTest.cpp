/*
 * Tests the Log4me file log against a temporary program folder and a clock the test moves by hand.
 * The log reads log4me.ini beside the program for its section, folder and level. It appends CR LF
 * lines stamped with the clock's time to a daily file named after the clock's day, and falls back
 * to a UTF-16 error log when that file cannot be opened. Start and stop each write an info line,
 * so a level that hides info leaves no file. The cases also cover midnight, appending, rereading
 * the configuration and writers on several threads.
 */
#include "log/Log4me.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <thread>
#include <vector>

namespace {
std::string s(const QString& t) { return t.toStdString(); }

/// A program folder in a temporary directory and a clock the test moves.
class Log4meTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    Log4me makeLog()
    {
        // The clock lambda reads m_now on each call, so changing m_now between calls moves the
        // log's time.
        return Log4me(Log4meEnvironment{m_dir.path(), [this] { return m_now; }});
    }

    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(m_dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QByteArray readFile(const QString& name) const
    {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QStringList linesOf(const QString& name) const
    {
        const QString text = QString::fromUtf8(readFile(name));
        QStringList lines = text.split(QStringLiteral("\r\n"));
        // Splitting on CR LF leaves an empty last piece only when the text ends with CR LF; that
        // piece is dropped before returning.
        EXPECT_TRUE(lines.last().isEmpty()) << "every line ends with CR LF: " << s(name);
        lines.removeLast();
        return lines;
    }

    QStringList logFiles(const QString& folder = QStringLiteral("logs")) const
    {
        return QDir(m_dir.filePath(folder)).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir m_dir;
    // Every line written while a test leaves the clock alone carries 09:26:53.589.
    QDateTime m_now{QDate(2026, 3, 14), QTime(9, 26, 53, 589)};
};

const QString kStartLine = QStringLiteral("[info ]log4me:application starting....");
const QString kStopLine = QStringLiteral("[info ]log4me:application stoping....");

struct LevelCase {
    const char* name;
    QByteArray ini; // empty: no log4me.ini
    bool writes;
};

// Lets gtest print a case by its name alone instead of its bytes.
void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.name;
}

class Log4meLevels : public Log4meTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(Log4meLevels, StartAndStopLinesFollowTheLevel)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("logs"));
    if (!GetParam().ini.isEmpty())
        writeFile("log4me.ini", GetParam().ini);
    {
        Log4me log = makeLog();
        Log4meSession session(log);
        // Stop comes 2500 ms after start, so 09:26:53.589 becomes 09:26:56.089 in the stop line.
        m_now = m_now.addMSecs(2500);
    }
    if (!GetParam().writes) {
        EXPECT_EQ(logFiles(), QStringList());
        EXPECT_FALSE(QFile::exists(m_dir.filePath("log4me_err.log")));
        return;
    }
    ASSERT_EQ(logFiles(), QStringList{"2026-03-14.log"});
    EXPECT_EQ(linesOf("logs/2026-03-14.log"),
              (QStringList{"09:26:53.589 " + kStartLine, "09:26:56.089 " + kStopLine}));
    EXPECT_FALSE(QFile::exists(m_dir.filePath("log4me_err.log")));
}

// Section and key names match whatever their case and surrounding spaces. Missing keys fall back
// to the logs folder and a level that writes info. An empty level, an unknown one, error, or no
// ini at all writes nothing, and keys in another section are ignored.
INSTANTIATE_TEST_SUITE_P(
    , Log4meLevels,
    ::testing::Values(LevelCase{"UpperCaseInfo", "[log4me]\r\npath=logs\r\nlevel=INFO\r\n", true},
                      LevelCase{"Debug", "[LOG4ME]\r\n Level = debug \r\n", true},
                      LevelCase{"DefaultsWhenKeysAreMissing", "[log4me]\r\n", true},
                      LevelCase{"Error", "[log4me]\r\npath=logs\r\nlevel=error\r\n", false},
                      LevelCase{"Unknown", "[log4me]\r\npath=logs\r\nlevel=warn\r\n", false},
                      LevelCase{"EmptyLevelIsNotTheDefault", "[log4me]\r\npath=logs\r\nlevel=\r\n", false},
                      LevelCase{"OtherSection", "[other]\r\nlevel=error\r\n[log4me]\r\nlevel=info\r\n", true},
                      LevelCase{"NoIniFile", QByteArray(), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Log4meTest, EmptyPathWritesBesideTheProgram)
{
    // An empty path puts the daily file in the program folder itself; this ini also uses bare LF
    // line ends.
    writeFile("log4me.ini", "[log4me]\npath=\nlevel=info\n");
    Log4me log = makeLog();
    log.start();
    EXPECT_EQ(QDir(log.logFolder()), QDir(m_dir.path()));
    log.stop();
    EXPECT_EQ(linesOf("2026-03-14.log").size(), 2);
}

TEST_F(Log4meTest, MissingFolderGoesToTheErrorLogInUtf16)
{
    writeFile("log4me.ini", "[log4me]\r\npath=logs\r\nlevel=INFO\r\n");
    {
        Log4me log = makeLog();
        Log4meSession session(log);
        m_now = m_now.addSecs(1);
    }
    EXPECT_FALSE(QDir(m_dir.filePath("logs")).exists()) << "the log does not create its folder";

    // The error log is UTF-16 little-endian without a byte-order mark, so with an ASCII first
    // character its second byte is zero; it holds one line for each of the failed start and stop
    // lines.
    const QByteArray bytes = readFile("log4me_err.log");
    ASSERT_FALSE(bytes.isEmpty());
    ASSERT_EQ(bytes.size() % 2, 0);
    EXPECT_FALSE(bytes.startsWith("\xFF\xFE")) << "no byte-order mark";
    EXPECT_EQ(bytes[1], '\0') << "UTF-16 little-endian";
    QStringDecoder utf16(QStringConverter::Utf16LE);
    QStringList lines = QString(utf16.decode(bytes)).split(QStringLiteral("\r\n"));
    ASSERT_TRUE(lines.last().isEmpty());
    lines.removeLast();
    ASSERT_EQ(lines.size(), 2);

    // The platform's own message for a file in a missing folder.
    QFile probe(m_dir.filePath("logs/2026-03-14.log"));
    ASSERT_FALSE(probe.open(QIODevice::WriteOnly | QIODevice::Append));
    // Each error line names the daily file with native separators and ends with the same error
    // text the probe got.
    const QString dailyFile = QDir::toNativeSeparators(m_dir.filePath("logs/2026-03-14.log"));
    // Error lines carry the full day before the time, unlike daily-file lines; the second line is
    // one second later because the clock moved 1 s.
    EXPECT_TRUE(lines[0].startsWith("2026-03-14 09:26:53.589 ")) << s(lines[0]);
    EXPECT_TRUE(lines[1].startsWith("2026-03-14 09:26:54.589 ")) << s(lines[1]);
    for (const QString& line : lines) {
        EXPECT_TRUE(line.contains(dailyFile)) << s(line);
        EXPECT_TRUE(line.endsWith(probe.errorString())) << s(line);
    }
}

TEST_F(Log4meTest, CrossingMidnightSwitchesToTheNextDaysFile)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("logs"));
    writeFile("log4me.ini", "[log4me]\npath=logs\nlevel=info\n");
    m_now = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 900));
    {
        Log4me log = makeLog();
        Log4meSession session(log);
        log.logInfo("before");
        // The day is taken from the clock for each line, so after midnight this line and the stop
        // line land in a new file.
        m_now = QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 250));
        log.logInfo("after");
    }
    EXPECT_EQ(logFiles(), (QStringList{"2026-12-31.log", "2027-01-01.log"}));
    EXPECT_EQ(linesOf("logs/2026-12-31.log"),
              (QStringList{"23:59:59.900 " + kStartLine, "23:59:59.900 [info ]before"}));
    EXPECT_EQ(linesOf("logs/2027-01-01.log"),
              (QStringList{"00:00:00.250 [info ]after", "00:00:00.250 " + kStopLine}));
}

TEST_F(Log4meTest, AppendsToAnExistingFileAndHandsEachLineOverAtOnce)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("logs"));
    writeFile("log4me.ini", "[log4me]\npath=logs\nlevel=debug\n");
    const QByteArray previous = "08:00:00.000 [info ]an earlier run\r\n08:00:01.000 [info ]\xE6\x97\xA5\r\n";
    writeFile("logs/2026-03-14.log", previous);

    Log4me log = makeLog();
    log.start();
    // Readable by another reader while the writer keeps the file open.
    EXPECT_EQ(readFile("logs/2026-03-14.log"), previous + "09:26:53.589 " + kStartLine.toUtf8() + "\r\n");
    // Level debug lets both debug and error lines through.
    log.logDebug("d");
    log.logError("e");
    log.stop();
    EXPECT_EQ(readFile("logs/2026-03-14.log"),
              previous + "09:26:53.589 " + kStartLine.toUtf8() + "\r\n09:26:53.589 [debug]d\r\n"
                  + "09:26:53.589 [error]e\r\n09:26:53.589 " + kStopLine.toUtf8() + "\r\n");

    // After stop nothing more is written, so the file still ends with the stop line.
    log.logInfo("after stop");
    EXPECT_TRUE(readFile("logs/2026-03-14.log").endsWith(kStopLine.toUtf8() + "\r\n"));
}

#ifdef Q_OS_UNIX
TEST_F(Log4meTest, KeepsTheFileOpenBetweenLines)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("logs"));
    writeFile("log4me.ini", "[log4me]\npath=logs\nlevel=info\n");
    Log4me log = makeLog();
    log.start();
    // Unlinking the file does not stop the open stream; a writer that reopened
    // the file for each line would create it again.
    ASSERT_TRUE(QFile::remove(m_dir.filePath("logs/2026-03-14.log")));
    log.logInfo("into the open stream");
    EXPECT_EQ(logFiles(), QStringList());
    log.stop();
}
#endif

TEST_F(Log4meTest, ConfigurationIsReadAgainAfterASecond)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("logs"));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("other"));
    writeFile("log4me.ini", "[log4me]\npath=logs\nlevel=info\n");
    Log4me log = makeLog();
    log.start();

    // The ini changes at once, but the log reads it again only after more than a second has passed
    // since its last read.
    writeFile("log4me.ini", "[log4me]\npath=other\nlevel=info\n");
    m_now = m_now.addMSecs(900);
    // At 09:26:54.489, 900 ms after start, the old folder is still in use.
    log.logInfo("within the second");
    m_now = m_now.addMSecs(200);
    // At 09:26:54.689, 1100 ms after the last read, the ini is read again, so this line goes to
    // other.
    log.logInfo("after the second");

    QFile::remove(m_dir.filePath("log4me.ini"));
    m_now = m_now.addMSecs(1500);
    // Another 1500 ms brings a read that finds no ini, which switches info off, so this line is
    // dropped.
    log.logInfo("ini deleted");
    EXPECT_FALSE(log.infoEnabled());

    writeFile("log4me.ini", "[log4me]\npath=logs\nlevel=info\n");
    m_now = m_now.addMSecs(1500);
    // At 09:26:57.689 stop reads the restored ini again, so the stop line goes back to logs.
    log.stop();

    EXPECT_EQ(linesOf("logs/2026-03-14.log"),
              (QStringList{"09:26:53.589 " + kStartLine, "09:26:54.489 [info ]within the second",
                           "09:26:57.689 " + kStopLine}));
    EXPECT_EQ(linesOf("other/2026-03-14.log"), QStringList{"09:26:54.689 [info ]after the second"});
}

TEST_F(Log4meTest, LinesFromSeveralThreadsNeverInterleave)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("logs"));
    writeFile("log4me.ini", "[log4me]\npath=logs\nlevel=info\n");
    Log4me log = makeLog();
    log.start();
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i)
                log.logInfo(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + QString(40, u'x'));
        });
    }
    for (std::thread& th : threads)
        th.join();
    log.stop();

    const QStringList lines = linesOf("logs/2026-03-14.log");
    // 4 threads of 200 lines each, plus the start and stop lines, gives 802 lines.
    ASSERT_EQ(lines.size(), kThreads * kLines + 2);
    const QRegularExpression shape("^09:26:53\\.589 \\[info \\]thread (\\d) line (\\d+) x{40}$");
    std::vector<int> next(kThreads, 0);
    // Skips the first and last lines, which are start and stop. Each middle line must be whole,
    // and each thread's numbers must count up from 0 without gaps.
    for (int i = 1; i + 1 < lines.size(); ++i) {
        const auto m = shape.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << s(lines[i]);
        const int t = m.captured(1).toInt();
        EXPECT_EQ(m.captured(2).toInt(), next[t]++) << "each thread's lines stay in order";
    }
}
} // namespace
