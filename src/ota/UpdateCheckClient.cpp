/*
 * Performs one update-check request at a time through QNetworkAccessManager and reports the result
 * by signal. check() builds the request and starts the connect timer, requestSent switches to the
 * response timer, onReadyRead() limits the buffered size, and onFinished() turns the reply into
 * replied() or a failed() message. m_reply marks a request in flight. release() stops both timers
 * and cuts the reply's connections to this object; abort() and onFinished() both call it before
 * they touch the reply.
 */
#include "ota/UpdateCheckClient.h"

#include "ota/OtaInfo.h"

#include "i18n/UserMessage.h"

#include "log/DebugOutput.h"
#include "log/KvellisError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {
// A reply names one firmware file in a few hundred bytes; far more is not a reply and is not held.
constexpr qint64 kMaxReplyBytes = 1024 * 1024;
} // namespace

UpdateCheckClient::UpdateCheckClient(UpdateServiceSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings))
{
    m_connectTimer = new QTimer(this);
    m_responseTimer = new QTimer(this);
    m_connectTimer->setObjectName(QStringLiteral("connectTimeout"));
    m_responseTimer->setObjectName(QStringLiteral("responseTimeout"));
    m_connectTimer->setSingleShot(true);
    m_responseTimer->setSingleShot(true);
    // Precise: a coarse timer may end a 10 s time-out up to half a second early.
    m_connectTimer->setTimerType(Qt::PreciseTimer);
    m_responseTimer->setTimerType(Qt::PreciseTimer);
    connect(m_connectTimer, &QTimer::timeout, this, &UpdateCheckClient::onTimeout);
    connect(m_responseTimer, &QTimer::timeout, this, &UpdateCheckClient::onTimeout);
}

UpdateCheckClient::~UpdateCheckClient()
{
    abort();
}

QUrl UpdateCheckClient::checkAddress(Device device) const
{
    QUrl url = m_settings.baseAddress;
    QString path = url.path();
    // Trailing slashes are stripped so that the path joins cleanly: a base path "/api//" becomes
    // "/api/nfc/checkOTA". Any query or fragment in the base address is replaced.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/nfc/checkOTA"));
    url.setQuery(QStringLiteral("type=%1").arg(updateServiceType(device)));
    url.setFragment(QString());
    return url;
}

bool UpdateCheckClient::check(Device device)
{
    if (isRunning())
        return false;
    m_lastHttpStatus = 0;
    m_timedOut = false;
    m_tooLarge = false;
    QNetworkRequest request;
    try {
        settings().checkBaseAddress();
        request.setUrl(checkAddress(device));
        request.setSslConfiguration(settings().sslConfiguration());
    } catch (const KvellisError& e) {
        // A bad base address or SSL setting is reported through failed(), emitted from inside
        // check(). True is still returned because the request was taken.
        emit failed(shown(e));
        return true;
    }
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json; charset=utf-8;");
    request.setRawHeader("User-Agent", settings().userAgent.toUtf8());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    if (!m_manager) {
        m_manager = std::make_unique<QNetworkAccessManager>();
        // The manager does not delete replies; abort() and onFinished() delete each one with
        // deleteLater() after reading it.
        m_manager->setAutoDeleteReplies(false);
    }
    debugOutput(QStringLiteral("Update check: %1").arg(request.url().toString()));
    m_phase = Phase::Connecting;
    m_reply = m_manager->get(request);
    // The request is on its way once it has been written: from then on the reply's time-out counts.
    connect(m_reply, &QNetworkReply::requestSent, this, [this] {
        m_phase = Phase::Waiting;
        m_connectTimer->stop();
        m_responseTimer->start(settings().responseTimeoutMs);
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateCheckClient::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateCheckClient::onFinished);
    // The connect time-out runs from the request until requestSent. If it fires first,
    // onFinished() reports a connect time-out.
    m_connectTimer->start(settings().connectTimeoutMs);
    return true;
}

void UpdateCheckClient::onTimeout()
{
    if (!m_reply)
        return;
    m_timedOut = true;
    m_reply->abort(); // finished follows, with the time-out recorded
}

void UpdateCheckClient::onReadyRead()
{
    // The response time-out covers the whole reply: a reply that trickles in is
    // not given more time by each byte.
    if (m_reply->bytesAvailable() > kMaxReplyBytes) {
        // Nothing is read before onFinished(), so bytesAvailable() holds the whole body received
        // so far. Past 1 MiB the reply is aborted and reported as too large.
        m_tooLarge = true;
        m_reply->abort();
    }
}

void UpdateCheckClient::onFinished()
{
    QNetworkReply* reply = m_reply;
    const Phase phase = m_phase;
    // The reply pointer is kept locally because release() clears m_reply. The phase saved above
    // decides which time-out message is shown.
    release();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    m_lastHttpStatus = status.isValid() ? status.toInt() : 0;
    const QByteArray body = reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorString = reply->errorString();
    reply->deleteLater();

    const UpdateServiceSettings& s = settings();
    if (m_timedOut) {
        const bool connecting = phase == Phase::Connecting;
        // The seconds shown are the configured milliseconds divided by 1000; for example, 10000 ms
        // is shown as 10.
        emit failed(shown(keyedError(connecting ? u"errServiceConnectTimeout" : u"errServiceAnswerTimeout",
                                     {s.baseAddress.host(),
                                      QString::number((connecting ? s.connectTimeoutMs : s.responseTimeoutMs) / 1000.0)})));
        return;
    }
    if (m_tooLarge) {
        emit failed(shown(keyedError(u"errServiceReplyTooLarge", {s.baseAddress.host(), QString::number(kMaxReplyBytes)})));
        return;
    }
    // An error status still has a body, which the caller parses; only a missing reply is an error here.
    if (error != QNetworkReply::NoError && m_lastHttpStatus == 0) {
        debugOutput(QStringLiteral("Update check failed: %1").arg(errorString));
        if (error == QNetworkReply::SslHandshakeFailedError)
            emit failed(shown(keyedError(u"errServiceUntrusted", {s.baseAddress.host(), errorString})));
        else
            emit failed(shown(keyedError(u"errServiceUnreachable", {s.baseAddress.host(), errorString})));
        return;
    }
    emit replied(QString::fromUtf8(body), m_lastHttpStatus);
}

void UpdateCheckClient::abort()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    // Released first, so the finished signal raised by reply->abort() no longer reaches
    // onFinished() and no failure is emitted for an abort.
    release();
    reply->abort();
    reply->deleteLater();
}

void UpdateCheckClient::release()
{
    m_connectTimer->stop();
    m_responseTimer->stop();
    if (m_reply)
        m_reply->disconnect(this);
    m_reply = nullptr;
}

QString UpdateCheckClient::shown(const KvellisError& error) const
{
    // Messages are translated only when a string table is set; otherwise the error's own message
    // is used.
    return m_strings ? userMessage(error, *m_strings) : error.message();
}
