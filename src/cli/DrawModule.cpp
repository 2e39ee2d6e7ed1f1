// kvellis-cli encode, render and send: the commands that draw a design and so
// need Qt Gui.
#include "cli/CliModule.h"
#include "cli/Commands.h"

#include <QGuiApplication>

#include <cstring>
#include <string_view>

namespace {

const CliModuleCommand kCommands[] = {{"encode", cmdEncode}, {"render", cmdRender}, {"send", cmdSend}};

/// Whether the arguments make a design from a picture alone (--image and no
/// template file). Options that take a value skip it; an argument not
/// understood counts as a template, so that doubt always gets the full
/// application.
bool pictureDesign(int argc, char** argv)
{
    static constexpr std::string_view kWithValue[] = {"type", "image", "config", "o", "port", "timeout"};
    bool image = false;
    bool positional = false;
    bool commandSeen = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--trace")
            continue;
        if (!commandSeen) {
            commandSeen = true;
            continue;
        }
        if (arg == "--") {
            positional |= i + 1 < argc;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            positional = true;
            continue;
        }
        arg.remove_prefix(arg[1] == '-' ? 2 : 1);
        const size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        image |= name == "image";
        for (std::string_view option : kWithValue) {
            if (name == option && equals == std::string_view::npos)
                ++i;
        }
    }
    return image && !positional;
}

/// A picture alone draws no text, so encode and send of one need neither fonts
/// nor a platform plugin. Templates draw text; render saves a PNG whose
/// resolution comes from the screen, so it keeps the Gui application too.
QCoreApplication* createApplication(int& argc, char** argv, const char* command)
{
    if (std::strcmp(command, "render") != 0 && pictureDesign(argc, argv))
        return new QCoreApplication(argc, argv);
    return new QGuiApplication(argc, argv);
}

const CliModule kModule{kCommands, std::size(kCommands), createApplication};

} // namespace

extern "C" Q_DECL_EXPORT const CliModule* kvellisCliModule()
{
    return &kModule;
}
