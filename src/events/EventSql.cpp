/*
 * Holds every database statement the event store needs, run on a Qt SQL connection to PostgreSQL:
 * creating and checking the schema, creating events and numbering their rows, reading rows and
 * status, and the claim, lease, renew, expire and record cycle of single rows. Each function works
 * on a connection the caller passes in. Statements are prepared with positional placeholders
 * through Statement, and every failure ends in fail(), which throws an EventError marked either as
 * a lost connection or as a refusal. A row goes from pending to in_progress when claimed, then to
 * sent, failed or back to pending when recorded. An in_progress row whose lease runs out becomes
 * pending again, or check if its reached flag was set.
 */
#include "events/EventSql.h"

#include "i18n/UserMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <limits>

namespace {
// Held while the schema is created or changed, so two programs starting at once do not race.
constexpr int kSchemaLock = 0x4b76656c; // "Kvel"

// Run in this order inside one transaction when the schema is first made, and prepareSchema
// inserts the version row after them. Rows are keyed by (event_id, seq), with key unique within an
// event. The CHECK limits state to five values, while desk, base, lease_until and reached describe
// the current claim.
const char* const kSchema[] = {
    "CREATE TABLE kvellis_schema (version integer NOT NULL)",
    "CREATE TABLE kvellis_events ("
    " id serial PRIMARY KEY, name text NOT NULL UNIQUE, template bytea NOT NULL, template_name text NOT NULL,"
    " key_column text NOT NULL, columns jsonb NOT NULL, created timestamptz NOT NULL DEFAULT now())",
    "CREATE TABLE kvellis_rows ("
    " event_id integer NOT NULL REFERENCES kvellis_events (id) ON DELETE CASCADE,"
    " seq integer NOT NULL, key text NOT NULL, name text NOT NULL, cells jsonb NOT NULL,"
    " state text NOT NULL DEFAULT 'pending' CHECK (state IN ('pending', 'in_progress', 'sent', 'failed', 'check')),"
    " desk text, base integer, lease_until timestamptz, reached boolean NOT NULL DEFAULT false,"
    " at timestamptz, writes integer NOT NULL DEFAULT 0, rewrites integer NOT NULL DEFAULT 0, reason text,"
    " PRIMARY KEY (event_id, seq), UNIQUE (event_id, key))",
    "CREATE INDEX kvellis_rows_state ON kvellis_rows (event_id, state, seq)",
    // Every change of a row is announced, so status views follow without reading the table again and again.
    "CREATE FUNCTION kvellis_rows_changed() RETURNS trigger LANGUAGE plpgsql AS $$"
    " BEGIN PERFORM pg_notify('kvellis_events', NEW.event_id::text); RETURN NULL; END $$",
    "CREATE TRIGGER kvellis_rows_changed AFTER INSERT OR UPDATE ON kvellis_rows"
    " FOR EACH ROW EXECUTE FUNCTION kvellis_rows_changed()",
};

// The order here must match the indexes rowFrom reads, 0 for seq through 9 for reason. Every query
// that returns whole rows selects this list.
const QString kRowColumns = QStringLiteral("seq, key, name, cells, state, desk, base, at, writes, reason");

/// Throws the error of a failed statement; the connection counts as lost when
/// even a trivial statement fails afterwards.
[[noreturn]] void fail(QSqlDatabase& db, const QSqlError& error, bool inTransaction = false)
{
    // Prefers the server's own message and falls back to the driver's text when the server gave
    // none.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    // PostgreSQL refuses any statement inside an aborted transaction, so without this rollback the
    // probe below would fail and a live connection would be reported as lost.
    if (inTransaction)
        db.rollback();
    // A closed handle or a driver connection error counts as lost without probing. Otherwise a
    // trivial SELECT decides, so for example a constraint violation on a working connection throws
    // the refused error with the flag false.
    bool lost = !db.isOpen() || error.type() == QSqlError::ConnectionError;
    if (!lost) {
        QSqlQuery probe(db);
        lost = !probe.exec(QStringLiteral("SELECT 1"));
    }
    if (lost)
        throw EventError(keyedError(u"strEventDbUnreachable", {text}), true);
    throw EventError(keyedError(u"strEventDbRefused", {text}), false);
}

// Prepares in the constructor, binds in the order of <<, and hands any prepare or exec failure to
// fail(). With inTransaction set, that failure rolls the open transaction back first. It holds a
// reference, so the connection must outlive it.
struct Statement {
    QSqlDatabase& db;
    QSqlQuery q;
    bool inTransaction = false;

