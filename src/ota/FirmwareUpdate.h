#pragma once

#include "ota/FirmwareDownloader.h"
#include "ota/FirmwareTransfer.h"
#include "ota/UpdateServiceSettings.h"

#include "link/Device.h"
#include "link/VersionQuery.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class BaseLink;
class StringTable;
class UpdateCheckClient;

/// What the update offers to the person: the texts of the download window
/// (already in the chosen language) and the file to fetch.
struct UpdateOffer {
    Device device = Device::Badge;
    QString caption;            ///< "Device firmware update" / "Base firmware update"
    QString currentVersionText; ///< "Current firmware version: 2.1"
    QString latestVersionText;  ///< "Latest firmware version: 2.3" (the reply's text as received)
    QString description;        ///< by language; empty for a language other than English or Chinese
    QString currentVersion;
    QString latestVersion;
    quint16 latestWord = 0;
    FirmwareFile file;
};
Q_DECLARE_METATYPE(UpdateOffer)

/// The firmware update behind the window's "Dev OTA" and "Base OTA" buttons
/// and kvellis-cli update, as one operation that never waits: version query,
/// update check, numeric comparison that never offers a downgrade, the offer,
/// the download of the verified file, the firmware transfer and the device's
/// result, each step started by the answer of the one before. The offer is
/// handed out by offerReady(); the front end answers later with acceptOffer()
/// (download, then send) or declineOffer(). Every run ends with exactly one
/// finished(), whose result carries the message to show. One update at a
/// time: start() is refused while one runs.
class FirmwareUpdate : public QObject {
    Q_OBJECT
public:
    enum class Step { Idle, QueryingVersion, CheckingService, Offering, Downloading, Transferring };
    Q_ENUM(Step)

    /// languageId: the user-interface locale id (1033 English, 2052 Chinese,
    /// other values possible). firmwareDir: where downloads are kept. The link
    /// and the strings must outlive the update.
    FirmwareUpdate(BaseLink& link, UpdateServiceSettings settings, QString firmwareDir, const StringTable& strings,
                   int languageId, QObject* parent = nullptr);
    ~FirmwareUpdate() override;

    /// Starts the update of the badge or the base. False, and nothing else,
    /// while an update runs.
    bool start(Device device);

    /// The answers to offerReady(). acceptOffer() downloads the offered file
    /// (a verified copy already in the folder is used as it is) and sends it; a
    /// failed download leaves the offer standing (downloadFailed()): accept
    /// again to retry, or decline, which then ends with DownloadFailed.
    /// The downloader may also be started by a window that shows it.
    void acceptOffer();
    void declineOffer();
    /// Ends the run under way with Cancelled; a download or a firmware transfer
    /// under way is stopped.
    void cancel();

    bool isRunning() const { return m_step != Step::Idle; }
    Step step() const { return m_step; }
    Device device() const { return m_device; }

    /// The download of the offered file, for a window that shows its progress.
    FirmwareDownloader& downloader() { return m_downloader; }
    UpdateCheckClient& updateCheck() { return *m_check; }

signals:
    /// The run entered a step (for the log and a progress label).
    void stepStarted(Device device, FirmwareUpdate::Step step);
    /// The update to offer; answer with acceptOffer() or declineOffer().
    void offerReady(const UpdateOffer& offer);
    /// A download attempt failed (the message in the chosen language); the offer stands.
    void downloadFailed(const QString& message);
    /// The link took the firmware transfer's start: the firmware goes out.
    void transferStarted();
    /// A chunk of firmware was written (number from 1 of total).
    void progress(int number, int total);
    /// All of a badge's firmware reached the base, which writes it into the badge.
    void badgeWriting();
    /// The run ended, once.
    void finished(const FirmwareUpdateResult& result);

private:
    void enter(Step step);
    void onVersion(const VersionResult& result);
    void onReply(const QString& body, int httpStatus);
    void onCheckFailed(const QString& error);
    void onDownloaded(const QString& path);
    void onDownloadFailed(const QString& error);
    void finish(FirmwareUpdateResult result);
    void finish(FirmwareUpdateResult::End end, const QString& key, MessageKind kind);
    void fail(const KvellisError& error);

    const StringTable& m_strings;
    int m_languageId;
    std::unique_ptr<UpdateCheckClient> m_check;
    FirmwareDownloader m_downloader;
    FirmwareTransfer m_transfer;
    Step m_step = Step::Idle;
    Device m_device = Device::Badge;
    QString m_current;
    UpdateOffer m_offer;
    std::optional<QString> m_downloadError; // the last attempt's failure while the offer stands
    VersionQuery m_baseQuery;
    VersionQuery m_badgeQuery;
};
