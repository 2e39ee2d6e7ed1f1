/*
 * Runs one subcommand chosen from a fixed table. The first argument other than --trace picks the
 * entry, and the entry's draws flag decides whether a QGuiApplication or a plain QCoreApplication
 * is created. The entry's function then runs on the remaining arguments, and its result becomes
 * the exit status. Environment defaults are set first so that Qt can start without a display. No
 * arguments prints usage to standard error and exits with 2; --help or -h prints it to standard
 * output and exits with 0; an unknown name prints an error, then usage, and exits with 2.
 */
#include "cli/Commands.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <QDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// One table entry: the name compared exactly with an argument, the function that receives the
// arguments after that name and returns the exit status, and the usage text, whose later lines
// carry their own indent.
struct Command {
    const char* name;
    int (*run)(const QStringList&);
    bool draws; ///< needs a QGuiApplication (fonts, the platform plugin)
    const char* usage;
};

// Entries print in this order in the usage listing. Names must differ, because the first match
// wins.
const Command kCommands[] = {
    {"ports", cmdPorts, false, "ports"},
    {"version", cmdVersion, false, "version --port PORT [--badge]"},
    {"catalog", cmdCatalog, false, "catalog [--config PATH]"},
    {"encode", cmdEncode, true, "encode (TEMPLATE.wt | --type NAME --image FILE [--dither [METHOD] [--serpentine] [--strength N] [--perceptual]]) [--config PATH] -o BUFFER.bin"},
    {"render", cmdRender, true, "render (TEMPLATE.wt | --type NAME --image FILE [--dither [METHOD] [--serpentine] [--strength N] [--perceptual]]) [--config PATH] [--strict] -o PICTURE.png\n"
                                 "  kvellis-cli render TEMPLATE.wt --data LIST [LIST OPTIONS] [--skip-bad-rows] (-o FOLDER | --proof PROOF.pdf [--per-page N])"},
    {"send", cmdSend, true, "send (TEMPLATE.wt | --type NAME --image FILE [--dither [METHOD] [--serpentine] [--strength N] [--perceptual]]) [--config PATH] [--strict] --port PORT\n"
                             "  kvellis-cli send TEMPLATE.wt --data LIST [LIST OPTIONS] --port PORT [--port PORT ...] [--no-wait | --hands-free] [--resume] [--skip-bad-rows] [--strict]\n"
                             "  kvellis-cli send --event NAME --db URL --port PORT [--port PORT ...] [--no-wait | --hands-free] [--desk LABEL]"},
    {"check", cmdCheck, true, "check TEMPLATE.wt --data LIST [LIST OPTIONS] [--key COLUMN] [--csv REPORT.csv] [--config PATH]\n"
                             "  LIST OPTIONS: LIST is a .csv, .xlsx or .ods file, or - for standard input; --sheet NAME, --map FIELD=COLUMN,\n"
                             "  --template-by COLUMN --template VALUE=T.wt (* for any other value), --photos FOLDER, --json"},
    {"update", cmdUpdate, false, "update --badge|--base --port PORT [--service URL] [--ca-file PEM] [--yes]"},
    {"ota", cmdOta, false, "ota --badge|--base --file FW.bin --version X.Y --port PORT"},
    {"event", cmdEvent, true, "event create NAME --db URL --template T.wt --data LIST.csv [--key COLUMN]\n"
                               "  kvellis-cli event add NAME --db URL --data MORE.csv\n"
                               "  kvellis-cli event status NAME --db URL [--json] [--follow]"},
    {"desk", cmdDesk, true, "desk --event NAME --db URL --port PORT [--desk LABEL] [--yes]"},
    {"strings", cmdStrings, false, "strings [--file language.dat] [--locale N] [--missing]"},
    {"paths", cmdPaths, false, "paths"},
};

// Prints the program name before each entry's first usage line. Multi-line usage strings already
// include the prefix on their later lines.
void printUsage(FILE* to)
{
    std::fprintf(to, "usage: kvellis-cli COMMAND [OPTIONS]\n\ncommands:\n");
    for (const Command& c : kCommands)
        std::fprintf(to, "  kvellis-cli %s\n", c.usage);
    std::fprintf(to, "\n--trace on any command prints the frames sent and received on standard error.\n");
}

/// The command named on the command line (the first argument but --trace).
const Command* findCommand(int argc, char** argv)
{
    // Only the first argument that is not --trace is examined, so "x ports" yields null rather
    // than the ports entry.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trace") == 0)
            continue;
        for (const Command& c : kCommands) {
            if (QString::fromLocal8Bit(argv[i]) == QLatin1String(c.name))
                return &c;
        }
        return nullptr;
    }
    return nullptr;
}
} // namespace

int main(int argc, char** argv)
{
    // Drawing needs a QGuiApplication; a terminal tool must not need a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt warns on every start when this is unset (as under sudo or in CI); give it
    // the same private folder it would fall back to, without the noise.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // With uid 1000 and a temp path of /tmp this is /tmp/runtime-1000. An existing folder is
        // reused; any other mkdir failure leaves the variable unset.
        const QByteArray dir = QDir::tempPath().toLocal8Bit() + "/runtime-" + QByteArray::number(getuid());
        if (::mkdir(dir.constData(), 0700) == 0 || errno == EEXIST)
            qputenv("XDG_RUNTIME_DIR", dir);
    }

    // The lookup reads the raw argv before any application object exists, because the class to
    // create depends on the draws flag. An unknown name gets a QCoreApplication.
    const Command* command = findCommand(argc, argv);
    // Drawing text needs fonts, which come with a Gui application.
    const std::unique_ptr<QCoreApplication> app(command && command->draws ? new QGuiApplication(argc, argv)
                                                                          : new QCoreApplication(argc, argv));
    QCoreApplication::setApplicationName("kvellis-cli");

    QStringList args = app->arguments().mid(1);
    // removeAll strips every --trace wherever it stands and returns the count, so the flag never
    // reaches the command. This matches findCommand skipping it.
    if (args.removeAll("--trace"))
        QLoggingCategory::setFilterRules("kvellis.debug.debug=true");
    if (args.isEmpty() || args.first() == "--help" || args.first() == "-h") {
        printUsage(args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    // With --trace removed, this is the argument findCommand matched. run receives only what
    // follows it.
    const QString name = args.takeFirst();
    if (command)
        return command->run(args);
    std::fprintf(stderr, "kvellis-cli: unknown command \"%s\"\n\n", qPrintable(name));
    printUsage(stderr);
    return 2;
}
