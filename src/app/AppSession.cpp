/*
 * Holds the front end's side of the serial link. It builds the connection and the Send operation
 * on that connection's link, and keeps the chosen port, which is either a listed row or a typed
 * path. Each change of port goes to the port through setPortName as a queued call. The port's and
 * the link's signals become log lines, two activity flags and re-emitted signals. Nothing is
 * logged until setLog supplies a log.
 */
#include "app/AppSession.h"

#include "log/Log4me.h"
#include "ota/FirmwareUpdate.h"
#include "ota/OtaInfo.h"


namespace {
// Gives the words used in log lines; a value outside the three named cases gives an empty string.
QString transferName(Transfer transfer)
{
    switch (transfer) {
    case Transfer::Image: return QStringLiteral("image");
    case Transfer::BadgeFirmware: return QStringLiteral("badge firmware");
    case Transfer::BaseFirmware: return QStringLiteral("base firmware");
    }
    return {};
}

QString deviceName(Device device)
{
    // Any device other than Base is called the badge.
    return device == Device::Base ? QStringLiteral("base") : QStringLiteral("badge");
}
} // namespace

// A null ports argument gets a default PortList, so m_ports is never null and later uses of it
// need no check.
AppSession::AppSession(std::unique_ptr<PortList> ports, QObject* parent)
    : QObject(parent)
    , m_ports(ports ? std::move(ports) : std::make_unique<PortList>())
    , m_connection(QString())
    , m_send(m_connection.link())
{
    connect(m_ports.get(), &PortList::currentIndexChanged, this, [this](int, const QString& name) {
        // A typed path wins over the list: the list's own index changes (for example while it
        // polls) move the port only while no path is typed, though windows are told either way.
        if (m_typedPort.isEmpty())
            setPortName(name);
        emit portChoiceChanged();
    });
    // Sends the list's initial choice to the port at construction.
    setPortName(m_ports->currentPortName());

    // Queued to this thread: the link and the port report from the serial thread.
    connect(&m_connection.port(), &SerialPort::opened, this, [this](const QString& name) { log(QStringLiteral("Port %1 opened").arg(name)); });
    connect(&m_connection.port(), &SerialPort::closed, this, [this](const QString& name) { log(QStringLiteral("Port %1 closed").arg(name)); });
    connect(&m_connection.port(), &SerialPort::portLost, this, [this](const QString& reason) {
        // The log names the port chosen now, through chosenPort, beside the system's reason.
        log(QStringLiteral("Port %1 lost: %2").arg(chosenPort(), reason));
        emit portLost(reason);
    });
    // The one listener of the link among the front end's objects: the state and
    // the log here; what a person reads comes from the operations' results.
    connect(&m_connection.link(), &BaseLink::transferStarted, this, [this](Transfer transfer, quint64) {
        (transfer == Transfer::Image ? m_imageActive : m_firmwareActive) = true;
        log(QStringLiteral("Transfer of the %1 started on %2").arg(transferName(transfer), chosenPort()));
    });
    // Clears the same flag the start set: Image uses m_imageActive, and both firmware kinds share
    // m_firmwareActive.
    connect(&m_connection.link(), &BaseLink::transferEnded, this, [this](Transfer transfer, TransferEnd end) {
        (transfer == Transfer::Image ? m_imageActive : m_firmwareActive) = false;
        // An empty key is written as "cancelled", e.g. "Transfer of the image ended: failed
        // (cancelled)".
        const QString key = transferEndKey(transfer, end);
        log(QStringLiteral("Transfer of the %1 ended: %2 (%3)")
                .arg(transferName(transfer),
                     end == TransferEnd::Succeeded ? QStringLiteral("succeeded") : QStringLiteral("failed"),
                     key.isEmpty() ? QStringLiteral("cancelled") : key));
    });
    connect(&m_connection.link(), &BaseLink::badgeReported, this, [this](BadgeReport report) {
        log(QStringLiteral("The base reported about the badge: %1").arg(badgeReportKey(report)));
        emit badgeReported(report);
    });
    // Every failed request is logged as the port not opening; simplified() folds the error's
    // message onto one line.
    connect(&m_connection.link(), &BaseLink::requestFailed, this, [this](quint64, const KvellisError& error) {
        log(QStringLiteral("The port %1 could not be opened: %2").arg(chosenPort(), error.message().simplified()));
    });
    // Fires once the base has answered, with its firmware version and the byte count, before the
    // bytes go out.
    connect(&m_send, &SendImage::transferStarting, this, [this](const QString& baseVersion, int bytes) {
        log(QStringLiteral("Send: the base on %1 (firmware %2) answered; %3 bytes to send")
                .arg(chosenPort(), baseVersion)
                .arg(bytes));
    });
}

