#pragma once

#include "lists/BadgeQueue.h"
#include "lists/BaseRunner.h"
#include "transfer/SendImage.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class BatchJob;
class BaseLink;

/// A list written by one to four bases at once: each base takes the next row
/// not yet sent nor in progress on another base, the record notes which base
/// wrote each row, and a base that fails (or whose port is lost) stops alone
/// while its row goes back to the queue for the others. By hand each base
/// waits for its own Next; hands-free each detects the badge itself. The
/// window and kvellis-cli show its signals. UI-free.
class BatchRun : public QObject {
    Q_OBJECT
public:
    /// Describes a failed Send for the record and the person.
    using Describe = std::function<QString(int base, const SendImageResult&)>;

    /// The job and the links must outlive the run; links[i] is base i + 1.
    BatchRun(BatchJob& job, std::vector<int> rows, const std::vector<BaseLink*>& links, QObject* parent = nullptr);
    ~BatchRun() override;

    void setHandsFree(bool on);
    /// By hand: send each row at once instead of waiting for next() (kvellis-cli --no-wait).
    void setAutoNext(bool on) { m_autoNext = on; }
    void setDescribe(Describe describe) { m_describe = std::move(describe); }
    /// Each base's runner, for its settings (polling, waits) and state.
    BaseRunner& base(int number) { return *m_bases.at(std::size_t(number - 1)); }
    int baseCount() const { return int(m_bases.size()); }
    const BadgeQueue& queue() const { return m_queue; }
    bool running() const { return m_running; }

    /// Hands a row to every base.
    void start();
    /// The person's Next at a base (by hand), or Retry: a stopped base takes rows again.
    void next(int base);
    void retry(int base);
    /// Skips the row waiting at a base; the base takes the next.
    void skip(int base);
    /// Nothing more is started; Sends under way finish and are recorded.
    void stop();

signals:
    /// A row waits at a base: for Next, or hands-free for a badge to be laid on.
    void rowAwaiting(int base, int row);
    void rowSending(int base, int row);
    void progress(int base, int number, int total);
    void rowSent(int base, int row);
    /// Hands-free: the written badge is still on the base.
    void awaitingLift(int base, int row);
    /// The base failed and stopped; its row went back to the queue.
    void baseFailed(int base, int row, const QString& why);
    void rowSkipped(int base, int row, const QString& why);
    /// A base has nothing to do now (every row sent or in progress elsewhere).
    void baseIdle(int base);
    /// The record could not be written: the run stops so no badge goes unrecorded.
    void recordFailed(const QString& text);
    /// The run ended: every row done (complete), or every base stopped.
    void finished(bool complete);

private:
    void feed(BaseRunner& runner);
    void onRowEnded(BaseRunner& runner, int row, const SendImageResult& result);
    void checkEnd();
    QString describe(int base, const SendImageResult& result) const;

    BatchJob& m_job;
    BadgeQueue m_queue;
    std::vector<std::unique_ptr<BaseRunner>> m_bases;
    Describe m_describe;
    bool m_autoNext = false;
    bool m_running = false;
    bool m_stopping = false;
};
