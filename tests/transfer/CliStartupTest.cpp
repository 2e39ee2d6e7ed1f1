// What kvellis-cli loads to start: commands that draw nothing run as a plain
// Qt Core program, a picture is encoded without the platform plugin and
// fonts, and a missing command module is reported instead of crashing.
#include "CliRunner.h"
#include "TestExit.h"
#include "TransferTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Paths are fixed at build time by the build system's directory macros.
const QString kProgram = QStringLiteral(KVELLIS_BIN_DIR "/kvellis-cli");
const QString kFixtureConfig = QStringLiteral(KVELLIS_TEST_DATA_DIR "/transfer/cli-config.xml");

/// Runs kvellis-cli with the dynamic loader reporting every file it loads;
/// gives the loader's report (standard error, which also holds the program's
/// own messages).
QString loadedFiles(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Makes glibc's dynamic loader list each file it opens on standard error, which the test then
    // searches for library names.
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    // Offscreen means that any command creating a QGuiApplication loads libqoffscreen.so, which
    // marks that the platform was started, and needs no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    EXPECT_TRUE(p.waitForStarted(60000)) << p.errorString().toStdString();
    // Closes standard input so a command that reads it sees end of input and does not wait.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(240000)) << args.join(u' ').toStdString();
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAllStandardError());
}

struct StartCase {
    const char* name;
    QStringList args;
    bool gui;      ///< Qt Gui loaded
    // Checked separately from gui, since Qt Gui can be loaded for encoding without any platform
    // plugin or fonts being started.
    bool platform; ///< a QGuiApplication made: platform plugin and fonts
};

// Lets gtest print a case by its name in failure messages.
std::ostream& operator<<(std::ostream& os, const StartCase& c) { return os << c.name; }

class CliStartup : public ::testing::TestWithParam<StartCase> {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(dir().isValid());
        // A 4 × 2 grey picture saved once for the whole suite, for the cases that encode or render
        // an image.
        ASSERT_TRUE(solid(4, 2, qRgb(90, 90, 90)).save(picture()));
    }
    static QTemporaryDir& dir()
    {
        // A single directory shared by all cases through the function-local static.
        static QTemporaryDir d;
        // The comma expression registers the removal hook and yields true; as a static initialiser
        // it runs only on the first call, so the hook is added once.
        static const bool removedAtExit = (testExitHooks().push_back([] { d.remove(); }), true);
        (void)removedAtExit;
        return d;
    }

public:
    static QString picture() { return dir().filePath(QStringLiteral("p.png")); }
    static QString out(const char* name) { return dir().filePath(QString::fromLatin1(name)); }
};

} // namespace

TEST_P(CliStartup, LoadsOnlyWhatTheCommandNeeds)
{
    const StartCase& c = GetParam();
    QStringList args;
    // Each argument is copied because replace changes its string; OUT gets the case name, so each
    // case writes its own file.
    for (QString a : c.args)
        args << a.replace(QStringLiteral("PICTURE"), CliStartup::picture()).replace(QStringLiteral("OUT"), CliStartup::out(c.name));
    int exitCode = -1;
    const QString report = loadedFiles(kProgram, args, &exitCode);
    // Only the tail of the report is printed, because the loader trace can be very long.
    EXPECT_EQ(exitCode, 0) << report.right(2000).toStdString();
    EXPECT_EQ(report.contains(QStringLiteral("libQt6Gui.so")), c.gui);
    EXPECT_EQ(report.contains(QStringLiteral("libqoffscreen.so")), c.platform);
    // None of the commands may load Qt Network.
    EXPECT_FALSE(report.contains(QStringLiteral("libQt6Network.so")));
}

INSTANTIATE_TEST_SUITE_P(TransferCli, CliStartup, ::testing::Values(
    StartCase{"help", {"--help"}, false, false},
    StartCase{"catalog", {"catalog", "--config", kFixtureConfig}, false, false},
    StartCase{"strings", {"strings"}, false, false},
    StartCase{"ports", {"ports"}, false, false},
    StartCase{"encode_picture", {"encode", "--config", kFixtureConfig, "--type", "Tiny BW", "--image", "PICTURE", "--dither", "-o", "OUT"}, true, false},
    StartCase{"encode_picture_option_forms", {"--trace", "encode", "-config=" + kFixtureConfig, "-type", "Tiny BW", "--image=PICTURE", "-o", "OUT"}, true, false},
    StartCase{"render_picture", {"render", "--config", kFixtureConfig, "--type", "Tiny BW", "--image", "PICTURE", "-o", "OUT"}, true, false},
    // A template draws text: fonts come with the platform.
    StartCase{"encode_template", {"encode", "--config", KVELLIS_SOURCE_DIR "/resources/config.xml", KVELLIS_SOURCE_DIR "/resources/samples/visitor-badge.wt", "-o", "OUT"}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransferCli, AMissingCommandModuleIsReportedAndTheOtherCommandsStillWork)
{
    // The program alone, without the modules that normally sit beside it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A copy of the program in an empty directory, with none of its modules beside it.
    const QString lone = dir.filePath(QStringLiteral("kvellis-cli"));
    ASSERT_TRUE(QFile::copy(kProgram, lone));
    // Copies the original's permissions so the copy can still be executed.
    ASSERT_TRUE(QFile::setPermissions(lone, QFile::permissions(kProgram)));

    QProcess p;
    // x.png does not exist; the error checked below is the start-up one, and no output file may
    // appear.
    p.start(lone, {"encode", "--config", kFixtureConfig, "--type", "Tiny BW", "--image", "x.png", "-o", dir.filePath("o.bin")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(err.startsWith(QStringLiteral("kvellis-cli: the encode command cannot start: "))) << err.toStdString();
    // The error names the full path where the module was looked for, next to the copied program.
    EXPECT_TRUE(err.contains(dir.filePath(QStringLiteral("kvellis-cli-draw.so")))) << err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("o.bin")));

    p.start(lone, {"catalog", "--config", kFixtureConfig});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Catalog needs no module and still lists the fixture's badge types, beginning with Tiny BW
    // and a tab.
    EXPECT_TRUE(p.readAllStandardOutput().startsWith("Tiny BW\t"));
}
