/*
 * Runs a firmware update of the badge or the base as one blocking call: version query on the link,
 * update check, decision, then the caller's obtainFirmware callback and the start of the OTA
 * transfer. Each step can return early with its outcome. Exceptions from the check, the decision,
 * the download or the file read pass straight through to the caller.
 */
#include "ota/FirmwareUpdateFlow.h"

#include "ota/OtaTransfer.h"
#include "ota/UpdateCheckClient.h"
#include "ota/UpdateDecision.h"

#include "i18n/StringTable.h"
#include "log/DebugOutput.h"
#include "log/KvellisError.h"

FirmwareUpdateFlow::FirmwareUpdateFlow(BaseLink& link, UpdateCheckClient& check, const StringTable& strings,
                                       int languageId, Callbacks callbacks)
    : m_link(link), m_check(check), m_strings(strings), m_languageId(languageId), m_callbacks(std::move(callbacks))
{
}

QString FirmwareUpdateFlow::text(const char* key) const
{
    return m_strings.text(QString::fromLatin1(key));
}

UpdateFlowOutcome FirmwareUpdateFlow::run(int ATypeIndex)
{
    // Only otaBase selects the base; every other index means the badge, both here and in the
    // DoOTAUpdate call below.
    const bool base = ATypeIndex == otaBase;
    auto show = [this](LinkMessageKind kind, const QString& message) {
        if (m_callbacks.showMessage)
            m_callbacks.showMessage(kind, message);
    };

    // A version query in the middle of a transfer would mix two exchanges on the link.
    if (m_link.transferActive()) {
        show(LinkMessageKind::Information, UpdateSteps::busyText(m_strings));
        return UpdateFlowOutcome::Refused;
    }

    const QString current = base ? m_link.QueryPedVersion() : m_link.QueryDevVersion();
    if (current.isEmpty()) {
        show(LinkMessageKind::Error, UpdateSteps::noVersionText(ATypeIndex, m_strings));
        return UpdateFlowOutcome::NoVersion;
    }

    const QString reply = m_check.GetOTAInfo(ATypeIndex);
    const UpdateSteps::Decision decision =
        UpdateSteps::decide(ATypeIndex, current, reply, m_check.lastHttpStatus(), m_strings, m_languageId);
    if (decision.alreadyLatest) {
        show(LinkMessageKind::Information, decision.message);
        return UpdateFlowOutcome::AlreadyLatest;
    }

    // A missing obtainFirmware callback counts as a decline. An empty path ends with Declined and
    // shows no message.
    const QString path = m_callbacks.obtainFirmware ? m_callbacks.obtainFirmware(decision.offer) : QString();
    if (path.isEmpty())
        return UpdateFlowOutcome::Declined;
    return DoOTAUpdate(m_link, base ? otaBase : otaBadge, path, decision.offer.latestWord)
               ? UpdateFlowOutcome::Started
               : UpdateFlowOutcome::Refused;
}

std::function<QString(const UpdateOffer&)> FirmwareUpdateFlow::confirmThenDownload(
    std::function<bool(const UpdateOffer&)> confirm, FirmwareDownloader& downloader)
{
    // The downloader is captured by reference, so it must outlive the returned function. An empty
    // confirm skips the question and goes straight to the download.
    return [confirm = std::move(confirm), &downloader](const UpdateOffer& offer) -> QString {
        if (confirm && !confirm(offer))
            return {};
        downloader.setFile(offer.file);
        return downloadFirmwareAndWait(downloader);
    };
}
