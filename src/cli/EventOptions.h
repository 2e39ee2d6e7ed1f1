#pragma once

#include "events/EventConnection.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

/// --db of the commands that reach an event's database (KVELLIS_EVENT_DB when not given).
struct EventOptions {
    QCommandLineOption db{QStringLiteral("db"),
                          QStringLiteral("The event database: postgresql://user@host/database[?sslmode=verify-full&sslrootcert=ca.pem] "
                                         "(default: KVELLIS_EVENT_DB). Passwords come from ~/.pgpass or PGPASSFILE."),
                          QStringLiteral("URL")};

    void addTo(QCommandLineParser& parser) const { parser.addOption(db); }
    /// Throws KvellisError when none is given or it cannot be used.
    EventConnection connection(const QCommandLineParser& parser) const
    {
        const QString text = parser.isSet(db) ? parser.value(db) : qEnvironmentVariable("KVELLIS_EVENT_DB");
        return EventConnection::parse(text);
    }
};