    Statement(QSqlDatabase& database, const QString& sql, bool transaction = false)
        : db(database)
        , q(database)
        , inTransaction(transaction)
    {
        if (!q.prepare(sql))
            fail(db, q.lastError(), inTransaction);
    }
    // Binding is positional, so the sequence of << calls must match the ? placeholders in the SQL,
    // including values bound twice.
    Statement& operator<<(const QVariant& value)
    {
        q.addBindValue(value);
        return *this;
    }
    QSqlQuery& run()
    {
        if (!q.exec())
            fail(db, q.lastError(), inTransaction);
        return q;
    }
};

// For statements with no bound values. The callers embed only integers through arg().
void execPlain(QSqlDatabase& db, const QString& sql, bool inTransaction)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        fail(db, q.lastError(), inTransaction);
}

void begin(QSqlDatabase& db)
{
    if (!db.transaction())
        fail(db, db.lastError());
}

void commit(QSqlDatabase& db)
{
    if (!db.commit())
        fail(db, db.lastError(), true);
}

// Stores cells as a compact JSON array of strings, for example ["Ann","42"]; cellsFrom turns that
// back into the same list.
QString cellsJson(const QStringList& cells)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(cells)).toJson(QJsonDocument::Compact));
}

// An unparsable value or a non-array document gives an empty list, because array() of such a
// document is empty. Non-string elements become empty strings.
QStringList cellsFrom(const QVariant& value)
{
    QStringList cells;
    for (const QJsonValue& v : QJsonDocument::fromJson(value.toString().toUtf8()).array())
        cells << v.toString();
    return cells;
}

EventRow rowFrom(const QSqlQuery& q)
{
    EventRow r;
    r.seq = q.value(0).toInt();
    r.key = q.value(1).toString();
    r.name = q.value(2).toString();
    r.cells = cellsFrom(q.value(3));
    r.state = q.value(4).toString();
    r.desk = q.value(5).toString();
    r.base = q.value(6).toInt();
    r.time = q.value(7).toDateTime();
    r.writes = q.value(8).toInt();
    r.reason = q.value(9).toString();
    return r;
}

// Reads only the first result row. It gives nullopt when the UPDATE or SELECT matched nothing,
// which the claim functions use to mean no row.
std::optional<EventRow> oneRow(QSqlQuery& q)
{
    if (!q.next())
        return std::nullopt;
    return rowFrom(q);
}
} // namespace

// Sums the counts over all states. Because status() pre-fills each state with 0, an event with no
// rows totals 0.
int EventStatus::total() const
{
    int n = 0;
    for (const auto& [state, count] : byState)
        n += count;
    return n;
}

