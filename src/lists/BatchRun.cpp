/*
 * Drives several BaseRunner objects over one RowStore. Each idle base asks the store for a row
 * through feed; the store answers with rowTaken or noRow, and onRowTaken makes the badge and
 * assigns it. Runner signals go out again with the base number (1-based, in links order), and
 * results go to the store. m_asking allows each base one open question; m_failedRow keeps each
 * base's failed row for retry, skip and checkEnd. checkEnd runs after most events and ends the run
 * when every row is done with no send under way, when all bases have stopped, or when a stop has
 * finished draining.
 */
#include "lists/BatchRun.h"

#include "lists/BatchJob.h"

#include <algorithm>

BatchRun::BatchRun(BatchJob& job, RowStore& store, const std::vector<BaseLink*>& links, QObject* parent)
    : QObject(parent)
    , m_job(job)
    , m_store(store)
{
    connect(&m_store, &RowStore::rowTaken, this, &BatchRun::onRowTaken);
    connect(&m_store, &RowStore::noRow, this, &BatchRun::onNoRow);
    connect(&m_store, &RowStore::failed, this, &BatchRun::onStoreFailed);
    connect(&m_store, &RowStore::waiting, this, &BatchRun::storeWaiting);
    connect(&m_store, &RowStore::reachable, this, &BatchRun::storeReachable);
    connect(&m_store, &RowStore::changed, this, [this] {
        // Rows may have come free (or every row may be done) elsewhere.
        for (auto& r : m_bases) {
            // Only Idle bases ask again; a base that is looking or sending keeps its row.
            if (r->state() == BaseRunner::State::Idle)
                feed(*r);
        }
        checkEnd();
    });
    int number = 0;
    for (BaseLink* link : links) {
        // The runners have no QObject parent; m_bases owns them.
        auto runner = std::make_unique<BaseRunner>(++number, *link);
        BaseRunner* r = runner.get();
        connect(r, &BaseRunner::needRow, this, [this, r] { feed(*r); });
        connect(r, &BaseRunner::awaitingEmptyBase, this, [this, r] { emit awaitingEmptyBase(r->number()); });
        connect(r, &BaseRunner::awaitingBadge, this, [this, r](int row) {
            emit rowAwaiting(r->number(), row);
            // erase removes the base's mark, so the immediate send applies once per start or
            // retry: the first row sent by hand skips Next when m_firstAtOnce is set, and later
            // rows skip it only with m_autoNext. Hands-free bases use up the mark too.
            const bool atOnce = m_atOnce.erase(r->number()) > 0;
            if (!r->handsFree() && (m_autoNext || atOnce))
                r->next();
        });
        connect(r, &BaseRunner::sendingRow, this, [this, r](int row) {
            // sendingRow is emitted before the Send starts, so the store notes the send before
            // anything reaches the base.
            m_store.markSending(r->number(), row);
            emit rowSending(r->number(), row);
        });
        connect(r, &BaseRunner::progress, this, [this, r](int n, int total) { emit progress(r->number(), n, total); });
        connect(r, &BaseRunner::rowEnded, this, [this, r](int row, const SendImageResult& result) { onRowEnded(*r, row, result); });
        connect(r, &BaseRunner::awaitingLift, this, [this, r](int row) { emit awaitingLift(r->number(), row); });
        m_bases.push_back(std::move(runner));
    }
    // One slot per base; -1 means no failed row.
    m_failedRow.assign(m_bases.size(), -1);
}

BatchRun::~BatchRun() = default;

void BatchRun::setHandsFree(bool on)
{
    for (auto& r : m_bases)
        r->setHandsFree(on);
}

void BatchRun::start()
{
    if (m_running)
        return;
    m_running = true;
    m_stopping = false;
    m_asking.clear();
    m_atOnce.clear();
    // Whatever the previous run left is cleared before any base begins.
    std::fill(m_failedRow.begin(), m_failedRow.end(), -1);
    for (auto& r : m_bases) {
        if (m_firstAtOnce)
            m_atOnce.insert(r->number());
        r->begin();
    }
    // Ends at once if, for example, the store already has every row done.
    checkEnd();
}

void BatchRun::feed(BaseRunner& runner)
{
    if (!m_running)
        return;
    // While stopping, a base that asks for a row is stopped instead.
    if (m_stopping) {
        runner.stop();
        checkEnd();
        return;
    }
    // One question at a time: the answer may come later.
    if (!m_asking.insert(runner.number()).second)
        return;
    m_store.take(runner.number());
}

void BatchRun::onRowTaken(int base, int row)
{
    m_asking.erase(base);
    if (!valid(base))
        return;
    BaseRunner& runner = *m_bases[std::size_t(base - 1)];
    if (!m_running || m_stopping || runner.state() != BaseRunner::State::Idle) {
        // Stopped, or the base went on meanwhile: the row is another's.
        m_store.giveBack(base, row);
        if (m_running && m_stopping)
            runner.stop();
        checkEnd();
        return;
    }
    std::optional<RowBadge> badge;
    try {
        // A copy of the badge is built into the optional so it can be captured below.
        badge.emplace(m_job.prepare(row));
    } catch (const KvellisError& e) {
        // A row that cannot be made is left out; the base takes the next.
        m_store.markSkipped(base, row, e.message());
        emit rowSkipped(base, row, e.message());
        // The base asks again straight away, so a run of rows that cannot be made is skipped one
        // after another.
        feed(runner);
        return;
    }
    if (m_rowCheck) {
        // A non-empty reason from the optional row check fails the base as a send failure would,
        // and keeps the row in m_failedRow for retry or skip.
        const QString why = m_rowCheck(base, row, badge->builder());
        if (!why.isEmpty()) {
            m_failedRow[std::size_t(base - 1)] = row;
            runner.stop();
            m_store.markFailed(base, row, why);
            emit baseFailed(base, row, why);
            checkEnd();
            return;
        }
    }
    // The Send holds its own badge, whatever row is made next.
    runner.assign(row, [badge = *badge] { return badge.builder().buildImageBuffer(); }, m_job.badge().typeVal);
}

