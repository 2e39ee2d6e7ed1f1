// kvellis-cli update and ota: the only commands that need Qt Network.
#include "cli/CliModule.h"
#include "cli/Commands.h"

#include <QtGlobal>

namespace {
const CliModuleCommand kCommands[] = {{"update", cmdUpdate}, {"ota", cmdOta}};
const CliModule kModule{kCommands, std::size(kCommands), nullptr};
} // namespace

extern "C" Q_DECL_EXPORT const CliModule* kvellisCliModule()
{
    return &kModule;
}
