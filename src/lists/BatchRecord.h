#pragma once

#include <QDateTime>
#include <QString>

#include <set>
#include <vector>

struct DataTable;

/// One line of a batch record: which row, its name, when, what happened
/// ("sending" when its send began, then "sent", "failed: why" or "skipped: why";
/// "interrupted: why" for a send the program did not live to see end) and,
/// when several bases write the list, which of them (1 = the first --port / base).
struct BatchEntry {
    int row = 0; ///< 1-based data row
    QString name;
    QDateTime time;
    QString result;
    int base = 0; ///< 0: not noted (one base, or a record written before bases were noted)
    bool sent() const { return result == QLatin1String("sent"); }
    bool sending() const { return result == QLatin1String("sending"); }
};

/// The record of a list being sent, a small CSV beside the data file (Row,
/// first column's name, Time, Result, and Base once a row names its base;
/// records without the Base column are read as well). It is written again, atomically, after
/// each badge, so a crash or a closed window never loses which badges were
/// made, and read back to go on with the rows left. UI-free.
class BatchRecord {
public:
    /// The record of a list sent with a template, in the list's folder:
    /// "visitors.csv" with "badge.wt" → "visitors.badge.record.csv", so the
    /// same list sent with another template has a record of its own. Without
    /// a template file (a design not saved yet): "visitors.record.csv".
    static QString pathFor(const QString& dataPath, const QString& templatePath = QString());

    /// A record at `path` whose name column is headed `nameColumn`. Nothing is
    /// read or written yet.
    BatchRecord(QString path, QString nameColumn);

    const QString& path() const { return m_path; }
    /// Reads the record when it exists (an absent one is empty). Throws
    /// KvellisError (keyed) for one that cannot be read or is not a record.
    void load();
    bool exists() const;
    const std::vector<BatchEntry>& entries() const { return m_entries; }
    /// Adds an entry and writes the whole record atomically. Throws
    /// KvellisError (keyed) when it cannot be written; the entry is kept in
    /// memory so the next write tries again. Without a time: now, local time
    /// with its offset from UTC.
    void add(int row, const QString& name, const QString& result, const QDateTime& time = {}, int base = 0);
    /// Rows (1-based) with a "sent" entry.
    std::set<int> sentRows() const;
    /// Rows (1-based) whose last entry is "sending": the program stopped (a
    /// crash, a kill, a power cut) while their badge was being written, so the
    /// badge may or may not have been written.
    std::vector<int> interruptedRows() const;
    /// The rows of `table` (0-based) not yet sent. Throws KvellisError (keyed)
    /// when the record names a row the list does not have or another name for
    /// it: the list changed, and going on could skip the wrong people.
    std::vector<int> rowsLeft(const DataTable& table) const;

    /// The record as written to the file.
    QByteArray toBytes() const;

private:
    QString m_path;
    QString m_nameColumn;
    std::vector<BatchEntry> m_entries;
};
