#pragma once

#include "ota/UpdateServiceSettings.h"

#include "link/Device.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class KvellisError;
class StringTable;

/// Asks the update service which firmware is current for one device type, without
/// waiting: the outcome comes as a signal. One check at a time; each makes a fresh
/// request, nothing is cached. The connection must be made within the connect
/// time-out, and the whole reply must come within the response time-out.
class UpdateCheckClient : public QObject {
    Q_OBJECT
public:
    explicit UpdateCheckClient(UpdateServiceSettings settings, QObject* parent = nullptr);
    /// Aborts a running check; no signal follows.
    ~UpdateCheckClient() override;

    /// Sends GET <base>/nfc/checkOTA?type=N and returns at once. False (and no
    /// signal) while a check is running. An unusable base address or CA file
    /// gives failed() before this returns.
    bool check(Device device);
    /// Stops a running check; no signal follows.
    void abort();

    /// The address check() asks for the device.
    QUrl checkAddress(Device device) const;

    bool isRunning() const { return m_reply != nullptr; }
    /// HTTP status of the last reply, 0 when none came.
    int lastHttpStatus() const { return m_lastHttpStatus; }
    const UpdateServiceSettings& settings() const { return m_settings; }

    /// Failures are worded in the table's language when one is given (the
    /// window), in English otherwise (the command line, the tests).
    void setStrings(const StringTable* strings) { m_strings = strings; }

signals:
    /// The reply's body decoded as UTF-8, whatever its HTTP status (an error page
    /// then fails to parse, with the status to name).
    void replied(const QString& body, int httpStatus);
    /// The service could not be reached, was not trusted, did not answer within
    /// the time-outs or sent far too much: a message fit for a message box.
    void failed(const QString& message);

private:
    QString shown(const KvellisError& error) const;
    const StringTable* m_strings = nullptr;
    enum class Phase { Connecting, Waiting };
    void onTimeout();
    void onReadyRead();
    void onFinished();
    void release();

    UpdateServiceSettings m_settings;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QTimer* m_connectTimer = nullptr;
    QTimer* m_responseTimer = nullptr;
    Phase m_phase = Phase::Connecting;
    bool m_timedOut = false;
    bool m_tooLarge = false;
    int m_lastHttpStatus = 0;
    QNetworkReply* m_reply = nullptr;
};
