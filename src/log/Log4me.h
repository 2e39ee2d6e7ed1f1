#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class QFile;

/// Where the log writer looks and what time it is; tests replace both.
struct Log4meEnvironment {
    /// Folder of log4me.ini and log4me_err.log, and the base of the log folder.
    QString executableDir;
    /// Local time; the system clock when empty.
    std::function<QDateTime()> now;
    /// log4me.ini itself when it lives elsewhere (an installed program reads the
    /// user's or the shipped copy); empty: log4me.ini in executableDir.
    QString configFile = {};
};

/// The daily log file writer ("log4me"): appends "hh:nn:ss.zzz text" lines to
/// <log folder>/<yyyy-mm-dd>.log, configured by log4me.ini (section "log4me", keys
/// "path" and "level"). The file stays open between lines and each line goes to
/// the system at once; a line that cannot be written becomes a line of
/// log4me_err.log (UTF-16 LE, no byte-order mark). One per program, made by main()
/// and handed in; safe to use from several threads.
class Log4me {
public:
    explicit Log4me(Log4meEnvironment environment);
    ~Log4me();
    Log4me(const Log4me&) = delete;
    Log4me& operator=(const Log4me&) = delete;

    /// Program start: reads the configuration and writes the start line.
    void start();
    /// Program end: writes the stop line, closes the file and forgets it; nothing
    /// is logged afterwards.
    void stop();

    /// Reads log4me.ini again (see the class comment); a missing file turns every
    /// level off.
    void loadConfig();

    void logDebug(const QString& text);
    void logInfo(const QString& text);
    void logError(const QString& text);

    /// Formats one line with the current time and appends it to today's file.
    void writeLine(const QString& text);
    /// Appends bytes to a file, keeping it open for the next call with the same name.
    void writeFile(const QString& fileName, const QByteArray& bytes);

    QString logFolder() const;
    bool debugEnabled() const;
    bool infoEnabled() const;
    bool errorEnabled() const;

    static QString startText() { return QStringLiteral("log4me:application starting...."); }
    static QString stopText() { return QStringLiteral("log4me:application stoping...."); }

private:
    QDateTime now() const;
    void loadConfigLocked();
    void refreshConfigIfStale();
    void writeErrorLine(const QString& message);

    Log4meEnvironment m_env;

    mutable std::mutex m_configMutex; // the configuration below
    QString m_logFolder;
    bool m_debug = false;
    bool m_info = false;
    bool m_error = false;
    QDateTime m_lastConfigRead;
    bool m_stopped = false;

    std::mutex m_fileMutex; // the file name, the open file and the write
    QString m_currentFileName;
    std::unique_ptr<QFile> m_file;
};

/// Runs Log4me::start() when made and Log4me::stop() when destroyed, so the stop
/// line is written however main() ends.
class Log4meSession {
public:
    explicit Log4meSession(Log4me& log) : m_log(log) { m_log.start(); }
    ~Log4meSession() { m_log.stop(); }
    Log4meSession(const Log4meSession&) = delete;
    Log4meSession& operator=(const Log4meSession&) = delete;

private:
    Log4me& m_log;
};
