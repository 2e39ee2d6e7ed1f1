#pragma once

#include "events/EventConnection.h"
#include "log/KvellisError.h"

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
    /// A whole number above zero (`fallback` when the option is not given);
    /// KvellisError naming the option otherwise, so a typo never turns into a
    /// one-second lease or an instant retry.
    static int positive(const QCommandLineParser& parser, const QCommandLineOption& option, int fallback)
    {
        if (!parser.isSet(option))
            return fallback;
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value <= 0)
            throw KvellisError(QStringLiteral("--%1 wants a positive number").arg(option.names().first()));
        return value;
    }
};
