/*
 * Fetches one firmware file over HTTPS into the firmware folder and checks it against the
 * announced size and MD5 before it takes its final name. StartDownload validates the address and
 * file name, returns at once if a matching file is already there, and otherwise sends a HEAD whose
 * only job is to size the progress bar. Whether the HEAD answers, fails or times out, startGet
 * follows with the GET. The GET's body is streamed into a QSaveFile and the MD5 hash chunk by
 * chunk, while one timer watches for silence and another for a too-slow rate. Every end, whether
 * success, failure or cancel, passes through releaseTransfer, which stops both timers, drops the
 * reply and discards any temporary file.
 */
#include "ota/FirmwareDownloader.h"

#include "i18n/UserMessage.h"
#include "link/UtilsCommon.h"
#include "paths/AppPaths.h"
#include "log/DebugOutput.h"
#include "log/KvellisError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <optional>

#include <algorithm>

namespace {

/// Names Windows keeps for devices, in any case and with any extension.
bool isReservedDeviceName(const QString& name)
{
    // Only the part before the first dot counts, so "com1.txt" gives "COM1" and is refused like
    // "COM1" itself.
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char* n : kNames)
        if (base == QLatin1String(n))
            return true;
    // Only a single trailing digit counts: "LPT9" is reserved, while "COM10" (five characters) and
    // "COMX" are not.
    if (base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))))
        return base.at(3) >= QLatin1Char('0') && base.at(3) <= QLatin1Char('9');
    return false;
}

/// Why the reply is no firmware, or nothing when it may be.
std::optional<KvellisError> httpFailure(QNetworkReply* reply)
{
    // The status is checked before the transport error, so a 404 is reported with its code and
    // reason phrase rather than the network layer's generic text.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reply without a status (no HTTP answer yet, or a transport failure) skips this and falls
    // through to the error check.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() >= 300))
        return keyedError(u"errServerAnsweredHttp",
                          {QStringLiteral("%1 %2")
                               .arg(status.toInt())
                               .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                               .trimmed()});
    if (reply->error() != QNetworkReply::NoError)
        return KvellisError(reply->errorString()); // the network's own words
    return std::nullopt;
}

QString seconds(double s)
{
    // Shortest form that still reads back as the same number: a limit of 30000 ms divided by 1000
    // shows as "30", and 1500 ms as "1.5".
    return QString::number(s, 'g', QLocale::FloatingPointShortest);
}

} // namespace

FirmwareDownloader::FirmwareDownloader(UpdateServiceSettings settings, QString firmwareDir, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_firmwareDir(std::move(firmwareDir))
{
}

FirmwareDownloader::~FirmwareDownloader()
{
    // cancel() does nothing unless a transfer is running, so destroying an idle downloader emits
    // nothing.
    cancel();
}

QString FirmwareDownloader::defaultFirmwareDir()
{
    return AppPaths::forRunningProgram().firmwareDir();
}

QString FirmwareDownloader::ExtractURLFileName(const QString& url)
{
    const QUrl parsed(url);
    // Decoding fully means "fw%20v2.bin" becomes "fw v2.bin", and an encoded "%2F" becomes a real
    // separator before the split. An address that does not parse is split as it stands, so any '?'
    // left in it is refused further down.
    const QString path = parsed.isValid() ? parsed.path(QUrl::FullyDecoded) : url;
    const QString name = path.section(QLatin1Char('/'), -1);
    auto refuse = [&](QStringView whyKey, const QStringList& args = {}) {
        // Each refusal throws the general "address unusable" error, which carries the specific
        // reason as its nested cause.
        throw keyedError(u"errFirmwareAddressUnusable", {url}, keyedError(whyKey, args));
    };
    if (name.isEmpty())
        refuse(u"errFirmwareNameMissing");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        refuse(u"errFirmwareNameDots", {name});
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            refuse(u"errFirmwareNameControl");
        // These characters are refused on every platform, including the path separators that could
        // otherwise point the name outside the firmware folder.
        if (QStringLiteral("\\/:*?\"<>|").contains(c))
            refuse(u"errFirmwareNameCharacter", {name});
    }
    if (name.endsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char(' ')))
        refuse(u"errFirmwareNameEdge", {name});
    if (isReservedDeviceName(name))
        refuse(u"errFirmwareNameDevice", {name});
    // The length limit counts UTF-16 code units, as QString::size does.
    if (name.size() > 200)
        refuse(u"errFirmwareNameLong");
    return name;
}

