/*
 * Tests how AppPaths picks between a layout beside the program and an installed one, and where
 * each file then lands. Each test builds a fake environment in a temporary root: a program folder,
 * a writability flag, a home folder and optional XDG values. The installed layout applies when a
 * bin folder has a sibling share folder of this program's name, or when the program folder is
 * read-only. An installed program reads the user's copy of a file first and falls back to the
 * shared folder; files it writes go to the user's folders. XDG values count only when absolute,
 * and logging writes nothing under the prefix.
 */
#include "paths/AppPaths.h"
#include "log/Log4me.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {
// std::string so that gtest prints mismatched paths readably.
std::string s(const QString& t) { return t.toStdString(); }

/// A temporary root holding a home folder and the program folders of each layout.
class AppPathsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }

    // cleanPath drops trailing slashes and dots, so expectations compare normalised strings.
    QString path(const QString& relative) const { return QDir::cleanPath(m_root.filePath(relative)); }

    QString makeDir(const QString& relative) const
    {
        const QString p = path(relative);
        EXPECT_TRUE(QDir().mkpath(p)) << s(p);
        return p;
    }

    void writeFile(const QString& relative, const QByteArray& bytes = "x") const
    {
        // The parent folders are made first, since QFile creates none.
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << s(relative);
        f.write(bytes);
    }

    // Empty XDG values stand for unset variables; home is always the root's home folder.
    AppPathsEnvironment env(const QString& programDir, bool writable = true, QString xdgConfig = {},
                            QString xdgData = {}) const
    {
        return AppPathsEnvironment{makeDir(programDir), writable, path(QStringLiteral("home")), std::move(xdgConfig),
                                   std::move(xdgData)};
    }

    /// Every file and folder below a folder, relative to it.
    QStringList listing(const QString& relative) const
    {
        // Hidden entries are included and the list is sorted, so two listings compare regardless
        // of the order the iterator yields them.
        QStringList out;
        QDirIterator it(path(relative), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(path(relative)).relativeFilePath(it.next());
        out.sort();
        return out;
    }

    QTemporaryDir m_root;
};

TEST_F(AppPathsTest, LayoutFollowsThePrefixAndTheProgramFoldersWritability)
{
    struct Case {
        const char* name;
        const char* programDir;
        bool writable;
        const char* makeShare; // made before the paths are computed; nullptr: none
        AppPaths::Layout layout;
        const char* sharedDir;
    };
    // The prefix is recognised only by a share folder of this program's name beside bin; a
    // writable bin does not prevent it.
    const Case cases[] = {
        {"build folder", "build/bin", true, nullptr, AppPaths::Layout::BesideProgram, "build/bin"},
        // root may write into /usr/bin: the prefix decides, not writability.
        {"prefix, writable bin", "usr/bin", true, "usr/share/kvellis", AppPaths::Layout::Installed, "usr/share/kvellis"},
        {"prefix, read-only bin", "usr/local/bin", false, "usr/local/share/kvellis", AppPaths::Layout::Installed,
         "usr/local/share/kvellis"},
        {"read-only folder without prefix", "opt/kvellis", false, nullptr, AppPaths::Layout::Installed, "opt/kvellis"},
        {"another program's share folder", "other/bin", true, "other/share/something", AppPaths::Layout::BesideProgram,
         "other/bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The share folder must exist before AppPaths is built, because the layout is chosen from
        // the disk at construction.
        if (c.makeShare)
            makeDir(QString::fromLatin1(c.makeShare));
        // Folders from earlier cases stay in the root, but each case uses its own program folder.
        const AppPaths paths(env(QString::fromLatin1(c.programDir), c.writable));
        EXPECT_EQ(paths.layout(), c.layout);
        EXPECT_EQ(s(paths.sharedDir()), s(path(QString::fromLatin1(c.sharedDir))));
        EXPECT_EQ(s(paths.programDir()), s(path(QString::fromLatin1(c.programDir))));
    }
}

TEST_F(AppPathsTest, BesideTheProgramEveryFileStaysInItsFolder)
{
    writeFile(QStringLiteral("home/.config/kvellis/config.xml")); // not consulted beside the program
    // A writable build folder with no share folder beside it.
    const AppPaths paths(env(QStringLiteral("build/bin")));
    const QString bin = path(QStringLiteral("build/bin"));
    EXPECT_EQ(s(paths.configFile()), s(bin + "/config.xml"));
    EXPECT_EQ(s(paths.languageFile()), s(bin + "/language.dat"));
    EXPECT_EQ(s(paths.logConfigFile()), s(bin + "/log4me.ini"));
    EXPECT_EQ(s(paths.logBaseDir()), s(bin));
    EXPECT_EQ(s(paths.firmwareDir()), s(bin + "/Firmware"));
    EXPECT_EQ(s(paths.updateIniFile()), s(bin + "/update.ini"));
    // Beside the program makeUserFolders succeeds yet creates nothing: the build folder still
    // holds only bin.
    EXPECT_TRUE(paths.makeUserFolders());
    EXPECT_EQ(listing(QStringLiteral("build")), QStringList{QStringLiteral("bin")});
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("home/.local"))));
}

