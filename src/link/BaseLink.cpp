#include "link/BaseLink.h"

#include "link/LinkTransport.h"
#include "link/UtilsCommon.h"
#include "log/DebugOutput.h"
#include "log/KvellisError.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
QString versionText(std::uint8_t major, std::uint8_t minor)
{
    return QStringLiteral("%1.%2").arg(major).arg(minor);
}

QString codeText(std::uint8_t code)
{
    return QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
}
} // namespace

BaseLink::BaseLink(LinkTransport& transport, QObject* parent)
    : QObject(parent), m_transport(transport)
{
    qRegisterMetaType<Device>();
    qRegisterMetaType<Transfer>();
    qRegisterMetaType<TransferEnd>();
    qRegisterMetaType<BadgeReport>();

    // Precise: these durations belong to the protocol, and a coarse timer may end
    // them up to 5 % early.
    m_watchdog = new QTimer(this);
    m_watchdog->setObjectName(QStringLiteral("answerTimeout"));
    m_watchdog->setSingleShot(true);
    m_watchdog->setTimerType(Qt::PreciseTimer);
    connect(m_watchdog, &QTimer::timeout, this, &BaseLink::onWatchdog);
    m_pauseTimer = new QTimer(this);
    m_pauseTimer->setObjectName(QStringLiteral("protocolPause"));
    m_pauseTimer->setSingleShot(true);
    m_pauseTimer->setTimerType(Qt::PreciseTimer);
    connect(m_pauseTimer, &QTimer::timeout, this, [this] {
        if (auto resume = std::exchange(m_afterPause, {}))
            resume();
    });

    // Queued when the link lives on another thread than the transport's reads:
    // the link's state is touched on its own thread only.
    connect(&m_transport, &LinkTransport::afterReceive, this, &BaseLink::receive);
    connect(&m_transport, &LinkTransport::portLost, this, &BaseLink::onPortLost);
}

BaseLink::~BaseLink() = default;

void BaseLink::setPauseFunction(PauseFunction pause)
{
    m_pause = std::move(pause);
}

void BaseLink::setTimeouts(int answerMs, int badgeResultMs)
{
    m_answerTimeoutMs = std::max(answerMs, 1);
    m_badgeResultTimeoutMs = std::max(badgeResultMs, 1);
}

void BaseLink::activatePort()
{
    if (!m_transport.isActive())
        m_transport.setActive(true);
}

quint64 BaseLink::writeFrame(std::uint8_t code, const ByteArray& payload)
{
    const ByteArray frame = buildFrame(code, payload);
    debugOutput(QStringLiteral("SendData: ") + BytesToHexStr(frame));
    return m_transport.write(frame);
}

void BaseLink::queryVersion(Device device)
{
    (device == Device::Base ? m_baseVersion : m_badgeVersion).clear();
    m_transport.setBaudRate(kVersionBaudRate);
    activatePort();
    if (m_transport.isActive())
        writeFrame(device == Device::Base ? LinkCode::BaseVersion : LinkCode::BadgeVersion, {});
}

void BaseLink::requestVersion(Device device, quint64 requestId)
{
    if (transferActive()) {
        emit versionRefused(requestId, m_transfer);
        return;
    }
    try {
        queryVersion(device);
    } catch (const KvellisError& e) {
        emit requestFailed(requestId, e);
    }
}

void BaseLink::requestImageTransfer(const ByteArray& buffer, int typeVal, quint64 requestId)
{
    if (transferActive()) {
        emit transferRefused(Transfer::Image, requestId, m_transfer);
        return;
    }
    try {
        startImageTransfer(buffer, typeVal);
        emit transferStarted(Transfer::Image, requestId);
    } catch (const KvellisError& e) {
        emit requestFailed(requestId, e);
    }
}

void BaseLink::requestFirmwareTransfer(Device device, const ByteArray& image, std::uint16_t version,
                                       quint64 requestId)
{
    const Transfer transfer = firmwareTransfer(device);
    if (transferActive()) {
        emit transferRefused(transfer, requestId, m_transfer);
        return;
    }
    try {
        startFirmwareTransfer(device, image, version);
        emit transferStarted(transfer, requestId);
    } catch (const KvellisError& e) {
        emit requestFailed(requestId, e);
    }
}

