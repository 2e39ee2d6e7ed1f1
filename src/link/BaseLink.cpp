#include "link/BaseLink.h"

#include "link/LinkTransport.h"
#include "link/UtilsCommon.h"
#include "log/DebugOutput.h"

#include "log/KvellisError.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
const QString kWaitNFCOffMsg = QStringLiteral("waitNFCOffMsg");
const QString kSendingMsg1 = QStringLiteral("sendingMsg1");
const QString kDevUpdatingPrompt = QStringLiteral("strDevUpdatingPrompt");
const QString kSendOTAPrompt = QStringLiteral("strSendOTAPrompt");
const QString kWrongMsg1 = QStringLiteral("wrongMsg1");
const QString kWrongMsg2 = QStringLiteral("wrongMsg2");
const QString kDevOtaSucceeded = QStringLiteral("dOTASucMsg");
const QString kDevOtaFailed = QStringLiteral("dOTAFalMSG");
const QString kPedOtaSucceeded = QStringLiteral("pOTASucMsg");
const QString kPedOtaFailed = QStringLiteral("pOTAFalMSG");
const QString kBaseNoAnswerMsg = QStringLiteral("baseNoAnswerMsg");
const QString kBaseDisconnectedMsg = QStringLiteral("baseDisconnectedMsg");
const QString kBaseRefusedMsg = QStringLiteral("baseRefusedMsg");
// No read has this number: a command written outside the dispatcher (a start).
constexpr quint64 kNoRead = ~quint64{0};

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
    qRegisterMetaType<TNActionType>();
    qRegisterMetaType<LinkMessageKind>();
    qRegisterMetaType<VersionTarget>();

    m_watchdog = new QTimer(this);
    m_watchdog->setSingleShot(true);
    connect(m_watchdog, &QTimer::timeout, this, &BaseLink::onWatchdog);

    // Queued when the link lives on another thread than the transport's reads:
    // the link's state is touched on its own thread only.
    connect(&m_transport, &LinkTransport::afterReceive, this, &BaseLink::nrComm1AfterReceive);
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

void BaseLink::SendBuffer(std::uint8_t pvCmd, const ByteArray& pvPayload)
{
    const ByteArray frame = buildFrame(pvCmd, pvPayload);
    debugOutput(QStringLiteral("SendData: ") + BytesToHexStr(frame));
    m_transport.write(frame);
}

void BaseLink::queryVersion(VersionTarget target)
{
    (target == VersionTarget::Base ? m_pedVersion : m_devVersion).clear();
    m_transport.setBaudRate(kVersionBaudRate);
    activatePort();
    if (m_transport.isActive())
        SendBuffer(target == VersionTarget::Base ? LinkCode::PedVersion : LinkCode::DevVersion, {});
}

void BaseLink::requestVersion(VersionTarget target, quint64 requestId)
{
    if (transferActive()) {
        emit versionRefused(requestId, m_sending);
        return;
    }
    try {
        queryVersion(target);
    } catch (const KvellisError& e) {
        emit requestFailed(requestId, e);
    }
}

void BaseLink::requestImageTransfer(const ByteArray& buffer, int typeVal, quint64 requestId)
{
    if (transferActive()) {
        emit transferRefused(TNActionType::natImage, requestId, m_sending);
        return;
    }
    try {
        startImageTransfer(buffer, typeVal);
        emit transferStarted(TNActionType::natImage, requestId);
    } catch (const KvellisError& e) {
        emit requestFailed(requestId, e);
    }
}

void BaseLink::requestOtaTransfer(int ATypeIndex, const ByteArray& image, std::uint16_t AVer, quint64 requestId)
{
    const TNActionType type = ATypeIndex == 1 ? TNActionType::natPedestal : TNActionType::natDevice;
    if (transferActive()) {
        emit transferRefused(type, requestId, m_sending);
        return;
    }
    try {
        startOtaTransfer(ATypeIndex, image, AVer);
        emit transferStarted(type, requestId);
    } catch (const KvellisError& e) {
        emit requestFailed(requestId, e);
    }
}

