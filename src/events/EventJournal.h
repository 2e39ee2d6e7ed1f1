#pragma once

#include "events/EventSql.h"

#include <QString>

#include <vector>

/// A desk's results not yet in the event's database, kept in a small file
/// beside the program's data so that a result is never only in memory: each
/// is written here before it is sent to the server, and leaves once the
/// server has it. The file is gone when nothing waits. UI-free.
class EventJournal {
public:
    /// The journal of a desk for an event in a database, under `folder`.
    static QString pathFor(const QString& folder, const QString& database, const QString& event, const QString& desk);

    explicit EventJournal(QString path);
    const QString& path() const { return m_path; }
    /// Reads what an earlier run left; a damaged line is skipped and counted.
    void load();
    int damagedLines() const { return m_damaged; }
    const std::vector<RowOutcome>& outcomes() const { return m_outcomes; }
    bool empty() const { return m_outcomes.empty(); }
    /// Adds a result and writes the file; throws KvellisError when it cannot.
    /// Durable: forced to the disk before it returns. Otherwise the file is
    /// replaced whole all the same (a killed desk leaves the old file or the
    /// new one), but the system writes it out when it likes: while the server
    /// answers, the result goes up within milliseconds, and a power cut in
    /// between leaves the row to be checked, never lost.
    void add(const RowOutcome& outcome, bool durable = true);
    /// Forces what waits to the disk (the server stopped answering).
    void makeDurable();
    /// The first `count` results reached the server.
    void dropFirst(std::size_t count);

private:
    void write(bool durable);

    QString m_path;
    std::vector<RowOutcome> m_outcomes;
    int m_damaged = 0;
};
