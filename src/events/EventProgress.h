#pragma once

#include "events/EventDatabase.h"
#include "events/EventSql.h"

#include <QObject>
#include <QTimer>

/// An event's counts kept current for a view: read once, then again whenever
/// the server announces a change of the event's rows (LISTEN/NOTIFY), never by
/// reading the table on a clock. A burst of announcements is read once. UI-free.
class EventProgress : public QObject {
    Q_OBJECT
public:
    /// The database must outlive the object.
    EventProgress(EventDatabase& db, int eventId, QObject* parent = nullptr);

    /// Reads the counts now (at once, or after the read under way).
    void refresh();
    const EventStatus& status() const { return m_status; }

signals:
    void updated(const EventStatus& status);
    /// The counts could not be read (the server is away: the next announcement
    /// or refresh() reads them again).
    void unreadable(const EventError& error);

private:
    EventDatabase& m_db;
    int m_eventId = 0;
    EventStatus m_status;
    QTimer m_settle;
    bool m_reading = false;
    bool m_again = false;
};