void BaseLink::cancelTransfer(Transfer transfer)
{
    if (!transferActive() || m_transfer != transfer)
        return;
    debugOutput(QStringLiteral("Transfer cancelled"));
    endTransfer(TransferEnd::Cancelled);
}

bool BaseLink::startImageTransfer(const ByteArray& buffer, int typeVal)
{
    if (transferActive())
        return false;
    m_imageBuffer = buffer;
    m_chunkNumber = 1;
    m_transfer = Transfer::Image;
    m_lastChunkSent = false;
    m_awaiting = Awaiting::Nothing;
    m_imageSending = true;
    ++m_transferId;
    try {
        activatePort();
    } catch (...) {
        // Nothing was sent: the transfer must not stay "under way" for ever.
        m_awaiting = Awaiting::Nothing;
        m_imageSending = false;
        throw;
    }
    m_awaiting = Awaiting::StartAnswer;
    armWatchdog();
    sendAwaited(Awaiting::StartAnswer, LinkCode::ImageStart,
                HexStrToBytes(QStringLiteral("00000") + QString::number(typeVal), 6));
    return true;
}

bool BaseLink::startFirmwareTransfer(Device device, const ByteArray& image, std::uint16_t version)
{
    if (transferActive())
        return false;
    const bool toBase = device == Device::Base;
    (toBase ? m_baseFirmware : m_badgeFirmware) = image;
    m_transfer = firmwareTransfer(device);
    m_lastChunkSent = false;
    m_chunkNumber = 1;
    m_awaiting = Awaiting::Nothing;
    m_firmwareSending = true;
    ++m_transferId;
    debugOutput(QString::number(image.size()));

    ByteArray payload = WordToBytes(static_cast<std::uint16_t>(image.size() & 0xFFFF));
    AddBytes(payload, WordToBytes(CalcCRC16(image)));
    AddBytes(payload, WordToBytes(ReadBigEndianWord(version & 0xFF, version >> 8)));
    try {
        activatePort();
    } catch (...) {
        // Nothing was sent: the transfer must not stay "under way" for ever.
        m_awaiting = Awaiting::Nothing;
        m_firmwareSending = false;
        throw;
    }
    m_awaiting = Awaiting::StartAnswer;
    armWatchdog();
    sendAwaited(Awaiting::StartAnswer, toBase ? LinkCode::BaseOtaStart : LinkCode::BadgeOtaStart, payload);
    return true;
}

void BaseLink::sendChunk()
{
    const ByteArray& data = m_transfer == Transfer::Image            ? m_imageBuffer
                            : m_transfer == Transfer::BadgeFirmware ? m_badgeFirmware
                                                                    : m_baseFirmware;
    const int number = m_chunkNumber;
    const int total = RoundUp(static_cast<double>(data.size()) / kChunkSize);
    const std::size_t start = static_cast<std::size_t>(std::max(number - 1, 0)) * kChunkSize;
    const std::size_t count = start < data.size() ? std::min<std::size_t>(kChunkSize, data.size() - start) : 0;
    ByteArray payload = WordToBytes(static_cast<std::uint16_t>(total));
    AddBytes(payload, WordToBytes(static_cast<std::uint16_t>(number)));
    CopyBytes(data, static_cast<std::ptrdiff_t>(std::min(start, data.size())), payload, 4,
              static_cast<std::ptrdiff_t>(count));
    // ">=": a chunk number past the end (never sent by a sound exchange) must
    // still end the transfer instead of sending empty chunks for ever.
    if (start + count >= data.size())
        m_lastChunkSent = true;
    sendAwaited(Awaiting::ChunkAck, LinkCode::Chunk, payload);
    emit chunkSent(number, total);
}

void BaseLink::pauseThen(int milliseconds, std::function<void()> then)
{
    // Nothing is awaited during the pause: a doubled answer read meanwhile is ignored.
    m_awaiting = Awaiting::Pausing;
    // No time-out runs during the pause: the wait for an answer starts when the
    // next command is written.
    m_watchdog->stop();
    const quint64 id = m_transferId;
    auto resume = [this, id, then = std::move(then)] {
        if (id != m_transferId || !transferActive())
            return; // ended meanwhile (time-out, lost port)
        then();
        if (transferActive())
            armWatchdog();
    };
    if (m_pause) {
        m_pause(milliseconds);
        resume();
        return;
    }
    // A child timer: destroying the link ends the pause with nothing more done.
    m_afterPause = std::move(resume);
    m_pauseTimer->start(milliseconds);
}

