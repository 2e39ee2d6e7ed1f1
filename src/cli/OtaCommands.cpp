/*
 * Holds the update and ota commands, which write firmware to the badge or the base. update lets
 * FirmwareUpdate ask an update service, download a file, offer it and transfer it. ota sends a
 * given file with a given version straight through FirmwareTransfer. Both read their options with
 * parseOptions and open the base through CliLink. TransferLines prints their steps, and each
 * command ends the event loop from its finished handler. Usage errors return 2, and other failures
 * return 1.
 */
#include "cli/Commands.h"

#include "ota/FirmwareDownloader.h"
#include "ota/FirmwareTransfer.h"
#include "ota/FirmwareUpdate.h"
#include "ota/OtaInfo.h"
#include "ota/UpdateServiceSettings.h"

#include "i18n/StringTable.h"
#include "link/BaseLink.h"
#include "link/BaseConnection.h"
#include "paths/AppPaths.h"
#include "log/KvellisError.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

namespace {
/// The command line's English table: a port that cannot be opened is answered
/// with how to list the ports, not with the window's port box.
class CliStrings : public StringTable {
public:
    // Replaces the port advice text with the command-line wording from the English table.
    CliStrings() { applyTranslations({{QStringLiteral("strportadvice"), StringTable::englishText(u"strPortAdviceCli")}}); }
};

/// The options of `update` and `ota`, read from the argument list.
struct OtaOptions {
    // This stays empty until --badge or --base is seen, so a missing flag and a conflicting one
    // can be told apart.
    std::optional<Device> device;
    QString port;
    QString service;
    QString caFile;
    QString firmwareDir;
    QString file;
    QString version;
    bool yes = false;
};

/// Reads the options; returns the problem text, or empty text when all is well.
QString parseOptions(const QStringList& args, OtaOptions& o, bool forOta)
{
    // value takes the next argument and advances i. It returns false when the option is the last
    // argument.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        auto value = [&](QString& into) -> bool {
            if (i + 1 >= args.size())
                return false;
            into = args.at(++i);
            return true;
        };
        // Repeating the same device flag is accepted; giving both is refused.
        if (a == QLatin1String("--badge") || a == QLatin1String("--base")) {
            const Device device = a == QLatin1String("--badge") ? Device::Badge : Device::Base;
            if (o.device && *o.device != device)
                return QStringLiteral("give either --badge or --base, not both");
            o.device = device;
        } else if (a == QLatin1String("--port")) {
            if (!value(o.port))
                return QStringLiteral("--port needs a port name");
        } else if (!forOta && a == QLatin1String("--service")) {
            if (!value(o.service))
                return QStringLiteral("--service needs an address");
        } else if (!forOta && a == QLatin1String("--ca-file")) {
            if (!value(o.caFile))
                return QStringLiteral("--ca-file needs a file");
        } else if (!forOta && a == QLatin1String("--firmware-dir")) {
            if (!value(o.firmwareDir))
                return QStringLiteral("--firmware-dir needs a folder");
        } else if (!forOta && a == QLatin1String("--yes")) {
            o.yes = true;
        } else if (forOta && a == QLatin1String("--file")) {
            if (!value(o.file))
                return QStringLiteral("--file needs a firmware file");
        } else if (forOta && a == QLatin1String("--version")) {
            if (!value(o.version))
                return QStringLiteral("--version needs a version such as 1.3");
        } else {
            return QStringLiteral("unknown option \"%1\"").arg(a);
        }
    }
    // The required options are checked in this order, and only the first missing one is reported.
    if (!o.device)
        return QStringLiteral("give --badge or --base");
    if (o.port.isEmpty())
        return QStringLiteral("give --port PORT");
    if (forOta && o.file.isEmpty())
        return QStringLiteral("give --file FW.bin");
    if (forOta && o.version.isEmpty())
        return QStringLiteral("give --version X.Y");
    return {};
}

// Prints the problem and the usage line to stderr. It returns 2, apart from the 1 of other
// failures.
int usageError(const QString& problem, const char* usage)
{
    fail(problem);
    std::fprintf(stderr, "usage: kvellis-cli %s\n", usage);
    return 2;
}

/// A message text for a terminal line: the trailing line breaks of the message-box texts removed.
QString lineText(const QString& text)
{
    QString t = text;
    // Only trailing newlines, carriage returns and spaces are removed.
    while (t.endsWith(QLatin1Char('\n')) || t.endsWith(QLatin1Char('\r')) || t.endsWith(QLatin1Char(' ')))
        t.chop(1);
    return t;
}

