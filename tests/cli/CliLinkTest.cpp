// kvellis-cli's link commands against the simulated base, both run as the
// user runs them: separate processes talking over a pseudo-terminal.
#include "CliRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace {
// The build folder holding the programs and the files shipped beside them.
const QString kBinDir = QStringLiteral(KVELLIS_BIN_DIR);

// One row of the version table: arguments for the simulator, whether --badge is asked, the
// expected exit code, the exact standard output, and a part of standard error (empty means
// standard error is not checked).
struct VersionCase {
    const char* name;
    QStringList baseArgs;
    bool badge;
    int exitCode;
    QString out;        // exact standard output
    QString errSnippet; // part of standard error
};

/// Names the case in test listings instead of dumping its bytes.
void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << c.name;
}

// Runs PrintsVersionOrExplains once for each VersionCase below.
class CliVersionTest : public ::testing::TestWithParam<VersionCase> {};

// Each case starts its own simulator, so a silent or broken base cannot affect another case. At
// the end the base must exit cleanly on SIGTERM, so a base that crashed or failed during the
// exchange fails the case too.
TEST_P(CliVersionTest, PrintsVersionOrExplains)
{
    const VersionCase& c = GetParam();
    SimulatedBaseProcess base(c.baseArgs);
    ASSERT_FALSE(base.port().isEmpty()) << qPrintable(base.log());
    QStringList args {QStringLiteral("version"), QStringLiteral("--port"), base.port()};
    if (c.badge)
        args << QStringLiteral("--badge");
    const CliRun r = runCli(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << qPrintable(r.err);
    EXPECT_EQ(r.out, c.out);
    if (!c.errSnippet.isEmpty()) {
        EXPECT_TRUE(r.err.contains(c.errSnippet)) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(base.port())) << "the message names the port: " << qPrintable(r.err);
    }
    EXPECT_TRUE(base.stopCleanly());
}

// The default base answers 1.8. --ped-version and --dev-version set the base's and the badge's
// answers; --split with --delay must still give the same "1.8". The lambda names each instance
// after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliVersionTest,
    ::testing::Values(
        VersionCase {"Base", {}, false, 0, QStringLiteral("1.8\n"), {}},
        VersionCase {"BaseTwoDigitMinor", {QStringLiteral("--ped-version"), QStringLiteral("2.10")}, false, 0, QStringLiteral("2.10\n"), {}},
        VersionCase {"Badge", {QStringLiteral("--dev-version"), QStringLiteral("3.4")}, true, 0, QStringLiteral("3.4\n"), {}},
        VersionCase {"BaseSplitAndSlow", {QStringLiteral("--split"), QStringLiteral("--delay"), QStringLiteral("30")}, false, 0, QStringLiteral("1.8\n"), {}},
        VersionCase {"SilentBase", {QStringLiteral("--silent")}, false, 1, QString(), QStringLiteral("did not answer")},
        VersionCase {"SilentBaseAskedForBadge", {QStringLiteral("--silent")}, true, 1, QString(), QStringLiteral("The NFC base did not answer")},
        VersionCase {"NoBadge", {QStringLiteral("--no-badge")}, true, 1, QString(), QStringLiteral("No badge")}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

// One way the simulator misbehaves during a send, the exit code expected, and a part of standard
// error. An empty errSnippet is contained in any text, so it checks nothing.
struct SendFaultCase {
    const char* name;
    QStringList baseArgs;
    int exitCode;
    QString errSnippet;
};

void PrintTo(const SendFaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliSendFaultTest : public ::testing::TestWithParam<SendFaultCase> {};

// On success exactly one "Image sent successfully" is required, so doubled acknowledgements must
// not count as a second finished send.
TEST_P(CliSendFaultTest, SendEndsAndSaysWhy)
{
    const SendFaultCase& c = GetParam();
    SimulatedBaseProcess base(c.baseArgs);
    ASSERT_FALSE(base.port().isEmpty()) << qPrintable(base.log());
    const QString sample = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples/visitor-badge.wt");
    // A short wait for each answer; a send that waits for ever fails the run's own limit.
    const CliRun r = runCli({QStringLiteral("send"), sample, QStringLiteral("--port"), base.port(), QStringLiteral("--timeout"),
                             QStringLiteral("2000")},
                            {}, 60000);
    EXPECT_EQ(r.exitCode, c.exitCode) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(c.errSnippet)) << qPrintable(r.err);
    if (c.exitCode == 0) {
        EXPECT_EQ(r.out.count(QStringLiteral("Image sent successfully")), 1) << qPrintable(r.out);
    }
}

// --stop-after with --chatter and --hang-up-after stop the base mid-send in two ways; each must
// end the send with exit 1 and its own message.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliSendFaultTest,
    ::testing::Values(
        SendFaultCase {"ChatterAfterFourChunks", {QStringLiteral("--stop-after"), QStringLiteral("4"), QStringLiteral("--chatter"), QStringLiteral("200")},
                       1, QStringLiteral("the base stopped answering")},
        SendFaultCase {"Unplugged", {QStringLiteral("--hang-up-after"), QStringLiteral("2")}, 1, QStringLiteral("disconnected")},
        SendFaultCase {"EveryAckDoubled", {QStringLiteral("--double-acks")}, 0, QString()}),
    [](const ::testing::TestParamInfo<SendFaultCase>& info) { return std::string(info.param.name); });

