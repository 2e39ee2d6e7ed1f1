// kvellis-cli encode, render and send: the commands that draw a design and so
// need Qt Gui.
#include "cli/CliModule.h"
#include "cli/Commands.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <string_view>
#include <sys/mman.h>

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

/// A badge-sized picture is megabytes, and a command makes several (the
/// picture read, the canvas, the rendered and the dithered layer, the
/// preview). Kept on the heap on transparent huge pages, each costs a few page
/// faults instead of one per 4 KiB; by default every one is a fresh mmap,
/// faulted in page by page and unmapped again. Only address space is reserved
/// here: memory is used as the pictures are drawn.
void keepPicturesOnHugePages()
{
    constexpr std::size_t kReserve = 64u << 20;
    constexpr std::uintptr_t kHuge = 2u << 20;
    mallopt(M_MMAP_THRESHOLD, int(2 * kReserve));
    mallopt(M_TRIM_THRESHOLD, int(4 * kReserve));
    void* reserve = std::malloc(kReserve);
    if (!reserve)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(reserve) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(reserve) + kReserve) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    // Back to the heap, which keeps it: later pictures are carved from it.
    std::free(reserve);
}

/// A picture alone draws no text, so encode, render and send of one need
/// neither fonts nor a platform plugin. Templates draw text.
QCoreApplication* createApplication(int& argc, char** argv, const char* /*command*/)
{
    keepPicturesOnHugePages();
    if (pictureDesign(argc, argv))
        return new QCoreApplication(argc, argv);
    return new QGuiApplication(argc, argv);
}

const CliModule kModule{kCommands, std::size(kCommands), createApplication};

} // namespace

extern "C" Q_DECL_EXPORT const CliModule* kvellisCliModule()
{
    return &kModule;
}
