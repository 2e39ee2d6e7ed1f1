/*
 * Runs one firmware update as a chain of steps: query the device's version, ask the update
 * service, offer the result, download the file, then transfer it. Each step is entered through
 * enter(), which emits stepStarted. Each handler checks m_step first, so answers that arrive after
 * the run has moved on or been cancelled are dropped. The offer waits for acceptOffer or
 * declineOffer. A failed download goes back to Offering so that the person can retry. Every path
 * ends in finish(), which sets the step back to Idle and emits finished() once.
 */
#include "ota/FirmwareUpdate.h"

#include "ota/UpdateCheckClient.h"
#include "ota/UpdateDecision.h"

#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"
#include "link/BaseLink.h"
#include "log/DebugOutput.h"
#include "log/KvellisError.h"

FirmwareUpdate::FirmwareUpdate(BaseLink& link, UpdateServiceSettings settings, QString firmwareDir,
                               const StringTable& strings, int languageId, QObject* parent)
    : QObject(parent)
    , m_strings(strings)
    , m_languageId(languageId)
    , m_check(std::make_unique<UpdateCheckClient>(settings))
    , m_downloader(settings, std::move(firmwareDir))
    , m_transfer(link)
    , m_baseQuery(link, Device::Base)
    , m_badgeQuery(link, Device::Badge)
{
    qRegisterMetaType<UpdateOffer>();
    m_check->setStrings(&m_strings);
    m_downloader.setStrings(&m_strings);
    connect(m_check.get(), &UpdateCheckClient::replied, this, &FirmwareUpdate::onReply);
    connect(m_check.get(), &UpdateCheckClient::failed, this, &FirmwareUpdate::onCheckFailed);
    connect(&m_baseQuery, &VersionQuery::finished, this, &FirmwareUpdate::onVersion);
    connect(&m_badgeQuery, &VersionQuery::finished, this, &FirmwareUpdate::onVersion);
    connect(&m_downloader, &FirmwareDownloader::succeeded, this, &FirmwareUpdate::onDownloaded);
    connect(&m_downloader, &FirmwareDownloader::failed, this, &FirmwareUpdate::onDownloadFailed);
    connect(&m_transfer, &FirmwareTransfer::started, this, &FirmwareUpdate::transferStarted);
    connect(&m_transfer, &FirmwareTransfer::progress, this, &FirmwareUpdate::progress);
    connect(&m_transfer, &FirmwareTransfer::badgeWriting, this, &FirmwareUpdate::badgeWriting);
    // Forwarded only while transferring. cancel() sets the step to Idle first, so the transfer's
    // own Cancelled result does not produce a second finished().
    connect(&m_transfer, &FirmwareTransfer::finished, this, [this](const FirmwareUpdateResult& result) {
        if (m_step == Step::Transferring)
            finish(result);
    });
}

FirmwareUpdate::~FirmwareUpdate()
{
    // Only an outstanding service check is stopped here. The downloader and transfer members clean
    // up in their own destructors.
    if (m_step == Step::CheckingService)
        m_check->abort();
}

bool FirmwareUpdate::start(Device device)
{
    if (isRunning()) {
        debugOutput(QStringLiteral("Firmware update: refused, one is already running"));
        return false;
    }
    m_device = device;
    // Version, offer and any earlier download error are cleared, so nothing from a previous run
    // leaks into this one.
    m_current.clear();
    m_offer = UpdateOffer{};
    m_downloadError.reset();
    enter(Step::QueryingVersion);
    (m_device == Device::Base ? m_baseQuery : m_badgeQuery).start();
    return true;
}

void FirmwareUpdate::enter(Step step)
{
    m_step = step;
    emit stepStarted(m_device, step);
}

void FirmwareUpdate::cancel()
{
    switch (m_step) {
    case Step::Idle:
        return;
    case Step::QueryingVersion:
        // The step is set to Idle before cancelling the query. onVersion also drops Cancelled
        // results, so the query's answer cannot end this run a second time.
        m_step = Step::Idle; // the query's own Cancelled end is not this run's
        (m_device == Device::Base ? m_baseQuery : m_badgeQuery).cancel();
        break;
    case Step::CheckingService:
        m_check->abort();
        break;
    case Step::Offering:
    case Step::Downloading:
        // Only a running download is stopped. In Offering with nothing downloading, this does
        // nothing.
        m_downloader.cancel();
        break;
    case Step::Transferring:
        m_step = Step::Idle; // the transfer's own Cancelled end is not this run's
        m_transfer.cancel();
        break;
    }
    // Every non-idle step ends here with Cancelled, shown as information.
    finish(FirmwareUpdateResult::End::Cancelled, {}, MessageKind::Information);
}