void BaseLink::cancelTransfer(TNActionType type)
{
    const bool underWay = type == TNActionType::natImage ? m_sending : (m_otaActive && m_actionType == type);
    if (!underWay)
        return;
    debugOutput(QStringLiteral("Transfer cancelled"));
    ++m_transferId; // a pause under way belongs to the ended transfer
    m_watchdog->stop();
    m_awaiting = Awaiting::Nothing;
    if (type == TNActionType::natImage) {
        m_sending = false;
        emit transferEnded(type, false, QString());
    } else {
        endOta();
        emit transferEnded(type, false, QString());
    }
}

bool BaseLink::startImageTransfer(const ByteArray& buffer, int typeVal)
{
    if (transferActive()) {
        emit message(LinkMessageKind::Information, kWaitNFCOffMsg);
        return false;
    }
    m_imageBuffer = buffer;
    m_bufNum = 1;
    m_actionType = TNActionType::natImage;
    m_completed = false;
    m_awaiting = Awaiting::StartAnswer;
    m_commandRead = kNoRead;
    m_sending = true;
    ++m_transferId;
    try {
        activatePort();
    } catch (...) {
        // Nothing was sent: the transfer must not stay "under way" for ever.
        m_awaiting = Awaiting::Nothing;
        m_sending = false;
        throw;
    }
    armWatchdog();
    SendBuffer(LinkCode::ImageStart, HexStrToBytes(QStringLiteral("00000") + QString::number(typeVal), 6));
    return true;
}

bool BaseLink::startOtaTransfer(int ATypeIndex, const ByteArray& image, std::uint16_t AVer)
{
    const bool toBase = ATypeIndex == 1;
    const TNActionType target = toBase ? TNActionType::natPedestal : TNActionType::natDevice;
    if (transferActive()) {
        emit message(LinkMessageKind::Information, kWaitNFCOffMsg);
        return false;
    }
    (toBase ? m_pedOtaBuffer : m_devOtaBuffer) = image;
    m_actionType = target;
    m_completed = false;
    m_bufNum = 1;
    m_awaiting = Awaiting::StartAnswer;
    m_commandRead = kNoRead;
    m_otaActive = true;
    ++m_transferId;
    emit busyLabel(kSendOTAPrompt);
    emit otaStarted();
    debugOutput(QString::number(image.size()));

    ByteArray payload = WordToBytes(static_cast<std::uint16_t>(image.size() & 0xFFFF));
    AddBytes(payload, WordToBytes(CalcCRC16(image)));
    AddBytes(payload, WordToBytes(ReadBigEndianWord(AVer & 0xFF, AVer >> 8)));
    try {
        activatePort();
    } catch (...) {
        // Give the windows back before the error is shown.
        endOta();
        throw;
    }
    armWatchdog();
    SendBuffer(toBase ? LinkCode::PedOtaStart : LinkCode::DevOtaStart, payload);
    return true;
}

void BaseLink::sendChunk(const ByteArray& data)
{
    const int number = m_bufNum;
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
        m_completed = true;
    sendAwaited(Awaiting::ChunkAck, LinkCode::Chunk, payload);
    emit chunkSent(number, total);
}

void BaseLink::SendImageData()
{
    sendChunk(m_imageBuffer);
}

void BaseLink::SendDevOTAData()
{
    sendChunk(m_devOtaBuffer);
}

void BaseLink::SendPedOTAData()
{
    sendChunk(m_pedOtaBuffer);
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
    // Context this: destroying the link ends the pause with nothing more done.
    QTimer::singleShot(milliseconds, this, std::move(resume));
}

void BaseLink::sendAwaited(Awaiting awaiting, std::uint8_t code, const ByteArray& payload)
{
    m_awaiting = awaiting;
    m_commandRead = m_dispatching ? m_readNumber : kNoRead;
    SendBuffer(code, payload);
}

