// kvellis-cli ports / version: the serial ports of the machine and the firmware
// version of the NFC base or of the badge lying on it.
#include "cli/Commands.h"

#include "link/BaseLink.h"
#include "link/PortList.h"
#include "link/BaseConnection.h"
#include "link/VersionQuery.h"
#include "log/KvellisError.h"

#include <cstdio>

// Prints one line per serial port: its name, a tab, then its description.
int cmdPorts(const QStringList& args)
{
    if (!args.isEmpty())
        return fail(QStringLiteral("ports takes no options (usage: kvellis-cli ports)"));
    for (const SerialPortEntry& entry : PortList::systemPorts())
        std::printf("%s\t%s\n", qPrintable(entry.name), qPrintable(entry.description));
    return 0;
}

// With --badge the badge's firmware version is asked first. If the badge is silent without an
// error, the base is asked next, so a dead base is not reported as a missing badge. Otherwise only
// the base is asked.
int cmdVersion(const QStringList& args)
{
    QString portName;
    bool badge = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--port") && i + 1 < args.size())
            portName = args[++i];
        else if (args[i] == QLatin1String("--badge"))
            badge = true;
        else
            return fail(QStringLiteral("unexpected argument \"%1\" (usage: kvellis-cli version --port PORT [--badge])").arg(args[i]));
    }
    if (portName.isEmpty())
        return fail(QStringLiteral("version needs --port PORT (a port name or a device path; kvellis-cli ports lists them)"));

    BaseConnection connection(portName);
    BaseLink& link = connection.link();
    // Both queries share one link. Only one of them runs at a time.
    VersionQuery badgeQuery(link, Device::Badge);
    VersionQuery baseQuery(link, Device::Base);
    const auto noBase = [&portName] {
        return fail(QStringLiteral("The NFC base did not answer on %1. Check that the base is plugged in and that %1 is its "
                                   "port (kvellis-cli ports lists the ports), then try again.")
                        .arg(portName));
    };
    const auto answered = [](const VersionResult& result) {
        std::printf("%s\n", qPrintable(result.version));
        endCommand(0);
    };
    QObject::connect(&baseQuery, &VersionQuery::finished, [&](const VersionResult& result) {
        // An error wins over everything else.
        if (result.error)
            endCommand(fail(result.error->message()));
        else if (!badge && result.succeeded())
            answered(result);
        else if (!result.succeeded())
            endCommand(noBase());
        else // the base answered, the badge did not
            endCommand(fail(QStringLiteral("No badge on the NFC base on %1: the base answered but reported no badge "
                                           "firmware version. Lay the badge flat on the base and try again.")
                                .arg(portName)));
    });
    QObject::connect(&badgeQuery, &VersionQuery::finished, [&](const VersionResult& result) {
        if (result.succeeded())
            answered(result);
        else if (result.error)
            endCommand(fail(result.error->message()));
        else
            baseQuery.start(); // a silent base would otherwise be reported as a missing badge
    });
    // The first query is started from inside the event loop. The finished handlers end the loop
    // with the command's status.
    return runCommandLoop([&] { badge ? badgeQuery.start() : baseQuery.start(); });
}
