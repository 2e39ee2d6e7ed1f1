#pragma once

#include "ota/FirmwareDownloader.h"
#include "ota/OtaInfo.h"

#include "link/BaseLink.h"
#include "link/VersionQuery.h"

#include <QObject>
#include <QString>

class StringTable;
class UpdateCheckClient;

/// What the update flow offers to the person: the texts of the download window
/// (already in the chosen language) and the file to fetch.
struct UpdateOffer {
    int typeIndex = otaBadge;
    QString caption;            ///< "Device firmware update" / "Base firmware update"
    QString currentVersionText; ///< "Current firmware version: 2.1"
    QString latestVersionText;  ///< "Latest firmware version: 2.3" (the reply's text as received)
    QString description;        ///< by language; empty for a language other than English or Chinese
    QString currentVersion;
    QString latestVersion;
    quint16 latestWord = 0;
    FirmwareFile file;
};

enum class UpdateFlowOutcome {
    NoVersion,     ///< the device did not tell its version (message shown)
    AlreadyLatest, ///< nothing newer (message shown)
    Declined,      ///< the person did not take the offer, or left the download
    Refused,       ///< a transfer was under way ("waitNFCOffMsg" shown)
    Started,       ///< the OTA transfer began; the link's transferEnded tells its end
    Cancelled,     ///< cancel() ended the run
};

Q_DECLARE_METATYPE(UpdateOffer)
Q_DECLARE_METATYPE(UpdateFlowOutcome)

/// The firmware update behind the "Dev OTA" and "Base OTA" buttons and the
/// command line's update, in a form that never waits: version query, update
/// check, numeric comparison that never offers a downgrade, "latest version"
/// message, the offer, each step started by the answer of the one before. The offer is
/// handed out by offerReady(); the window answers later with acceptOffer(path of
/// the verified file) or declineOffer(); then the OTA transfer is started on the
/// link, whose signals report its end. One update at a time: start() is refused
/// while one runs.
class FirmwareUpdate : public QObject {
    Q_OBJECT
public:
    enum class Step { Idle, QueryingVersion, CheckingService, Offering, Starting };
    Q_ENUM(Step)

    /// languageId: FLanguageID (1033 English, 2052 Chinese, other values possible).
    /// The link, the check client and the strings must outlive the flow.
    FirmwareUpdate(BaseLink& link, UpdateCheckClient& check, const StringTable& strings, int languageId,
                            QObject* parent = nullptr);
    ~FirmwareUpdate() override;

    /// Starts the update of the badge (otaBadge) or the base (otaBase). False,
    /// and nothing else, while an update runs; otherwise every run ends with
    /// exactly one finished() or failed().
    bool start(int ATypeIndex);
    bool btnDevOTAClick() { return start(otaBadge); }
    bool btnPedOTAClick() { return start(otaBase); }

    /// The answers to offerReady(): the verified firmware file to send, or no update.
    void acceptOffer(const QString& firmwarePath);
    void declineOffer();
    /// Ends the run under way with finished(Cancelled); a firmware transfer it
    /// has just asked for is ended too.
    void cancel();

    bool isRunning() const { return m_step != Step::Idle; }
    Step step() const { return m_step; }

signals:
    /// The run entered a step (for the log and a progress label).
    void stepStarted(int typeIndex, FirmwareUpdate::Step step);
    /// A message box for the person, the text in the chosen language.
    void message(LinkMessageKind kind, const QString& text);
    /// The update to offer; answer with acceptOffer() or declineOffer().
    void offerReady(const UpdateOffer& offer);
    /// The run ended normally; Started means the OTA transfer is under way.
    void finished(UpdateFlowOutcome outcome);
    /// The run ended by an error (service, reply, firmware file); nothing was sent.
    void failed(const QString& message);

private:
    void onVersion(const VersionResult& result);
    void onReply(const QString& body, int httpStatus);
    void onCheckFailed(const QString& error);
    void finish(UpdateFlowOutcome outcome);
    void fail(const QString& error);

    BaseLink& m_link;
    UpdateCheckClient& m_check;
    const StringTable& m_strings;
    int m_languageId;
    Step m_step = Step::Idle;
    int m_typeIndex = otaBadge;
    QString m_current;
    UpdateOffer m_offer;
    VersionQuery m_baseQuery;
    VersionQuery m_badgeQuery;
};