void FirmwareUpdate::onVersion(const VersionResult& result)
{
    if (m_step != Step::QueryingVersion || result.status == OperationStatus::Cancelled)
        return;
    // A version query in the middle of a transfer would mix two exchanges on the link.
    if (result.busy) {
        finish(FirmwareUpdateResult::End::Busy, QStringLiteral("waitNFCOffMsg"), MessageKind::Information);
        return;
    }
    if (result.error) {
        fail(*result.error);
        return;
    }
    // A query that neither succeeded nor reported an error means the device gave no version, which
    // is shown with the device-specific key.
    if (!result.succeeded()) {
        finish(FirmwareUpdateResult::End::NoVersion, UpdateSteps::noVersionKey(m_device), MessageKind::Error);
        return;
    }
    m_current = result.version;
    enter(Step::CheckingService);
    // check() returning false means the client was already busy, which fails the run instead of
    // waiting for an answer that will never come.
    if (!m_check->check(m_device))
        fail(keyedError(u"strUpdateCheckRunning"));
}

void FirmwareUpdate::onCheckFailed(const QString& error)
{
    if (m_step == Step::CheckingService)
        fail(KvellisError(error));
}

void FirmwareUpdate::onReply(const QString& body, int httpStatus)
{
    if (m_step != Step::CheckingService)
        return;
    UpdateSteps::Decision decision;
    try {
        // decide throws on a reply it cannot use, and the exception is turned into a Failed
        // result.
        decision = UpdateSteps::decide(m_device, m_current, body, httpStatus, m_strings, m_languageId);
    } catch (const KvellisError& e) {
        fail(e);
        return;
    }
    if (decision.alreadyLatest) {
        finish(FirmwareUpdateResult::End::AlreadyLatest, decision.messageKey, MessageKind::Information);
        return;
    }
    m_offer = decision.offer;
    // The file is handed over now so that a later acceptOffer can start it without needing the
    // offer again.
    m_downloader.setFile(m_offer.file);
    enter(Step::Offering);
    emit offerReady(m_offer);
}

void FirmwareUpdate::acceptOffer()
{
    if (m_step != Step::Offering || m_downloader.isRunning())
        return;
    // A verified file already present answers inside the call.
    m_downloader.StartDownload();
    // Downloading is entered only if neither synchronous answer came, meaning the step is still
    // Offering and the downloader is actually running.
    if (m_step == Step::Offering && m_downloader.isRunning())
        enter(Step::Downloading);
}

void FirmwareUpdate::onDownloaded(const QString& path)
{
    // Offering is accepted as well as Downloading, because a file already present reports success
    // from inside acceptOffer, before the step changes.
    if (m_step != Step::Offering && m_step != Step::Downloading)
        return;
    m_downloadError.reset();
    enter(Step::Transferring);
    m_transfer.start(m_device, path, m_offer.latestWord);
}

void FirmwareUpdate::onDownloadFailed(const QString& error)
{
    if (m_step != Step::Offering && m_step != Step::Downloading)
        return;
    debugOutput(QStringLiteral("Firmware download failed: %1").arg(error));
    // The error is kept so that a later decline can report DownloadFailed instead of a plain
    // Declined.
    m_downloadError = error;
    // Back in Offering, acceptOffer can retry the download or declineOffer can end the run.
    if (m_step == Step::Downloading)
        enter(Step::Offering);
    emit downloadFailed(error);
}

void FirmwareUpdate::declineOffer()
{
    if (m_step != Step::Offering && m_step != Step::Downloading)
        return;
    m_downloader.cancel();
    // Declining after a failed download reports that failure, carrying its message as the error.
    if (m_downloadError)
        finish({FirmwareUpdateResult::End::DownloadFailed, m_device, {}, KvellisError(*m_downloadError)});
    else
        finish(FirmwareUpdateResult::End::Declined, {}, MessageKind::Information);
}

void FirmwareUpdate::finish(FirmwareUpdateResult::End end, const QString& key, MessageKind kind)
{
    finish({end, m_device, key, {}, kind});
}

void FirmwareUpdate::fail(const KvellisError& error)
{
    finish({FirmwareUpdateResult::End::Failed, m_device, {}, error});
}

void FirmwareUpdate::finish(FirmwareUpdateResult result)
{
    if (result.error)
        debugOutput(QStringLiteral("Firmware update failed: %1").arg(result.error->message()));
    m_step = Step::Idle;
    m_downloadError.reset();
    // Every result is stamped with this run's device, including results coming from the transfer.
    result.device = m_device;
    emit finished(result);
}
