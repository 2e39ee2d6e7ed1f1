#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class QSqlDatabase;

/// Where an event's database is: a PostgreSQL connection URI
/// ("postgresql://desk@host:5432/event?sslmode=verify-full&sslrootcert=ca.pem",
/// "postgresql:///event?host=/socket/folder") or the key=value form libpq reads
/// ("host=/socket/folder dbname=event"). A password is refused in either form:
/// it would be on the command line and in the shell's history; libpq reads it
/// from ~/.pgpass or PGPASSFILE, and the window may hand one in for the
/// session with setPassword(). UI-free.
class EventConnection {
public:
    /// Parses the text; throws KvellisError (without repeating the text, which
    /// may hold a secret) when it is not a connection this program accepts.
    static EventConnection parse(const QString& text);

    QString host() const { return m_host; }
    int port() const { return m_port; }
    QString database() const { return m_database; }
    QString user() const { return m_user; }
    /// The further libpq options (sslmode, sslrootcert, ...), in the order given.
    const std::vector<std::pair<QString, QString>>& options() const { return m_options; }

    /// A password given by a person for this session only (never written anywhere).
    void setPassword(const QString& password) { m_password = password; }
    bool hasPassword() const { return !m_password.isEmpty(); }

    /// "user@host:port/database" for messages and logs; never a password.
    QString displayName() const;
    /// Gives a QSqlDatabase of the PostgreSQL driver these settings.
    void applyTo(QSqlDatabase& db) const;

private:
    QString m_host;
    int m_port = -1;
    QString m_database;
    QString m_user;
    QString m_password;
    std::vector<std::pair<QString, QString>> m_options;
};