bool BaseLink::answersLastCommand() const
{
    return m_commandRead != m_readNumber;
}

bool BaseLink::endOta()
{
    const bool wasActive = std::exchange(m_otaActive, false);
    m_awaiting = Awaiting::Nothing;
    emit otaEnded();
    return wasActive;
}

void BaseLink::finishTransfer(TNActionType type, bool wasActive, bool success, LinkMessageKind kind,
                              const QString& key)
{
    emit message(kind, key);
    if (wasActive)
        emit transferEnded(type, success, key);
}

void BaseLink::nrComm1AfterReceive(const QByteArray& Buffer)
{
    const ByteArray block(Buffer.begin(), Buffer.end());
    debugOutput(QStringLiteral("ReceiveData: ") + BytesToHexStr(block));
    ++m_readNumber;
    m_dispatching = true;
    for (const LinkFrame& frame : m_reader.feed(block)) {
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
    m_dispatching = false;
}

void BaseLink::onPortLost(const QString& reason)
{
    if (!transferActive())
        return;
    debugOutput(QStringLiteral("The port to the NFC base was lost (%1): transfer ended").arg(reason));
    ++m_transferId; // a pause under way belongs to the ended transfer
    m_watchdog->stop();
    if (std::exchange(m_sending, false)) {
        m_awaiting = Awaiting::Nothing;
        finishTransfer(TNActionType::natImage, true, false, LinkMessageKind::Error, kBaseDisconnectedMsg);
    } else {
        const TNActionType type = m_actionType;
        const bool wasActive = endOta();
        finishTransfer(type, wasActive, false, LinkMessageKind::Error, kBaseDisconnectedMsg);
    }
}

void BaseLink::dispatch(const LinkFrame& frame)
{
    using enum TNActionType;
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
    const auto awaited = [this, &ignored](Awaiting awaiting, TNActionType type) {
        const bool underWay = type == natImage ? m_sending : m_otaActive;
        if (!underWay || m_actionType != type || m_awaiting != awaiting) {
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
    case LinkCode::PedOtaStart:
    case LinkCode::DevOtaStart: {
        if (!has(5))
            break;
        const bool toBase = frame.code == LinkCode::PedOtaStart;
        const TNActionType target = toBase ? natPedestal : natDevice;
        if (!awaited(Awaiting::StartAnswer, target))
            break;
        // The pause comes before the answer's status is looked at, a refusal included.
        progressed = true;
        pauseThen(500, [this, toBase, target, status] {
            if (status == 0) {
                toBase ? SendPedOTAData() : SendDevOTAData();
            } else {
                const bool wasActive = endOta();
                finishTransfer(target, wasActive, false, LinkMessageKind::Information, kWaitNFCOffMsg);
            }
        });
        break;
    }
    case LinkCode::PedOtaFinish:
        if (!has(5))
            break;
        if (status > 1) {
            ignored("unknown result");
            break;
        }
        if (!awaited(Awaiting::BaseResult, natPedestal))
            break;
        if (status == 0) {
            // The base restarts with its new firmware: the windows stay held meanwhile.
            pauseThen(3000, [this] {
                const bool wasActive = endOta();
                finishTransfer(natPedestal, wasActive, true, LinkMessageKind::Information, kPedOtaSucceeded);
            });
        } else {
            const bool wasActive = endOta();
            finishTransfer(natPedestal, wasActive, false, LinkMessageKind::Error, kPedOtaFailed);
        }
        break;
    case LinkCode::PedVersion:
        if (!has(6))
            break;
        m_pedVersion = versionText(frame.raw[5], frame.raw[6]);
        emit versionAnswered(VersionTarget::Base, m_pedVersion);
        break;
    case LinkCode::DevVersion:
        if (!has(7))
            break;
        if (frame.raw[5] != 0 && frame.raw[6] != 0) {
            m_devVersion = versionText(frame.raw[5], frame.raw[6]);
            m_devType = frame.raw[7];
            emit versionAnswered(VersionTarget::Badge, m_devVersion);
        }
        break;
    case LinkCode::ImageStart:
        if (!has(5))
            break;
        if (!awaited(Awaiting::StartAnswer, natImage))
            break;
        if (status != 0) {
            m_awaiting = Awaiting::Nothing;
            const bool wasActive = std::exchange(m_sending, false);
            finishTransfer(natImage, wasActive, false, LinkMessageKind::Information, kWaitNFCOffMsg);
        } else {
            progressed = true;
            pauseThen(500, [this] { SendImageData(); });
        }
        break;
    case LinkCode::Chunk: {
        const TNActionType type = m_actionType;
        if (!awaited(Awaiting::ChunkAck, type))
            break;
        if (status != 0) {
            // A negative answer: the base did not take the chunk, and a chunk is never sent
            // twice, so the transfer ends failed rather than carry on into a picture with a hole.
            ++m_transferId;
            m_awaiting = Awaiting::Nothing;
            if (type == natImage) {
                const bool wasActive = std::exchange(m_sending, false);
                finishTransfer(natImage, wasActive, false, LinkMessageKind::Error, kBaseRefusedMsg);
            } else {
                const bool wasActive = endOta();
                finishTransfer(type, wasActive, false, LinkMessageKind::Error, kBaseRefusedMsg);
            }
            break;
        }
        progressed = true;
        if (m_completed) {
            switch (type) {
            case natImage:
                m_awaiting = Awaiting::Nothing;
                m_sending = false;
                emit message(LinkMessageKind::Information, kSendingMsg1);
                emit transferEnded(natImage, true, kSendingMsg1);
                break;
            case natDevice:
                // The base now writes the firmware into the badge; its result comes as 0xDD.
                m_awaiting = Awaiting::BadgeResult;
                emit busyLabel(kDevUpdatingPrompt);
                break;
            case natPedestal:
                sendAwaited(Awaiting::BaseResult, LinkCode::PedOtaFinish, {});
                break;
            }
        } else {
            ++m_bufNum;
            if (type == natImage)
                SendImageData();
            else if (type == natDevice)
                SendDevOTAData();
            else
                SendPedOTAData();
        }
        break;
    }
    case LinkCode::DevReport: {
        if (!has(5))
            break;
        const bool badgeUpdate = m_otaActive && m_actionType == natDevice;
        switch (status) {
        case 0:
        case 1: {
            // The badge refused the update: nothing more will come for it.
            const QString& key = status == 0 ? kWrongMsg1 : kWrongMsg2;
            if (badgeUpdate) {
                const bool wasActive = endOta();
                finishTransfer(natDevice, wasActive, false, LinkMessageKind::Error, key);
            } else {
                emit message(LinkMessageKind::Error, key);
            }
            break;
        }
        case 2:
            if (!badgeUpdate || m_awaiting != Awaiting::BadgeResult) {
                ignored("no badge update awaits its result");
                break;
            }
            {
                const bool wasActive = endOta();
                finishTransfer(natDevice, wasActive, true, LinkMessageKind::Information, kDevOtaSucceeded);
            }
            break;
        case 3:
            // A failure ends the badge update in any of its steps, never another transfer.
            if (!badgeUpdate) {
                ignored("no badge update under way");
                break;
            }
            {
                const bool wasActive = endOta();
                finishTransfer(natDevice, wasActive, false, LinkMessageKind::Error, kDevOtaFailed);
            }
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
    ++m_transferId; // a pause under way belongs to the ended transfer
    if (std::exchange(m_sending, false)) {
        m_awaiting = Awaiting::Nothing;
        finishTransfer(TNActionType::natImage, true, false, LinkMessageKind::Error, kBaseNoAnswerMsg);
    } else {
        const TNActionType type = m_actionType;
        const bool wasActive = endOta();
        finishTransfer(type, wasActive, false, LinkMessageKind::Error, kBaseNoAnswerMsg);
    }
}
