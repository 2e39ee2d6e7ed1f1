/*
 * Decides where the program reads its shipped files and writes its own, from a snapshot of the
 * environment. current() gathers the program folder, its writability, HOME and the XDG variables.
 * The constructor picks the layout once and fills the four folder paths that every getter derives
 * from. inFolder forces the beside-program layout on a caller's folder.
 */
#include "paths/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace {
const QString kFolderName = QStringLiteral("kvellis");

QString clean(const QString& path)
{
    // Relative paths resolve against the working directory and lose "." and ".." segments, so
    // "bin/../share" collapses to "share".
    return QDir::cleanPath(QDir(path).absolutePath());
}

/// An XDG base directory: the variable when it holds an absolute path, else the default.
QString baseDir(const QString& variable, const QString& home, const QString& fallback)
{
    // A relative value is ignored: XDG_CONFIG_HOME=conf falls back to $HOME/.config.
    if (!variable.isEmpty() && QDir::isAbsolutePath(variable))
        return clean(variable);
    return clean(QDir(home).filePath(fallback));
}
} // namespace

AppPathsEnvironment AppPathsEnvironment::current()
{
    AppPathsEnvironment env;
    env.programDir = QCoreApplication::applicationDirPath();
    env.programDirWritable = ::access(QFile::encodeName(env.programDir).constData(), W_OK) == 0;
    env.home = qEnvironmentVariable("HOME", QDir::homePath());
    env.xdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    env.xdgDataHome = qEnvironmentVariable("XDG_DATA_HOME");
    return env;
}

AppPaths::AppPaths(const AppPathsEnvironment& env)
    : m_programDir(clean(env.programDir))
{
    const QString prefixShare = clean(QDir(m_programDir).filePath(QStringLiteral("../share/kvellis")));
    // An existing ../share/kvellis wins over writability, so a program in /usr/bin run as root
    // still counts as installed.
    const bool underPrefix = QFileInfo(prefixShare).isDir();
    if (!underPrefix && env.programDirWritable) {
        m_layout = Layout::BesideProgram;
        m_sharedDir = m_userConfigDir = m_userDataDir = m_programDir;
        return;
    }
    m_layout = Layout::Installed;
    // When installed only because the program folder is read-only, with no share folder, the
    // shipped files are read from the program folder itself.
    m_sharedDir = underPrefix ? prefixShare : m_programDir;
    const QString home = env.home.isEmpty() ? QDir::homePath() : env.home;
    m_userConfigDir = QDir(baseDir(env.xdgConfigHome, home, QStringLiteral(".config"))).filePath(kFolderName);
    m_userDataDir = QDir(baseDir(env.xdgDataHome, home, QStringLiteral(".local/share"))).filePath(kFolderName);
}

AppPaths AppPaths::forRunningProgram()
{
    return AppPaths(AppPathsEnvironment::current());
}

AppPaths AppPaths::inFolder(const QString& folder)
{
    AppPaths paths(AppPathsEnvironment{folder, true, {}, {}, {}});
    // Even a folder that looks like an installed prefix: the caller chose it.
    paths.m_layout = Layout::BesideProgram;
    paths.m_sharedDir = paths.m_userConfigDir = paths.m_userDataDir = paths.m_programDir;
    return paths;
}

QString AppPaths::firmwareDir() const
{
    return QDir(m_userDataDir).filePath(QStringLiteral("Firmware"));
}

QString AppPaths::updateIniFile() const
{
    return QDir(m_userConfigDir).filePath(QStringLiteral("update.ini"));
}

QString AppPaths::userCopyOrShared(const QString& name) const
{
    const QString own = QDir(m_userConfigDir).filePath(name);
    // Beside the program, userConfigDir equals sharedDir, so the own-copy test would be redundant.
    if (installed() && QFileInfo(own).isFile())
        return own;
    return QDir(m_sharedDir).filePath(name);
}

bool AppPaths::makeUserFolders() const
{
    if (!installed())
        return true;
    bool ok = QDir().mkpath(m_userConfigDir);
    // Each mkpath runs even after an earlier one failed, because the call comes first in each &&.
    ok = QDir().mkpath(firmwareDir()) && ok;
    return QDir().mkpath(QDir(m_userDataDir).filePath(QStringLiteral("logs"))) && ok;
}
