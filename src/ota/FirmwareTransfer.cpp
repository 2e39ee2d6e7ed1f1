/*
 * Sends one firmware image to the base or badge through a BaseLink that may live on another
 * thread, and reports the result exactly once. start queues the request onto the link's thread and
 * moves to Starting. The link's signals then carry the request id (this object's address) or the
 * transfer kind, and each handler also checks the stage. Starting becomes Sending when the link
 * accepts; a refusal or failure while Starting ends the run, and so does transferEnded while
 * Sending. finish() sets the stage back to Idle before emitting, so late signals from an ended run
 * are ignored.
 */
#include "ota/FirmwareTransfer.h"

#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"
#include "link/BaseLink.h"
#include "log/DebugOutput.h"

#include <QDir>
#include <QFile>

namespace {
quint64 requestIdOf(const QObject* object)
{
    // The address is unique among live objects, so replies to another FirmwareTransfer's request
    // are filtered out. Runs of the same object share the id and are told apart by the stage.
    return static_cast<quint64>(reinterpret_cast<quintptr>(object));
}
} // namespace

ByteArray readFirmwareImage(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw keyedError(u"errFirmwareUnreadable", {shown, file.errorString()});
    // The size is checked before reading, so an oversized file is never loaded. The limit is 65535
    // × 1000 = 65,535,000 bytes.
    if (file.size() > kMaxFirmwareImageSize)
        throw keyedError(u"errFirmwareTooLarge", {shown, QString::number(file.size())});
    const QByteArray content = file.readAll();
    // readAll does not report failure itself, so the device error is checked after it.
    if (file.error() != QFileDevice::NoError)
        throw keyedError(u"errFirmwareUnreadable", {shown, file.errorString()});
    // An empty image would announce length 0 and send one empty chunk: no device can use that.
    if (content.isEmpty())
        throw keyedError(u"errFirmwareEmpty", {shown});
    return ByteArray(content.begin(), content.end());
}

QString FirmwareUpdateResult::message(const StringTable& strings) const
{
    // A table key takes precedence over an error. With neither one, as for Declined or Cancelled,
    // the message is empty.
    if (!key.isEmpty())
        return strings.text(key);
    return error ? userMessage(*error, strings) : QString();
}

FirmwareTransfer::FirmwareTransfer(BaseLink& link, QObject* parent) : QObject(parent), m_link(link)
{
    qRegisterMetaType<FirmwareUpdateResult>();
    const quint64 id = requestIdOf(this);
    // Queued when the link lives on the serial thread; this object is the
    // context, so nothing arrives after it is gone.
    connect(&m_link, &BaseLink::transferStarted, this, [this, id](Transfer, quint64 requestId) {
        // Only the answer to this object's own request, and only while waiting for it, moves the
        // run to Sending.
        if (requestId != id || m_stage != Stage::Starting)
            return;
        m_stage = Stage::Sending;
        emit started();
    });
    connect(&m_link, &BaseLink::transferRefused, this, [this, id](Transfer, quint64 requestId, Transfer) {
        if (requestId == id && m_stage == Stage::Starting)
            finish({FirmwareUpdateResult::End::Busy, m_device, QStringLiteral("waitNFCOffMsg"), {},
                    MessageKind::Information});
    });
    connect(&m_link, &BaseLink::requestFailed, this, [this, id](quint64 requestId, const KvellisError& error) {
        if (requestId == id && m_stage == Stage::Starting)
            finish({FirmwareUpdateResult::End::Failed, m_device, {}, error});
    });
    // Chunk and badge-writing signals carry no request id, so they are passed on only while this
    // object is in the Sending stage.
    connect(&m_link, &BaseLink::chunkSent, this, [this](int number, int total) {
        if (m_stage == Stage::Sending)
            emit progress(number, total);
    });
    connect(&m_link, &BaseLink::badgeWriting, this, [this] {
        if (m_stage == Stage::Sending)
            emit badgeWriting();
    });
    connect(&m_link, &BaseLink::transferEnded, this, [this](Transfer transfer, TransferEnd end) {
        // The end is matched by the transfer kind for the device, not by request id, and only once
        // sending has begun.
        if (m_stage != Stage::Sending || transfer != firmwareTransfer(m_device))
            return;
        using End = FirmwareUpdateResult::End;
        // Succeeded maps to Updated and BaseBusy maps to Busy. Any other end maps to
        // TransferFailed.
        const End how = end == TransferEnd::Succeeded ? End::Updated
                        : end == TransferEnd::BaseBusy ? End::Busy
                                                       : End::TransferFailed;
        finish({how, m_device, transferEndKey(transfer, end), {}, transferEndKind(end)});
    });
}

FirmwareTransfer::~FirmwareTransfer() = default;

bool FirmwareTransfer::start(Device device, const ByteArray& image, quint16 version)
{
    if (isRunning())
        return false;
    m_device = device;
    // The stage is set before the request is queued, because the link's answer can arrive only
    // afterwards, through the event loop.
    m_stage = Stage::Starting;
    BaseLink* link = &m_link;
    const quint64 id = requestIdOf(this);
    // image and version are captured by value, so the queued call on the link's thread holds its
    // own copy.
    QMetaObject::invokeMethod(link, [link, device, image, version, id] {
        link->requestFirmwareTransfer(device, image, version, id);
    }, Qt::QueuedConnection);
    return true;
}

bool FirmwareTransfer::start(Device device, const QString& path, quint16 version)
{
    if (isRunning())
        return false;
    ByteArray image;
    try {
        image = readFirmwareImage(path);
    } catch (const KvellisError& e) {
        m_device = device;
        finish({FirmwareUpdateResult::End::Failed, device, {}, e});
        // Returns true because the run was taken: finished() with Failed has already been emitted
        // before this returns.
        return true;
    }
    return start(device, image, version);
}

void FirmwareTransfer::cancel()
{
    if (!isRunning())
        return;
    // The request may already be on its way to the link: end the transfer it starts.
    BaseLink* link = &m_link;
    const Transfer transfer = firmwareTransfer(m_device);
    // Cancellation reaches the link through the same queue as the start, so it arrives after any
    // start request that is still pending.
    QMetaObject::invokeMethod(link, [link, transfer] { link->cancelTransfer(transfer); }, Qt::QueuedConnection);
    // Finishing at once returns the stage to Idle. Any later transferEnded from the link then
    // fails the stage check and is dropped.
    finish({FirmwareUpdateResult::End::Cancelled, m_device, {}, {}});
}

void FirmwareTransfer::finish(FirmwareUpdateResult result)
{
    // The stage is reset before the signal, so a slot receiving finished() can call start() again.
    m_stage = Stage::Idle;
    if (result.error)
        debugOutput(QStringLiteral("Firmware transfer failed: %1").arg(result.error->message()));
    emit finished(result);
}
