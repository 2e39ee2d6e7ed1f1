#pragma once

#include <QString>
#include <QTemporaryDir>

/// A certificate authority, a server certificate it signed (for localhost and
/// 127.0.0.1) and an unrelated self-signed certificate, made with the openssl
/// command in a temporary folder when first asked for.
class TestCertificates {
public:
    static const TestCertificates& instance();

    QString caPem() const { return m_dir.filePath("ca.pem"); }
    QString serverPem() const { return m_dir.filePath("server.pem"); }
    QString serverKey() const { return m_dir.filePath("server.key"); }
    QString strangerPem() const { return m_dir.filePath("stranger.pem"); }
    QString strangerKey() const { return m_dir.filePath("stranger.key"); }
    bool ok() const { return m_ok; }
    const QString& error() const { return m_error; }

private:
    TestCertificates();
    QTemporaryDir m_dir;
    bool m_ok = false;
    QString m_error;
};