bool FirmwareDownloader::fileMatches(const QString& path, qint32 size, const QString& md5)
{
    const QFileInfo info(path);
    // The size is compared first, so a file of the wrong length is never read just to hash it.
    if (!info.isFile() || info.size() != size)
        return false;
    const QString digest = GetFileMD5(path);
    // An empty digest never counts as a match, even when the expected MD5 is empty too.
    return !digest.isEmpty() && digest.compare(md5, Qt::CaseInsensitive) == 0;
}

void FirmwareDownloader::StartDownload()
{
    // A second call while HEAD or GET is under way is ignored rather than starting a parallel
    // transfer.
    if (isRunning())
        return;
    m_received = 0;
    m_maximum = 0;
    try {
        // The name is checked before the scheme, so a bad name is reported even for a non-HTTPS
        // address.
        const QString name = ExtractURLFileName(m_file.url);
        const QUrl url(m_file.url);
        if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
            throw keyedError(u"errFirmwareAddressNotHttps", {m_file.url});
        // Only the validated last piece of the address is joined to the folder, so the file always
        // lands directly inside m_firmwareDir.
        m_fileName = QDir(m_firmwareDir).filePath(name);
    } catch (const KvellisError& e) {
        fail(e);
        return;
    }
    // Runs before any folder is created or request is sent. succeeded() is emitted synchronously,
    // which callers such as acceptOffer have to expect.
    if (fileMatches(m_fileName, m_file.size, m_file.md5)) {
        debugOutput(QStringLiteral("Firmware already present: %1").arg(m_fileName));
        m_state = State::Succeeded;
        emit succeeded(m_fileName);
        return;
    }
    if (!QDir().mkpath(m_firmwareDir)) {
        fail(keyedError(u"errFirmwareFolder", {QDir::toNativeSeparators(m_firmwareDir)}));
        return;
    }

    try {
        // Reading the settings may throw. Doing it here turns that into a failed() signal instead
        // of letting the exception escape StartDownload.
        m_sslConfiguration = m_settings.sslConfiguration();
    } catch (const KvellisError& e) {
        fail(e);
        return;
    }
    QNetworkRequest request{QUrl(m_file.url)};
    request.setSslConfiguration(m_sslConfiguration);
    request.setRawHeader("User-Agent", m_settings.userAgent.toUtf8());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    // A fresh manager and idle timer are made on each run. No reply is held at this point, because
    // any earlier run was released before its state left Heading or Downloading.
    m_manager = std::make_unique<QNetworkAccessManager>();
    m_manager->setAutoDeleteReplies(false);
    m_idleTimer = std::make_unique<QTimer>();
    m_idleTimer->setSingleShot(true);
    // One timer serves both phases. While heading, a timeout only abandons the HEAD; while
    // downloading, it ends the whole download as stalled.
    connect(m_idleTimer.get(), &QTimer::timeout, this, [this] {
        if (m_state == State::Heading) {
            headFailed(QStringLiteral("no answer within %1 seconds").arg(seconds(m_settings.responseTimeoutMs / 1000.0)));
            return;
        }
        fail(keyedError(u"errDownloadStalled", {m_file.url, seconds(m_settings.downloadIdleTimeoutMs / 1000.0)}));
    });

    debugOutput(QStringLiteral("Download HEAD: %1").arg(m_file.url));
    m_state = State::Heading;
    m_reply = m_manager->head(request);
    connect(m_reply, &QNetworkReply::finished, this, &FirmwareDownloader::onHeadFinished);
    // A HEAD that never answers must not hold the download up for long.
    m_idleTimer->start(m_settings.responseTimeoutMs);
}

// Each call pushes the deadline a full downloadIdleTimeoutMs into the future, so only continuous
// silence of that length ends the GET.
void FirmwareDownloader::restartIdleTimer()
{
    if (m_idleTimer)
        m_idleTimer->start(m_settings.downloadIdleTimeoutMs);
}

void FirmwareDownloader::onHeadFinished()
{
    // m_reply is cleared before anything else so that releaseTransfer can no longer abort this
    // finished reply. deleteLater keeps it readable until this function returns.
    QNetworkReply* head = m_reply;
    m_reply = nullptr;
    head->deleteLater();
    if (const auto failure = httpFailure(head)) {
        headFailed(failure->message());
        return;
    }
    const QVariant length = head->header(QNetworkRequest::ContentLengthHeader);
    // A missing Content-Length leaves the maximum at 0, which signals "unknown". onGetMetaData may
    // fill it in later from the GET.
    m_maximum = length.isValid() ? length.toLongLong() : 0;
    emit progressMaximum(m_maximum);
    emit progress(0, m_maximum);
    startGet();
}