namespace EventSql {

// Returns 0 both when the table is missing and when it has no version row. to_regclass is checked
// first because selecting from a missing table would raise an error.
int schemaVersion(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT to_regclass('kvellis_schema') IS NOT NULL")) || !q.next())
        fail(db, q.lastError());
    if (!q.value(0).toBool())
        return 0;
    if (!q.exec(QStringLiteral("SELECT coalesce(max(version), 0) FROM kvellis_schema")) || !q.next())
        fail(db, q.lastError());
    return q.value(0).toInt();
}

// The table is checked again after taking the transaction-scoped advisory lock. A second program
// that waited on the lock therefore finds the tables made and only commits, which releases the
// lock.
void prepareSchema(QSqlDatabase& db, bool createIfMissing)
{
    int version = schemaVersion(db);
    if (version == 0 && createIfMissing) {
        begin(db);
        execPlain(db, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLock), true);
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT to_regclass('kvellis_schema') IS NOT NULL")) || !q.next())
            fail(db, q.lastError(), true);
        if (!q.value(0).toBool()) {
            for (const char* sql : kSchema)
                execPlain(db, QString::fromLatin1(sql), true);
            execPlain(db, QStringLiteral("INSERT INTO kvellis_schema (version) VALUES (%1)").arg(kSchemaVersion), true);
        }
        commit(db);
        version = schemaVersion(db);
    }
    // Reached when the schema is absent and creation was not asked for. A version above
    // kSchemaVersion is refused, while an equal or lower one is accepted as it stands.
    if (version == 0)
        throw EventError(keyedError(u"strEventDbEmpty"), false);
    if (version > kSchemaVersion)
        throw EventError(keyedError(u"strEventDbNewer", {QString::number(version), QString::number(kSchemaVersion)}), false);
}

// Checks for the name first to give a readable error. A concurrent insert between the check and
// the insert is still stopped by the UNIQUE constraint and surfaces as a refused error. Returns
// the new serial id.
int createEvent(QSqlDatabase& db, const QString& name, const QByteArray& templateBytes, const QString& templateName,
                const QString& keyColumn, const QStringList& columns)
{
    {
        Statement s(db, QStringLiteral("SELECT 1 FROM kvellis_events WHERE name = ?"));
        s << name;
        if (s.run().next())
            throw EventError(keyedError(u"strEventExists", {name}), false);
    }
    Statement s(db, QStringLiteral("INSERT INTO kvellis_events (name, template, template_name, key_column, columns)"
                                   " VALUES (?, ?, ?, ?, CAST(? AS jsonb)) RETURNING id"));
    s << name << templateBytes << templateName << keyColumn << cellsJson(columns);
    QSqlQuery& q = s.run();
    if (!q.next())
        fail(db, q.lastError());
    return q.value(0).toInt();
}

// Keys are trimmed and messages count rows from 1. For example, keys "A", "B", " A " fail on the
// third row, which trims to "A" already seen at index 0, reporting 1 and 3. Returns each key
// mapped to its 0-based index.
std::map<QString, int> checkKeys(const std::vector<QStringList>& rows, int keyIndex)
{
    std::map<QString, int> seen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QString key = rows[i].value(keyIndex).trimmed();
        if (key.isEmpty())
            throw EventError(keyedError(u"strEventRowNoKey", {QString::number(i + 1)}), false);
        if (const auto [at, inserted] = seen.emplace(key, int(i)); !inserted)
            throw EventError(keyedError(u"strEventKeyTwice", {key, QString::number(at->second + 1), QString::number(i + 1)}), false);
    }
    return seen;
}

