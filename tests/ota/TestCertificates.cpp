#include "TestCertificates.h"

#include "TestExit.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

namespace {
// Runs openssl in dir and waits up to 60 s. A time-out, a crash or a non-zero exit code counts as
// failure, and error then gets the arguments followed by openssl's standard error.
bool runOpenssl(const QString& dir, const QStringList& args, QString& error)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start("openssl", args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = "openssl " + args.join(' ') + ": " + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}
} // namespace

const TestCertificates& TestCertificates::instance()
{
    static TestCertificates certs;
    // A static local is initialised only on the first call, so the removal hook is pushed exactly
    // once. The comma expression yields true so the push can sit in an initialiser.
    static const bool removedAtExit = (testExitHooks().push_back([] { certs.m_dir.remove(); }), true);
    (void)removedAtExit;
    return certs;
}

TestCertificates::TestCertificates()
{
    const QString d = m_dir.path();
    {
        // The extension file must be written before the third openssl step reads it with -extfile.
        // Closing the inner scope closes the QFile, which flushes the text to disk first.
        QFile ext(m_dir.filePath("server.ext"));
        if (!ext.open(QIODevice::WriteOnly)) {
            m_error = "cannot write server.ext";
            return;
        }
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                  "basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\n");
    }
    const QStringList ecKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // The && chain short-circuits, so m_error keeps the first failing step's message and later
    // steps never run. The order matters: ca.pem and ca.key must exist before server.csr is signed
    // with them.
    m_ok = runOpenssl(d, QStringList{"req", "-x509"} + ecKey + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "3",
                          "-subj", "/CN=Kvellis Test CA",
                          "-addext", "basicConstraints=critical,CA:TRUE",
                          "-addext", "keyUsage=critical,keyCertSign,cRLSign"}, m_error)
        && runOpenssl(d, QStringList{"req"} + ecKey + QStringList{"-keyout", "server.key", "-out", "server.csr",
                          "-subj", "/CN=localhost"}, m_error)
        && runOpenssl(d, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                          "-out", "server.pem", "-days", "3", "-extfile", "server.ext"}, m_error)
        && runOpenssl(d, QStringList{"req", "-x509"} + ecKey + QStringList{"-keyout", "stranger.key", "-out", "stranger.pem",
                          "-days", "3", "-subj", "/CN=localhost",
                          "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"}, m_error);
}
