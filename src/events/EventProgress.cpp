/*
 * Keeps one event's counts current. Each change announced for this event restarts a 150 ms
 * single-shot timer, and its timeout posts a read of the counts whose answer emits updated() or
 * unreadable().
 */
#include "events/EventProgress.h"

#include <memory>

EventProgress::EventProgress(EventDatabase& db, int eventId, QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_eventId(eventId)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(150);
    connect(&m_settle, &QTimer::timeout, this, &EventProgress::refresh);
    connect(&m_db, &EventDatabase::changed, this, [this](int id) {
        // start() on a running timer restarts it, so a burst of announcements gives one read 150
        // ms after the last.
        if (id == m_eventId)
            m_settle.start();
    });
    m_db.listen();
}

void EventProgress::refresh()
{
    // One read at a time: any calls made meanwhile fold into one more read afterwards.
    if (m_reading) {
        m_again = true;
        return;
    }
    m_reading = true;
    // Shared, so the job on the database thread writes the result and the callback here reads it.
    auto status = std::make_shared<EventStatus>();
    const int id = m_eventId;
    m_db.post([id, status](QSqlDatabase& sql) { *status = EventSql::status(sql, id); }, this,
              [this, status](const std::optional<EventError>& error) {
                  m_reading = false;
                  if (error) {
                      emit unreadable(*error);
                  } else {
                      m_status = *status;
                      emit updated(m_status);
                  }
                  if (std::exchange(m_again, false))
                      refresh();
              });
}
