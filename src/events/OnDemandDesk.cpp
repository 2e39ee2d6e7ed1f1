/*
 * Lets a desk find a person's row and write that badge on its base, keeping at most one search,
 * claim or Send under way through m_busy. Each database step is posted to m_db with a function
 * that runs the statement and a callback that gets the error, if any. The chain for a write is
 * write() or writeAgain(), then claim(), send() and onSent(), and finish() ends every path after a
 * claim. Every result goes to the journal first, and upload() then moves it to the server. A lost
 * connection leaves the results in the journal and arms a single-shot retry timer.
 */
#include "events/OnDemandDesk.h"

#include "lists/BatchJob.h"

#include <memory>

OnDemandDesk::OnDemandDesk(EventDatabase& db, const BatchJob& job, int typeVal, BaseLink& link, Settings settings, QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_job(job)
    , m_typeVal(typeVal)
    , m_send(link)
    , m_settings(std::move(settings))
    , m_journal(m_settings.journalPath)
{
    // Loaded before the upload() at the end of the constructor, so results that an earlier session
    // left in the journal are sent first.
    m_journal.load();
    m_describe = [](const SendImageResult& r) {
        if (r.error)
            return r.error->message();
        return r.key.isEmpty() ? QStringLiteral("the badge was not written") : r.key;
    };
    // Renews three times per lease: a 60-second lease gives 20000 ms. The 300 ms floor applies to
    // very short leases, such as a lease of 0.
    m_renew.setInterval(std::max(300, m_settings.leaseSeconds * 1000 / 3));
    connect(&m_renew, &QTimer::timeout, this, [this] {
        // The settings are copied by value, so the posted function holds its own values and reads
        // none of the desk's members.
        const Settings s = m_settings;
        m_db.post([s](QSqlDatabase& sql) { EventSql::renewLeases(sql, s.eventId, s.desk, s.leaseSeconds); }, this, {});
    });
    m_retry.setInterval(m_settings.retryMs);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &OnDemandDesk::upload);
    // From here a lost lease means "check the badge": it may be on the badge.
    connect(&m_send, &SendImage::transferStarting, this, [this] {
        const Settings s = m_settings;
        // The seq is taken when the signal comes, so the row being sent is the one marked.
        const int seq = m_row.seq;
        m_db.post([s, seq](QSqlDatabase& sql) { EventSql::markReachedBase(sql, s.eventId, seq, s.leaseSeconds); }, this, {});
    });
    connect(&m_send, &SendImage::finished, this, &OnDemandDesk::onSent);
    upload(); // what an earlier session left
}

OnDemandDesk::~OnDemandDesk()
{
    // A Send cut off here is in the journal as given back: the row is not lost.
    if (m_send.isRunning())
        m_send.cancel();
}

bool OnDemandDesk::needsQuestion(const EventRow& row)
{
    // A pending row with writes 1, given back after an earlier write, still counts as written
    // already.
    return row.state == RowState::Sent || row.state == RowState::Check || row.writes > 0;
}

void OnDemandDesk::find(const QString& text)
{
    const QString wanted = text.trimmed();
    // Blank or all-whitespace text is ignored with no signal, as is any call made while busy.
    if (m_busy || wanted.isEmpty())
        return;
    m_busy = true;
    auto rows = std::make_shared<std::vector<EventRow>>();
    const int id = m_settings.eventId;
    m_db.post([id, wanted, rows](QSqlDatabase& sql) { *rows = EventSql::find(sql, id, wanted); }, this,
              [this, wanted, rows](const std::optional<EventError>& error) {
                  m_busy = false;
                  if (error) {
                      emit failed(*error);
                      return;
                  }
                  emit found(wanted, *rows);
              });
}

void OnDemandDesk::write(const EventRow& row)
{
    if (m_busy)
        return;
    if (needsQuestion(row)) {
        // check is true only when the row was never written but is not Sent, such as state "check"
        // with writes 0. A pending row with writes 2 gives false.
        emit rewriteAsked(row, row.state != RowState::Sent && row.writes == 0);
        return;
    }
    claim(row);
}

void OnDemandDesk::writeAgain(const EventRow& row)
{
    // Skips needsQuestion on purpose, but is still ignored while another step is under way.
    if (!m_busy)
        claim(row);
}

