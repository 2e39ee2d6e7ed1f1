// kvellis-cli paths, run from the build folder and from a copy laid out as an
// installed program (<prefix>/bin beside <prefix>/share/kvellis).
#include "CliRunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {
// Converts to std::string for gtest failure messages.
std::string s(const QString& t) { return t.toStdString(); }

/// Every entry below a folder with its size, to see that a run wrote nothing.
QStringList listing(const QString& dir)
{
    QStringList out;
    // Hidden is included so that dot-folders such as .local and .config under the temporary home
    // are listed.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // The size is kept beside each path so that a file rewritten in place also changes the
        // listing.
        out << it.filePath() + u' ' + QString::number(it.fileInfo().size());
    }
    // Sorted because QDirIterator gives no fixed order.
    out.sort();
    return out;
}

// Run from the build folder, every path lies directly in the cleaned KVELLIS_BIN_DIR, with no
// "(not there yet)" suffix.
TEST(PathsCommand, BesideTheProgramNamesTheFilesInItsFolder)
{
    const CliRun r = runCli({QStringLiteral("paths")});
    ASSERT_EQ(r.exitCode, 0) << s(r.err);
    const QString bin = QDir::cleanPath(QStringLiteral(KVELLIS_BIN_DIR));
    const QStringList lines = r.lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Run from its own folder"))) << s(r.out);
    EXPECT_TRUE(lines.contains(QStringLiteral("Badge catalog: %1/config.xml").arg(bin))) << s(r.out);
    EXPECT_TRUE(lines.contains(QStringLiteral("Translations: %1/language.dat").arg(bin))) << s(r.out);
    EXPECT_TRUE(lines.contains(QStringLiteral("Log folder: %1/logs").arg(bin))) << s(r.out);
    EXPECT_TRUE(lines.contains(QStringLiteral("Firmware folder: %1/Firmware").arg(bin))) << s(r.out);
}

// Lays out an installed copy under a temporary root: the program in usr/bin, config.xml and
// log4me.ini in usr/share/kvellis, and an empty home. language.dat is not copied, so the
// translations line ends in "(not there yet)".
class InstalledPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(path("usr/bin")));
        ASSERT_TRUE(QDir().mkpath(path("usr/share/kvellis")));
        ASSERT_TRUE(QDir().mkpath(path("home")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KVELLIS_BIN_DIR "/kvellis-cli"), path("usr/bin/kvellis-cli")));
        for (const char* name : {"config.xml", "log4me.ini"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(KVELLIS_BIN_DIR "/") + QLatin1String(name),
                                    path("usr/share/kvellis/") + QLatin1String(name)));
    }

    QString path(const char* relative) const { return m_root.filePath(QLatin1String(relative)); }

    /// The copy run with the temporary home and base directories.
    QStringList runPaths(const QString& xdgConfigHome = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path("home"));
        // With XDG_DATA_HOME unset, the user data folder falls back to HOME/.local/share, as the
        // expected paths below need.
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        if (xdgConfigHome.isEmpty())
            env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        else
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdgConfigHome);
        // The copy is started directly, not through runCli, so that it runs from usr/bin with the
        // environment prepared above.
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(path("usr/bin/kvellis-cli"), {QStringLiteral("paths")});
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_root;
};

// Shipped files come from usr/share/kvellis, while logs, firmware and update settings go to the
// user's folders. Listing the paths must not create any of them.
TEST_F(InstalledPaths, SharedFilesUnlessTheUserHasACopyAndUserFoldersForTheRest)
{
    const QString shared = path("usr/share/kvellis");
    const QString data = path("home/.local/share/kvellis");
    const QStringList before = listing(m_root.path());

    const QStringList lines = runPaths();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Installed: the shipped files are read from %1;").arg(shared)))
        << s(lines.join(u'\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Badge catalog: %1/config.xml").arg(shared))) << s(lines.join(u'\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Translations: %1/language.dat (not there yet)").arg(shared)))
        << s(lines.join(u'\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Log folder: %1/logs (not there yet)").arg(data))) << s(lines.join(u'\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Firmware folder: %1/Firmware (not there yet)").arg(data)))
        << s(lines.join(u'\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Update service settings: %1/.config/kvellis/update.ini (not there yet)")
                                   .arg(path("home"))))
        << s(lines.join(u'\n'));
    // Telling where files go writes none.
    EXPECT_EQ(listing(m_root.path()), before);

    // The user's own catalog, in the configuration folder $XDG_CONFIG_HOME names.
    const QString own = path("config/kvellis");
    ASSERT_TRUE(QDir().mkpath(own));
    ASSERT_TRUE(QFile::copy(shared + QStringLiteral("/config.xml"), own + QStringLiteral("/config.xml")));
    // When XDG_CONFIG_HOME points at config, the copy of config.xml in config/kvellis wins, and
    // update.ini moves beside it.
    const QStringList withCopy = runPaths(path("config"));
    EXPECT_TRUE(withCopy.contains(QStringLiteral("Badge catalog: %1/config.xml").arg(own))) << s(withCopy.join(u'\n'));
    EXPECT_TRUE(withCopy.contains(QStringLiteral("Update service settings: %1/update.ini (not there yet)").arg(own)))
        << s(withCopy.join(u'\n'));
}
} // namespace