void printMessage(MessageKind kind, const QString& text)
{
    // Errors go to stderr; every other kind goes to stdout.
    std::FILE* to = kind == MessageKind::Error ? stderr : stdout;
    std::fprintf(to, "%s\n", qPrintable(lineText(text)));
    std::fflush(to);
}

/// The same base connection as the window's, set up for one command.
struct CliLink {
    // The setup callback sets the port to the version baud rate.
    explicit CliLink(const QString& portName)
        : connection(portName, [](SerialPort& port, BaseLink&) { port.setBaudRate(BaseLink::kVersionBaudRate); })
    {
    }
    BaseConnection connection;
    // This is initialized after connection because it is declared after it, and it needs that
    // order.
    BaseLink& link = connection.link();
};

/// Prints the firmware transfer's steps and progress, on lines of their own.
class TransferLines {
public:
    explicit TransferLines(const StringTable& strings) : m_strings(strings) {}

    void started() { say(u"strSendOTAPrompt"); }
    void badgeWriting() { say(u"strDevUpdatingPrompt"); }
    void chunk(int number, int total)
    {
        // The leading \r returns to the start of the line, so each chunk overwrites the one
        // before. The flag makes the next message start on a line of its own.
        std::printf("\rSending firmware: chunk %d of %d", number, total);
        std::fflush(stdout);
        m_progressOpen = true;
    }
    void endProgressLine()
    {
        if (m_progressOpen) {
            std::printf("\n");
            m_progressOpen = false;
        }
    }

private:
    void say(const char16_t* key)
    {
        // Closes an open progress line before printing, so a message is never appended to it.
        endProgressLine();
        printMessage(MessageKind::Information, m_strings.text(key));
    }

    const StringTable& m_strings;
    bool m_progressOpen = false;
};

/// The version word of --version. The word holds each part in one byte, so a part
/// above 255 would silently announce another version (300.1 as 44.1): refused.
quint16 versionOption(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    // Only the first two parts are range-checked, and a part that is not a number is left to
    // versionToWord. For example, 1.300 is refused here, while 2.5 passes.
    for (const QString& part : parts.mid(0, 2)) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (ok && (value < 0 || value > 255))
            throw KvellisError(QStringLiteral("The firmware version \"%1\" is not valid: each of its two parts must be a "
                                              "number from 0 to 255.")
                                   .arg(text));
    }
    return versionToWord(text);
}

bool askYesNo(const QString& question)
{
    // The default is No. End of input, or any answer but y, Y, yes or Yes, counts as no.
    std::printf("%s [y/N] ", qPrintable(question));
    std::fflush(stdout);
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

} // namespace