TEST(CliVersionErrors, MissingPortGivesOpenErrorAndExitOne)
{
    // Every command that opens a port shows the open error; its bare "\r" becomes a
    // line break so a terminal does not overwrite the first half of the message.
    const QString port = QStringLiteral("/dev/kvellis-no-such-port");
    const QString sample = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples/visitor-badge.wt");
    // Both commands go through the port-opening path, so each must give the same two messages.
    const QList<QStringList> commands {
        {QStringLiteral("version"), QStringLiteral("--port"), port},
        {QStringLiteral("send"), sample, QStringLiteral("--port"), port},
    };
    for (const QStringList& args : commands) {
        const CliRun r = runCli(args);
        EXPECT_EQ(r.exitCode, 1) << qPrintable(args.first());
        EXPECT_FALSE(r.err.contains(QLatin1Char('\r'))) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QStringLiteral("Device \"/dev/kvellis-no-such-port\" Open Error !!!\n"))) << qPrintable(r.err);
        // The port is not there: the port tried and how to list the ones that are, on a line of its own.
        EXPECT_TRUE(r.err.contains(QStringLiteral("does not exist.\nPort tried: \"/dev/kvellis-no-such-port\". Run "
                                                  "\"kvellis-cli ports\" to list the serial ports of this computer.\n")))
            << qPrintable(r.err);
    }
}

// Any non-zero exit passes; the message only has to name the missing option.
TEST(CliVersionErrors, VersionWithoutPortIsAUsageError)
{
    const CliRun r = runCli({QStringLiteral("version")});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--port"))) << qPrintable(r.err);
}

// The first tab-separated field of the catalog's first line gives a real badge type, so encode
// fails on the folder given as --image and not on the type.
TEST(CliMessages, PathsThatAreNotWhatTheyShouldBeSaySo)
{
    const CliRun catalog = runCli({QStringLiteral("catalog")});
    ASSERT_EQ(catalog.exitCode, 0) << qPrintable(catalog.err);
    const QString type = catalog.out.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char('\t'), 0, 0);
    ASSERT_FALSE(type.isEmpty());
    const QString folder = QStringLiteral(KVELLIS_SOURCE_DIR "/resources");
    const QString sample = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples/visitor-badge.wt");
    struct Case {
        QStringList args;
        QString says;
    };
    // A folder given as a picture, a file given as a port and a folder given as a port each need
    // their own message. Neither the generic "File not found" nor the system's ioctl text may
    // appear instead.
    const Case cases[] = {
        {{QStringLiteral("encode"), QStringLiteral("--type"), type, QStringLiteral("--image"), folder, QStringLiteral("-o"),
          QStringLiteral("/dev/null")},
         QStringLiteral("it is a folder, not a picture file")},
        {{QStringLiteral("version"), QStringLiteral("--port"), sample}, QStringLiteral("is not a serial port")},
        {{QStringLiteral("send"), sample, QStringLiteral("--port"), folder}, QStringLiteral("is a folder, not a serial port")},
    };
    for (const Case& c : cases) {
        const CliRun r = runCli(c.args);
        EXPECT_EQ(r.exitCode, 1) << qPrintable(c.args.join(' '));
        EXPECT_TRUE(r.err.contains(c.says)) << qPrintable(r.err);
        EXPECT_FALSE(r.err.contains(QStringLiteral("File not found"))) << qPrintable(r.err);
        EXPECT_FALSE(r.err.contains(QStringLiteral("Inappropriate ioctl for device\n"))) << qPrintable(r.err);
    }
}

// The log folder is read from the key log4me/path of the shipped log4me.ini, so the test follows
// that setting rather than a fixed name.
TEST(CliShippedFiles, TheFoldersTheShippedSettingsNameAreBesideThePrograms)
{
    // A log folder that is missing makes every start write an error line instead of the log.
    const QSettings ini(kBinDir + QStringLiteral("/log4me.ini"), QSettings::IniFormat);
    const QString logs = ini.value(QStringLiteral("log4me/path")).toString();
    ASSERT_FALSE(logs.isEmpty());
    for (const QString& folder : {logs, QStringLiteral("Firmware")})
        EXPECT_TRUE(QFileInfo(QDir(kBinDir).filePath(folder)).isDir()) << qPrintable(folder);
}

// An empty output passes; each line present must split into exactly two tab-separated fields, the
// first one non-empty.
TEST(CliPortsTest, PortsListsNameTabDescription)
{
    const CliRun r = runCli({QStringLiteral("ports")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    // The machine may have no serial port at all; every line that is there has the shape.
    for (const QString& line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        EXPECT_EQ(fields.size(), 2) << qPrintable(line);
        EXPECT_FALSE(fields.first().isEmpty()) << qPrintable(line);
    }
}
} // namespace
