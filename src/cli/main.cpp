#include "cli/Commands.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <QDir>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

namespace {
struct Command {
    const char* name;
    int (*run)(const QStringList&);
    const char* usage;
};

const Command kCommands[] = {
    {"ports", cmdPorts, "ports"},
    {"version", cmdVersion, "version --port PORT [--badge]"},
    {"catalog", cmdCatalog, "catalog [--config PATH]"},
    {"encode", cmdEncode, "encode (TEMPLATE.wt | --type NAME --image FILE [--dither]) [--config PATH] -o BUFFER.bin"},
    {"render", cmdRender, "render (TEMPLATE.wt | --type NAME --image FILE [--dither]) [--config PATH] -o PICTURE.png"},
    {"send", cmdSend, "send (TEMPLATE.wt | --type NAME --image FILE [--dither]) [--config PATH] --port PORT"},
    {"update", cmdUpdate, "update --badge|--base --port PORT [--service URL] [--ca-file PEM] [--yes]"},
    {"ota", cmdOta, "ota --badge|--base --file FW.bin --version X.Y --port PORT"},
    {"strings", cmdStrings, "strings [--file language.dat] [--locale N] [--missing]"},
};

void printUsage(FILE* to)
{
    std::fprintf(to, "usage: kvellis-cli COMMAND [OPTIONS]\n\ncommands:\n");
    for (const Command& c : kCommands)
        std::fprintf(to, "  kvellis-cli %s\n", c.usage);
    std::fprintf(to, "\n--trace on any command prints the frames sent and received on standard error.\n");
}
} // namespace

int fail(const QString& text)
{
    // Messages written for message boxes may break lines with a bare "\r" (the port
    // open error does); on a terminal that would overwrite the first half.
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::fprintf(stderr, "kvellis-cli: %s\n", qPrintable(line));
    return 1;
}

int main(int argc, char** argv)
{
    // Rendering needs a QGuiApplication; a terminal tool must not need a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt warns on every start when this is unset (as under sudo or in CI); give it
    // the same private folder it would fall back to, without the noise.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray dir = QDir::tempPath().toLocal8Bit() + "/runtime-" + QByteArray::number(getuid());
        if (::mkdir(dir.constData(), 0700) == 0 || errno == EEXIST)
            qputenv("XDG_RUNTIME_DIR", dir);
    }
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName("kvellis-cli");

    QStringList args = app.arguments().mid(1);
    if (!args.removeAll("--trace"))
        QLoggingCategory::setFilterRules("kvellis.debug.debug=false");
    if (args.isEmpty() || args.first() == "--help" || args.first() == "-h") {
        printUsage(args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    const QString name = args.takeFirst();
    for (const Command& c : kCommands) {
        if (name == QLatin1String(c.name))
            return c.run(args);
    }
    std::fprintf(stderr, "kvellis-cli: unknown command \"%s\"\n\n", qPrintable(name));
    printUsage(stderr);
    return 2;
}
