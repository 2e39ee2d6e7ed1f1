#pragma once

#include "link/BaseConnection.h"
#include "link/BaseLink.h"
#include "link/PortList.h"
#include "link/SerialPort.h"
#include "transfer/SendImage.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class FirmwareUpdate;
class Log4me;

/// The application's side of the link, without any widget: owns the serial
/// port, the link (a worker on the port's serial thread, reached only by queued
/// calls and its signals), the list of ports and the chosen port, and the
/// window's Send operation. The windows ask it and show its answers; it also
/// writes what a support person needs to the daily log (ports opened and lost,
/// each transfer's start and end, errors shown).
class AppSession : public QObject {
    Q_OBJECT
public:
    /// ports: the machine's ports by default (polled); tests hand in their own list.
    explicit AppSession(std::unique_ptr<PortList> ports = {}, QObject* parent = nullptr);
    ~AppSession() override;

    /// The link, for its signals and for operations that reach it by queued calls.
    BaseLink& link() { return m_connection.link(); }
    PortList& ports() { return *m_ports; }
    /// The window's Send.
    SendImage& send() { return m_send; }

    /// The port the link uses: the chosen port's name or a typed device path;
    /// empty when none.
    QString chosenPort() const;
    /// A typed port (a device path not in the list), empty when a listed one is chosen.
    const QString& typedPort() const { return m_typedPort; }
    /// Chooses a row of the list.
    void choosePortRow(int row);
    /// Chooses a port by its text: a row's text or name chooses that row; any
    /// other text is taken as a device path. Empty text changes nothing.
    void choosePortText(const QString& text);

    /// True from the start of an image transfer until its end (as the link reported).
    bool imageTransferActive() const { return m_imageActive; }
    /// True while a firmware transfer runs (as the link reported).
    bool firmwareTransferActive() const { return m_firmwareActive; }

    /// Where the session's events go; nothing is logged without one.
    void setLog(Log4me* log) { m_log = log; }
    /// Writes one line to the daily log (when there is one).
    void log(const QString& text) const;
    /// Writes the steps and the end of each run of the update to the daily log.
    void logUpdateSteps(FirmwareUpdate& update);

signals:
    /// The chosen port changed (its name, or a typed path).
    void portChoiceChanged();
    /// The open port was lost (unplugged); reason is the system's text.
    void portLost(const QString& reason);
    /// The base reported about the badge outside any transfer (shown as it comes).
    void badgeReported(BadgeReport report);

private:
    void setPortName(const QString& name);

    std::unique_ptr<PortList> m_ports;
    BaseConnection m_connection; // before the operations that use its link
    SendImage m_send;
    QString m_typedPort;
    Log4me* m_log = nullptr;
    bool m_imageActive = false;
    bool m_firmwareActive = false;
};
