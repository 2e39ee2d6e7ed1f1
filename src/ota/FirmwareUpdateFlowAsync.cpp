/*
 * Runs the same update steps as the blocking flow as a chain of signal handlers: start() queries
 * the version, onVersion() starts the service check, onReply() decides and emits offerReady(), and
 * acceptOffer() or declineOffer() ends the run. m_step gates every handler, so an answer that
 * arrives outside its step is ignored. The version connection is held only while a query is out.
 * finish() and fail() both return to Idle before emitting, so a slot can start the next run at
 * once.
 */
#include "ota/FirmwareUpdateFlowAsync.h"

#include "i18n/UserMessage.h"

#include "ota/OtaTransfer.h"
#include "ota/UpdateCheckClientAsync.h"
#include "ota/UpdateDecision.h"

#include "i18n/StringTable.h"
#include "log/DebugOutput.h"
#include "log/KvellisError.h"

FirmwareUpdateFlowAsync::FirmwareUpdateFlowAsync(BaseLink& link, UpdateCheckClientAsync& check,
                                                 const StringTable& strings, int languageId, QObject* parent)
    : QObject(parent), m_link(link), m_check(check), m_strings(strings), m_languageId(languageId)
{
    // Registered so that UpdateOffer and UpdateFlowOutcome can travel through queued connections
    // and QVariant.
    qRegisterMetaType<UpdateOffer>();
    qRegisterMetaType<UpdateFlowOutcome>();
    // These stay connected for the flow's whole life. The step checks in onReply() and
    // onCheckFailed() drop any result that arrives while this flow is not checking.
    connect(&m_check, &UpdateCheckClientAsync::replied, this, &FirmwareUpdateFlowAsync::onReply);
    connect(&m_check, &UpdateCheckClientAsync::failed, this, &FirmwareUpdateFlowAsync::onCheckFailed);
}

FirmwareUpdateFlowAsync::~FirmwareUpdateFlowAsync()
{
    disconnectVersion();
    // Only a check this flow started is aborted; in any other step the check client is left alone.
    if (m_step == Step::CheckingService)
        m_check.abort();
}

bool FirmwareUpdateFlowAsync::start(int ATypeIndex)
{
    if (isRunning()) {
        debugOutput(QStringLiteral("Firmware update: refused, one is already running"));
        return false;
    }
    m_typeIndex = ATypeIndex == otaBase ? otaBase : otaBadge;
    m_current.clear();
    m_offer = UpdateOffer{};

    // A version query in the middle of a transfer would mix two exchanges on the link.
    if (m_link.transferActive()) {
        // The run counts as started. It ends at once with a message and finished(Refused), and
        // true is returned, so the caller sees one run with one end.
        m_step = Step::QueryingVersion; // so that finish() ends a run
        emit message(LinkMessageKind::Information, UpdateSteps::busyText(m_strings));
        finish(UpdateFlowOutcome::Refused);
        return true;
    }

    m_step = Step::QueryingVersion;
    const bool base = m_typeIndex == otaBase;
    // Connected before the query is sent, so an answer delivered during the call itself still
    // reaches onVersion().
    m_versionConnection = connect(&m_link, base ? &BaseLink::pedVersionQueried : &BaseLink::devVersionQueried, this,
                                  &FirmwareUpdateFlowAsync::onVersion);
    try {
        base ? m_link.QueryPedVersionAsync() : m_link.QueryDevVersionAsync();
    } catch (const KvellisError& e) {
        disconnectVersion();
        fail(userMessage(e, m_strings));
    }
    return true;
}

void FirmwareUpdateFlowAsync::disconnectVersion()
{
    if (m_versionConnection)
        disconnect(m_versionConnection);
    m_versionConnection = {};
}

void FirmwareUpdateFlowAsync::onVersion(const QString& version)
{
    // One answer per query: the connection is dropped first, so a later version signal from the
    // link does not re-enter this run.
    disconnectVersion();
    if (m_step != Step::QueryingVersion)
        return;
    if (version.isEmpty()) {
        emit message(LinkMessageKind::Error, UpdateSteps::noVersionText(m_typeIndex, m_strings));
        finish(UpdateFlowOutcome::NoVersion);
        return;
    }
    m_current = version;
    m_step = Step::CheckingService;
    if (!m_check.GetOTAInfo(m_typeIndex))
        fail(QStringLiteral("An update check is already running. Please try again when it has ended."));
}

void FirmwareUpdateFlowAsync::onCheckFailed(const QString& error)
{
    if (m_step == Step::CheckingService)
        fail(error);
}

void FirmwareUpdateFlowAsync::onReply(const QString& body, int httpStatus)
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
    emit offerReady(m_offer);
}

void FirmwareUpdateFlowAsync::acceptOffer(const QString& firmwarePath)
{
    if (m_step != Step::Offering)
        return;
    // An empty path is taken as a decline, the same as declineOffer().
    if (firmwarePath.isEmpty()) {
        finish(UpdateFlowOutcome::Declined);
        return;
    }
    bool started = false;
    try {
        started = DoOTAUpdate(m_link, m_typeIndex, firmwarePath, m_offer.latestWord);
    } catch (const KvellisError& e) {
        fail(userMessage(e, m_strings));
        return;
    }
    finish(started ? UpdateFlowOutcome::Started : UpdateFlowOutcome::Refused);
}

void FirmwareUpdateFlowAsync::declineOffer()
{
    if (m_step == Step::Offering)
        finish(UpdateFlowOutcome::Declined);
}

void FirmwareUpdateFlowAsync::finish(UpdateFlowOutcome outcome)
{
    m_step = Step::Idle;
    emit finished(outcome);
}

void FirmwareUpdateFlowAsync::fail(const QString& error)
{
    debugOutput(QStringLiteral("Firmware update failed: %1").arg(error));
    m_step = Step::Idle;
    emit failed(error);
}
