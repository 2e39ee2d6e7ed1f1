#pragma once

#include "events/EventDatabase.h"
#include "events/EventJournal.h"
#include "lists/RowStore.h"

#include <QElapsedTimer>
#include <QTimer>

#include <set>

/// The rows of an event shared by several desks, behind the list runner's
/// store: each base claims the next pending row in a short statement, holds it
/// under a lease renewed while it writes, and records sent or failed. Every
/// result goes to the desk's journal first and leaves it once the server has
/// it; while the server cannot be reached the bases finish the badge in hand,
/// claim nothing new, and the journal is uploaded when it is back. Rows whose
/// lease ran out elsewhere are given back by whichever desk notices first.
/// Rows count from 0 in the event's order. UI-free.
class EventRowStore : public RowStore {
    Q_OBJECT
public:
    struct Settings {
        int eventId = 0;
        QString desk;
        /// The rows this desk knows (late rows added after it started are left to desks started later).
        int rowCount = 0;
        int leaseSeconds = 60;
        int retryMs = 3000;
        QString journalPath;
    };

    /// The database must outlive the store.
    EventRowStore(EventDatabase& db, Settings settings, QObject* parent = nullptr);
    ~EventRowStore() override;

    void resume() override;
    void take(int base) override;
    void markSending(int base, int row) override;
    void markSent(int base, int row) override;
    void markFailed(int base, int row, const QString& why) override;
    void markSkipped(int base, int row, const QString& why) override;
    void giveBack(int base, int row) override;
    bool allDone() const override;

    /// Results written at this desk that the server does not have yet.
    int waitingResults() const { return int(m_journal.outcomes().size()); }
    bool reachableNow() const { return !m_unreachable; }
    /// Rows left "to check" by a desk that stopped while writing them, as far as known.
    int rowsToCheck() const { return m_toCheck; }

signals:
    /// A claim's time, from take() to the server's answer here; the part of
    /// it the claim's statement took on the database's thread, and how long
    /// the claim waited for that thread before (for the benchmark).
    void claimTimed(qint64 microseconds, qint64 statementMicroseconds, qint64 queuedMicroseconds);

private:
    void run(EventDatabase::Job job, std::function<void()> then);
    void lost(const EventError& error);
    void retry();
    void note(int base, int row, const QString& state, const QString& why);
    void upload();
    /// Reads whether rows are left; changed() follows when it differs, or always with announce.
    void refresh(bool announce);
    void expire();
    void renew();
    void sayWaiting();
    /// Announcements are followed only while a base of this desk has nothing to do.
    void follow(bool on);

    EventDatabase& m_db;
    Settings m_settings;
    EventJournal m_journal;
    std::set<int> m_waitingTakes; ///< bases that asked while the server was away
    std::set<int> m_idle; ///< bases told there was no row for them
    bool m_following = false;
    std::set<std::pair<int, int>> m_held; ///< (base, row) claimed here
    QTimer m_renewTimer;
    QTimer m_retryTimer;
    QTimer m_expireTimer;
    QTimer m_settle;
    bool m_unreachable = false;
    bool m_uploading = false;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    bool m_announceNext = false;
    bool m_allDone = false;
    int m_toCheck = 0;
};
