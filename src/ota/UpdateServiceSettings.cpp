/*
 * Builds and checks the update service's connection settings. load reads an INI file over the
 * defaults, sslConfiguration builds the TLS setup with peer verification and optional extra
 * authorities, and checkBaseAddress refuses any base that is not an https origin; the checks throw
 * a keyed error rather than return a flag.
 */
#include "ota/UpdateServiceSettings.h"

#include "i18n/UserMessage.h"
#include "log/KvellisError.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#ifndef KVELLIS_VERSION
#define KVELLIS_VERSION "0"
#endif

QUrl UpdateServiceSettings::defaultBaseAddress()
{
    return QUrl(QStringLiteral("https://ota.kvellis.com"));
}

QString UpdateServiceSettings::defaultUserAgent()
{
    // The version comes from the build's macro and is joined to the prefix at compile time; a
    // build that does not define it gets the fallback defined above.
    return QStringLiteral("Kvellis/" KVELLIS_VERSION);
}

UpdateServiceSettings UpdateServiceSettings::load(const QString& iniFile)
{
    UpdateServiceSettings s;
    if (iniFile.isEmpty() || !QFileInfo::exists(iniFile))
        return s;
    QSettings ini(iniFile, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("UpdateService"));
    const QString base = ini.value(QStringLiteral("BaseAddress")).toString().trimmed();
    if (!base.isEmpty())
        s.baseAddress = QUrl(base);
    const QString ca = ini.value(QStringLiteral("CaFile")).toString().trimmed();
    // A relative CaFile such as certs/ca.pem resolves against the INI file's folder, not the
    // working directory; an absolute path stays as it is.
    if (!ca.isEmpty())
        s.caFile = QDir(QFileInfo(iniFile).absolutePath()).absoluteFilePath(ca);
    return s;
}

QSslConfiguration UpdateServiceSettings::sslConfiguration() const
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!caFile.isEmpty()) {
        if (!QFileInfo(caFile).isReadable())
            throw keyedError(u"errCaFileUnreadable", {QDir::toNativeSeparators(caFile)});
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
        // A readable file that holds no PEM certificate is refused, rather than quietly trusting
        // the system's authorities alone.
        if (extra.isEmpty())
            throw keyedError(u"errCaFileNoPem", {QDir::toNativeSeparators(caFile)});
        // Set explicitly: adding to the default would stop the system's authorities from loading on demand.
        conf.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    }
    return conf;
}

void UpdateServiceSettings::checkBaseAddress() const
{
    // Only a verified TLS peer may tell which firmware to install.
    if (!baseAddress.isValid() || baseAddress.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        || baseAddress.host().isEmpty())
        throw keyedError(u"errServiceNotHttps", {baseAddress.toString()});
}