// Duplicates within the batch are rejected before the database is touched. Locking the event row
// then makes two concurrent addRows for one event number their rows one after the other.
void addRows(QSqlDatabase& db, int eventId, int keyIndex, const std::vector<QStringList>& rows)
{
    const std::map<QString, int> seen = checkKeys(rows, keyIndex);
    begin(db);
    // One creator at a time numbers the rows.
    execPlain(db, QStringLiteral("SELECT id FROM kvellis_events WHERE id = %1 FOR UPDATE").arg(eventId), true);
    QStringList taken;
    {
        Statement s(db, QStringLiteral("SELECT key FROM kvellis_rows WHERE event_id = ?"), true);
        s << eventId;
        QSqlQuery& q = s.run();
        while (q.next()) {
            if (seen.count(q.value(0).toString()))
                taken << q.value(0).toString();
        }
    }
    // Keys already stored make the whole batch fail. The message gives the count and at most the
    // first 10 keys in sorted order, then an ellipsis.
    if (!taken.isEmpty()) {
        db.rollback();
        taken.sort();
        throw EventError(keyedError(u"strEventKeysTaken", {QString::number(taken.size()),
                                                           taken.mid(0, 10).join(QStringLiteral(", ")) + (taken.size() > 10 ? QStringLiteral(", …") : QString())}),
                         false);
    }
    // Numbering continues after the highest seq, or starts at 0 for an event with no rows. For
    // example, existing seq 0 to 4 and three new rows give 5, 6 and 7 in the order given.
    int next = 0;
    {
        Statement s(db, QStringLiteral("SELECT coalesce(max(seq) + 1, 0) FROM kvellis_rows WHERE event_id = ?"), true);
        s << eventId;
        QSqlQuery& q = s.run();
        q.next();
        next = q.value(0).toInt();
    }
    // One prepared statement is executed again for each row with fresh bindings. The key is
    // trimmed as in checkKeys, and the first cell becomes the name. A failing insert rolls back
    // the whole batch.
    Statement insert(db, QStringLiteral("INSERT INTO kvellis_rows (event_id, seq, key, name, cells) VALUES (?, ?, ?, ?, CAST(? AS jsonb))"), true);
    for (const QStringList& cells : rows) {
        insert.q.addBindValue(eventId);
        insert.q.addBindValue(next++);
        insert.q.addBindValue(cells.value(keyIndex).trimmed());
        insert.q.addBindValue(cells.value(0));
        insert.q.addBindValue(cellsJson(cells));
        insert.run();
    }
    commit(db);
}

EventInfo event(QSqlDatabase& db, const QString& name, bool withTemplate)
{
    // Without the template an empty bytea stands in its column, so the indexes read below stay the
    // same and the template bytes are not transferred.
    Statement s(db, QStringLiteral("SELECT id, %1, template_name, key_column, columns FROM kvellis_events WHERE name = ?")
                        .arg(withTemplate ? QStringLiteral("template") : QStringLiteral("''::bytea")));
    s << name;
    QSqlQuery& q = s.run();
    if (!q.next())
        throw EventError(keyedError(u"strEventMissing", {name}), false);
    EventInfo e;
    e.id = q.value(0).toInt();
    e.name = name;
    e.templateBytes = q.value(1).toByteArray();
    e.templateName = q.value(2).toString();
    e.keyColumn = q.value(3).toString();
    e.columns = cellsFrom(q.value(4));
    return e;
}