void FirmwareDownloader::headFailed(const QString& why)
{
    // Signed download addresses often allow GET only; the GET's own status decides.
    debugOutput(QStringLiteral("Download HEAD failed (%1): the GET sizes the download").arg(why));
    // m_reply is still set only when the idle timer gave up on the HEAD. Disconnecting before the
    // abort stops the aborted reply's finished() from reaching onHeadFinished.
    if (m_reply) {
        QNetworkReply* head = m_reply;
        m_reply = nullptr;
        head->disconnect(this);
        head->abort();
        head->deleteLater();
    }
    m_maximum = 0;
    startGet();
}

void FirmwareDownloader::onGetMetaData()
{
    // The maximum is filled in only once and only while still unknown. Skipping error replies
    // keeps an error page's length out of the progress bar.
    if (m_maximum > 0 || !m_reply || httpFailure(m_reply))
        return;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // Example: no HEAD length, no GET Content-Length, announced size 524288 gives a maximum of
    // 524288. A negative announced size is clamped to 0.
    m_maximum = length.isValid() && length.toLongLong() > 0 ? length.toLongLong() : qMax<qint64>(m_file.size, 0);
    emit progressMaximum(m_maximum);
    emit progress(m_received, m_maximum);
}

void FirmwareDownloader::checkRate()
{
    const qint64 window = m_settings.downloadRateWindowMs;
    // Bytes received since the last tick, after which the window restarts at the current count.
    const qint64 got = m_received - m_windowStartBytes;
    m_windowStartBytes = m_received;
    // With a minimum of 1000 bytes per second and a 10000 ms window, at least 10000 bytes are
    // needed per window. Multiplying out avoids integer division. A window of 0 makes the check
    // always pass.
    if (got * 1000 >= qint64(m_settings.downloadMinBytesPerSecond) * window)
        return;
    fail(keyedError(u"errDownloadTooSlow", {m_file.url, QString::number(got), seconds(window / 1000.0),
                                            QString::number(m_settings.downloadMinBytesPerSecond)}));
}

void FirmwareDownloader::startGet()
{
    // A link under the firmware's name is replaced, never written through: the
    // file would otherwise be written wherever the link points.
    if (QFileInfo(m_fileName).isSymLink() && !QFile::remove(m_fileName)) {
        fail(keyedError(u"errFirmwareLink", {QDir::toNativeSeparators(m_fileName)}));
        return;
    }
    // startGet is also reached after a HEAD, so the save file, hash and counters are set up here
    // rather than in StartDownload.
    m_saveFile = std::make_unique<QSaveFile>(m_fileName);
    // Always through a temporary file: never write straight onto the final name.
    m_saveFile->setDirectWriteFallback(false);
    if (!m_saveFile->open(QIODevice::WriteOnly)) {
        fail(keyedError(u"errFirmwareUnwritable", {QDir::toNativeSeparators(m_fileName), m_saveFile->errorString()}));
        return;
    }
    // The hash and byte count start from zero on every GET, so nothing from an earlier run is
    // mixed in.
    m_hash.reset();
    m_received = 0;

    QNetworkRequest request{QUrl(m_file.url)};
    request.setSslConfiguration(m_sslConfiguration);
    request.setRawHeader("User-Agent", m_settings.userAgent.toUtf8());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    debugOutput(QStringLiteral("Download GET: %1 -> %2").arg(m_file.url, m_fileName));
    m_state = State::Downloading;
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &FirmwareDownloader::onGetMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &FirmwareDownloader::onGetReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &FirmwareDownloader::onGetFinished);
    restartIdleTimer();
    // A trickle that never stalls long enough for the idle limit still has to end.
    m_windowStartBytes = 0;
    // The rate timer is made only once and kept, so its single connection to checkRate is never
    // duplicated across runs.
    if (!m_rateTimer) {
        m_rateTimer = std::make_unique<QTimer>();
        connect(m_rateTimer.get(), &QTimer::timeout, this, &FirmwareDownloader::checkRate);
    }
    // The interval is at least 1 ms, so a configured window of 0 cannot make the timer fire
    // continuously.
    m_rateTimer->start(std::max(m_settings.downloadRateWindowMs, 1));
}

