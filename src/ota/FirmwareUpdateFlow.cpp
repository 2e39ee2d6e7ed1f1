#include "ota/FirmwareUpdateFlow.h"

#include "ota/OtaTransfer.h"
#include "ota/UpdateCheckClient.h"

#include "i18n/StringTable.h"
#include "log/DebugOutput.h"
#include "log/KvellisError.h"

namespace {

/// The texts that differ between the badge and the base.
struct TargetTexts {
    const char* noVersion;
    const char* alreadyLatest;
    const char* caption;
};

constexpr TargetTexts kBadgeTexts{"strGetDevVerFaild", "strDevFirmwareIsLastVersion", "strDevFirmwareUpdate"};
constexpr TargetTexts kBaseTexts{"connWNBErrMsg", "strPedFirmwareIsLastVersion", "strPedFirmwareUpdate"};

} // namespace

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
    const bool base = ATypeIndex == otaBase;
    const TargetTexts& texts = base ? kBaseTexts : kBadgeTexts;
    auto show = [this](LinkMessageKind kind, const QString& message) {
        if (m_callbacks.showMessage)
            m_callbacks.showMessage(kind, message);
    };

    // A version query in the middle of a transfer would mix two exchanges on the link.
    if (m_link.transferActive()) {
        show(LinkMessageKind::Information, text("waitNFCOffMsg"));
        return UpdateFlowOutcome::Refused;
    }

    const QString current = base ? m_link.QueryPedVersion() : m_link.QueryDevVersion();
    if (current.isEmpty()) {
        show(LinkMessageKind::Error, text(texts.noVersion));
        return UpdateFlowOutcome::NoVersion;
    }

    const QString reply = m_check.GetOTAInfo(ATypeIndex);
    OtaInfo info;
    try {
        info = OtaInfo::parse(reply);
    } catch (const KvellisError& e) {
        if (m_check.lastHttpStatus() != 0 && m_check.lastHttpStatus() != 200)
            throw KvellisError(QStringLiteral("%1 (HTTP status %2)").arg(e.message()).arg(m_check.lastHttpStatus()));
        throw;
    }
    const quint16 latest = VersionToWord(info.version);
    const quint16 installed = VersionToWord(current);
    debugOutput(QStringLiteral("Firmware %1: installed %2, latest %3").arg(base ? "base" : "badge", current, info.version));
    if (installed >= latest) {
        show(LinkMessageKind::Information, text(texts.alreadyLatest));
        return UpdateFlowOutcome::AlreadyLatest;
    }

    UpdateOffer offer;
    offer.typeIndex = ATypeIndex;
    offer.caption = text(texts.caption);
    offer.currentVersionText = m_strings.format(u"strCurrentVersion", {current});
    offer.latestVersionText = m_strings.format(u"strLatestVersion", {info.version});
    offer.description = info.description(m_languageId);
    offer.currentVersion = current;
    offer.latestVersion = info.version;
    offer.latestWord = latest;
    offer.file = FirmwareFile{info.fileUrl, info.fileSize, info.fileMd5};

    const QString path = m_callbacks.obtainFirmware ? m_callbacks.obtainFirmware(offer) : QString();
    if (path.isEmpty())
        return UpdateFlowOutcome::Declined;
    return DoOTAUpdate(m_link, base ? otaBase : otaBadge, path, latest) ? UpdateFlowOutcome::Started
                                                                       : UpdateFlowOutcome::Refused;
}

std::function<QString(const UpdateOffer&)> FirmwareUpdateFlow::confirmThenDownload(
    std::function<bool(const UpdateOffer&)> confirm, FirmwareDownloader& downloader)
{
    return [confirm = std::move(confirm), &downloader](const UpdateOffer& offer) -> QString {
        if (confirm && !confirm(offer))
            return {};
        downloader.setFile(offer.file);
        return downloadFirmwareAndWait(downloader);
    };
}
