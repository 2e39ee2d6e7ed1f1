#include "cli/Commands.h"

int cmdStrings(const QStringList&) { return fail("this command is not built yet"); }
