// kvellis-basesim: the simulated NFC base on a pseudo-terminal, for running
// Kvellis and kvellis-cli without hardware.
#include "basesim/BaseSimulator.h"
#include "basesim/ImageSaver.h"
#include "paths/AppPaths.h"
#include "log/KvellisError.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {
// Accepts exactly two dot-separated whole numbers, each 0 to 255, e.g. "1.8" gives (1, 8). "1",
// "1.8.0" or "1.256" give nullopt, which main turns into a usage error.
std::optional<std::pair<int, int>> parseVersion(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 2)
        return std::nullopt;
    bool okMajor = false;
    bool okMinor = false;
    const int major = parts[0].toInt(&okMajor);
    const int minor = parts[1].toInt(&okMinor);
    if (!okMajor || !okMinor || major < 0 || major > 255 || minor < 0 || minor > 255)
        return std::nullopt;
    return std::make_pair(major, minor);
}

/// Points the link at the port, as /dev/serial/by-id names a re-plugged adapter
/// whatever its new name; no link while the base is away. Replaced in one rename,
/// so a program opening it never sees it half made.
void publishPortLink(const QString& link, const QString& target)
{
    // An empty target means the base is away, so the link is only removed; a failed unlink, such
    // as when no link exists yet, is ignored.
    const QByteArray linkPath = QFile::encodeName(link);
    if (target.isEmpty()) {
        ::unlink(linkPath.constData());
        return;
    }
    // symlink refuses an existing name, so a ".new" left by an earlier run is removed first. A
    // failure in either step only prints a warning, and the old link stays as it was.
    const QByteArray temporary = linkPath + ".new";
    ::unlink(temporary.constData());
    if (::symlink(QFile::encodeName(target).constData(), temporary.constData()) != 0
        || ::rename(temporary.constData(), linkPath.constData()) != 0)
        std::fprintf(stderr, "kvellis-basesim: cannot point %s at %s\n", linkPath.constData(), qPrintable(target));
}

