#pragma once

#include "ota/FirmwareUpdateFlow.h"

#include "link/BaseLink.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

class StringTable;
class UpdateCheckClientAsync;

Q_DECLARE_METATYPE(UpdateOffer)
Q_DECLARE_METATYPE(UpdateFlowOutcome)

/// The firmware update behind the "Dev OTA" and "Base OTA" buttons in a form
/// that never waits: the same steps and messages as FirmwareUpdateFlow::run
/// (version query, update check, numeric comparison, "latest version" message,
/// the offer), each step started by the answer of the one before. The offer is
/// handed out by offerReady(); the window answers later with acceptOffer(path of
/// the verified file) or declineOffer(); then the OTA transfer is started on the
/// link, whose signals report its end. One update at a time: start() is refused
/// while one runs.
class FirmwareUpdateFlowAsync : public QObject {
    Q_OBJECT
public:
    enum class Step { Idle, QueryingVersion, CheckingService, Offering };
    Q_ENUM(Step)

    /// languageId: FLanguageID (1033 English, 2052 Chinese, other values possible).
    /// The link, the check client and the strings must outlive the flow.
    FirmwareUpdateFlowAsync(BaseLink& link, UpdateCheckClientAsync& check, const StringTable& strings, int languageId,
                            QObject* parent = nullptr);
    ~FirmwareUpdateFlowAsync() override;

    /// Starts the update of the badge (otaBadge) or the base (otaBase). False,
    /// and nothing else, while an update runs; otherwise every run ends with
    /// exactly one finished() or failed().
    bool start(int ATypeIndex);
    bool btnDevOTAClick() { return start(otaBadge); }
    bool btnPedOTAClick() { return start(otaBase); }

    /// The answers to offerReady(): the verified firmware file to send, or no update.
    void acceptOffer(const QString& firmwarePath);
    void declineOffer();

    bool isRunning() const { return m_step != Step::Idle; }
    Step step() const { return m_step; }

signals:
    /// A message box for the person, the text in the chosen language.
    void message(LinkMessageKind kind, const QString& text);
    /// The update to offer; answer with acceptOffer() or declineOffer().
    void offerReady(const UpdateOffer& offer);
    /// The run ended normally; Started means the OTA transfer is under way.
    void finished(UpdateFlowOutcome outcome);
    /// The run ended by an error (service, reply, firmware file); nothing was sent.
    void failed(const QString& message);

private:
    void onVersion(const QString& version);
    void onReply(const QString& body, int httpStatus);
    void onCheckFailed(const QString& error);
    void finish(UpdateFlowOutcome outcome);
    void fail(const QString& error);
    void disconnectVersion();

    BaseLink& m_link;
    UpdateCheckClientAsync& m_check;
    const StringTable& m_strings;
    int m_languageId;
    Step m_step = Step::Idle;
    int m_typeIndex = otaBadge;
    QString m_current;
    UpdateOffer m_offer;
    QMetaObject::Connection m_versionConnection;
};