QStringList eventNames(QSqlDatabase& db)
{
    QSqlQuery q(db);
    // Newest events come first, and the name breaks ties.
    if (!q.exec(QStringLiteral("SELECT name FROM kvellis_events ORDER BY created DESC, name")))
        fail(db, q.lastError());
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

std::vector<EventRow> rows(QSqlDatabase& db, int eventId)
{
    Statement s(db, QStringLiteral("SELECT %1 FROM kvellis_rows WHERE event_id = ? ORDER BY seq").arg(kRowColumns));
    s << eventId;
    QSqlQuery& q = s.run();
    std::vector<EventRow> out;
    while (q.next())
        out.push_back(rowFrom(q));
    return out;
}

EventStatus status(QSqlDatabase& db, int eventId)
{
    EventStatus st;
    // Every state is pre-filled with 0, so callers can look up any state even when no row has it.
    for (const QString& state : {RowState::Pending, RowState::InProgress, RowState::Sent, RowState::Failed, RowState::Check})
        st.byState[state] = 0;
    {
        Statement s(db, QStringLiteral("SELECT state, count(*), coalesce(sum(rewrites), 0) FROM kvellis_rows WHERE event_id = ? GROUP BY state"));
        s << eventId;
        QSqlQuery& q = s.run();
        while (q.next()) {
            st.byState[q.value(0).toString()] = q.value(1).toInt();
            st.rewrites += q.value(2).toInt();
        }
    }
    {
        // ORDER BY desk, base makes each pair's groups follow one another. The loop therefore
        // opens a new Place only when the pair changes. Pending rows add to no count.
        Statement s(db, QStringLiteral("SELECT desk, base, state, count(*) FROM kvellis_rows WHERE event_id = ? AND desk IS NOT NULL"
                                       " GROUP BY desk, base, state ORDER BY desk, base"));
        s << eventId;
        QSqlQuery& q = s.run();
        while (q.next()) {
            const QString desk = q.value(0).toString();
            const int base = q.value(1).toInt();
            if (st.places.empty() || st.places.back().desk != desk || st.places.back().base != base)
                st.places.push_back({desk, base});
            EventStatus::Place& p = st.places.back();
            const QString state = q.value(2).toString();
            const int n = q.value(3).toInt();
            if (state == RowState::InProgress)
                p.inProgress += n;
            else if (state == RowState::Sent)
                p.sent += n;
            else if (state == RowState::Failed)
                p.failed += n;
            else if (state == RowState::Check)
                p.check += n;
        }
    }
    {
        Statement s(db, QStringLiteral("SELECT %1 FROM kvellis_rows WHERE event_id = ? AND state = 'failed' ORDER BY seq").arg(kRowColumns));
        s << eventId;
        QSqlQuery& q = s.run();
        while (q.next())
            st.failedRows.push_back(rowFrom(q));
    }
    return st;
}

// Rows whose lease has passed become check if reached, keeping desk and base, and otherwise become
// pending with no holder. SKIP LOCKED leaves rows locked by another transaction to a later pass
// instead of waiting. Returns the number changed.
int expireLeases(QSqlDatabase& db, int eventId)
{
    Statement s(db, QStringLiteral(
        "UPDATE kvellis_rows SET state = CASE WHEN reached THEN 'check' ELSE 'pending' END,"
        " desk = CASE WHEN reached THEN desk END, base = CASE WHEN reached THEN base END, lease_until = NULL"
        " WHERE event_id = CAST(? AS integer) AND seq IN (SELECT seq FROM kvellis_rows WHERE event_id = CAST(? AS integer)"
        " AND state = 'in_progress' AND lease_until < now() FOR UPDATE SKIP LOCKED)"));
    s << eventId << eventId;
    return s.run().numRowsAffected();
}

// Takes the lowest pending seq below rowLimit, where a negative limit means no limit. SKIP LOCKED
// makes concurrent claims move past a row another transaction has locked instead of waiting on it.
// The lease is reckoned on the server's clock. For example, with rowLimit 2 and only seq 2
// pending, it gives nullopt.
std::optional<EventRow> claimNext(QSqlDatabase& db, int eventId, const QString& desk, int base, int leaseSeconds, int rowLimit)
{
    Statement s(db, QStringLiteral(
        "UPDATE kvellis_rows SET state = 'in_progress', desk = ?, base = CAST(? AS integer), reached = false, at = now(),"
        " lease_until = now() + make_interval(secs => CAST(? AS integer))"
        " WHERE event_id = CAST(? AS integer) AND seq = (SELECT seq FROM kvellis_rows WHERE event_id = CAST(? AS integer)"
        " AND state = 'pending' AND seq < CAST(? AS integer) ORDER BY seq LIMIT 1 FOR UPDATE SKIP LOCKED) RETURNING %1").arg(kRowColumns));
    s << desk << base << leaseSeconds << eventId << eventId << (rowLimit < 0 ? std::numeric_limits<int>::max() : rowLimit);
    return oneRow(s.run());
}

// Makes the same change as expireLeases, but for all of this desk's in_progress rows whatever
// their lease.
int releaseDesk(QSqlDatabase& db, int eventId, const QString& desk)
{
    Statement s(db, QStringLiteral(
        "UPDATE kvellis_rows SET state = CASE WHEN reached THEN 'check' ELSE 'pending' END,"
        " desk = CASE WHEN reached THEN desk END, base = CASE WHEN reached THEN base END, lease_until = NULL"
        " WHERE event_id = CAST(? AS integer) AND state = 'in_progress' AND desk = ?"));
    s << eventId << desk;
    return s.run().numRowsAffected();
}

// Counts pending and in_progress rows below the limit; sent, failed and check rows are not
// counted.
int unfinished(QSqlDatabase& db, int eventId, int rowLimit)
{
    Statement s(db, QStringLiteral("SELECT count(*) FROM kvellis_rows WHERE event_id = CAST(? AS integer)"
                                   " AND state IN ('pending', 'in_progress') AND seq < CAST(? AS integer)"));
    s << eventId << (rowLimit < 0 ? std::numeric_limits<int>::max() : rowLimit);
    QSqlQuery& q = s.run();
    q.next();
    return q.value(0).toInt();
}

// Gives three counts in one scan: open rows below the limit, pending rows below the limit, and
// check rows at any seq. The bindings follow the placeholders in the order limit, limit, eventId.
OpenCounts openCounts(QSqlDatabase& db, int eventId, int rowLimit)
{
    Statement s(db, QStringLiteral("SELECT count(*) FILTER (WHERE state IN ('pending', 'in_progress') AND seq < CAST(? AS integer)),"
                                   " count(*) FILTER (WHERE state = 'pending' AND seq < CAST(? AS integer)),"
                                   " count(*) FILTER (WHERE state = 'check') FROM kvellis_rows WHERE event_id = CAST(? AS integer)"));
    const int limit = rowLimit < 0 ? std::numeric_limits<int>::max() : rowLimit;
    s << limit << limit << eventId;
    QSqlQuery& q = s.run();
    q.next();
    return {q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt()};
}

std::vector<int> pendingRows(QSqlDatabase& db, int eventId, int rowLimit)
{
    Statement s(db, QStringLiteral("SELECT seq FROM kvellis_rows WHERE event_id = CAST(? AS integer)"
                                   " AND state = 'pending' AND seq < CAST(? AS integer) ORDER BY seq"));
    s << eventId << (rowLimit < 0 ? std::numeric_limits<int>::max() : rowLimit);
    QSqlQuery& q = s.run();
    std::vector<int> out;
    while (q.next())
        out.push_back(q.value(0).toInt());
    return out;
}

// Claims one given seq unless it is in_progress with a lease still running. That means a sent,
// failed or check row can be taken again. Gives nullopt when the row is missing or still held.
std::optional<EventRow> claimRow(QSqlDatabase& db, int eventId, int seq, const QString& desk, int base, int leaseSeconds)
{
    Statement s(db, QStringLiteral(
        "UPDATE kvellis_rows SET state = 'in_progress', desk = ?, base = CAST(? AS integer), reached = false, at = now(),"
        " lease_until = now() + make_interval(secs => CAST(? AS integer))"
        " WHERE event_id = CAST(? AS integer) AND seq = CAST(? AS integer)"
        " AND (state <> 'in_progress' OR lease_until < now()) RETURNING %1").arg(kRowColumns));
    s << desk << base << leaseSeconds << eventId << seq;
    return oneRow(s.run());
}

// Only touches a row still in_progress, so a row already recorded or expired is left alone. Once
// reached is set, an expiry turns the row into check rather than pending.
void markReachedBase(QSqlDatabase& db, int eventId, int seq, int leaseSeconds)
{
    Statement s(db, QStringLiteral("UPDATE kvellis_rows SET reached = true, lease_until = now() + make_interval(secs => CAST(? AS integer))"
                                   " WHERE event_id = CAST(? AS integer) AND seq = CAST(? AS integer) AND state = 'in_progress'"));
    s << leaseSeconds << eventId << seq;
    s.run();
}

// Extends every in_progress lease of the desk in one statement. A result of 0 means the desk holds
// no row at this moment.
int renewLeases(QSqlDatabase& db, int eventId, const QString& desk, int leaseSeconds)
{
    Statement s(db, QStringLiteral("UPDATE kvellis_rows SET lease_until = now() + make_interval(secs => CAST(? AS integer))"
                                   " WHERE event_id = CAST(? AS integer) AND desk = ? AND state = 'in_progress'"));
    s << leaseSeconds << eventId << desk;
    return s.run().numRowsAffected();
}

void record(QSqlDatabase& db, int eventId, const RowOutcome& o)
{
    // A sent outcome overwrites the row whoever holds it. Any other outcome applies only while the
    // row is in_progress under the same desk and base. A pending outcome also clears desk and base
    // to NULL.
    const bool sent = o.state == RowState::Sent;
    const bool back = o.state == RowState::Pending;
    // A written badge is recorded whoever holds the row now; a failure or a
    // row given back only while this desk's base still holds it.
    Statement s(db, QStringLiteral(
        "UPDATE kvellis_rows SET state = ?, reason = ?, desk = ?, base = CAST(? AS integer), at = CAST(? AS timestamptz),"
        " lease_until = NULL, reached = false, writes = writes + CAST(? AS integer),"
        " rewrites = rewrites + CASE WHEN CAST(? AS integer) = 1 AND writes > 0 THEN 1 ELSE 0 END"
        " WHERE event_id = CAST(? AS integer) AND seq = CAST(? AS integer)"
        " AND (CAST(? AS boolean) OR (state = 'in_progress' AND desk = ? AND base = CAST(? AS integer)))"));
    // Twelve values in placeholder order. An empty reason is bound as NULL, and a missing time
    // becomes the current UTC time. The SET expressions see the old writes, so a second successful
    // write takes writes from 1 to 2 and adds 1 to rewrites.
    s << o.state << (o.reason.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(o.reason))
      << (back ? QVariant(QMetaType(QMetaType::QString)) : QVariant(o.desk))
      << (back ? QVariant(QMetaType(QMetaType::Int)) : QVariant(o.base))
      << (o.time.isValid() ? o.time : QDateTime::currentDateTimeUtc()).toUTC().toString(Qt::ISODateWithMs)
      << (sent ? 1 : 0) << (sent ? 1 : 0) << eventId << o.seq << sent << o.desk << o.base;
    s.run();
}

// An exact key match returns only that row. Otherwise the name is matched case-insensitively by
// prefix, up to limit rows. Blank text returns nothing without a query.
std::vector<EventRow> find(QSqlDatabase& db, int eventId, const QString& text, int limit)
{
    const QString t = text.trimmed();
    std::vector<EventRow> out;
    if (t.isEmpty())
        return out;
    {
        Statement s(db, QStringLiteral("SELECT %1 FROM kvellis_rows WHERE event_id = CAST(? AS integer) AND key = ?").arg(kRowColumns));
        s << eventId << t;
        if (auto row = oneRow(s.run())) {
            out.push_back(*row);
            return out;
        }
    }
    QString pattern = t.toLower();
    // The backslash is escaped first so the escapes added for % and _ are not doubled. Typed text
    // is then matched literally, for example "5%_a" becomes "5\%\_a" before the final %.
    pattern.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QStringLiteral("%"), QStringLiteral("\\%")).replace(QStringLiteral("_"), QStringLiteral("\\_"));
    Statement s(db, QStringLiteral("SELECT %1 FROM kvellis_rows WHERE event_id = CAST(? AS integer) AND lower(name) LIKE ? ESCAPE '\\'"
                                   " ORDER BY name, seq LIMIT CAST(? AS integer)").arg(kRowColumns));
    s << eventId << pattern + u'%' << limit;
    QSqlQuery& q = s.run();
    while (q.next())
        out.push_back(rowFrom(q));
    return out;
}

} // namespace EventSql
