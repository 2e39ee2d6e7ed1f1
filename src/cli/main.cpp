#include "cli/CliModule.h"
#include "cli/Commands.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <QDir>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct Command {
    const char* name;
    int (*run)(const QStringList&); ///< nullptr: the command lives in `module`
    const char* module;
    const char* usage;
};

// Commands in a module pay for its libraries only when they run: "draw" links
// Qt Gui, "ota" Qt Network. The rest start with Qt Core alone.
const Command kCommands[] = {
    {"ports", cmdPorts, nullptr, "ports"},
    {"version", cmdVersion, nullptr, "version --port PORT [--badge]"},
    {"catalog", cmdCatalog, nullptr, "catalog [--config PATH]"},
    {"encode", nullptr, "draw", "encode (TEMPLATE.wt | --type NAME --image FILE [--dither]) [--config PATH] -o BUFFER.bin"},
    {"render", nullptr, "draw", "render (TEMPLATE.wt | --type NAME --image FILE [--dither]) [--config PATH] -o PICTURE.png\n"
                                         "  kvellis-cli render TEMPLATE.wt --data LIST.csv [--skip-bad-rows] -o FOLDER"},
    {"send", nullptr, "draw", "send (TEMPLATE.wt | --type NAME --image FILE [--dither]) [--config PATH] --port PORT\n"
                                       "  kvellis-cli send TEMPLATE.wt --data LIST.csv --port PORT [--no-wait] [--resume] [--skip-bad-rows]"},
    {"update", nullptr, "ota", "update --badge|--base --port PORT [--service URL] [--ca-file PEM] [--yes]"},
    {"ota", nullptr, "ota", "ota --badge|--base --file FW.bin --version X.Y --port PORT"},
    {"strings", cmdStrings, nullptr, "strings [--file language.dat] [--locale N] [--missing]"},
    {"paths", cmdPaths, nullptr, "paths"},
};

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

/// The folder of the running program, where its modules are installed.
std::string programFolder(const char* argv0)
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self = n > 0 ? std::string(path, size_t(n)) : std::string(argv0);
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string(".") : self.substr(0, slash);
}

/// Loads kvellis-cli-<name>.so from beside the program; on failure says why.
const CliModule* loadModule(const char* name, const char* argv0, std::string& error)
{
    const std::string file = programFolder(argv0) + "/kvellis-cli-" + name + ".so";
    // Never unloaded: the application object may come from it.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        error = why ? why : file;
        return nullptr;
    }
    auto entry = reinterpret_cast<const CliModule* (*)()>(::dlsym(handle, KVELLIS_CLI_MODULE_ENTRY));
    if (!entry) {
        error = file + ": not a kvellis-cli module";
        return nullptr;
    }
    return entry();
}
/// Ends a module command. Its files are committed and its output is flushed
/// here; tearing down the application object and the libraries the module
/// brought (Qt Gui and some thirty more) would change nothing but take time.
[[noreturn]] void finish(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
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
        const QByteArray dir = QDir::tempPath().toLocal8Bit() + "/runtime-" + QByteArray::number(getuid());
        if (::mkdir(dir.constData(), 0700) == 0 || errno == EEXIST)
            qputenv("XDG_RUNTIME_DIR", dir);
    }

    const Command* command = findCommand(argc, argv);
    const CliModule* module = nullptr;
    if (command && command->module) {
        std::string error;
        module = loadModule(command->module, argv[0], error);
        if (!module) {
            std::fprintf(stderr, "kvellis-cli: the %s command cannot start: %s\n", command->name, error.c_str());
            return 1;
        }
    }
    // Only a command that draws text makes the Gui application (platform plugin
    // and fonts); all others start as a plain Qt Core program.
    const std::unique_ptr<QCoreApplication> app(module && module->createApplication
                                                    ? module->createApplication(argc, argv, command->name)
                                                    : new QCoreApplication(argc, argv));
    QCoreApplication::setApplicationName("kvellis-cli");

    QStringList args = app->arguments().mid(1);
    if (!args.removeAll("--trace"))
        QLoggingCategory::setFilterRules("kvellis.debug.debug=false");
    if (args.isEmpty() || args.first() == "--help" || args.first() == "-h") {
        printUsage(args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    const QString name = args.takeFirst();
    if (command && command->run)
        return command->run(args);
    if (module) {
        for (std::size_t i = 0; i < module->count; ++i) {
            if (name == QLatin1String(module->commands[i].name))
                finish(module->commands[i].run(args));
        }
    }
    std::fprintf(stderr, "kvellis-cli: unknown command \"%s\"\n\n", qPrintable(name));
    printUsage(stderr);
    return 2;
}
