#include "lists/BatchRun.h"

#include "lists/BatchJob.h"

BatchRun::BatchRun(BatchJob& job, std::vector<int> rows, const std::vector<BaseLink*>& links, QObject* parent)
    : QObject(parent)
    , m_job(job)
    , m_queue(std::move(rows))
{
    int number = 0;
    for (BaseLink* link : links) {
        auto runner = std::make_unique<BaseRunner>(++number, *link);
        BaseRunner* r = runner.get();
        connect(r, &BaseRunner::needRow, this, [this, r] { feed(*r); });
        connect(r, &BaseRunner::awaitingBadge, this, [this, r](int row) {
            emit rowAwaiting(r->number(), row);
            if (m_autoNext && !r->handsFree())
                r->next();
        });
        connect(r, &BaseRunner::sendingRow, this, [this, r](int row) { emit rowSending(r->number(), row); });
        connect(r, &BaseRunner::progress, this, [this, r](int n, int total) { emit progress(r->number(), n, total); });
        connect(r, &BaseRunner::rowEnded, this, [this, r](int row, const SendImageResult& result) { onRowEnded(*r, row, result); });
        connect(r, &BaseRunner::awaitingLift, this, [this, r](int row) { emit awaitingLift(r->number(), row); });
        m_bases.push_back(std::move(runner));
    }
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
    for (auto& r : m_bases)
        r->begin();
    checkEnd();
}

void BatchRun::feed(BaseRunner& runner)
{
    if (!m_running)
        return;
    if (m_stopping) {
        runner.stop();
        checkEnd();
        return;
    }
    while (const std::optional<int> row = m_queue.take()) {
        try {
            m_job.prepare(*row);
        } catch (const KvellisError& e) {
            // A row that cannot be made is left out; the base takes the next.
            m_queue.done(*row);
            try {
                m_job.markSkipped(*row, e.message(), runner.number());
            } catch (const KvellisError& w) {
                emit recordFailed(w.message());
                stop();
                return;
            }
            emit rowSkipped(runner.number(), *row, e.message());
            continue;
        }
        BatchJob* job = &m_job;
        const int r = *row;
        runner.assign(r, [job, r] { return job->prepare(r).BuildImageBuffer(); }, m_job.badge().typeVal);
        return;
    }
    emit baseIdle(runner.number());
    checkEnd();
}

void BatchRun::next(int base)
{
    if (m_running && !m_stopping && base >= 1 && base <= baseCount())
        m_bases[std::size_t(base - 1)]->next();
}

void BatchRun::retry(int base)
{
    if (!m_running || m_stopping || base < 1 || base > baseCount())
        return;
    BaseRunner& r = *m_bases[std::size_t(base - 1)];
    if (r.state() == BaseRunner::State::Stopped)
        r.restart();
    else
        r.next();
}

void BatchRun::skip(int base)
{
    if (!m_running || base < 1 || base > baseCount())
        return;
    BaseRunner& r = *m_bases[std::size_t(base - 1)];
    const int row = r.row();
    if (row < 0 || (r.state() != BaseRunner::State::WaitingForNext && r.state() != BaseRunner::State::Detecting))
        return;
    m_queue.done(row);
    const QString why = QStringLiteral("skipped at the base");
    try {
        m_job.markSkipped(row, why, base);
    } catch (const KvellisError& e) {
        emit recordFailed(e.message());
    }
    emit rowSkipped(base, row, why);
    r.release();
}

void BatchRun::stop()
{
    if (!m_running)
        return;
    m_stopping = true;
    for (auto& r : m_bases) {
        if (r->state() != BaseRunner::State::Sending) {
            if (r->row() >= 0)
                m_queue.giveBack(r->row());
            r->stop();
        }
    }
    checkEnd();
}

void BatchRun::onRowEnded(BaseRunner& runner, int row, const SendImageResult& result)
{
    if (result.succeeded()) {
        m_queue.done(row);
        try {
            m_job.markSent(row, runner.number());
        } catch (const KvellisError& e) {
            // The badge was written, but the record could not say so: stop everything.
            emit rowSent(runner.number(), row);
            emit recordFailed(e.message());
            stop();
            return;
        }
        emit rowSent(runner.number(), row);
        if (m_stopping)
            runner.stop();
        checkEnd();
        return;
    }
    // The base stopped on its own; its row is the next one another base takes.
    m_queue.giveBack(row);
    const QString why = describe(runner.number(), result);
    try {
        m_job.markFailed(row, why, runner.number());
    } catch (const KvellisError& e) {
        emit recordFailed(e.message());
    }
    emit baseFailed(runner.number(), row, why);
    // A free base takes the returned row at once.
    for (auto& r : m_bases) {
        if (r->state() == BaseRunner::State::Idle && m_queue.pending() > 0)
            feed(*r);
    }
    checkEnd();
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
    const bool complete = m_queue.finished();
    if ((complete && !anySending) || allStopped || (m_stopping && !anySending)) {
        m_running = false;
        for (auto& r : m_bases)
            r->stop();
        emit finished(complete);
    }
}

QString BatchRun::describe(int base, const SendImageResult& result) const
{
    if (m_describe)
        return m_describe(base, result);
    if (result.error)
        return result.error->message();
    return result.key;
}
