#include "events/EventRowStore.h"

#include "i18n/UserMessage.h"

#include <algorithm>

EventRowStore::EventRowStore(EventDatabase& db, Settings settings, QObject* parent)
    : RowStore(parent)
    , m_db(db)
    , m_settings(std::move(settings))
    , m_journal(m_settings.journalPath)
{
    m_journal.load();
    const int lease = std::max(1, m_settings.leaseSeconds);
    // Renewed well before it runs out, so one late renewal costs nothing.
    m_renewTimer.setInterval(std::max(300, lease * 1000 / 3));
    connect(&m_renewTimer, &QTimer::timeout, this, &EventRowStore::renew);
    m_expireTimer.setInterval(std::max(500, lease * 1000 / 2));
    connect(&m_expireTimer, &QTimer::timeout, this, &EventRowStore::expire);
    m_retryTimer.setInterval(m_settings.retryMs);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &EventRowStore::retry);
    // A burst of other desks' changes is read once.
    m_settle.setInterval(150);
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, [this] { refresh(true); });
    connect(&m_db, &EventDatabase::changed, this, [this](int eventId) {
        // Read at most every 150 ms while changes keep coming, not only once they stop.
        if (eventId == m_settings.eventId && !m_settle.isActive())
            m_settle.start();
    });
}

void EventRowStore::follow(bool on)
{
    if (on == m_following)
        return;
    m_following = on;
    if (on)
        m_db.listen();
    else
        m_db.unlisten();
}

EventRowStore::~EventRowStore()
{
    follow(false); // the connection may serve others after this run
}

void EventRowStore::run(EventDatabase::Job job, std::function<void()> then)
{
    m_db.post(std::move(job), this, [this, then = std::move(then)](const std::optional<EventError>& error) {
        if (!error) {
            if (then)
                then();
            return;
        }
        if (error->connectionLost()) {
            lost(*error);
            return;
        }
        emit failed(*error);
    });
}

void EventRowStore::resume()
{
    const Settings s = m_settings;
    auto left = std::make_shared<std::vector<int>>();
    // What this desk held when it stopped is let go first; its journal goes up before anything is claimed.
    upload();
    run(
        [s, left](QSqlDatabase& db) {
            EventSql::releaseDesk(db, s.eventId, s.desk);
            *left = EventSql::pendingRows(db, s.eventId, s.rowCount);
        },
        [this, left] {
            m_expireTimer.start();
            m_renewTimer.start();
            emit rowsLeft(*left);
            refresh(true);
        });
}

void EventRowStore::take(int base)
{
    if (m_unreachable) {
        // Nothing new is claimed until the server is back and has every result of this desk.
        m_waitingTakes.insert(base);
        return;
    }
    const Settings s = m_settings;
    auto row = std::make_shared<std::optional<EventRow>>();
    auto statementUs = std::make_shared<qint64>(0);
    auto queuedUs = std::make_shared<qint64>(0);
    QElapsedTimer clock;
    clock.start();
    m_db.post(
        [s, base, row, statementUs, queuedUs, clock](QSqlDatabase& db) {
            *queuedUs = clock.nsecsElapsed() / 1000;
            QElapsedTimer statement;
            statement.start();
            // Leases that ran out are given back by the lease timer, not here: a claim stays one statement.
            *row = EventSql::claimNext(db, s.eventId, s.desk, base, s.leaseSeconds, s.rowCount);
            *statementUs = statement.nsecsElapsed() / 1000;
        },
        this,
        [this, base, row, clock, statementUs, queuedUs](const std::optional<EventError>& error) {
            emit claimTimed(clock.nsecsElapsed() / 1000, *statementUs, *queuedUs);
            if (error) {
                if (error->connectionLost()) {
                    m_waitingTakes.insert(base);
                    lost(*error);
                } else {
                    emit failed(*error);
                }
                return;
            }
            if (!*row) {
                m_idle.insert(base);
                follow(true);
                emit noRow(base);
                // Read after following starts (the jobs run in order), so a row
                // freed in between is seen. Announces only what changed, or
                // bases would ask again and again.
                refresh(false);
                return;
            }
            m_idle.erase(base);
            if (m_idle.empty())
                follow(false);
            m_held.insert({base, (*row)->seq});
            emit rowTaken(base, (*row)->seq);
        },
        EventDatabase::Order::Ahead);
}

void EventRowStore::markSending(int, int row)
{
    if (m_unreachable)
        return; // the lease is renewed once the server is back
    const Settings s = m_settings;
    run([s, row](QSqlDatabase& db) { EventSql::markReachedBase(db, s.eventId, row, s.leaseSeconds); }, {});
}

void EventRowStore::markSent(int base, int row)
{
    note(base, row, RowState::Sent, {});
}

void EventRowStore::markFailed(int base, int row, const QString& why)
{
    // Noted, and offered again to every base: the reason stays with the row.
    note(base, row, RowState::Pending, why);
}

