/*
 * Runs one Send as a stage machine. start() stores the build function and type code and starts the
 * version query. onVersion then ends the Send, hands over to the caller's question, or calls
 * buildAndTransfer, which queues the image request on the link. Link signals carrying a request id
 * are matched to this object's id, and each signal is acted on only in the stage that expects it.
 * Every end goes through finish(), which returns to Idle and drops the stored callbacks before
 * emitting finished().
 */
#include "transfer/SendImage.h"

#include "transfer/BadgeEncoding.h"
#include "transfer/BadgeImageBuilder.h"

#include "i18n/UserMessage.h"

namespace {
quint64 requestIdOf(const QObject* object)
{
    // The object's address serves as the request id, so answers to requests made with other ids
    // are ignored.
    return static_cast<quint64>(reinterpret_cast<quintptr>(object));
}
} // namespace

SendImage::SendImage(BaseLink& link, QObject* parent)
    : QObject(parent), m_link(link), m_query(link, Device::Base)
{
    qRegisterMetaType<SendImageResult>();
    connect(&m_query, &VersionQuery::finished, this, &SendImage::onVersion);
    const quint64 id = requestIdOf(this);
    // Only a start for this request while Starting counts; it moves to Transferring and reports
    // (0, 0) as the first progress.
    connect(&m_link, &BaseLink::transferStarted, this, [this, id](Transfer, quint64 requestId) {
        if (requestId != id || m_stage != Stage::Starting)
            return;
        m_stage = Stage::Transferring;
        emit progress(0, 0);
    });
    connect(&m_link, &BaseLink::transferRefused, this, [this, id](Transfer, quint64 requestId, Transfer underWay) {
        if (requestId == id && m_stage == Stage::Starting)
            finishBusy(underWay);
    });
    connect(&m_link, &BaseLink::requestFailed, this, [this, id](quint64 requestId, const KvellisError& error) {
        if (requestId == id && m_stage == Stage::Starting)
            finish({SendImageResult::End::Error, {}, error});
    });
    // chunkSent carries no request id, so the stage alone decides whether this Send reports it.
    connect(&m_link, &BaseLink::chunkSent, this, [this](int number, int total) {
        if (m_stage == Stage::Transferring)
            emit progress(number, total);
    });
    connect(&m_link, &BaseLink::transferEnded, this, [this](Transfer transfer, TransferEnd end) {
        // transferEnded also carries no request id: only an image transfer ending while
        // Transferring ends this Send, with the key transferEndKey gives.
        if (transfer != Transfer::Image || m_stage != Stage::Transferring)
            return;
        finish({end == TransferEnd::Succeeded ? SendImageResult::End::Sent : SendImageResult::End::Failed,
                transferEndKey(transfer, end), {}, transferEndKind(end)});
    });
}

SendImage::~SendImage() = default;

void SendImage::start(BuildFunction build, int typeVal)
{
    start(std::move(build), typeVal, {});
}

void SendImage::start(BuildFunction build, int typeVal, std::function<void()> askFirst)
{
    // A second start while a Send runs is silently dropped, keeping the first Send's build and
    // type code.
    if (isRunning())
        return;
    // Without a layout the buffer would be empty, and the base would take an
    // empty picture (or, from 10 on, the start would name another code) as a success.
    if (layoutColourCount(typeVal) == 0)
        throw keyedError(u"strNoBufferLayout", {QString::number(typeVal)});
    m_build = std::move(build);
    m_askFirst = std::move(askFirst);
    m_typeVal = typeVal;
    m_stage = Stage::AskingVersion;
    m_query.start();
}

void SendImage::start(const BadgeImageBuilder& builder)
{
    start([&builder] { return builder.buildImageBuffer(); }, builder.badge.typeVal);
}

void SendImage::cancel()
{
    switch (m_stage) {
    case Stage::Idle:
        return;
    case Stage::AskingVersion:
        m_stage = Stage::Idle; // the query's own Cancelled end is not this Send's
        m_query.cancel();
        break;
    case Stage::AskingCaller:
        break; // nothing went out yet
    case Stage::Starting:
    case Stage::Transferring: {
        BaseLink* link = &m_link;
        // The link may live on another thread, so the cancel is queued to it; finished() is
        // emitted here without waiting, and a late transferEnded is then ignored because the stage
        // is already Idle.
        QMetaObject::invokeMethod(link, [link] { link->cancelTransfer(Transfer::Image); }, Qt::QueuedConnection);
        break;
    }
    }
    finish({SendImageResult::End::Cancelled, {}, {}});
}

void SendImage::onVersion(const VersionResult& result)
{
    if (m_stage != Stage::AskingVersion)
        return;
    if (result.status == OperationStatus::Cancelled)
        return;
    if (!result.succeeded()) {
        if (result.busy)
            finishBusy(*result.busy);
        else if (result.error)
            finish({SendImageResult::End::Error, {}, *result.error});
        else
            finish({SendImageResult::End::NoBase, QStringLiteral("connWNBErrMsg"), {}});
        return;
    }
    m_baseVersion = result.version;
    if (m_askFirst) {
        m_stage = Stage::AskingCaller;
        const auto ask = m_askFirst; // it may answer (and end this Send) at once
        ask();
        return;
    }
    buildAndTransfer();
}

void SendImage::proceed(bool go)
{
    if (m_stage != Stage::AskingCaller)
        return;
    if (go)
        buildAndTransfer();
    else
        finish({SendImageResult::End::Cancelled, {}, {}});
}

void SendImage::buildAndTransfer()
{
    ByteArray buffer;
    try {
        // A KvellisError from the build ends the Send as Error before anything is requested from
        // the link.
        buffer = m_build();
    } catch (const KvellisError& e) {
        finish({SendImageResult::End::Error, {}, e});
        return;
    }
    // The stage is set before the request is queued so the link's started, refused or failed
    // answer for this id is accepted.
    m_stage = Stage::Starting;
    emit transferStarting(m_baseVersion, static_cast<int>(buffer.size()));
    BaseLink* link = &m_link;
    const int typeVal = m_typeVal;
    const quint64 id = requestIdOf(this);
    // The buffer is moved into the queued call, which runs requestImageTransfer on the link's
    // thread with this Send's id.
    QMetaObject::invokeMethod(link, [link, buffer = std::move(buffer), typeVal, id] {
        link->requestImageTransfer(buffer, typeVal, id);
    }, Qt::QueuedConnection);
}

void SendImage::finishBusy(Transfer underWay)
{
    if (underWay == Transfer::Image)
        finish({SendImageResult::End::AlreadySending, {}, {}});
    else
        finish({SendImageResult::End::Refused, QStringLiteral("waitNFCOffMsg"), {}, MessageKind::Information});
}

void SendImage::finish(SendImageResult result)
{
    // Idle is set before the signal, so a finished() handler can start a new Send at once.
    m_stage = Stage::Idle;
    m_build = {};
    m_askFirst = {};
    emit finished(result);
}