void BatchRun::onNoRow(int base)
{
    m_asking.erase(base);
    if (!m_running || !valid(base))
        return;
    if (m_stopping)
        m_bases[std::size_t(base - 1)]->stop();
    else
        emit baseIdle(base);
    checkEnd();
}

void BatchRun::next(int base)
{
    if (m_running && !m_stopping && valid(base))
        m_bases[std::size_t(base - 1)]->next();
}

void BatchRun::retry(int base)
{
    if (!m_running || m_stopping || !valid(base))
        return;
    BaseRunner& r = *m_bases[std::size_t(base - 1)];
    // A stopped base is restarted; a waiting one sends, so Retry acts as Next.
    if (r.state() == BaseRunner::State::Stopped) {
        m_failedRow[std::size_t(base - 1)] = -1;
        if (m_firstAtOnce)
            m_atOnce.insert(base);
        r.restart();
    } else {
        r.next();
    }
}

void BatchRun::skip(int base, const QString& why)
{
    if (!m_running || m_stopping || !valid(base))
        return;
    const QString reason = why.isEmpty() ? QStringLiteral("skipped at the base") : why;
    BaseRunner& r = *m_bases[std::size_t(base - 1)];
    int& failed = m_failedRow[std::size_t(base - 1)];
    // One base: the row it failed to write is its own to skip; with several,
    // another base may have taken it already.
    if (r.state() == BaseRunner::State::Stopped && failed >= 0 && baseCount() == 1) {
        const int row = failed;
        failed = -1;
        m_store.markSkipped(base, row, reason);
        emit rowSkipped(base, row, reason);
        if (m_running && !m_stopping)
            r.restart();
        return;
    }
    const int row = r.row();
    // Only a row that is held and not yet being written can be skipped.
    if (row < 0 || (r.state() != BaseRunner::State::WaitingForNext && r.state() != BaseRunner::State::Detecting))
        return;
    m_store.markSkipped(base, row, reason);
    emit rowSkipped(base, row, reason);
    // release sends needRow, so the base asks for another row at once.
    r.release();
}

void BatchRun::stop()
{
    if (!m_running)
        return;
    m_stopping = true;
    m_atOnce.clear();
    for (auto& r : m_bases) {
        // Sending bases are left alone: onRowEnded stops them when their Send ends, and checkEnd
        // waits for them.
        if (r->state() != BaseRunner::State::Sending) {
            const bool unwritten = r->state() == BaseRunner::State::WaitingForNext || r->state() == BaseRunner::State::Detecting;
            // Only a row not yet written goes back to the store.
            if (unwritten && r->row() >= 0)
                m_store.giveBack(r->number(), r->row());
            r->stop();
        }
    }
    checkEnd();
}

void BatchRun::onRowEnded(BaseRunner& runner, int row, const SendImageResult& result)
{
    const int base = runner.number();
    if (result.succeeded()) {
        // Said first: should the store fail to note it, the badge was still written.
        emit rowSent(base, row);
        m_store.markSent(base, row);
        if (m_stopping)
            runner.stop();
        checkEnd();
        return;
    }
    // The base stopped on its own; its row is the next one another base takes.
    m_failedRow[std::size_t(base - 1)] = row;
    const QString why = describe(base, result);
    m_store.markFailed(base, row, why);
    emit baseFailed(base, row, why);
    // A free base takes the returned row at once.
    for (auto& r : m_bases) {
        if (r->state() == BaseRunner::State::Idle)
            feed(*r);
    }
    checkEnd();
}

void BatchRun::onStoreFailed(const KvellisError& why)
{
    emit recordFailed(why);
    // A failing store stops the whole run.
    stop();
}

void BatchRun::checkEnd()
{
    if (!m_running)
        return;
    bool anySending = false;
    bool allStopped = true;
    for (auto& r : m_bases) {
        anySending = anySending || r->state() == BaseRunner::State::Sending;
        allStopped = allStopped && r->state() == BaseRunner::State::Stopped;
    }
    // With m_holdOnFailure set, a failed row keeps the run open even when every base has stopped.
    if (m_holdOnFailure && std::any_of(m_failedRow.begin(), m_failedRow.end(), [](int row) { return row >= 0; }))
        allStopped = false; // the person retries or skips
    const bool complete = m_store.allDone();
    // Example: the store is all done but base 2 is still Sending, so the run goes on until base
    // 2's rowEnded calls this again.
    if ((complete && !anySending) || allStopped || (m_stopping && !anySending)) {
        m_running = false;
        m_atOnce.clear();
        // Every base is stopped, so none keeps polling or holds a row after finished.
        for (auto& r : m_bases)
            r->stop();
        emit finished(complete);
    }
}

QString BatchRun::describe(int base, const SendImageResult& result) const
{
    // A describer that has been set wins; otherwise the error's message, otherwise the result's
    // key.
    if (m_describe)
        return m_describe(base, result);
    if (result.error)
        return result.error->message();
    return result.key;
}
