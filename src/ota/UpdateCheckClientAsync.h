#pragma once

#include "ota/UpdateCheckClient.h"
#include "ota/UpdateServiceSettings.h"

#include <QObject>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class KvellisError;
class StringTable;

/// The update check without waiting, for the user-interface thread: the same
/// request, headers, time-outs and size limit as UpdateCheckClient::GetOTAInfo,
/// with the outcome reported by a signal. One check at a time.
class UpdateCheckClientAsync : public QObject {
    Q_OBJECT
public:
    explicit UpdateCheckClientAsync(UpdateServiceSettings settings, QObject* parent = nullptr);
    /// Aborts a running check; no signal follows.
    ~UpdateCheckClientAsync() override;

    /// Sends GET <base>/nfc/checkOTA?type=N and returns at once. False (and no
    /// signal) while a check is running. An unusable base address or CA file
    /// gives failed() before this returns.
    bool GetOTAInfo(int ATypeIndex);
    /// Stops a running check; no signal follows.
    void abort();

    bool isRunning() const { return m_reply != nullptr; }
    /// HTTP status of the last reply, 0 when none came.
    int lastHttpStatus() const { return m_lastHttpStatus; }
    const UpdateServiceSettings& settings() const { return m_client.settings(); }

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

    UpdateCheckClient m_client; // its address and settings; it sends nothing here
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QTimer* m_connectTimer = nullptr;
    QTimer* m_responseTimer = nullptr;
    Phase m_phase = Phase::Connecting;
    bool m_timedOut = false;
    bool m_tooLarge = false;
    int m_lastHttpStatus = 0;
    QNetworkReply* m_reply = nullptr;
};