void BaseLink::sendAwaited(Awaiting awaiting, std::uint8_t code, const ByteArray& payload)
{
    m_awaiting = awaiting;
    m_commandWrite = writeFrame(code, payload);
}

bool BaseLink::answersLastCommand() const
{
    // Came after the command went out: only then can the base have seen it.
    return m_frameWritesBefore >= m_commandWrite;
}

void BaseLink::endTransfer(TransferEnd end)
{
    ++m_transferId; // a pause under way belongs to the ended transfer
    m_watchdog->stop();
    m_awaiting = Awaiting::Nothing;
    m_imageSending = false;
    m_firmwareSending = false;
    emit transferEnded(m_transfer, end);
}

void BaseLink::receive(const QByteArray& bytes, quint64 writesBefore)
{
    const ByteArray block(bytes.begin(), bytes.end());
    debugOutput(QStringLiteral("ReceiveData: ") + BytesToHexStr(block));
    // A frame is as old as its first byte: one begun before a command went out
    // was begun before the base could have seen that command.
    const bool continuing = m_reader.inFrame();
    const std::vector<LinkFrame> frames = m_reader.feed(block);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const LinkFrame& frame = frames[i];
        m_frameWritesBefore = i == 0 && continuing ? m_partialWritesBefore : writesBefore;
        if (frame.hasLength && frame.lengthField != frame.payload.size()) {
            // A byte lost or added on the line: its fields cannot be trusted.
            debugOutput(QStringLiteral("ReceiveData ignored: frame %1 announces %2 payload bytes and carries %3")
                            .arg(codeText(frame.code))
                            .arg(frame.lengthField)
                            .arg(frame.payload.size()));
            continue;
        }
        dispatch(frame);
    }
    if (m_reader.inFrame() && (!continuing || !frames.empty()))
        m_partialWritesBefore = writesBefore;
}

void BaseLink::onPortLost(const QString& reason)
{
    if (!transferActive())
        return;
    debugOutput(QStringLiteral("The port to the NFC base was lost (%1): transfer ended").arg(reason));
    endTransfer(TransferEnd::PortLost);
}

