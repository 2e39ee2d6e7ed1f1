#include "ota/FirmwareUpdate.h"

#include "i18n/UserMessage.h"

#include "ota/OtaTransfer.h"
#include "ota/UpdateCheckClient.h"
#include "ota/UpdateDecision.h"

#include "i18n/StringTable.h"
#include "log/DebugOutput.h"
#include "log/KvellisError.h"

namespace {
quint64 requestIdOf(const QObject* object)
{
    return static_cast<quint64>(reinterpret_cast<quintptr>(object));
}
} // namespace

FirmwareUpdate::FirmwareUpdate(BaseLink& link, UpdateCheckClient& check,
                                                 const StringTable& strings, int languageId, QObject* parent)
    : QObject(parent)
    , m_link(link)
    , m_check(check)
    , m_strings(strings)
    , m_languageId(languageId)
    , m_baseQuery(link, VersionTarget::Base)
    , m_badgeQuery(link, VersionTarget::Badge)
{
    qRegisterMetaType<UpdateOffer>();
    qRegisterMetaType<UpdateFlowOutcome>();
    connect(&m_check, &UpdateCheckClient::replied, this, &FirmwareUpdate::onReply);
    connect(&m_check, &UpdateCheckClient::failed, this, &FirmwareUpdate::onCheckFailed);
    connect(&m_baseQuery, &VersionQuery::finished, this, &FirmwareUpdate::onVersion);
    connect(&m_badgeQuery, &VersionQuery::finished, this, &FirmwareUpdate::onVersion);
    const quint64 id = requestIdOf(this);
    connect(&m_link, &BaseLink::transferStarted, this, [this, id](TNActionType, quint64 requestId) {
        if (requestId == id && m_step == Step::Starting)
            finish(UpdateFlowOutcome::Started);
    });
    connect(&m_link, &BaseLink::transferRefused, this, [this, id](TNActionType, quint64 requestId, bool) {
        if (requestId != id || m_step != Step::Starting)
            return;
        emit message(LinkMessageKind::Information, UpdateSteps::busyText(m_strings));
        finish(UpdateFlowOutcome::Refused);
    });
    connect(&m_link, &BaseLink::requestFailed, this, [this, id](quint64 requestId, const KvellisError& error) {
        if (requestId == id && m_step == Step::Starting)
            fail(userMessage(error, m_strings));
    });
}

FirmwareUpdate::~FirmwareUpdate()
{
    if (m_step == Step::CheckingService)
        m_check.abort();
}

bool FirmwareUpdate::start(int ATypeIndex)
{
    if (isRunning()) {
        debugOutput(QStringLiteral("Firmware update: refused, one is already running"));
        return false;
    }
    m_typeIndex = ATypeIndex == otaBase ? otaBase : otaBadge;
    m_current.clear();
    m_offer = UpdateOffer{};
    m_step = Step::QueryingVersion;
    emit stepStarted(m_typeIndex, m_step);
    (m_typeIndex == otaBase ? m_baseQuery : m_badgeQuery).start();
    return true;
}

void FirmwareUpdate::cancel()
{
    switch (m_step) {
    case Step::Idle:
        return;
    case Step::QueryingVersion:
        m_step = Step::Idle;
        (m_typeIndex == otaBase ? m_baseQuery : m_badgeQuery).cancel();
        break;
    case Step::CheckingService:
        m_check.abort();
        break;
    case Step::Offering:
        break;
    case Step::Starting: {
        // The request is already on its way to the link: end the transfer it starts.
        BaseLink* link = &m_link;
        const TNActionType type = m_typeIndex == otaBase ? TNActionType::natPedestal : TNActionType::natDevice;
        QMetaObject::invokeMethod(link, [link, type] { link->cancelTransfer(type); }, Qt::QueuedConnection);
        break;
    }
    }
    finish(UpdateFlowOutcome::Cancelled);
}

void FirmwareUpdate::onVersion(const VersionResult& result)
{
    if (m_step != Step::QueryingVersion || result.status == OperationStatus::Cancelled)
        return;
    // A version query in the middle of a transfer would mix two exchanges on the link.
    if (result.busy != TransferUnderWay::None) {
        emit message(LinkMessageKind::Information, UpdateSteps::busyText(m_strings));
        finish(UpdateFlowOutcome::Refused);
        return;
    }
    if (result.error) {
        fail(userMessage(*result.error, m_strings));
        return;
    }
    if (!result.succeeded()) {
        emit message(LinkMessageKind::Error, UpdateSteps::noVersionText(m_typeIndex, m_strings));
        finish(UpdateFlowOutcome::NoVersion);
        return;
    }
    m_current = result.version;
    m_step = Step::CheckingService;
    emit stepStarted(m_typeIndex, m_step);
    if (!m_check.GetOTAInfo(m_typeIndex))
        fail(m_strings.text(u"strUpdateCheckRunning"));
}

void FirmwareUpdate::onCheckFailed(const QString& error)
{
    if (m_step == Step::CheckingService)
        fail(error);
}

void FirmwareUpdate::onReply(const QString& body, int httpStatus)
{
    if (m_step != Step::CheckingService)
        return;
    UpdateSteps::Decision decision;
    try {
        decision = UpdateSteps::decide(m_typeIndex, m_current, body, httpStatus, m_strings, m_languageId);
    } catch (const KvellisError& e) {
        fail(userMessage(e, m_strings));
        return;
    }
    if (decision.alreadyLatest) {
        emit message(LinkMessageKind::Information, decision.message);
        finish(UpdateFlowOutcome::AlreadyLatest);
        return;
    }
    m_offer = decision.offer;
    m_step = Step::Offering;
    emit stepStarted(m_typeIndex, m_step);
    emit offerReady(m_offer);
}

void FirmwareUpdate::acceptOffer(const QString& firmwarePath)
{
    if (m_step != Step::Offering)
        return;
    if (firmwarePath.isEmpty()) {
        finish(UpdateFlowOutcome::Declined);
        return;
    }
    ByteArray image;
    try {
        image = readFirmwareImage(firmwarePath);
    } catch (const KvellisError& e) {
        fail(userMessage(e, m_strings));
        return;
    }
    m_step = Step::Starting;
    emit stepStarted(m_typeIndex, m_step);
    BaseLink* link = &m_link;
    const int typeIndex = m_typeIndex;
    const quint16 version = m_offer.latestWord;
    const quint64 id = requestIdOf(this);
    QMetaObject::invokeMethod(link, [link, typeIndex, image = std::move(image), version, id] {
        link->requestOtaTransfer(typeIndex, image, version, id);
    }, Qt::QueuedConnection);
}

void FirmwareUpdate::declineOffer()
{
    if (m_step == Step::Offering)
        finish(UpdateFlowOutcome::Declined);
}

void FirmwareUpdate::finish(UpdateFlowOutcome outcome)
{
    m_step = Step::Idle;
    emit finished(outcome);
}

void FirmwareUpdate::fail(const QString& error)
{
    debugOutput(QStringLiteral("Firmware update failed: %1").arg(error));
    m_step = Step::Idle;
    emit failed(error);
}
