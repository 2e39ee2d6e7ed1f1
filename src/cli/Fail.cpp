#include "cli/Commands.h"

#include <QCoreApplication>
#include <QTimer>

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

int runCommandLoop(const std::function<void()>& start)
{
    QTimer::singleShot(0, qApp, start);
    return QCoreApplication::exec();
}

void endCommand(int status)
{
    QCoreApplication::exit(status);
}
