#include "cli/Commands.h"

int cmdCatalog(const QStringList&) { return fail("this command is not built yet"); }
int cmdEncode(const QStringList&) { return fail("this command is not built yet"); }
int cmdRender(const QStringList&) { return fail("this command is not built yet"); }
int cmdSend(const QStringList&) { return fail("this command is not built yet"); }
