#include "cli/Commands.h"

int cmdUpdate(const QStringList&) { return fail("this command is not built yet"); }
int cmdOta(const QStringList&) { return fail("this command is not built yet"); }
