// kvellis-cli ports / version: the serial ports of the machine and the firmware
// version of the NFC base or of the badge lying on it.
#include "cli/Commands.h"

#include "link/BaseLink.h"
#include "link/PortList.h"
#include "link/SerialPort.h"
#include "log/KvellisError.h"

#include <cstdio>

namespace {
// A version query waits only about 100 ms for its answer (ten polls of 10 ms),
// which is right for the desktop application but too tight for a terminal tool
// started on a busy machine, where the process may not get the processor back in
// time. The command therefore asks again a few times before it gives up; the
// query itself keeps its single short wait.
constexpr int kVersionAttempts = 4;

QString queryWithRetries(BaseLink& link, bool badge)
{
    QString version;
    for (int attempt = 0; attempt < kVersionAttempts && version.isEmpty(); ++attempt)
        version = badge ? link.QueryDevVersion() : link.QueryPedVersion();
    return version;
}
} // namespace

int cmdPorts(const QStringList& args)
{
    if (!args.isEmpty())
        return fail(QStringLiteral("ports takes no options (usage: kvellis-cli ports)"));
    for (const SerialPortEntry& entry : PortList::systemPorts())
        std::printf("%s\t%s\n", qPrintable(entry.name), qPrintable(entry.description));
    return 0;
}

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

    SerialPort port;
    port.setPortName(portName);
    BaseLink link(port);
    try {
        QString version = queryWithRetries(link, badge);
        if (!version.isEmpty()) {
            std::printf("%s\n", qPrintable(version));
            return 0;
        }
        // A silent base would otherwise be reported as a missing badge.
        if (badge && queryWithRetries(link, false).isEmpty())
            badge = false;
    } catch (const KvellisError& e) {
        return fail(e.message());
    }
    if (badge)
        return fail(QStringLiteral("No badge on the NFC base on %1: the base answered but reported no badge firmware version. "
                                   "Lay the badge flat on the base and try again.")
                        .arg(portName));
    return fail(QStringLiteral("The NFC base did not answer on %1. Check that the base is plugged in and that %1 is its port "
                               "(kvellis-cli ports lists the ports), then try again.")
                    .arg(portName));
}