void BaseLink::dispatch(const LinkFrame& frame)
{
    const auto has = [&frame](std::size_t lastOffset) {
        if (frame.hasByteAt(lastOffset))
            return true;
        debugOutput(QStringLiteral("ReceiveData ignored: frame %1 too short").arg(codeText(frame.code)));
        return false;
    };
    const auto ignored = [&frame](const char* why) {
        debugOutput(QStringLiteral("ReceiveData ignored: frame %1, %2").arg(codeText(frame.code), QLatin1String(why)));
    };
    const std::uint8_t status = frame.hasByteAt(5) ? frame.raw[5] : 0;
    // True when this frame is the answer the transfer under way waits for. Answers
    // carry no chunk number, so a frame read together with the command it seems
    // to answer (a doubled or stray answer) cannot be that answer.
    const auto awaited = [this, &ignored](Awaiting awaiting, Transfer transfer) {
        const bool underWay = transfer == Transfer::Image ? m_imageSending : m_firmwareSending;
        if (!underWay || m_transfer != transfer || m_awaiting != awaiting) {
            ignored("no such answer awaited");
            return false;
        }
        if (!answersLastCommand()) {
            ignored("read before the command it would answer was sent");
            return false;
        }
        return true;
    };
    // Only an answer that moves the transfer on restarts its time-out.
    bool progressed = false;

    switch (frame.code) {
    case LinkCode::BaseOtaStart:
    case LinkCode::BadgeOtaStart: {
        if (!has(5))
            break;
        const Transfer transfer =
            frame.code == LinkCode::BaseOtaStart ? Transfer::BaseFirmware : Transfer::BadgeFirmware;
        if (!awaited(Awaiting::StartAnswer, transfer))
            break;
        // The pause comes before the answer's status is looked at, a refusal included.
        progressed = true;
        pauseThen(500, [this, status] {
            if (status == 0)
                sendChunk();
            else
                endTransfer(TransferEnd::BaseBusy);
        });
        break;
    }
    case LinkCode::BaseOtaFinish:
        if (!has(5))
            break;
        if (status > 1) {
            ignored("unknown result");
            break;
        }
        if (!awaited(Awaiting::BaseResult, Transfer::BaseFirmware))
            break;
        if (status == 0) {
            // The base restarts with its new firmware: the transfer stays under way meanwhile.
            pauseThen(3000, [this] { endTransfer(TransferEnd::Succeeded); });
        } else {
            endTransfer(TransferEnd::UpdateFailed);
        }
        break;
    case LinkCode::BaseVersion:
        if (!has(6))
            break;
        m_baseVersion = versionText(frame.raw[5], frame.raw[6]);
        emit versionAnswered(Device::Base, m_baseVersion);
        break;
    case LinkCode::BadgeVersion:
        if (!has(7))
            break;
        if (frame.raw[5] != 0 && frame.raw[6] != 0) {
            m_badgeVersion = versionText(frame.raw[5], frame.raw[6]);
            m_badgeType = frame.raw[7];
            emit versionAnswered(Device::Badge, m_badgeVersion);
        }
        break;
    case LinkCode::ImageStart:
        if (!has(5))
            break;
        if (!awaited(Awaiting::StartAnswer, Transfer::Image))
            break;
        if (status != 0) {
            endTransfer(TransferEnd::BaseBusy);
        } else {
            progressed = true;
            pauseThen(500, [this] { sendChunk(); });
        }
        break;
    case LinkCode::Chunk: {
        const Transfer transfer = m_transfer;
        if (!awaited(Awaiting::ChunkAck, transfer))
            break;
        if (status != 0) {
            // A negative answer: the base did not take the chunk, and a chunk is never sent
            // twice, so the transfer ends failed rather than carry on into a picture with a hole.
            endTransfer(TransferEnd::DataRefused);
            break;
        }
        progressed = true;
        if (!m_lastChunkSent) {
            ++m_chunkNumber;
            sendChunk();
            break;
        }
        switch (transfer) {
        case Transfer::Image:
            endTransfer(TransferEnd::Succeeded);
            break;
        case Transfer::BadgeFirmware:
            // The base now writes the firmware into the badge; its result comes as 0xDD.
            m_awaiting = Awaiting::BadgeResult;
            emit badgeWriting();
            break;
        case Transfer::BaseFirmware:
            sendAwaited(Awaiting::BaseResult, LinkCode::BaseOtaFinish, {});
            break;
        }
        break;
    }
    case LinkCode::BadgeReport: {
        if (!has(5))
            break;
        const bool badgeUpdate = m_firmwareSending && m_transfer == Transfer::BadgeFirmware;
        switch (status) {
        case 0:
        case 1: {
            // The badge refused the update: nothing more will come for it.
            const BadgeReport report = status == 0 ? BadgeReport::WrongScreenType : BadgeReport::AuthenticationError;
            if (badgeUpdate)
                endTransfer(report == BadgeReport::WrongScreenType ? TransferEnd::WrongScreenType
                                                                   : TransferEnd::AuthenticationError);
            else
                emit badgeReported(report);
            break;
        }
        case 2:
            if (!badgeUpdate || m_awaiting != Awaiting::BadgeResult) {
                ignored("no badge update awaits its result");
                break;
            }
            endTransfer(TransferEnd::Succeeded);
            break;
        case 3:
            // A failure ends the badge update in any of its steps, never another transfer.
            if (!badgeUpdate) {
                ignored("no badge update under way");
                break;
            }
            endTransfer(TransferEnd::UpdateFailed);
            break;
        default:
            ignored("unknown badge status");
            break;
        }
        break;
    }
    default:
        break;
    }

    if (!transferActive())
        m_watchdog->stop();
    else if (progressed && m_awaiting != Awaiting::Pausing)
        armWatchdog();
}

void BaseLink::armWatchdog()
{
    m_watchdog->start(m_awaiting == Awaiting::BadgeResult ? m_badgeResultTimeoutMs : m_answerTimeoutMs);
}

void BaseLink::onWatchdog()
{
    if (!transferActive())
        return;
    debugOutput(QStringLiteral("No answer from the NFC base: transfer ended"));
    endTransfer(TransferEnd::NoAnswer);
}
