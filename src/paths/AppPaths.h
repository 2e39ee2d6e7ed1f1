#pragma once

#include <QString>

/// What AppPaths decides from: the running program's folder and the user's
/// base directories. Tests fill it with temporary folders.
struct AppPathsEnvironment {
    /// Folder of the running program.
    QString programDir;
    /// Whether the program may write into programDir.
    bool programDirWritable = true;
    /// $HOME.
    QString home;
    /// $XDG_CONFIG_HOME and $XDG_DATA_HOME; empty or relative values are ignored
    /// (the base directory rules), giving ~/.config and ~/.local/share.
    QString xdgConfigHome;
    QString xdgDataHome;

    /// The running program's folder and the process environment.
    static AppPathsEnvironment current();
};

/// Where the program reads its shipped files and keeps its own.
///
/// Two layouts:
/// - Beside the program (a build folder, an unpacked archive): config.xml,
///   language.dat, log4me.ini, update.ini, Firmware/ and the log folder all sit
///   in the program's folder.
/// - Installed: the program folder is `<prefix>/bin` and `<prefix>/share/kvellis`
///   exists, or the program folder is not writable. The shipped files are read
///   from `<prefix>/share/kvellis` (or the program folder when that is missing),
///   unless the user keeps an own copy in `$XDG_CONFIG_HOME/kvellis`; update.ini
///   lives there too; Firmware/ and the log folder go to `$XDG_DATA_HOME/kvellis`.
///   Writability alone is not the test: root may write into /usr/bin.
class AppPaths {
public:
    enum class Layout { BesideProgram, Installed };

    explicit AppPaths(const AppPathsEnvironment& environment);
    /// The paths of the running program.
    static AppPaths forRunningProgram();
    /// Every file in one given folder (a resource folder chosen by a caller).
    static AppPaths inFolder(const QString& folder);

    Layout layout() const { return m_layout; }
    bool installed() const { return m_layout == Layout::Installed; }

    QString programDir() const { return m_programDir; }
    /// The shipped read-only files.
    QString sharedDir() const { return m_sharedDir; }
    /// The user's own configuration files (update.ini, own copies of shipped files).
    QString userConfigDir() const { return m_userConfigDir; }
    /// The files the program writes (Firmware/, the log folder, log4me_err.log).
    QString userDataDir() const { return m_userDataDir; }

    QString configFile() const { return userCopyOrShared(QStringLiteral("config.xml")); }
    QString languageFile() const { return userCopyOrShared(QStringLiteral("language.dat")); }
    QString logConfigFile() const { return userCopyOrShared(QStringLiteral("log4me.ini")); }
    /// The folder log4me.ini's "path" is relative to, and that holds log4me_err.log.
    QString logBaseDir() const { return m_userDataDir; }
    QString firmwareDir() const;
    QString updateIniFile() const;

    /// Installed: makes the user's folders (configuration, data, Firmware/ and
    /// logs/) so that downloads and the log have somewhere to go. Beside the
    /// program nothing is made. False when a folder cannot be made.
    bool makeUserFolders() const;

private:
    QString userCopyOrShared(const QString& name) const;

    Layout m_layout = Layout::BesideProgram;
    QString m_programDir;
    QString m_sharedDir;
    QString m_userConfigDir;
    QString m_userDataDir;
};
