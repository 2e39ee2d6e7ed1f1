#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

/// Where the update service lives and how its peer is trusted. Handed in by
/// the program (settings file, command line); nothing here is global.
struct UpdateServiceSettings {
    /// The origin (scheme and host, optionally a port) the check path is appended to.
    QUrl baseAddress = defaultBaseAddress();
    /// A PEM file of extra certificate authorities to trust besides the system's
    /// (a company's own service, tests). Empty: the system's authorities only.
    QString caFile;
    QString userAgent = defaultUserAgent();
    int connectTimeoutMs = 10000;
    int responseTimeoutMs = 10000;
    /// Inactivity limit of a firmware download; a stalled transfer fails instead of hanging.
    int downloadIdleTimeoutMs = 30000;
    /// Floor rate of a firmware download: one that brings fewer bytes than this
    /// a second, measured over each window, fails instead of trickling for ever.
    int downloadMinBytesPerSecond = 1024;
    int downloadRateWindowMs = 30000;

    static QUrl defaultBaseAddress();
    static QString defaultUserAgent();

    /// Reads the [UpdateService] section of an INI file (keys BaseAddress, CaFile);
    /// missing keys keep the defaults, a missing file gives the defaults.
    /// A relative CaFile is taken relative to the INI file's folder.
    static UpdateServiceSettings load(const QString& iniFile);

    /// The TLS settings every request of the update service uses: the system's
    /// authorities plus those of caFile, with peer verification always on.
    /// Throws KvellisError when caFile is set but holds no certificate.
    QSslConfiguration sslConfiguration() const;

    /// Throws KvellisError unless baseAddress is an https origin.
    void checkBaseAddress() const;
};