// The lookup happens on each call: a user copy written after construction takes over from the
// shared copy.
TEST_F(AppPathsTest, InstalledReadsTheUsersOwnCopyFirstThenTheSharedOne)
{
    makeDir(QStringLiteral("usr/share/kvellis"));
    const QString shared = path(QStringLiteral("usr/share/kvellis"));
    const QString own = path(QStringLiteral("home/.config/kvellis"));
    writeFile(QStringLiteral("home/.config/kvellis/language.dat"));
    const AppPaths paths(env(QStringLiteral("usr/bin")));
    ASSERT_TRUE(paths.installed());
    EXPECT_EQ(s(paths.configFile()), s(shared + "/config.xml"));
    EXPECT_EQ(s(paths.languageFile()), s(own + "/language.dat"));
    EXPECT_EQ(s(paths.logConfigFile()), s(shared + "/log4me.ini"));
    writeFile(QStringLiteral("home/.config/kvellis/config.xml"));
    EXPECT_EQ(s(paths.configFile()), s(own + "/config.xml"));
    // A folder of that name is no copy of the file.
    makeDir(QStringLiteral("home/.config/kvellis/log4me.ini"));
    EXPECT_EQ(s(paths.logConfigFile()), s(shared + "/log4me.ini"));
    // update.ini is always in the user's config folder, even when no copy exists there yet.
    EXPECT_EQ(s(paths.updateIniFile()), s(own + "/update.ini"));
    EXPECT_EQ(s(paths.firmwareDir()), s(path(QStringLiteral("home/.local/share/kvellis/Firmware"))));
    EXPECT_EQ(s(paths.logBaseDir()), s(path(QStringLiteral("home/.local/share/kvellis"))));
}