void OnDemandDesk::claim(const EventRow& row)
{
    m_busy = true;
    // Set before the claim, so heldElsewhere() can report the row that was asked for. send() later
    // replaces it with the row as claimed.
    m_row = row;
    auto claimed = std::make_shared<std::optional<EventRow>>();
    const Settings s = m_settings;
    const int seq = row.seq;
    m_db.post([s, seq, claimed](QSqlDatabase& sql) { *claimed = EventSql::claimRow(sql, s.eventId, seq, s.desk, s.base, s.leaseSeconds); },
              this, [this, claimed](const std::optional<EventError>& error) {
                  if (error) {
                      m_busy = false;
                      emit failed(*error);
                      return;
                  }
                  // An empty result means another desk holds the row now, so nothing was claimed
                  // and the desk is free again.
                  if (!*claimed) {
                      m_busy = false;
                      emit heldElsewhere(m_row);
                      return;
                  }
                  send(**claimed);
              });
}

void OnDemandDesk::send(const EventRow& row)
{
    m_row = row;
    // seq is 0-based, so with a job of 100 rows, seq 100 is the first row added later. It is given
    // back as pending.
    if (row.seq >= m_job.rowCount()) {
        // Added after the rows were read here: given back for a desk that has it.
        finish(RowState::Pending, {});
        emit unknownRow(row);
        return;
    }
    std::shared_ptr<RowBadge> badge;
    try {
        // prepare() may throw. The row is then recorded as failed with the message, and the renew
        // timer is never started.
        badge = std::make_shared<RowBadge>(m_job.prepare(row.seq));
    } catch (const KvellisError& e) {
        SendImageResult result;
        result.end = SendImageResult::End::Error;
        result.error = e;
        finish(RowState::Failed, e.message());
        emit notWritten(row, result);
        return;
    }
    m_renew.start();
    emit writing(row);
    // The image is built by the lambda when SendImage asks for it. The shared pointer keeps the
    // RowBadge alive for as long as the lambda is.
    m_send.start([badge] { return badge->builder().buildImageBuffer(); }, m_typeVal);
}

void OnDemandDesk::onSent(const SendImageResult& result)
{
    m_renew.stop();
    // Copied before finish(), which frees the desk and may emit failed(). A claim started from a
    // receiver would then replace m_row.
    const EventRow row = m_row;
    if (result.succeeded()) {
        finish(RowState::Sent, {});
        emit written(row);
    } else {
        // Not written: back to the others, with why.
        finish(RowState::Pending, m_describe(result));
        emit notWritten(row, result);
    }
}

void OnDemandDesk::finish(const QString& state, const QString& why)
{
    // Cleared before the journal write, so the desk is free even when that write fails.
    m_busy = false;
    try {
        m_journal.add({m_row.seq, state, why, m_settings.desk, m_settings.base, QDateTime::currentDateTimeUtc()});
    } catch (const KvellisError& e) {
        // A journal that cannot be written is reported as a refusal, not a lost connection, and
        // the upload below still runs.
        emit failed(EventError(e.message()));
    }
    upload();
}

void OnDemandDesk::upload()
{
    if (m_uploading || m_journal.empty())
        return;
    m_uploading = true;
    // A snapshot of the journal. Outcomes added while it is being sent stay for the next pass.
    const std::vector<RowOutcome> batch = m_journal.outcomes();
    const int id = m_settings.eventId;
    m_db.post(
        [batch, id](QSqlDatabase& sql) {
            // Nothing leaves the journal unless every record in the batch succeeds, so after an
            // error the whole batch is sent again.
            for (const RowOutcome& o : batch)
                EventSql::record(sql, id, o);
        },
        this,
        [this, count = batch.size()](const std::optional<EventError>& error) {
            m_uploading = false;
            if (error) {
                // Only a lost connection is retried. A refusal is reported and the journal keeps
                // its entries until the next upload() call.
                if (error->connectionLost()) {
                    lost();
                    return;
                }
                emit failed(*error);
                return;
            }
            // Drops from the front as many entries as were sent. The upload() below then sends any
            // entries added in the meantime.
            m_journal.dropFirst(count);
            // Emits reachable() only when an outage had been reported, and clears the flag.
            if (std::exchange(m_unreachable, false))
                emit reachable();
            upload();
        });
}

void OnDemandDesk::lost()
{
    m_unreachable = true;
    emit waiting(waitingResults());
    // Started only when it is not running, so repeated failures do not push the next attempt back.
    // Its timeout calls upload().
    if (!m_retry.isActive())
        m_retry.start();
}
