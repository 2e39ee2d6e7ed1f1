#pragma once

#include "log/KvellisError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

class QSqlDatabase;

/// An error of the event database. connectionLost(): the server could not be
/// reached or went away (try again later); otherwise the server refused what
/// was asked (a missing event, a key already there, a newer schema).
/// passwordNeeded(): the server wants a password it was not given, or refused
/// the one given (the window asks the person for it).
class EventError : public KvellisError {
public:
    /// An error of the string table's (keyedError()), so a window shows it in the person's language.
    EventError(const KvellisError& keyed, bool connectionLost)
        : KvellisError(keyed), m_lost(connectionLost) {}
    explicit EventError(const QString& message, bool connectionLost = false)
        : KvellisError(message), m_lost(connectionLost) {}
    static EventError passwordRefused(const QString& message)
    {
        EventError e(message);
        e.m_password = true;
        return e;
    }
    bool connectionLost() const { return m_lost; }
    bool passwordNeeded() const { return m_password; }

private:
    bool m_lost;
    bool m_password = false;
};

/// The states of a row of an event.
namespace RowState {
inline const QString Pending = QStringLiteral("pending");
inline const QString InProgress = QStringLiteral("in_progress");
inline const QString Sent = QStringLiteral("sent");
inline const QString Failed = QStringLiteral("failed");
/// A desk died while the badge may have been written: offered again only with the question.
inline const QString Check = QStringLiteral("check");
} // namespace RowState

/// An event as stored: its template's bytes and its list's columns.
struct EventInfo {
    int id = 0;
    QString name;
    QByteArray templateBytes;
    QString templateName;
    QString keyColumn;
    QStringList columns;
};

/// One row of an event's list.
struct EventRow {
    int seq = 0; ///< 0-based position in the list as created (and added to)
    QString key;
    QString name; ///< the first column's cell
    QStringList cells;
    QString state;
    QString desk;
    int base = 0;
    QDateTime time; ///< when it was claimed, or written
    int writes = 0;
    QString reason;
};

/// Counts of an event, by state and by desk and base.
struct EventStatus {
    struct Place {
        QString desk;
        int base = 0;
        int inProgress = 0;
        int sent = 0;
        int failed = 0;
        int check = 0;
    };
    std::map<QString, int> byState; ///< every state, 0 when none
    std::vector<Place> places;
    std::vector<EventRow> failedRows;
    int rewrites = 0;
    int total() const;
};

/// What a desk did with a row, to record (at once, or later from the journal).
struct RowOutcome {
    int seq = 0;
    QString state; ///< Sent or Failed (Pending: given back unsent)
    QString reason;
    QString desk;
    int base = 0;
    QDateTime time;
};

/// The event store's statements, run on the connection given (each one short,
/// none keeps a transaction open). Every function throws EventError. UI-free;
/// kept apart from threads so tests and the store's worker call them alike.
namespace EventSql {
inline constexpr int kSchemaVersion = 1;
/// The channel the rows' changes are announced on (payload: the event's id).
inline const QString kChannel = QStringLiteral("kvellis_events");

/// Creates the tables when the database has none (createIfMissing), checks the
/// schema's version otherwise: a newer one than this program knows is refused.
void prepareSchema(QSqlDatabase& db, bool createIfMissing);
/// The schema's version in the database, 0 when it has no Kvellis tables.
int schemaVersion(QSqlDatabase& db);

int createEvent(QSqlDatabase& db, const QString& name, const QByteArray& templateBytes, const QString& templateName,
                const QString& keyColumn, const QStringList& columns);
/// Checks that every row has a key and no key is there twice; the keys with their rows.
std::map<QString, int> checkKeys(const std::vector<QStringList>& rows, int keyIndex);
/// Adds rows; a key already in the event (or twice in the rows) is refused, naming it, and nothing is added.
void addRows(QSqlDatabase& db, int eventId, int keyIndex, const std::vector<QStringList>& rows);
EventInfo event(QSqlDatabase& db, const QString& name, bool withTemplate = true);
QStringList eventNames(QSqlDatabase& db);
std::vector<EventRow> rows(QSqlDatabase& db, int eventId);
EventStatus status(QSqlDatabase& db, int eventId);

/// Rows in progress whose lease ran out go back: pending when they never
/// reached the base, "check" when they may have been written. Returns how many.
int expireLeases(QSqlDatabase& db, int eventId);
/// Claims the next pending row for a desk's base, in progress until the lease
/// runs out. Only rows before rowLimit (-1: any): a desk knows the rows there
/// were when it started.
std::optional<EventRow> claimNext(QSqlDatabase& db, int eventId, const QString& desk, int base, int leaseSeconds, int rowLimit = -1);
/// A desk starting again (same label) lets go of what it held when it stopped:
/// as when a lease runs out, at once. Returns how many.
int releaseDesk(QSqlDatabase& db, int eventId, const QString& desk);
/// Rows still to be written (pending or in progress) before rowLimit (-1: any).
int unfinished(QSqlDatabase& db, int eventId, int rowLimit = -1);
/// What is left of an event, read in one statement.
struct OpenCounts {
    int unfinished = 0; ///< pending or in progress, before rowLimit
    int pending = 0; ///< pending before rowLimit: a base may claim one now
    int check = 0; ///< to check, anywhere
};
OpenCounts openCounts(QSqlDatabase& db, int eventId, int rowLimit = -1);
/// The pending rows before rowLimit, in order.
std::vector<int> pendingRows(QSqlDatabase& db, int eventId, int rowLimit = -1);
/// Claims one given row, whatever its state unless another desk holds it now
/// (the caller asked the person first when it was written already).
std::optional<EventRow> claimRow(QSqlDatabase& db, int eventId, int seq, const QString& desk, int base, int leaseSeconds);
/// The row is being written: from now on a lost lease means "check the badge".
void markReachedBase(QSqlDatabase& db, int eventId, int seq, int leaseSeconds);
/// Renews the lease of every row the desk holds.
int renewLeases(QSqlDatabase& db, int eventId, const QString& desk, int leaseSeconds);
/// Records a row's end: sent, failed (with reason), or pending again (given back).
void record(QSqlDatabase& db, int eventId, const RowOutcome& outcome);
/// Rows whose key is the text, or whose name starts with it (case-insensitive), at most `limit`.
std::vector<EventRow> find(QSqlDatabase& db, int eventId, const QString& text, int limit = 20);
} // namespace EventSql
