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
        if (eventId == m_settings.eventId)
            m_settle.start();
    });
    m_db.listen();
}

EventRowStore::~EventRowStore() = default;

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
    QElapsedTimer clock;
    clock.start();
    m_db.post(
        [s, base, row](QSqlDatabase& db) {
            EventSql::expireLeases(db, s.eventId);
            *row = EventSql::claimNext(db, s.eventId, s.desk, base, s.leaseSeconds, s.rowCount);
        },
        this,
        [this, base, row, clock](const std::optional<EventError>& error) {
            emit claimTimed(clock.nsecsElapsed() / 1000);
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
                emit noRow(base);
                refresh(false); // announces only what changed, or bases would ask again and again
                return;
            }
            m_held.insert({base, (*row)->seq});
            emit rowTaken(base, (*row)->seq);
        });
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
        m_journal.add(outcome);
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
    auto counts = std::make_shared<std::pair<int, int>>();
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
            const bool allDone = counts->first == 0;
            const bool different = allDone != m_allDone || counts->second != m_toCheck;
            m_allDone = allDone;
            m_toCheck = counts->second;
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