void FirmwareDownloader::onGetReadyRead()
{
    // Any arriving data, even an empty read, counts as activity for the idle limit.
    restartIdleTimer();
    // An error page is not firmware: stop at once rather than hold its body, however long, until the end.
    if (const auto failure = httpFailure(m_reply)) {
        fail(keyedError(u"errFirmwareHttpFailed", {m_file.url}, *failure));
        return;
    }
    const QByteArray chunk = m_reply->readAll();
    if (chunk.isEmpty())
        return;
    m_received += chunk.size();
    // The limit is checked before writing, so bytes past the announced size never reach the
    // temporary file or the hash.
    if (m_received > m_file.size) {
        fail(keyedError(u"errFirmwareLarger", {m_file.url, QString::number(m_file.size)}));
        return;
    }
    if (m_saveFile->write(chunk) != chunk.size()) {
        fail(keyedError(u"errFirmwareUnwritable", {QDir::toNativeSeparators(m_fileName), m_saveFile->errorString()}));
        return;
    }
    m_hash.addData(chunk);
    emit progress(m_received, m_maximum);
}

void FirmwareDownloader::onGetFinished()
{
    // Checked first so that an error reply is not drained into the file below.
    if (const auto failure = httpFailure(m_reply)) {
        fail(keyedError(u"errFirmwareHttpFailed", {m_file.url}, *failure));
        return;
    }
    // Takes any bytes still buffered in the reply, with the same size, write and hash checks as
    // during the transfer.
    onGetReadyRead();
    // A failure in onGetReadyRead has already run fail(), which moved the state to Failed and
    // released the file.
    if (m_state != State::Downloading)
        return; // failed while taking the last bytes
    debugOutput(QStringLiteral("Download Finished!"));
    // Only a body that is exactly the announced size gets this far. A short body fails here, and a
    // longer one already failed while reading.
    if (m_received != m_file.size) {
        fail(keyedError(u"errFirmwareWrongSize", {QString::number(m_received), QString::number(m_file.size)}));
        return;
    }
    const QString md5 = QString::fromLatin1(m_hash.result().toHex());
    // The computed hash is lowercase hex, and the comparison ignores case, so an uppercase
    // announced MD5 still matches.
    if (md5.compare(m_file.md5, Qt::CaseInsensitive) != 0) {
        fail(keyedError(u"errFirmwareWrongMd5", {md5, m_file.md5.toLower()}));
        return;
    }
    // commit renames the verified temporary file to m_fileName. Until then the final name holds
    // nothing from this run.
    if (!m_saveFile->commit()) {
        const QString error = m_saveFile->errorString();
        fail(keyedError(u"errFirmwareUnwritable", {QDir::toNativeSeparators(m_fileName), error}));
        return;
    }
    releaseTransfer();
    debugOutput(QStringLiteral("Download verified: %1").arg(m_fileName));
    m_state = State::Succeeded;
    emit succeeded(m_fileName);
}

void FirmwareDownloader::fail(const KvellisError& error)
{
    // The transfer is released before the signal, so a slot that calls StartDownload again finds
    // no reply, timers or file still in use.
    releaseTransfer();
    debugOutput(QStringLiteral("Download failed: %1").arg(error.message()));
    m_state = State::Failed;
    // Without a string table, the error's own message is passed on as it is.
    emit failed(m_strings ? userMessage(error, *m_strings) : error.message());
}

void FirmwareDownloader::cancel()
{
    if (!isRunning())
        return;
    debugOutput(QStringLiteral("Download cancelled: %1").arg(m_file.url));
    releaseTransfer();
    // The state goes back to Idle, not Failed, so a cancelled run is told apart from a failed one
    // and only cancelled() is emitted.
    m_state = State::Idle;
    emit cancelled();
}

void FirmwareDownloader::releaseTransfer()
{
    // Timers are stopped first so that a timeout already due cannot call fail() on a transfer that
    // is being taken apart.
    if (m_idleTimer)
        m_idleTimer->stop();
    if (m_rateTimer)
        m_rateTimer->stop();
    if (m_reply) {
        // Stop the transfer first, so no callback reaches the file or the hash after this.
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_saveFile) {
        m_saveFile->cancelWriting();
        // cancelWriting discards the written data, and destroying the QSaveFile then removes its
        // temporary file.
        m_saveFile.reset(); // removes the temporary file
    }
}
