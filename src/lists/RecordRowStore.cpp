/*
 * Keeps a run's rows in a BadgeQueue in memory and writes each mark through to the BatchJob
 * record. Every request is answered by a signal before the call returns. An error from writing the
 * record is reported by the failed signal, not thrown.
 */
#include "lists/RecordRowStore.h"

#include "lists/BatchJob.h"

RecordRowStore::RecordRowStore(BatchJob& job, std::vector<int> rows, bool noteBases, QObject* parent)
    : RowStore(parent)
    , m_job(job)
    , m_queue(std::move(rows))
    , m_noteBases(noteBases)
{
}

void RecordRowStore::resume()
{
    emit rowsLeft(m_queue.pendingRows());
}

void RecordRowStore::take(int base)
{
    if (const std::optional<int> row = m_queue.take())
        emit rowTaken(base, *row);
    else
        emit noRow(base);
}

void RecordRowStore::markSending(int base, int row)
{
    // Noted before anything reaches the base: a program that dies during the send
    // leaves the row marked as possibly written, not silently unsent.
    try {
        // With noteBases off, base 0 is written in place of the real base.
        m_job.markSending(row, baseToNote(base));
    } catch (const KvellisError& e) {
        emit failed(e);
    }
}

void RecordRowStore::markSent(int base, int row)
{
    // The queue changes before the record is written, so the row's state in memory moves on even
    // when the record write fails.
    m_queue.done(row);
    try {
        m_job.markSent(row, baseToNote(base));
    } catch (const KvellisError& e) {
        emit failed(e);
    }
}

void RecordRowStore::markFailed(int base, int row, const QString& why)
{
    // A failed row goes back to the queue and is handed out again; giveBack below does the same
    // but notes nothing in the record.
    m_queue.giveBack(row);
    try {
        m_job.markFailed(row, why, baseToNote(base));
    } catch (const KvellisError& e) {
        emit failed(e);
    }
}

void RecordRowStore::markSkipped(int base, int row, const QString& why)
{
    m_queue.done(row);
    try {
        m_job.markSkipped(row, why, baseToNote(base));
    } catch (const KvellisError& e) {
        emit failed(e);
    }
}

void RecordRowStore::giveBack(int, int row)
{
    m_queue.giveBack(row);
}
