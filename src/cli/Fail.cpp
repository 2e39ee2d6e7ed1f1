// Built into kvellis-cli and into each command module.
#include "cli/Commands.h"

#include <cstdio>

int fail(const QString& text)
{
    // Messages written for message boxes may break lines with a bare "\r" (the port
    // open error does); on a terminal that would overwrite the first half.
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::fprintf(stderr, "kvellis-cli: %s\n", qPrintable(line));
    return 1;
}