AppSession::~AppSession() = default;

QString AppSession::chosenPort() const
{
    // An empty typed path falls back to the list's current name, which may itself be empty.
    return m_typedPort.isEmpty() ? m_ports->currentPortName() : m_typedPort;
}

void AppSession::choosePortRow(int row)
{
    // Cleared first so chosenPort and the list's handler fall back to the row; if the list reports
    // the change, its handler pushes the same name too, and the queued call skips a name the port
    // already has.
    m_typedPort.clear();
    m_ports->setCurrentIndex(row);
    setPortName(m_ports->currentPortName());
    emit portChoiceChanged();
}

void AppSession::choosePortText(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return;
    // The first row whose display text or bare name matches wins, so typing a listed port's name
    // chooses its row and drops any typed path.
    for (int row = 0; row < m_ports->ports().size(); ++row) {
        const SerialPortEntry& entry = m_ports->ports()[row];
        if (text == PortList::entryText(entry) || text == entry.name) {
            choosePortRow(row);
            return;
        }
    }
    // Unmatched text is kept as a device path and overrides the list from now on.
    m_typedPort = text;
    setPortName(text);
    emit portChoiceChanged();
}

void AppSession::setPortName(const QString& name)
{
    // On the serial thread: closing the open port there never holds this thread.
    SerialPort* port = &m_connection.port();
    // The lambda copies the port pointer and the name, and runs later on the link's thread.
    QMetaObject::invokeMethod(&m_connection.link(), [port, name] {
        // Choosing the port already in use leaves it as it is.
        if (port->portName() == name)
            return;
        port->setPortName(name);
    }, Qt::QueuedConnection);
    // Not logged here: a typed path changes with every key. The log names the
    // port where it is used (opened, a transfer's start, an update's steps).
}

void AppSession::log(const QString& text) const
{
    // Without a log set, lines are dropped silently.
    if (m_log)
        m_log->logInfo(text);
}

void AppSession::logUpdateSteps(FirmwareUpdate& update)
{
    // Each call adds its own connections, so calling it twice for one update writes each line
    // twice.
    connect(&update, &FirmwareUpdate::stepStarted, this, [this](Device device, FirmwareUpdate::Step step) {
        static const char* const kSteps[] = {"ended", "asking the version", "asking the update service",
                                             "offering the update", "downloading the firmware",
                                             "sending the firmware"};
        // An empty choice is written as "no port".
        const QString port = chosenPort();
        log(QStringLiteral("Firmware update of the %1 on %2: %3")
                .arg(deviceName(device), port.isEmpty() ? QStringLiteral("no port") : port,
                     QLatin1String(kSteps[int(step)])));
    });
    connect(&update, &FirmwareUpdate::finished, this, [this](const FirmwareUpdateResult& result) {
        using End = FirmwareUpdateResult::End;
        // An error is logged instead of the end value and skips the table below.
        if (result.error) {
            log(QStringLiteral("Firmware update failed: %1").arg(result.error->message().simplified()));
            return;
        }
        static const char* const kEnds[] = {"updated", "already the latest version",
                                            "the device did not tell its version", "refused: a transfer was under way",
                                            "declined", "the download failed", "failed", "the transfer failed",
                                            "cancelled"};
        // Only TransferFailed appends the result's key in parentheses.
        log(QStringLiteral("Firmware update: %1%2")
                .arg(QLatin1String(kEnds[int(result.end)]),
                     result.end == End::TransferFailed ? QStringLiteral(" (%1)").arg(result.key) : QString()));
    });
}
