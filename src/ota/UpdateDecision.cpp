/*
 * Turns an update-check reply into either an "already the latest" message key or an update offer
 * for the badge or the base. decide parses the reply, refuses any status other than 200 or none
 * (0), compares the installed and offered version words, and fills the offer's texts from the
 * string table; both functions take their keys from the same per-device set.
 */
#include "ota/UpdateDecision.h"

#include "i18n/UserMessage.h"

#include "ota/OtaInfo.h"

#include "i18n/StringTable.h"
#include "log/DebugOutput.h"
#include "log/KvellisError.h"

namespace {

/// The texts that differ between the badge and the base.
struct TargetTexts {
    // Each field is a string-table key; decide looks up only caption, and the other two go back to
    // the caller as keys.
    const char16_t* noVersion;
    const char16_t* alreadyLatest;
    const char16_t* caption;
};

constexpr TargetTexts kBadgeTexts{u"strGetDevVerFaild", u"strDevFirmwareIsLastVersion", u"strDevFirmwareUpdate"};
constexpr TargetTexts kBaseTexts{u"connWNBErrMsg", u"strPedFirmwareIsLastVersion", u"strPedFirmwareUpdate"};

const TargetTexts& textsFor(Device device)
{
    // Any device other than Base gets the badge's keys.
    return device == Device::Base ? kBaseTexts : kBadgeTexts;
}

} // namespace

namespace UpdateSteps {

QString noVersionKey(Device device)
{
    return QString::fromUtf16(textsFor(device).noVersion);
}

Decision decide(Device device, const QString& current, const QString& reply, int httpStatus,
                const StringTable& strings, int languageId)
{
    const bool base = device == Device::Base;
    const TargetTexts& texts = textsFor(device);
    OtaInfo info;
    try {
        info = OtaInfo::parse(reply);
    } catch (const KvellisError& e) {
        // A reply that fails to parse, such as a 404 error page, is reported by its status with
        // the parse error attached; with status 0 or 200 the parse error goes out unchanged.
        if (httpStatus != 0 && httpStatus != 200)
            throw keyedError(u"errServiceHttpStatus", {QString::number(httpStatus)}, e);
        throw;
    }
    // Only a 200 reply is an offer, whatever its body looks like: an error page,
    // a proxy's or a redirect's body may well hold a version.
    if (httpStatus != 0 && httpStatus != 200)
        throw keyedError(u"errServiceHttpStatus", {QString::number(httpStatus)},
                         keyedError(u"errReplyUnusable", {QStringLiteral("HTTP %1").arg(httpStatus)}));
    const quint16 latest = versionToWord(info.version);
    const quint16 installed = versionToWord(current);
    debugOutput(QStringLiteral("Firmware %1: installed %2, latest %3").arg(base ? "base" : "badge", current, info.version));

    Decision decision;
    // Equal words also count as current, so a reply that offers the installed version or an older
    // one never produces an offer.
    if (installed >= latest) {
        decision.alreadyLatest = true;
        decision.messageKey = QString::fromUtf16(texts.alreadyLatest);
        return decision;
    }
    UpdateOffer& offer = decision.offer;
    offer.device = device;
    offer.caption = strings.text(texts.caption);
    offer.currentVersionText = strings.format(u"strCurrentVersion", {current});
    offer.latestVersionText = strings.format(u"strLatestVersion", {info.version});
    offer.description = info.description(languageId);
    offer.currentVersion = current;
    offer.latestVersion = info.version;
    offer.latestWord = latest;
    offer.file = FirmwareFile{info.fileUrl, info.fileSize, info.fileMd5};
    return decision;
}

} // namespace UpdateSteps
