#include "ota/UpdateCheckClient.h"

#include "log/DebugOutput.h"
#include "log/KvellisError.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace {
// A reply names one firmware file in a few hundred bytes; far more is not a reply and is not held.
constexpr qint64 kMaxReplyBytes = 1024 * 1024;
} // namespace

UpdateCheckClient::UpdateCheckClient(UpdateServiceSettings settings) : m_settings(std::move(settings)) {}

QUrl UpdateCheckClient::checkAddress(int ATypeIndex) const
{
    QUrl url = m_settings.baseAddress;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/nfc/checkOTA"));
    url.setQuery(QStringLiteral("type=%1").arg(ATypeIndex));
    url.setFragment(QString());
    return url;
}

QString UpdateCheckClient::GetOTAInfo(int ATypeIndex)
{
    m_lastHttpStatus = 0;
    m_settings.checkBaseAddress();
    const QUrl url = checkAddress(ATypeIndex);

    QNetworkRequest request(url);
    request.setSslConfiguration(m_settings.sslConfiguration());
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json; charset=utf-8;");
    request.setRawHeader("User-Agent", m_settings.userAgent.toUtf8());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QNetworkAccessManager manager;
    manager.setAutoDeleteReplies(false);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));

    enum class Phase { Connecting, Waiting, Done } phase = Phase::Connecting;
    bool timedOut = false;
    bool tooLarge = false;
    Phase expiredPhase = Phase::Done;
    QEventLoop loop;
    QTimer connectTimer;
    QTimer responseTimer;
    connectTimer.setSingleShot(true);
    responseTimer.setSingleShot(true);

    auto expire = [&] {
        timedOut = true;
        expiredPhase = phase;
        reply->abort();
    };
    QObject::connect(&connectTimer, &QTimer::timeout, &loop, expire);
    QObject::connect(&responseTimer, &QTimer::timeout, &loop, expire);
    // The request is on its way once it has been written: from then on the reply's time-out counts.
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &loop, [&] {
        phase = Phase::Waiting;
        connectTimer.stop();
        responseTimer.start(m_settings.responseTimeoutMs);
    });
    // The response time-out covers the whole reply: a reply that trickles in is not restarted by each byte.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        if (reply->bytesAvailable() > kMaxReplyBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, [&] {
        phase = Phase::Done;
        connectTimer.stop();
        responseTimer.stop();
        loop.quit();
    });
    connectTimer.start(m_settings.connectTimeoutMs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    m_lastHttpStatus = status.isValid() ? status.toInt() : 0;
    const QByteArray body = reply->readAll();

    if (timedOut) {
        const bool connecting = expiredPhase == Phase::Connecting;
        throw KvellisError(QStringLiteral("The update service at %1 did not %2 within %3 seconds. Please try again later.")
                               .arg(m_settings.baseAddress.host(),
                                    connecting ? QStringLiteral("accept the connection") : QStringLiteral("answer"))
                               .arg((connecting ? m_settings.connectTimeoutMs : m_settings.responseTimeoutMs) / 1000.0));
    }
    if (tooLarge)
        throw KvellisError(QStringLiteral("The update service at %1 sent a reply of more than %2 bytes, which is not an "
                                          "update-check reply.")
                               .arg(m_settings.baseAddress.host())
                               .arg(kMaxReplyBytes));
    if (reply->error() != QNetworkReply::NoError && m_lastHttpStatus == 0) {
        debugOutput(QStringLiteral("Update check failed: %1").arg(reply->errorString()));
        if (reply->error() == QNetworkReply::SslHandshakeFailedError)
            throw KvellisError(QStringLiteral("The update service at %1 cannot be reached: its certificate is not trusted (%2)")
                                   .arg(m_settings.baseAddress.host(), reply->errorString()));
        throw KvellisError(QStringLiteral("The update service at %1 cannot be reached: %2")
                               .arg(m_settings.baseAddress.host(), reply->errorString()));
    }
    // Only a 200 reply is an offer, whatever its body looks like: an error page,
    // a proxy's or a redirect's body may well hold a version.
    if (m_lastHttpStatus != 200) {
        debugOutput(QStringLiteral("Update check: HTTP %1, %2 bytes").arg(m_lastHttpStatus).arg(body.size()));
        const QString status = QStringLiteral("%1 %2")
                                   .arg(m_lastHttpStatus)
                                   .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                                   .trimmed();
        throw KvellisError(QStringLiteral("The update service at %1 answered HTTP %2 instead of an update offer. "
                                          "Please try again later.")
                               .arg(m_settings.baseAddress.host(), status));
    }
    return QString::fromUtf8(body);
}
