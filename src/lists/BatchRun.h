#pragma once

#include "lists/BaseRunner.h"
#include "lists/RowStore.h"
#include "transfer/SendImage.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <vector>

class BatchJob;
class BadgeImageBuilder;
class BaseLink;

/// A list written by one to four bases at once: each base takes the next row
/// the store hands out, the store notes which base wrote each row, and a base
/// that fails (or whose port is lost) stops alone while its row goes back to
/// the store for the others. By hand each base waits for its own Next;
/// hands-free each detects the badge itself, and first waits until no badge
/// lies on it. One base is the same run with one link. The window and
/// kvellis-cli show its signals. UI-free.
class BatchRun : public QObject {
    Q_OBJECT
public:
    /// Describes a failed Send for the record and the person.
    using Describe = std::function<QString(int base, const SendImageResult&)>;
    /// A last look at a row's badge before it is sent: empty to send it, else
    /// why not (the row is then marked failed and its base stops).
    using RowCheck = std::function<QString(int base, int row, const BadgeImageBuilder&)>;

    /// The job, the store and the links must outlive the run; links[i] is base i + 1.
    BatchRun(BatchJob& job, RowStore& store, const std::vector<BaseLink*>& links, QObject* parent = nullptr);
    ~BatchRun() override;

    void setHandsFree(bool on);
    /// By hand: send each row at once instead of waiting for next() (kvellis-cli --no-wait).
    void setAutoNext(bool on) { m_autoNext = on; }
    /// By hand: the first row after start() or retry() goes at once, the badge
    /// being on the base already; each later row waits for next().
    void setFirstAtOnce(bool on) { m_firstAtOnce = on; }
    /// A base that failed waits for retry(), skip() or stop() instead of
    /// ending the run when no other base goes on (the window with one base).
    void setHoldOnFailure(bool on) { m_holdOnFailure = on; }
    void setDescribe(Describe describe) { m_describe = std::move(describe); }
    void setRowCheck(RowCheck check) { m_rowCheck = std::move(check); }
    /// Each base's runner, for its settings (polling, waits) and state.
    BaseRunner& base(int number) { return *m_bases.at(std::size_t(number - 1)); }
    int baseCount() const { return int(m_bases.size()); }
    RowStore& store() { return m_store; }
    bool running() const { return m_running; }

    /// Hands a row to every base.
    void start();
    /// The person's Next at a base (by hand).
    void next(int base);
    /// Retry: a stopped base takes rows again (with setFirstAtOnce, the first at once).
    void retry(int base);
    /// Skips the row waiting at a base, or the row a stopped base failed to
    /// write; the base takes the next. why: for the record (empty: "skipped at the base").
    void skip(int base, const QString& why = {});
    /// Nothing more is started; Sends under way finish and are recorded.
    void stop();

signals:
    /// A row waits at a base: for Next, or hands-free for a badge to be laid on.
    void rowAwaiting(int base, int row);
    /// Hands-free: the base waits until no badge lies on it before it takes a row.
    void awaitingEmptyBase(int base);
    void rowSending(int base, int row);
    void progress(int base, int number, int total);
    void rowSent(int base, int row);
    /// Hands-free: the written badge is still on the base.
    void awaitingLift(int base, int row);
    /// The base failed and stopped; its row went back to the store.
    void baseFailed(int base, int row, const QString& why);
    void rowSkipped(int base, int row, const QString& why);
    /// A base has nothing to do now (every row sent or in progress elsewhere).
    void baseIdle(int base);
    /// The store could not note a result: the run stops so no badge goes unrecorded.
    void recordFailed(const KvellisError& why);
    /// The store cannot be reached (what it waits for); storeReachable() once it answers.
    void storeWaiting(const KvellisError& what);
    void storeReachable();
    /// The run ended: every row done (complete), or every base stopped.
    void finished(bool complete);

private:
    void feed(BaseRunner& runner);
    void onRowTaken(int base, int row);
    void onNoRow(int base);
    void onRowEnded(BaseRunner& runner, int row, const SendImageResult& result);
    void onStoreFailed(const KvellisError& why);
    void checkEnd();
    bool valid(int base) const { return base >= 1 && base <= baseCount(); }
    QString describe(int base, const SendImageResult& result) const;

    BatchJob& m_job;
    RowStore& m_store;
    std::vector<std::unique_ptr<BaseRunner>> m_bases;
    Describe m_describe;
    RowCheck m_rowCheck;
    bool m_autoNext = false;
    bool m_firstAtOnce = false;
    bool m_holdOnFailure = false;
    bool m_running = false;
    bool m_stopping = false;
    /// Bases that asked the store for a row and wait for its answer.
    std::set<int> m_asking;
    /// Bases whose next row goes at once (setFirstAtOnce).
    std::set<int> m_atOnce;
    /// The row each stopped base failed to write (-1: none), for skip().
    std::vector<int> m_failedRow;
};