void EventRowStore::markSkipped(int base, int row, const QString& why)
{
    note(base, row, RowState::Failed, why);
}

void EventRowStore::giveBack(int base, int row)
{
    note(base, row, RowState::Pending, {});
}

bool EventRowStore::allDone() const
{
    return m_allDone && m_held.empty() && m_journal.empty();
}

void EventRowStore::note(int base, int row, const QString& state, const QString& why)
{
    m_held.erase({base, row});
    RowOutcome outcome{row, state, why, m_settings.desk, base, QDateTime::currentDateTimeUtc()};
    try {
        // Forced to the disk only while the server is away: otherwise it goes up at once.
        m_journal.add(outcome, m_unreachable);
    } catch (const KvellisError& e) {
        // Kept in memory; the run stops so nothing more goes unrecorded.
        emit failed(e);
    }
    if (m_unreachable) {
        sayWaiting();
        return;
    }
    upload();
}

void EventRowStore::upload()
{
    if (m_uploading || m_journal.empty())
        return;
    m_uploading = true;
    const std::vector<RowOutcome> batch = m_journal.outcomes();
    const int eventId = m_settings.eventId;
    m_db.post(
        [batch, eventId](QSqlDatabase& db) {
            for (const RowOutcome& o : batch)
                EventSql::record(db, eventId, o);
        },
        this,
        [this, count = batch.size()](const std::optional<EventError>& error) {
            m_uploading = false;
            if (error) {
                if (error->connectionLost()) {
                    lost(*error);
                } else {
                    emit failed(*error);
                }
                return;
            }
            const bool wasUnreachable = m_unreachable;
            m_journal.dropFirst(count);
            if (!m_journal.empty()) {
                upload();
                return;
            }
            if (wasUnreachable) {
                m_unreachable = false;
                emit reachable();
            }
            const std::set<int> bases = std::exchange(m_waitingTakes, {});
            for (const int base : bases)
                take(base);
            refresh(true);
        });
}

void EventRowStore::refresh(bool announce)
{
    if (m_unreachable)
        return;
    if (m_refreshing) {
        m_announceNext = m_announceNext || announce;
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    const Settings s = m_settings;
    auto counts = std::make_shared<EventSql::OpenCounts>();
    m_db.post(
        [s, counts](QSqlDatabase& db) { *counts = EventSql::openCounts(db, s.eventId, s.rowCount); },
        this,
        [this, counts, announce](const std::optional<EventError>& error) {
            m_refreshing = false;
            if (error) {
                if (error->connectionLost())
                    lost(*error);
                return;
            }
            const bool allDone = counts->unfinished == 0;
            // A row came free while a base here waits for one.
            const bool forIdle = counts->pending > 0 && !m_idle.empty();
            const bool different = allDone != m_allDone || counts->check != m_toCheck || forIdle;
            m_allDone = allDone;
            m_toCheck = counts->check;
            if (announce || different)
                emit changed();
            if (std::exchange(m_refreshAgain, false))
                refresh(std::exchange(m_announceNext, false));
        });
}

void EventRowStore::expire()
{
    if (m_unreachable)
        return;
    const int eventId = m_settings.eventId;
    auto n = std::make_shared<int>(0);
    run([eventId, n](QSqlDatabase& db) { *n = EventSql::expireLeases(db, eventId); },
        [this, n] {
            // Otherwise a quiet look: an announcement missed while the server
            // was away must not leave idle bases waiting for ever.
            refresh(*n > 0);
        });
}

void EventRowStore::renew()
{
    if (m_unreachable || m_held.empty())
        return;
    const Settings s = m_settings;
    run([s](QSqlDatabase& db) { EventSql::renewLeases(db, s.eventId, s.desk, s.leaseSeconds); }, {});
}

void EventRowStore::lost(const EventError&)
{
    if (!m_unreachable) {
        m_unreachable = true;
        try {
            m_journal.makeDurable();
        } catch (const KvellisError& e) {
            emit failed(e);
        }
        sayWaiting();
    }
    if (!m_retryTimer.isActive())
        m_retryTimer.start();
}

void EventRowStore::sayWaiting()
{
    emit waiting(keyedError(u"strEventUnreachable", {QString::number(m_journal.outcomes().size())}));
}

void EventRowStore::retry()
{
    if (!m_unreachable)
        return;
    if (!m_journal.empty()) {
        upload(); // reachable() follows when it went up
        return;
    }
    // Nothing waits to go up: a trivial statement tells whether the server is back.
    m_db.post([](QSqlDatabase& db) { EventSql::schemaVersion(db); }, this, [this](const std::optional<EventError>& error) {
        if (error) {
            m_retryTimer.start();
            return;
        }
        m_unreachable = false;
        emit reachable();
        const std::set<int> bases = std::exchange(m_waitingTakes, {});
        for (const int base : bases)
            take(base);
        refresh(true);
    });
}
