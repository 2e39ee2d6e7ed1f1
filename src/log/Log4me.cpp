/*
 * Writes log lines to a daily file whose folder and level come from an INI file, re-read whenever
 * the last reading is more than a second away from now. Each log call refreshes the configuration
 * under the config mutex and copies what it needs, then formats and appends under a separate file
 * mutex. The open file is kept between lines and replaced when the day's file name changes.
 * Failures to open or write go to a side file in the executable's folder. After stop() every level
 * reports off and writeLine drops its text.
 */
#include "log/Log4me.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {
// The keys of one section of an INI file, read the way the Windows profile
// functions read them: names without case, first occurrence wins, values trimmed
// and a pair of enclosing quotes removed.
QHash<QString, QString> readIniSection(const QString& path, const QString& section)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    // At most 1 MiB is read; the rest of the file is ignored.
    const QByteArray bytes = file.read(1024 * 1024);
    QString text;
    // A byte-order prefix chooses UTF-8 or UTF-16 and is stripped before decoding; without one the
    // system code page is used.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.mid(3));
    else if (bytes.startsWith("\xFF\xFE"))
        text = QStringDecoder(QStringConverter::Utf16LE).decode(bytes.mid(2));
    else if (bytes.startsWith("\xFE\xFF"))
        text = QStringDecoder(QStringConverter::Utf16BE).decode(bytes.mid(2));
    else
        text = QStringDecoder(QStringConverter::System).decode(bytes);

    bool inSection = false;
    // Trimming each line also removes the '\r' of Windows line ends.
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // Every header switches the state, so a repeated header resumes the section and any
            // other header ends it.
            inSection = line.mid(1, line.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Lines outside the section, lines without "=" and lines starting with "=" (an empty key)
        // are skipped.
        if (!inSection || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        QString value = line.mid(eq + 1).trimmed();
        // Quotes go only as a matching pair: "a" loses its quotes, but a value opened with " and
        // closed with ' keeps both.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        if (!values.contains(key))
            values.insert(key, value);
    }
    return values;
}

QString withSeparator(const QString& folder)
{
    // Either separator counts, so "/opt/k" becomes "/opt/k/" and "C:\k\" stays as it is.
    return folder.endsWith(u'/') || folder.endsWith(u'\\') ? folder : folder + u'/';
}
} // namespace

Log4me::Log4me(Log4meEnvironment environment) : m_env(std::move(environment)) {}

Log4me::~Log4me() = default;

QDateTime Log4me::now() const
{
    return m_env.now ? m_env.now() : QDateTime::currentDateTime();
}

void Log4me::start()
{
    {
        // Cleared before loading and writing, so the start line is not dropped after an earlier
        // stop().
        std::lock_guard lock(m_configMutex);
        m_stopped = false;
    }
    loadConfig();
    logInfo(startText());
}

void Log4me::stop()
{
    // Written before the stopped flag is set, since afterwards every level reports off.
    logInfo(stopText());
    {
        std::lock_guard lock(m_configMutex);
        m_stopped = true;
        m_logFolder.clear();
    }
    // The file is closed after the config lock is released, so both locks are never held together
    // here.
    std::lock_guard lock(m_fileMutex);
    m_file.reset();
    m_currentFileName.clear();
}

void Log4me::loadConfig()
{
    std::lock_guard lock(m_configMutex);
    loadConfigLocked();
}

void Log4me::loadConfigLocked()
{
    // Every level starts off, so a missing file leaves logging off.
    m_debug = m_info = m_error = false;
    const QString iniPath = m_env.configFile.isEmpty() ? QDir(m_env.executableDir).filePath(QStringLiteral("log4me.ini"))
                                                       : m_env.configFile;
    if (QFileInfo(iniPath).isFile()) {
        const QHash<QString, QString> ini = readIniSection(iniPath, QStringLiteral("log4me"));
        // A key that is present but empty gives an empty value, not the default.
        const QString path = ini.value(QStringLiteral("path"), QStringLiteral("logs"));
        // The folder always sits under executableDir: with "/opt/k", no path key gives
        // "/opt/k/logs/" and "path=" gives "/opt/k/".
        m_logFolder = path.isEmpty() ? withSeparator(m_env.executableDir)
                                     : withSeparator(withSeparator(m_env.executableDir) + path);
        const QString level = ini.value(QStringLiteral("level"), QStringLiteral("info")).toLower();
        // Levels include those above them: debug turns on all three, info turns on info and error,
        // error only error, and any other word none.
        m_debug = level == u"debug";
        m_info = m_debug || level == u"info";
        m_error = m_info || level == u"error";
    }
    // Stamped even without a file, so a missing file is looked for again only after a second.
    m_lastConfigRead = now();
}

