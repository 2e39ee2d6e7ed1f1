#include "link/BaseLink.h"

#include "link/LinkTransport.h"
#include "link/UtilsCommon.h"
#include "log/DebugOutput.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>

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

    // The watchdog lives where the dispatcher runs, so a time-out never runs
    // concurrently with the dispatching of an answer.
    m_watchdog = new QTimer;
    m_watchdog->setSingleShot(true);
    m_watchdog->moveToThread(m_transport.eventThread());
    connect(m_watchdog, &QTimer::timeout, m_watchdog, [this] { onWatchdog(m_armedTransferId); });

    connect(&m_transport, &LinkTransport::afterReceive, this, &BaseLink::nrComm1AfterReceive,
            Qt::DirectConnection);
    // Directly as well: the loss is reported on the event thread, where the dispatcher runs.
    connect(&m_transport, &LinkTransport::portLost, this, &BaseLink::onPortLost, Qt::DirectConnection);
}

BaseLink::~BaseLink()
{
    disconnect(&m_transport, nullptr, this, nullptr);
    {
        // A dispatcher in its pause stops at once and does nothing more, so that
        // closing the window never waits out a 3000 ms pause.
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_pauseWake.notify_all();
    QTimer* watchdog = m_watchdog;
    QThread* thread = watchdog->thread();
    if (thread == QThread::currentThread() || thread == nullptr || !thread->isRunning()) {
        delete watchdog;
    } else {
        // Also waits for an answer being dispatched right now to finish.
        QMetaObject::invokeMethod(watchdog, [watchdog] { delete watchdog; }, Qt::BlockingQueuedConnection);
    }
}

void BaseLink::setPauseFunction(PauseFunction pause)
{
    std::lock_guard lock(m_mutex);
    m_pause = std::move(pause);
}

void BaseLink::setTimeouts(int answerMs, int badgeResultMs)
{
    m_answerTimeoutMs = std::max(answerMs, 1);
    m_badgeResultTimeoutMs = std::max(badgeResultMs, 1);
}

void BaseLink::setVersionPolls(int count, int intervalMs)
{
    m_versionPolls = std::max(count, 1);
    m_versionPollMs = std::max(intervalMs, 0);
}

QString BaseLink::FPedVersion() const
{
    std::lock_guard lock(m_mutex);
    return m_pedVersion;
}

QString BaseLink::FDevVersion() const
{
    std::lock_guard lock(m_mutex);
    return m_devVersion;
}

ByteArray BaseLink::FImageBuffer() const
{
    std::lock_guard lock(m_mutex);
    return m_imageBuffer;
}

ByteArray BaseLink::FDevOTABuffer() const
{
    std::lock_guard lock(m_mutex);
    return m_devOtaBuffer;
}

ByteArray BaseLink::FPedOTABuffer() const
{
    std::lock_guard lock(m_mutex);
    return m_pedOtaBuffer;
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

QString BaseLink::queryVersion(std::uint8_t code, QString BaseLink::*field)
{
    const auto current = [this, field] {
        std::lock_guard lock(m_mutex);
        return this->*field;
    };
    {
        std::lock_guard lock(m_mutex);
        (this->*field).clear();
    }
    m_transport.setBaudRate(kVersionBaudRate);
    activatePort();
    if (m_transport.isActive())
        SendBuffer(code, {});
    for (int poll = 0; poll < m_versionPolls && current().isEmpty(); ++poll) {
        QThread::msleep(static_cast<unsigned long>(m_versionPollMs));
        QCoreApplication::processEvents();
    }
    return current();
}

QString BaseLink::QueryPedVersion()
{
    return queryVersion(LinkCode::PedVersion, &BaseLink::m_pedVersion);
}

QString BaseLink::QueryDevVersion()
{
    return queryVersion(LinkCode::DevVersion, &BaseLink::m_devVersion);
}

void BaseLink::startVersionQuery(PendingVersionQuery& query, std::uint8_t code, QString BaseLink::*field,
                                 void (BaseLink::*answered)(const QString&))
{
    if (!query.timer) {
        query.timer = new QTimer(this);
        // Each poll checks the field the dispatcher fills on the serial thread.
        connect(query.timer, &QTimer::timeout, this, [this, &query, field, answered] {
            ++query.polls;
            QString version;
            {
                std::lock_guard lock(m_mutex);
                version = this->*field;
            }
            if (version.isEmpty() && query.polls < m_versionPolls)
                return;
            query.timer->stop();
            emit(this->*answered)(version);
        });
    }
    query.timer->stop();
    query.polls = 0;
    {
        std::lock_guard lock(m_mutex);
        (this->*field).clear();
    }
    m_transport.setBaudRate(kVersionBaudRate);
    activatePort();
    if (m_transport.isActive())
        SendBuffer(code, {});
    query.timer->start(m_versionPollMs);
}

void BaseLink::QueryPedVersionAsync()
{
    startVersionQuery(m_pedVersionQuery, LinkCode::PedVersion, &BaseLink::m_pedVersion, &BaseLink::pedVersionQueried);
}

void BaseLink::QueryDevVersionAsync()
{
    startVersionQuery(m_devVersionQuery, LinkCode::DevVersion, &BaseLink::m_devVersion, &BaseLink::devVersionQueried);
}

bool BaseLink::versionQueryPending() const
{
    return (m_pedVersionQuery.timer && m_pedVersionQuery.timer->isActive())
        || (m_devVersionQuery.timer && m_devVersionQuery.timer->isActive());
}

bool BaseLink::startImageTransfer(const ByteArray& buffer, int typeVal)
{
    {
        std::unique_lock lock(m_mutex);
        if (transferActive()) {
            lock.unlock();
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
    }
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
    {
        std::unique_lock lock(m_mutex);
        if (transferActive()) {
            lock.unlock();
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
    }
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

void BaseLink::sendChunk(const ByteArray BaseLink::*buffer)
{
    ByteArray payload;
    int number = 0;
    int total = 0;
    {
        std::lock_guard lock(m_mutex);
        const ByteArray& data = this->*buffer;
        number = m_bufNum;
        total = RoundUp(static_cast<double>(data.size()) / kChunkSize);
        const std::size_t start = static_cast<std::size_t>(std::max(number - 1, 0)) * kChunkSize;
        const std::size_t count = start < data.size() ? std::min<std::size_t>(kChunkSize, data.size() - start) : 0;
        payload = WordToBytes(static_cast<std::uint16_t>(total));
        AddBytes(payload, WordToBytes(static_cast<std::uint16_t>(number)));
        CopyBytes(data, static_cast<std::ptrdiff_t>(std::min(start, data.size())), payload, 4,
                  static_cast<std::ptrdiff_t>(count));
        // ">=": a chunk number past the end (never sent by a sound exchange) must
        // still end the transfer instead of sending empty chunks for ever.
        if (start + count >= data.size())
            m_completed = true;
    }
    sendAwaited(Awaiting::ChunkAck, LinkCode::Chunk, payload);
    emit chunkSent(number, total);
}

void BaseLink::SendImageData()
{
    sendChunk(&BaseLink::m_imageBuffer);
}

void BaseLink::SendDevOTAData()
{
    sendChunk(&BaseLink::m_devOtaBuffer);
}

void BaseLink::SendPedOTAData()
{
    sendChunk(&BaseLink::m_pedOtaBuffer);
}

bool BaseLink::pause(int milliseconds)
{
    PauseFunction pauseFunction;
    {
        std::unique_lock lock(m_mutex);
        if (!m_pause) {
            m_pauseWake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_closing.load(); });
            return !m_closing;
        }
        pauseFunction = m_pause;
    }
    pauseFunction(milliseconds);
    return !m_closing;
}

void BaseLink::sendAwaited(Awaiting awaiting, std::uint8_t code, const ByteArray& payload)
{
    m_awaiting = awaiting;
    m_commandRead = QThread::currentThread() == m_transport.eventThread() ? m_readNumber : kNoRead;
    SendBuffer(code, payload);
}

bool BaseLink::answersLastCommand() const
{
    return m_commandRead != m_readNumber;
}

bool BaseLink::endOta()
{
    const bool wasActive = m_otaActive.exchange(false);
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
    for (const LinkFrame& frame : m_reader.feed(block)) {
        if (m_closing)
            break;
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
}

void BaseLink::onPortLost(const QString& reason)
{
    if (!transferActive())
        return;
    debugOutput(QStringLiteral("The port to the NFC base was lost (%1): transfer ended").arg(reason));
    ++m_transferId; // a time-out already queued belongs to the ended transfer
    stopWatchdog();
    if (m_sending.exchange(false)) {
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
        const bool underWay = type == natImage ? m_sending.load() : m_otaActive.load();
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
        if (!pause(500))
            return;
        if (status == 0) {
            progressed = true;
            toBase ? SendPedOTAData() : SendDevOTAData();
        } else {
            const bool wasActive = endOta();
            finishTransfer(target, wasActive, false, LinkMessageKind::Information, kWaitNFCOffMsg);
        }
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
            if (!pause(3000))
                return;
            const bool wasActive = endOta();
            finishTransfer(natPedestal, wasActive, true, LinkMessageKind::Information, kPedOtaSucceeded);
        } else {
            const bool wasActive = endOta();
            finishTransfer(natPedestal, wasActive, false, LinkMessageKind::Error, kPedOtaFailed);
        }
        break;
    case LinkCode::PedVersion:
        if (!has(6))
            break;
        {
            std::lock_guard lock(m_mutex);
            m_pedVersion = versionText(frame.raw[5], frame.raw[6]);
        }
        break;
    case LinkCode::DevVersion:
        if (!has(7))
            break;
        if (frame.raw[5] != 0 && frame.raw[6] != 0) {
            std::lock_guard lock(m_mutex);
            m_devVersion = versionText(frame.raw[5], frame.raw[6]);
            m_devType = frame.raw[7];
        }
        break;
    case LinkCode::ImageStart:
        if (!has(5))
            break;
        if (!awaited(Awaiting::StartAnswer, natImage))
            break;
        if (status != 0) {
            m_awaiting = Awaiting::Nothing;
            const bool wasActive = m_sending.exchange(false);
            finishTransfer(natImage, wasActive, false, LinkMessageKind::Information, kWaitNFCOffMsg);
        } else {
            if (!pause(500))
                return;
            progressed = true;
            SendImageData();
        }
        break;
    case LinkCode::Chunk: {
        // The status byte of an acknowledgement has no known meaning: not examined.
        const TNActionType type = m_actionType;
        if (!awaited(Awaiting::ChunkAck, type))
            break;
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
        stopWatchdog();
    else if (progressed)
        armWatchdog();
}

template <typename Function>
static void runOnThreadOf(QObject* object, Function function)
{
    if (object->thread() == QThread::currentThread())
        function();
    else
        QMetaObject::invokeMethod(object, std::move(function), Qt::QueuedConnection);
}

void BaseLink::armWatchdog()
{
    const quint64 id = m_transferId;
    const int ms = m_awaiting == Awaiting::BadgeResult ? m_badgeResultTimeoutMs.load() : m_answerTimeoutMs.load();
    QTimer* watchdog = m_watchdog;
    runOnThreadOf(watchdog, [this, watchdog, id, ms] {
        m_armedTransferId = id;
        watchdog->start(ms);
    });
}

void BaseLink::stopWatchdog()
{
    QTimer* watchdog = m_watchdog;
    runOnThreadOf(watchdog, [watchdog] { watchdog->stop(); });
}

void BaseLink::onWatchdog(quint64 transferId)
{
    if (transferId != m_transferId || !transferActive())
        return;
    debugOutput(QStringLiteral("No answer from the NFC base: transfer ended"));
    if (m_sending.exchange(false)) {
        m_awaiting = Awaiting::Nothing;
        finishTransfer(TNActionType::natImage, true, false, LinkMessageKind::Error, kBaseNoAnswerMsg);
    } else {
        const TNActionType type = m_actionType;
        const bool wasActive = endOta();
        finishTransfer(type, wasActive, false, LinkMessageKind::Error, kBaseNoAnswerMsg);
    }
}