int cmdUpdate(const QStringList& args)
{
    static const char* const kUsage = "update --badge|--base --port PORT [--service URL] [--ca-file PEM] [--yes] "
                                       "[--firmware-dir DIR]";
    OtaOptions o;
    if (const QString problem = parseOptions(args, o, false); !problem.isEmpty())
        return usageError(problem, kUsage);

    // Settings come from the update ini file, and --service and --ca-file override them. A
    // relative CA file is made absolute against the current folder.
    UpdateServiceSettings settings = UpdateServiceSettings::load(AppPaths::forRunningProgram().updateIniFile());
    if (!o.service.isEmpty())
        settings.baseAddress = QUrl(o.service);
    if (!o.caFile.isEmpty())
        settings.caFile = QDir::current().absoluteFilePath(o.caFile);

    try {
        const CliStrings strings;
        CliLink cli(o.port);
        // The command line always speaks English.
        FirmwareUpdate update(cli.link, settings,
                              o.firmwareDir.isEmpty() ? FirmwareDownloader::defaultFirmwareDir() : o.firmwareDir,
                              strings, 1033);
        TransferLines lines(strings);
        // Download progress is tracked here and chunk progress in TransferLines. endProgress
        // closes whichever of the two lines is open.
        bool progressOpen = false;
        const auto endProgress = [&] {
            if (progressOpen)
                std::printf("\n");
            progressOpen = false;
            lines.endProgressLine();
        };
        QObject::connect(&update.downloader(), &FirmwareDownloader::progress, [&](qint64 received, qint64 maximum) {
            // The percentage is shown only when the size is known. For example, 512 of 2048 bytes
            // gives 25%.
            if (maximum > 0)
                std::printf("\rDownloading: %lld of %lld bytes (%d%%)", static_cast<long long>(received),
                            static_cast<long long>(maximum), int(received * 100 / maximum));
            else
                std::printf("\rDownloading: %lld bytes", static_cast<long long>(received));
            std::fflush(stdout);
            progressOpen = true;
        });
        QObject::connect(&update.downloader(), &FirmwareDownloader::succeeded, [&](const QString& path) {
            endProgress();
            std::printf("Firmware file: %s\n", qPrintable(QDir::toNativeSeparators(path)));
        });
        QObject::connect(&update, &FirmwareUpdate::offerReady, [&](const UpdateOffer& offer) {
            std::printf("%s\n%s\n%s\n", qPrintable(offer.caption), qPrintable(offer.currentVersionText),
                        qPrintable(offer.latestVersionText));
            if (!offer.description.isEmpty())
                std::printf("%s\n", qPrintable(offer.description));
            std::fflush(stdout);
            // --yes accepts the offer without asking.
            if (o.yes || askYesNo(strings.text(u"btnUpdateNowCaption") + QStringLiteral("?")))
                update.acceptOffer();
            else
                update.declineOffer();
        });
        // No second attempt on a terminal: the failed download ends the update.
        QObject::connect(&update, &FirmwareUpdate::downloadFailed, [&] { update.declineOffer(); });
        QObject::connect(&update, &FirmwareUpdate::transferStarted, [&] { lines.started(); });
        QObject::connect(&update, &FirmwareUpdate::badgeWriting, [&] { lines.badgeWriting(); });
        QObject::connect(&update, &FirmwareUpdate::progress, [&](int number, int total) { lines.chunk(number, total); });
        QObject::connect(&update, &FirmwareUpdate::finished, [&](const FirmwareUpdateResult& result) {
            using End = FirmwareUpdateResult::End;
            endProgress();
            // Updated and AlreadyLatest end with 0. Declined prints a note and ends with 1. Failed
            // and DownloadFailed go to stderr through fail. NoVersion, Busy and TransferFailed are
            // printed by their kind and end with 1. Cancelled ends with 1 silently.
            switch (result.end) {
            case End::Updated:
            case End::AlreadyLatest:
                printMessage(result.kind, result.message(strings));
                endCommand(0);
                return;
            case End::Declined:
                std::printf("No update was made.\n");
                endCommand(1);
                return;
            case End::Failed:
            case End::DownloadFailed:
                endCommand(fail(lineText(result.message(strings))));
                return;
            case End::NoVersion:
            case End::Busy:
            case End::TransferFailed:
                printMessage(result.kind, result.message(strings));
                endCommand(1);
                return;
            case End::Cancelled:
                endCommand(1);
                return;
            }
        });
        // The update starts from inside the event loop for the chosen device.
        return runCommandLoop([&] { update.start(*o.device); });
    } catch (const KvellisError& e) {
        return fail(lineText(e.message()));
    }
}

int cmdOta(const QStringList& args)
{
    static const char* const kUsage = "ota --badge|--base --file FW.bin --version X.Y --port PORT";
    OtaOptions o;
    if (const QString problem = parseOptions(args, o, true); !problem.isEmpty())
        return usageError(problem, kUsage);
    try {
        // The version is checked before the port is opened, so a bad --version never reaches the
        // base.
        const quint16 version = versionOption(o.version);
        const CliStrings strings;
        CliLink cli(o.port);
        FirmwareTransfer transfer(cli.link);
        TransferLines lines(strings);
        QObject::connect(&transfer, &FirmwareTransfer::started, [&] { lines.started(); });
        QObject::connect(&transfer, &FirmwareTransfer::badgeWriting, [&] { lines.badgeWriting(); });
        QObject::connect(&transfer, &FirmwareTransfer::progress, [&](int number, int total) { lines.chunk(number, total); });
        QObject::connect(&transfer, &FirmwareTransfer::finished, [&](const FirmwareUpdateResult& result) {
            lines.endProgressLine();
            // A failure that carries an error object is reported with that error's message. Any
            // other result prints its message if it has one and ends with 0 only when it
            // succeeded.
            if (result.end == FirmwareUpdateResult::End::Failed && result.error) {
                endCommand(fail(lineText(result.error->message())));
                return;
            }
            if (const QString text = result.message(strings); !text.isEmpty())
                printMessage(result.kind, text);
            endCommand(result.succeeded() ? 0 : 1);
        });
        return runCommandLoop([&] { transfer.start(*o.device, o.file, version); });
    } catch (const KvellisError& e) {
        return fail(lineText(e.message()));
    }
}
