/*
 * Starts one throwaway PostgreSQL server for the whole test binary, in its own folder, reachable
 * only through a Unix socket in that folder. Tests get connection URIs, run SQL through psql, and
 * get a fresh database each from newDatabase. shared() builds the server once: init finds the
 * server programs, runs initdb (as the postgres user when running as root), writes the
 * authentication and configuration files, starts the server and adds a password role. The reason
 * for a failed start is kept for why(), and a gtest environment deletes the server at the end,
 * which stops it.
 */
#include "PostgresServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdio>
#include <pwd.h>
#include <unistd.h>

namespace {
// The reason the single start attempt failed; empty if it worked or was not yet tried.
QString g_why;
// Set only after a successful init; owned and deleted by StopServer.
PostgresServer* g_server = nullptr;

/// The newest installed server's programs (Debian keeps them out of PATH).
QString serverBinDir()
{
    const QDir lib(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Version folders are sorted numerically, newest first, so "16" comes before "9.6"; a
    // non-numeric name counts as 0 and comes last.
    std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) { return a.toDouble() > b.toDouble(); });
    for (const QString& v : versions) {
        if (QFile::exists(lib.filePath(v + QStringLiteral("/bin/pg_ctl"))))
            return lib.filePath(v + QStringLiteral("/bin"));
    }
    // Falls back to pg_ctl on PATH; an empty result makes init fail with the "not installed"
    // message.
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("pg_ctl"));
    return onPath.isEmpty() ? QString() : QFileInfo(onPath).absolutePath();
}

/// Stops the server when the test binary ends, while Qt is still there.
class StopServer : public ::testing::Environment {
public:
    void TearDown() override
    {
        // Deleting runs the destructor, which stops the server.
        delete g_server;
        g_server = nullptr;
    }
};
} // namespace

PostgresServer* PostgresServer::shared()
{
    // Only one attempt is made: after a failure every later call returns null without retrying.
    static bool tried = false;
    if (tried)
        return g_server;
    tried = true;
    // Held by unique_ptr so that a failed init deletes the half-made server.
    std::unique_ptr<PostgresServer> server(new PostgresServer);
    if (!server->init(g_why))
        return nullptr;
    g_server = server.release();
    ::testing::AddGlobalTestEnvironment(new StopServer);
    return g_server;
}

QString PostgresServer::why()
{
    return g_why;
}

// As root, the program runs through runuser as the postgres user, since the PostgreSQL server
// programs refuse to run as root. Standard output and error are merged; the text goes to output if
// given, and on failure it is also printed with the program's name.
bool PostgresServer::runAsOwner(const QString& program, const QStringList& args, QString* output, int timeoutMs) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (m_root)
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + args);
    else
        p.start(program, args);
    const bool ok = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const QString out = QString::fromLocal8Bit(p.readAll());
    if (output)
        *output = out;
    if (!ok)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), qPrintable(out));
    return ok;
}

bool PostgresServer::init(QString& why)
{
    m_bin = serverBinDir();
    if (m_bin.isEmpty()) {
        why = QStringLiteral("PostgreSQL's server programs (initdb, pg_ctl) are not installed (Debian: postgresql)");
        return false;
    }
    m_root = ::geteuid() == 0;
    if (m_root) {
        const passwd* pw = ::getpwnam("postgres");
        if (!pw) {
            why = QStringLiteral("running as root and there is no \"postgres\" user to run the server as");
            return false;
        }
        // The server's folder belongs to the user running it; the socket stays reachable for root.
        if (::chown(QFile::encodeName(m_dir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
            why = QStringLiteral("cannot hand the server's folder to the postgres user");
            return false;
        }
    }
    const QString data = m_dir.filePath(QStringLiteral("data"));
    QString out;
    if (!runAsOwner(m_bin + QStringLiteral("/initdb"),
                    {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("kvellis"), QStringLiteral("--auth=trust"),
                     QStringLiteral("--no-sync"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C")},
                    &out)) {
        why = QStringLiteral("initdb failed: ") + out;
        return false;
    }
    // The "guarded" role must give its password; everyone else is trusted on this private socket.
    QFile hba(data + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        why = QStringLiteral("cannot write pg_hba.conf");
        return false;
    }
    // pg_hba.conf uses the first line that matches, so the guarded line must come before "all".
    hba.write("local all guarded scram-sha-256\nlocal all all trust\n");
    hba.close();
    QFile conf(data + QStringLiteral("/postgresql.conf"));
    if (!conf.open(QIODevice::Append)) {
        why = QStringLiteral("cannot write postgresql.conf");
        return false;
    }
    // An empty listen_addresses turns off TCP, leaving only the socket in the server's folder. The
    // lines are appended, and a later setting in postgresql.conf overrides an earlier one.
    conf.write(QStringLiteral("listen_addresses = ''\nunix_socket_directories = '%1'\nfsync = off\nmax_connections = 200\n"
                              "shared_buffers = 16MB\n")
                   .arg(m_dir.path())
                   .toUtf8());
    conf.close();
    if (!start()) {
        why = QStringLiteral("the PostgreSQL server did not start");
        return false;
    }
    // The role and password that tests of password login connect with.
    sql(QStringLiteral("postgres"), QStringLiteral("CREATE ROLE guarded LOGIN PASSWORD 'right-password'"));
    return true;
}

PostgresServer::~PostgresServer()
{
    stop();
}

bool PostgresServer::start()
{
    // -w waits for the server to accept connections, giving up after 60 seconds (-t 60).
    return runAsOwner(m_bin + QStringLiteral("/pg_ctl"),
                      {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-l"), m_dir.filePath(QStringLiteral("server.log")),
                       QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")});
}

bool PostgresServer::stop()
{
    // Fast mode ends open sessions instead of waiting for them, and -w waits until the server is
    // down.
    return runAsOwner(m_bin + QStringLiteral("/pg_ctl"),
                      {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"), QStringLiteral("fast"),
                       QStringLiteral("-w"), QStringLiteral("stop")});
}

QString PostgresServer::uri(const QString& database, const QString& user) const
{
    return QStringLiteral("postgresql://%1@/%2?host=%3").arg(user, database, m_dir.path());
}

bool PostgresServer::psql(const QString& database, const QString& user, const QStringList& args, QString* output) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // psql runs as the current user, not through runuser. -X skips any psqlrc, and ON_ERROR_STOP=1
    // makes a failing statement give a non-zero exit.
    p.start(m_bin + QStringLiteral("/psql"),
            QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
                        m_dir.path(), QStringLiteral("-U"), user, QStringLiteral("-d"), database}
                + args);
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const QString out = QString::fromUtf8(p.readAll());
    if (output)
        *output = out;
    // The output is printed only when the caller did not ask for it, since a caller that takes it
    // can report it.
    if (!ok && !output)
        std::fprintf(stderr, "psql failed: %s\n", qPrintable(out));
    return ok;
}

bool PostgresServer::sql(const QString& database, const QString& statement, const QString& user, QString* output) const
{
    return psql(database, user, {QStringLiteral("-c"), statement}, output);
}

bool PostgresServer::sqlFile(const QString& database, const QString& path, const QString& user, QString* output) const
{
    return psql(database, user, {QStringLiteral("-f"), path}, output);
}

QString PostgresServer::newDatabase()
{
    // The process id and a counter keep names distinct, as event_4321_1, then event_4321_2. An
    // empty name means CREATE DATABASE failed.
    const QString name = QStringLiteral("event_%1_%2").arg(::getpid()).arg(++m_databases);
    if (!sql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(name)))
        return {};
    return name;
}
