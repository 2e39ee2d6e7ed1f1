#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

/// A real PostgreSQL server in a temporary folder, reached only through a
/// socket in that folder. The server refuses to run as root, so under root it
/// runs as the unprivileged "postgres" user, who owns the folder. The role
/// "kvellis" (superuser, no password) and a database per test are made on it;
/// the role "guarded" needs its password ("right-password").
class PostgresServer {
public:
    /// The binary's one server, started at first use and stopped at the end.
    /// Null, with why(), when PostgreSQL is not installed or does not start.
    static PostgresServer* shared();
    static QString why();

    ~PostgresServer();

    QString socketDir() const { return m_dir.path(); }
    /// A fresh, empty database; its connection address for --db.
    QString newDatabase();
    /// The address of a database for a role.
    QString uri(const QString& database, const QString& user = QStringLiteral("kvellis")) const;
    /// Runs SQL on a database, as the superuser unless a role is named; false
    /// (with the error printed) on failure. output: what psql said.
    bool sql(const QString& database, const QString& statement, const QString& user = QStringLiteral("kvellis"), QString* output = nullptr) const;
    /// Runs a file of SQL as a role, stopping at the first error.
    bool sqlFile(const QString& database, const QString& path, const QString& user, QString* output = nullptr) const;
    /// Stops the server (fast) and starts it again.
    bool stop();
    bool start();

private:
    PostgresServer() = default;
    bool init(QString& why);
    bool psql(const QString& database, const QString& user, const QStringList& args, QString* output) const;
    bool runAsOwner(const QString& program, const QStringList& args, QString* output = nullptr, int timeoutMs = 60000) const;

    QTemporaryDir m_dir;
    QString m_bin;
    bool m_root = false;
    int m_databases = 0;
};
