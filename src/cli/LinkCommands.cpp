#include "cli/Commands.h"

int cmdPorts(const QStringList&) { return fail("this command is not built yet"); }
int cmdVersion(const QStringList&) { return fail("this command is not built yet"); }