// QSaveFile writes a temporary file and commit() moves it into place, so a reader sees the whole
// old text or the whole new one. A failure is only printed, and the simulator keeps running.
void writeFaultCounts(const QString& path, const QString& counts)
{
    QSaveFile file(path);
    const QByteArray bytes = counts.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        std::fprintf(stderr, "kvellis-basesim: cannot write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
}

// Status 2 marks a bad option; main returns 1 only when the base cannot start.
int usageError(const QString& text)
{
    std::fprintf(stderr, "kvellis-basesim: %s\n", qPrintable(text));
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    // Block the stop signals before any thread starts so that only sigwait() sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads created afterwards inherit this mask, so SIGINT and SIGTERM stay pending instead of
    // ending the process. stop() and the closing report therefore still run.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvellis-basesim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plays the NFC base on a pseudo-terminal: prints \"Serving on <path>\", answers the "
        "frames it receives and logs them on standard error until SIGINT or SIGTERM."));
    parser.addHelpOption();
    const QCommandLineOption pedVersion(QStringLiteral("ped-version"), QStringLiteral("Base firmware version (default 1.8)."), QStringLiteral("X.Y"), QStringLiteral("1.8"));
    const QCommandLineOption devVersion(QStringLiteral("dev-version"), QStringLiteral("Badge firmware version (default 2.1)."), QStringLiteral("X.Y"), QStringLiteral("2.1"));
    const QCommandLineOption devType(QStringLiteral("dev-type"), QStringLiteral("Badge device type byte (default 5)."), QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption noBadge(QStringLiteral("no-badge"), QStringLiteral("No badge lies on the base: the badge version is 0.0."));
    const QCommandLineOption busy(QStringLiteral("busy"), QStringLiteral("Refuse every transfer with a busy status."));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Answer nothing."));
    const QCommandLineOption stopAfter(QStringLiteral("stop-after"), QStringLiteral("Stop answering after acknowledging N chunks."), QStringLiteral("N"));
    const QCommandLineOption split(QStringLiteral("split"), QStringLiteral("Write answers byte by byte."));
    const QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Delay every answer by MS milliseconds."), QStringLiteral("MS"));
    const QCommandLineOption doubleAcks(QStringLiteral("double-acks"), QStringLiteral("Acknowledge every chunk twice."));
    const QCommandLineOption chatter(QStringLiteral("chatter"), QStringLiteral("Write an unrelated frame (code 0x42) every MS milliseconds."), QStringLiteral("MS"));
    const QCommandLineOption hangUpAfter(QStringLiteral("hang-up-after"), QStringLiteral("Hang up like an unplugged base after acknowledging N chunks."), QStringLiteral("N"));
    const QCommandLineOption badgeResult(QStringLiteral("badge-result"), QStringLiteral("End a badge update with this 0xDD status (0 wrong screen type, 1 authentication error, 2, 3) or with none."), QStringLiteral("STATUS|none"));
    const QCommandLineOption failOta(QStringLiteral("fail-ota"), QStringLiteral("Report every firmware update as failed."));
    const QCommandLineOption saveDir(QStringLiteral("save-dir"), QStringLiteral("Save every image received as the picture the badge shows (PNG) in DIR."), QStringLiteral("DIR"));
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("Badge catalog for --save-dir (default: config.xml beside the program, or the shared one when installed)."), QStringLiteral("PATH"));
    const QCommandLineOption writeDelay(QStringLiteral("write-delay-ms"), QStringLiteral("Take MS milliseconds to write each badge (the last chunk of an image is acknowledged that much later)."), QStringLiteral("MS"));
    const QCommandLineOption badgeControl(QStringLiteral("badge-control"), QStringLiteral("A file holding \"on\" or \"off\": whether a badge lies on the base, read at each badge query (with --no-badge: absent until the file says \"on\")."), QStringLiteral("FILE"));
    const QCommandLineOption faults(QStringLiteral("faults"), QStringLiteral(
        "Misbehave at random: SPEC lists the chance (0 to 1) of each fault, e.g. "
        "drop-ack=0.02,garbage=0.01,stall=0.01,unplug=0.002,lift=0.01,nak=0.01,late-ack=0.02. "
        "Per answer to a version query, a start or a chunk: drop-ack (no answer), garbage (1 to 8 noise bytes "
        "before, after or inside the answer), stall (the answer after stall-ms, beyond the watchdog), "
        "nak (a negative answer to a start or a chunk: the base gives the transfer up), "
        "late-ack (the answer after late-ms, in time). Per badge: lift (the badge is lifted at a chunk: "
        "the base reports a failed write, 0xDD 03, and answers no more), unplug (the port hangs up after "
        "a chunk's answer and comes back on a new pseudo-terminal after unplug-ms; see --port-link). "
        "stall-ms=N (default 12000), late-ms=N (2000) and unplug-ms=N (1500) set the times."), QStringLiteral("SPEC"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the faults (default 1): the same seed and the same frames give the same faults."), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption portLink(QStringLiteral("port-link"), QStringLiteral("Keep a symbolic link PATH to the current port (absent while unplugged), as /dev/serial/by-id does: open PATH to follow the base."), QStringLiteral("PATH"));
    const QCommandLineOption faultCounts(QStringLiteral("fault-counts"), QStringLiteral("Rewrite FILE after each fault injected: one line per kind, \"drop-ack 3\"."), QStringLiteral("FILE"));
    // The two calls only set the order in which --help lists the options.
    parser.addOptions({writeDelay, badgeControl, faults, seed, portLink, faultCounts});
    parser.addOptions({pedVersion, devVersion, devType, noBadge, busy, silent, stopAfter, split, delay, doubleAcks, chatter,
                       hangUpAfter, badgeResult, failOta, saveDir, config});
    parser.process(app);

    // Starts from the BaseSimOptions defaults. Each option below overrides only its own fields,
    // and any malformed value ends the program with status 2 before the base starts.
    BaseSimOptions options;
    const auto ped = parseVersion(parser.value(pedVersion));
    if (!ped)
        return usageError(QStringLiteral("--ped-version wants MAJOR.MINOR with numbers 0 to 255"));
    const auto dev = parseVersion(parser.value(devVersion));
    if (!dev)
        return usageError(QStringLiteral("--dev-version wants MAJOR.MINOR with numbers 0 to 255"));
    std::tie(options.pedMajor, options.pedMinor) = *ped;
    std::tie(options.devMajor, options.devMinor) = *dev;
    bool ok = false;
    // The range check matches the single byte the base answers to 0xA5.
    options.devType = parser.value(devType).toInt(&ok);
    if (!ok || options.devType < 0 || options.devType > 255)
        return usageError(QStringLiteral("--dev-type wants a number 0 to 255"));
    // Options without a default are read only when given, otherwise their "never" or zero defaults
    // stay. Zero is accepted here, but --chatter below needs more than 0, because a chatterMs of 0
    // means no chatter at all.
    if (parser.isSet(stopAfter)) {
        options.stopAfterChunk = parser.value(stopAfter).toInt(&ok);
        if (!ok || options.stopAfterChunk < 0)
            return usageError(QStringLiteral("--stop-after wants a number of chunks"));
    }
    if (parser.isSet(delay)) {
        options.delayMs = parser.value(delay).toInt(&ok);
        if (!ok || options.delayMs < 0)
            return usageError(QStringLiteral("--delay wants milliseconds"));
    }
    if (parser.isSet(chatter)) {
        options.chatterMs = parser.value(chatter).toInt(&ok);
        if (!ok || options.chatterMs <= 0)
            return usageError(QStringLiteral("--chatter wants milliseconds"));
    }
    if (parser.isSet(hangUpAfter)) {
        options.hangUpAfterChunk = parser.value(hangUpAfter).toInt(&ok);
        if (!ok || options.hangUpAfterChunk < 0)
            return usageError(QStringLiteral("--hang-up-after wants a number of chunks"));
    }
    if (parser.isSet(badgeResult)) {
        // "none" maps to -2, meaning no 0xDD at all. A number sets that fixed status, so the
        // default -1, which picks 2 or 3 by the image's soundness, is kept only when the option is
        // absent.
        if (parser.value(badgeResult) == QLatin1String("none")) {
            options.badgeResult = -2;
        } else {
            options.badgeResult = parser.value(badgeResult).toInt(&ok);
            if (!ok || options.badgeResult < 0 || options.badgeResult > 255)
                return usageError(QStringLiteral("--badge-result wants a status 0 to 255 or \"none\""));
        }
    }
    if (parser.isSet(writeDelay)) {
        options.writeDelayMs = parser.value(writeDelay).toInt(&ok);
        if (!ok || options.writeDelayMs < 0)
            return usageError(QStringLiteral("--write-delay-ms wants milliseconds"));
    }
    if (parser.isSet(faults)) {
        try {
            // BaseFaultSpec::parse throws KvellisError on a malformed spec, and its message
            // becomes the usage error.
            options.faults = BaseFaultSpec::parse(parser.value(faults));
        } catch (const KvellisError& e) {
            return usageError(QStringLiteral("--faults: %1").arg(e.message()));
        }
    }
    // Parsed even when absent, because the option's default is "1".
    options.faultSeed = parser.value(seed).toULongLong(&ok);
    if (!ok)
        return usageError(QStringLiteral("--seed wants a whole number"));
    options.badgeControlFile = parser.value(badgeControl);
    options.doubleAcks = parser.isSet(doubleAcks);
    options.noBadge = parser.isSet(noBadge);
    options.busy = parser.isSet(busy);
    options.silent = parser.isSet(silent);
    options.split = parser.isSet(split);
    options.failOta = parser.isSet(failOta);

    BaseSimulator simulator(options);
    // The log sink runs on the simulator's thread. Flushing after each line keeps the log current
    // when standard error is a pipe or a file.
    simulator.setLogSink([](const QString& line) {
        std::fprintf(stderr, "kvellis-basesim: %s\n", qPrintable(line));
        std::fflush(stderr);
    });
    // Set before start(), so the hook is in place when the base first serves. An empty path, while
    // an unplug fault keeps the port away, only removes the link. Each new path moves the link and
    // prints a fresh "Serving on" line, which a watching script can use to reopen the port.
    simulator.setPortHook([link = parser.value(portLink)](const QString& path) {
        if (!link.isEmpty())
            publishPortLink(link, path);
        if (!path.isEmpty()) {
            std::printf("Serving on %s\n", qPrintable(path));
            std::fflush(stdout);
        }
    });
    const QString countsFile = parser.value(faultCounts);
    if (!countsFile.isEmpty()) {
        // The counts file is written once before any fault is injected, from a fresh FaultInjector
        // with the same spec, so a reader finds it from the start. The hook then rewrites it with
        // the simulator's running counts after each fault.
        writeFaultCounts(countsFile, FaultInjector(options.faults, 0).countsText());
        simulator.setFaultHook([countsFile](BaseFault, const QString& counts) { writeFaultCounts(countsFile, counts); });
    }
    if (parser.isSet(saveDir)) {
        // Without --config, the catalog comes from AppPaths for the running program; the saver
        // needs it for each badge type's size and palette.
        const QString catalog = parser.isSet(config)
            ? parser.value(config)
            : AppPaths::forRunningProgram().configFile();
        installImageSaver(simulator, parser.value(saveDir), catalog, [](const QString& line) {
            std::printf("%s\n", qPrintable(line));
            std::fflush(stdout);
        });
    }
    try {
        // start() throws KvellisError when the pseudo-terminal cannot be made; that ends the
        // program with status 1 before any signal is awaited.
        simulator.start();
    } catch (const KvellisError& e) {
        std::fprintf(stderr, "kvellis-basesim: %s\n", qPrintable(e.message()));
        return 1;
    }

    int received = 0;
    // The main thread blocks here and never runs the Qt event loop, while the simulator serves on
    // its own thread until a stop signal arrives.
    sigwait(&stopSignals, &received);
    // Stopping first means the thread adds no faults or violations after they are printed below.
    simulator.stop();
    // Prints one "name count" pair per fault kind, e.g. "drop-ack 3", only when the spec asks for
    // any fault.
    if (options.faults.any()) {
        QStringList injected;
        for (int k = 0; k < kBaseFaultKinds; ++k)
            injected << QStringLiteral("%1 %2").arg(baseFaultName(BaseFault(k))).arg(simulator.faultsInjected(BaseFault(k)));
        std::fprintf(stderr, "kvellis-basesim: faults injected: %s\n", qPrintable(injected.join(QStringLiteral(", "))));
    }
    // Removes the link on exit, so it does not point at a port that no longer exists.
    if (parser.isSet(portLink))
        publishPortLink(parser.value(portLink), QString());
    // The exit status stays 0 whatever violations were seen; they appear only in this report on
    // standard error.
    const QStringList violations = simulator.violations();
    std::fprintf(stderr, "kvellis-basesim: stopped; %lld protocol violation(s)%s\n", static_cast<long long>(violations.size()),
                 violations.isEmpty() ? "" : ":");
    for (const QString& v : violations)
        std::fprintf(stderr, "kvellis-basesim:   %s\n", qPrintable(v));
    return 0;
}
