#pragma once

#include "log/KvellisError.h"

#include <QObject>
#include <QString>

#include <vector>

/// The queue of rows of a list being sent: which row a base writes next and
/// what became of each row. The run asks and marks; the store answers by
/// signals, at once or later, so a store behind a network never blocks the
/// thread that drives the bases. Rows count from 0, bases from 1.
///
/// A base asks for a row with take(); the store answers rowTaken() or noRow().
/// A row taken is the base's until it is marked sent, skipped or failed, or
/// given back. A row marked failed or given back is handed out again, before
/// the others. UI-free.
///
/// Today's store is the list's record file (RecordRowStore); a store shared by
/// several desks stands beside it behind the same calls.
class RowStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Asks which rows are left to write; answered by rowsLeft() (or failed()).
    virtual void resume() = 0;
    /// Asks for the next row for `base`; answered by rowTaken() or noRow().
    virtual void take(int base) = 0;
    /// The base started writing the row (another desk sees it under way).
    virtual void markSending(int base, int row) = 0;
    /// The row was written: it is done for good.
    virtual void markSent(int base, int row) = 0;
    /// The row was not written: noted with `why`, and handed out again.
    virtual void markFailed(int base, int row, const QString& why) = 0;
    /// The row is not to be written in this run (it cannot be made, or the
    /// person skipped it): noted with `why`, and done.
    virtual void markSkipped(int base, int row, const QString& why) = 0;
    /// The base gives back a row it took without writing anything on a badge
    /// (the run stopped, or the base failed before it wrote): handed out again
    /// first, and nothing is noted.
    virtual void giveBack(int base, int row) = 0;
    /// Whether every row is done (sent or skipped) and none is taken, as far
    /// as the store knows now; changed() follows when that may have changed.
    virtual bool allDone() const = 0;

signals:
    /// Answer to resume(): the rows not yet written, in order.
    void rowsLeft(const std::vector<int>& rows);
    /// Answer to take(): the row is now the base's.
    void rowTaken(int base, int row);
    /// Answer to take(): no row for the base now (all done, or taken by other bases).
    void noRow(int base);
    /// A mark could not be stored, or the rows cannot be read. The run stops:
    /// no badge may go unrecorded.
    void failed(const KvellisError& why);
    /// The store cannot be reached and waits for it (what it waits for, in
    /// words for the person); answers and marks asked for meanwhile follow
    /// once it is back, announced by reachable().
    void waiting(const KvellisError& what);
    void reachable();
    /// What the store knows changed (another desk took or finished rows): a
    /// base with nothing to do may ask again.
    void changed();
};