TEST_F(AppPathsTest, InstalledHonoursAbsoluteXdgBaseDirectoriesOnly)
{
    makeDir(QStringLiteral("usr/share/kvellis"));
    struct Case {
        const char* name;
        QString xdgConfig;
        QString xdgData;
        const char* userConfigDir;
        const char* userDataDir;
    };
    // The trailing slash of "data/" disappears through cleanPath; "cfg" and "./data" are relative
    // and fall back to the home defaults.
    const Case cases[] = {
        {"unset", {}, {}, "home/.config/kvellis", "home/.local/share/kvellis"},
        {"absolute", path(QStringLiteral("cfg")), path(QStringLiteral("data/")), "cfg/kvellis", "data/kvellis"},
        {"relative values are ignored", QStringLiteral("cfg"), QStringLiteral("./data"), "home/.config/kvellis",
         "home/.local/share/kvellis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AppPaths paths(env(QStringLiteral("usr/bin"), true, c.xdgConfig, c.xdgData));
        EXPECT_EQ(s(paths.userConfigDir()), s(path(QString::fromLatin1(c.userConfigDir))));
        EXPECT_EQ(s(paths.userDataDir()), s(path(QString::fromLatin1(c.userDataDir))));
        // update.ini follows whichever user config folder was chosen.
        EXPECT_EQ(s(paths.updateIniFile()), s(path(QString::fromLatin1(c.userConfigDir)) + "/update.ini"));
    }
}

TEST_F(AppPathsTest, CurrentEnvironmentReadsTheXdgVariables)
{
    // The variables are restored before any expectation, so a failing check cannot leave the
    // process environment changed.
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", path(QStringLiteral("cfg")).toLocal8Bit());
    qunsetenv("XDG_DATA_HOME");
    const AppPathsEnvironment env = AppPathsEnvironment::current();
    for (const auto& [name, saved] : {std::pair{"XDG_CONFIG_HOME", savedConfig}, std::pair{"XDG_DATA_HOME", savedData}}) {
        // qgetenv gives a null array for an unset variable, which is unset again rather than set
        // to empty.
        if (saved.isNull())
            qunsetenv(name);
        else
            qputenv(name, saved);
    }
    EXPECT_EQ(s(env.xdgConfigHome), s(path(QStringLiteral("cfg"))));
    // An unset XDG_DATA_HOME reads as an empty string.
    EXPECT_TRUE(env.xdgDataHome.isEmpty());
    EXPECT_FALSE(env.programDir.isEmpty());
}

TEST_F(AppPathsTest, AChosenFolderHoldsEverythingEvenUnderAPrefix)
{
    makeDir(QStringLiteral("usr/share/kvellis"));
    // inFolder forces the beside layout even though the prefix and share folder are present.
    const AppPaths paths = AppPaths::inFolder(makeDir(QStringLiteral("usr/bin")));
    EXPECT_FALSE(paths.installed());
    EXPECT_EQ(s(paths.configFile()), s(path(QStringLiteral("usr/bin/config.xml"))));
    EXPECT_EQ(s(paths.firmwareDir()), s(path(QStringLiteral("usr/bin/Firmware"))));
}

// An installed program's start and stop lines land in the user's data folder,
// configured by the shipped log4me.ini, and nothing is written under the prefix.
TEST_F(AppPathsTest, InstalledLogWritesOnlyIntoTheUsersDataFolder)
{
    // The shipped ini uses CRLF lines and a relative log path.
    writeFile(QStringLiteral("usr/share/kvellis/log4me.ini"), "[log4me]\r\npath=logs\r\nlevel=info\r\n");
    writeFile(QStringLiteral("usr/share/kvellis/config.xml"));
    const AppPaths paths(env(QStringLiteral("usr/bin")));
    // A snapshot of the prefix, compared after logging.
    const QStringList before = listing(QStringLiteral("usr"));
    ASSERT_TRUE(paths.makeUserFolders());
    {
        // The block scope destroys the session and the log before the checks, so both the start
        // and the stop line are written.
        Log4me log(Log4meEnvironment{paths.logBaseDir(), {}, paths.logConfigFile()});
        Log4meSession session(log);
    }
    EXPECT_EQ(listing(QStringLiteral("usr")), before);
    const QStringList logs = QDir(path(QStringLiteral("home/.local/share/kvellis/logs"))).entryList(QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    QFile f(QDir(path(QStringLiteral("home/.local/share/kvellis/logs"))).filePath(logs.first()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Two CRLF line ends: one start line and one stop line.
    EXPECT_EQ(f.readAll().count("\r\n"), 2);
    EXPECT_TRUE(QFileInfo(paths.firmwareDir()).isDir());
    EXPECT_TRUE(QFileInfo(paths.userConfigDir()).isDir());
    // No error log appears in the data folder.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("home/.local/share/kvellis/log4me_err.log"))));
}
} // namespace