void Log4me::refreshConfigIfStale()
{
    std::lock_guard lock(m_configMutex);
    // Also when the clock went back by more than a second, so a clock change
    // cannot freeze the configuration.
    if (!m_lastConfigRead.isValid() || std::abs(m_lastConfigRead.msecsTo(now())) > 1000)
        loadConfigLocked();
}

void Log4me::logDebug(const QString& text)
{
    refreshConfigIfStale();
    if (debugEnabled())
        writeLine(QStringLiteral("[debug]") + text);
}

void Log4me::logInfo(const QString& text)
{
    refreshConfigIfStale();
    if (infoEnabled())
        writeLine(QStringLiteral("[info ]") + text);
}

void Log4me::logError(const QString& text)
{
    refreshConfigIfStale();
    if (errorEnabled())
        writeLine(QStringLiteral("[error]") + text);
}

void Log4me::writeLine(const QString& text)
{
    // writeLine is public, so it refreshes itself instead of relying on a log method having done
    // so.
    refreshConfigIfStale();
    QString folder;
    {
        std::lock_guard lock(m_configMutex);
        if (m_stopped)
            return;
        folder = m_logFolder;
    }
    const QString line = now().time().toString(QStringLiteral("hh:mm:ss.zzz")) + u' ' + text + QStringLiteral("\r\n");
    // The file is named by the day, so the first line after midnight opens a new file; lines end
    // in CR LF in the system code page.
    const QString fileName = folder + now().date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
    QStringEncoder ansi(QStringConverter::System);
    writeFile(fileName, ansi.encode(line));
}

void Log4me::writeFile(const QString& fileName, const QByteArray& bytes)
{
    std::lock_guard lock(m_fileMutex);
    if (fileName != m_currentFileName) {
        m_currentFileName = fileName;
        m_file.reset();
    }
    if (!m_file) {
        // Append never truncates; Unbuffered hands each write to the system at once.
        auto file = std::make_unique<QFile>(fileName);
        // On failure the line is lost and m_file stays empty, so the next line tries to open the
        // file again.
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            writeErrorLine(QStringLiteral("Cannot open file \"%1\". %2")
                               .arg(QDir::toNativeSeparators(fileName), file->errorString()));
            return;
        }
        m_file = std::move(file);
    }
    if (m_file->write(bytes) != bytes.size()) {
        writeErrorLine(QStringLiteral("Cannot write file \"%1\". %2")
                           .arg(QDir::toNativeSeparators(fileName), m_file->errorString()));
        m_file.reset(); // the next line opens it afresh
    }
}

void Log4me::writeErrorLine(const QString& message)
{
    // Called from writeFile with the file mutex held; it reads only m_env, which is set once at
    // construction, and reopens the side file for each message.
    QFile err(QDir(m_env.executableDir).filePath(QStringLiteral("log4me_err.log")));
    if (!err.open(QIODevice::WriteOnly | QIODevice::Append))
        return; // nowhere left to report to
    const QString line = now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) + u' ' + message + QStringLiteral("\r\n");
    QStringEncoder utf16le(QStringConverter::Utf16LE);
    err.write(utf16le.encode(line));
}

QString Log4me::logFolder() const
{
    std::lock_guard lock(m_configMutex);
    return m_logFolder;
}

bool Log4me::debugEnabled() const
{
    std::lock_guard lock(m_configMutex);
    return m_debug && !m_stopped;
}

bool Log4me::infoEnabled() const
{
    std::lock_guard lock(m_configMutex);
    return m_info && !m_stopped;
}

bool Log4me::errorEnabled() const
{
    std::lock_guard lock(m_configMutex);
    return m_error && !m_stopped;
}
