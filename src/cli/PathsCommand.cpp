// kvellis-cli paths: which files the program reads and where it writes, as the
// window and the other commands find them.
#include "cli/Commands.h"

#include "i18n/UserMessage.h"
#include "log/AppPaths.h"
#include "log/Log4me.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {
void printLine(const QString& line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

/// A path, marked when nothing is there yet.
QString shown(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    return QFileInfo::exists(path) ? native : native + u' ' + englishText(u"strPathsMissing");
}
} // namespace

int cmdPaths(const QStringList& args)
{
    if (!args.isEmpty())
        return fail(QStringLiteral("paths: unexpected argument \"%1\"; usage: paths").arg(args.first()));
    const AppPaths paths = AppPaths::forRunningProgram();
    if (paths.installed())
        printLine(englishText(u"strPathsInstalled", {QDir::toNativeSeparators(paths.sharedDir()),
                                                     QDir::toNativeSeparators(paths.userConfigDir())}));
    else
        printLine(englishText(u"strPathsBesideProgram", {QDir::toNativeSeparators(paths.programDir())}));
    printLine(englishText(u"strPathsProgram", {QDir::toNativeSeparators(paths.programDir())}));
    printLine(englishText(u"strPathsCatalog", {shown(paths.configFile())}));
    printLine(englishText(u"strPathsLanguage", {shown(paths.languageFile())}));
    printLine(englishText(u"strPathsLogSettings", {shown(paths.logConfigFile())}));
    // The log folder as the log writer itself reads it from its settings; reading
    // them writes nothing.
    Log4me log({paths.logBaseDir(), {}, paths.logConfigFile()});
    log.loadConfig();
    const QString logFolder = QDir::cleanPath(log.logFolder());
    printLine(englishText(u"strPathsLogFolder", {log.logFolder().isEmpty() ? englishText(u"strPathsLogOff") : shown(logFolder)}));
    printLine(englishText(u"strPathsFirmware", {shown(paths.firmwareDir())}));
    printLine(englishText(u"strPathsUpdateSettings", {shown(paths.updateIniFile())}));
    std::fflush(stdout);
    return 0;
}
