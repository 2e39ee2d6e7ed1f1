#pragma once

#include "lists/BadgeQueue.h"
#include "lists/RowStore.h"

#include <vector>

class BatchJob;

/// The rows of one desk's run: the queue in memory, each result written at
/// once to the list's record file beside it (BatchJob's record). Answers
/// come at once, inside the call. UI-free.
class RecordRowStore : public RowStore {
    Q_OBJECT
public:
    /// rows: the rows this run writes, in order. noteBases: whether the record
    /// names the base that wrote each row (off for one base by hand, so the
    /// record keeps the form older versions read). The job must outlive the store.
    RecordRowStore(BatchJob& job, std::vector<int> rows, bool noteBases = true, QObject* parent = nullptr);

    void resume() override;
    void take(int base) override;
    void markSending(int base, int row) override;
    void markSent(int base, int row) override;
    void markFailed(int base, int row, const QString& why) override;
    void markSkipped(int base, int row, const QString& why) override;
    void giveBack(int base, int row) override;
    bool allDone() const override { return m_queue.finished(); }

    const BadgeQueue& queue() const { return m_queue; }

private:
    int baseToNote(int base) const { return m_noteBases ? base : 0; }

    BatchJob& m_job;
    BadgeQueue m_queue;
    bool m_noteBases;
};
