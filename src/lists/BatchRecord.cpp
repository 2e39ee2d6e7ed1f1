/*
 * Keeps the record's entries in memory and rewrites the whole CSV from them on each add, through
 * QSaveFile. load reads the file with CsvReader, checks the header and every line strictly, and
 * throws a keyed error when something does not fit. toBytes writes the same format back, with a
 * Base column only when some entry names a base. sentRows, interruptedRows and rowsLeft are all
 * worked out from the entries as they stand.
 */
#include "lists/BatchRecord.h"

#include "designer/MailMerge.h"
#include "i18n/UserMessage.h"
#include "log/KvellisError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <map>

namespace {

QString csvCell(const QString& text)
{
    // Plain text is written as it is. Text with a comma, quote, CR, LF, semicolon or tab is quoted
    // with its quotes doubled: a"b becomes "a""b".
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r')
        && !text.contains(u';') && !text.contains(u'\t'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

QString BatchRecord::pathFor(const QString& dataPath, const QString& templatePath)
{
    const QFileInfo info(dataPath);
    // completeBaseName drops only the last suffix: "visitors.csv" gives "visitors".
    QString name = info.completeBaseName();
    if (!templatePath.isEmpty())
        name += u'.' + QFileInfo(templatePath).completeBaseName();
    return QDir::cleanPath(info.dir().filePath(name + QStringLiteral(".record.csv")));
}

BatchRecord::BatchRecord(QString path, QString nameColumn)
    : m_path(std::move(path))
    , m_nameColumn(std::move(nameColumn))
{
}

bool BatchRecord::exists() const
{
    return QFileInfo::exists(m_path);
}

void BatchRecord::load()
{
    // The entries are cleared first, so a missing file gives an empty record and loading twice
    // does not double the entries.
    m_entries.clear();
    if (!exists())
        return;
    DataTable table;
    try {
        // Read as UTF-8, the encoding toBytes writes.
        table = CsvReader::load(m_path, QByteArrayLiteral("UTF-8"));
    } catch (const KvellisError& e) {
        throw keyedError(u"strBatchRecordUnreadable", {native(m_path), e.message()});
    }
    // Four columns, or five with the base that wrote each row.
    const qsizetype columns = table.columns.size();
    // Only the first heading and the fifth are checked; the name heading follows the list and is
    // not compared.
    if ((columns != 4 && columns != 5) || table.columns[0] != QLatin1String("Row")
        || (columns == 5 && table.columns[4] != QLatin1String("Base")))
        throw keyedError(u"strBatchRecordUnreadable", {native(m_path), QStringLiteral("its first line is not Row,Name,Time,Result[,Base]")});
    for (const DataRow& r : table.rows) {
        bool ok = false;
        const int row = r.cells.value(0).toInt(&ok);
        // Each line needs a whole number of at least 1 and exactly as many cells as the header
        // has.
        if (!ok || row < 1 || r.cells.size() != columns)
            throw keyedError(u"strBatchRecordUnreadable", {native(m_path), QStringLiteral("line %1 is not a row of the record").arg(r.line)});
        int base = 0;
        // An empty Base cell means 0 (not noted), which is what toBytes writes for an entry
        // without a base.
        if (columns == 5 && !r.cells[4].isEmpty()) {
            base = r.cells[4].toInt(&ok);
            if (!ok || base < 1)
                throw keyedError(u"strBatchRecordUnreadable", {native(m_path), QStringLiteral("line %1 names no base").arg(r.line)});
        }
        // A time that does not parse as ISO gives an invalid QDateTime instead of an error.
        m_entries.push_back({row, r.cells[1], QDateTime::fromString(r.cells[2], Qt::ISODate), r.cells[3], base});
    }
}

QByteArray BatchRecord::toBytes() const
{
    // The Base column appears once a row names its base, so a list sent with one
    // base keeps the record older versions read.
    const bool bases = std::any_of(m_entries.begin(), m_entries.end(), [](const BatchEntry& e) { return e.base > 0; });
    QString text = QStringLiteral("Row,%1,Time,Result%2\r\n")
                       .arg(csvCell(m_nameColumn.isEmpty() ? QStringLiteral("Name") : m_nameColumn),
                            bases ? QStringLiteral(",Base") : QString());
    for (const BatchEntry& e : m_entries) {
        text += QStringLiteral("%1,%2,%3,%4").arg(e.row).arg(csvCell(e.name), e.time.toString(Qt::ISODate), csvCell(e.result));
        if (bases)
            text += e.base > 0 ? QStringLiteral(",%1").arg(e.base) : QStringLiteral(",");
        text += QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

void BatchRecord::add(int row, const QString& name, const QString& result, const QDateTime& time, int base)
{
    QDateTime when = time;
    if (!when.isValid()) {
        const QDateTime now = QDateTime::currentDateTime();
        // The default time is invalid, so it becomes now with its UTC offset attached, and the ISO
        // text then carries the offset.
        when = now.toOffsetFromUtc(now.offsetFromUtc());
    }
    // The entry is added before the write, so it stays in memory when the write throws.
    m_entries.push_back({row, name, when, result, base});
    const QByteArray bytes = toBytes();
    QSaveFile file(m_path);
    // QSaveFile replaces the file only on commit, so a failed or short write leaves the old record
    // in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw keyedError(u"strBatchRecordUnwritable", {native(m_path), file.errorString()});
}

std::set<int> BatchRecord::sentRows() const
{
    std::set<int> out;
    for (const BatchEntry& e : m_entries) {
        if (e.sent())
            out.insert(e.row);
    }
    return out;
}

std::vector<int> BatchRecord::interruptedRows() const
{
    std::map<int, bool> sending;
    // The map keeps the status of each row's last entry, and its rows come out in rising order.
    for (const BatchEntry& e : m_entries)
        sending[e.row] = e.sending();
    std::vector<int> rows;
    for (const auto& [row, open] : sending) {
        if (open)
            rows.push_back(row);
    }
    return rows;
}

std::vector<int> BatchRecord::rowsLeft(const DataTable& table) const
{
    const int count = static_cast<int>(table.rows.size());
    for (const BatchEntry& e : m_entries) {
        // Every entry is checked, not only the sent ones, against the first cell of its table row.
        if (e.row > count)
            throw keyedError(u"strBatchRecordMismatch", {native(m_path), QString::number(e.row), e.name, QString()});
        // The index e.row - 1 relies on rows starting at 1, which load enforces.
        const QStringList& cells = table.rows[static_cast<std::size_t>(e.row - 1)].cells;
        const QString name = cells.isEmpty() ? QString() : cells.first();
        if (name != e.name)
            throw keyedError(u"strBatchRecordMismatch", {native(m_path), QString::number(e.row), e.name, name});
    }
    const std::set<int> sent = sentRows();
    std::vector<int> left;
    for (int i = 0; i < count; ++i) {
        // A row with any "sent" entry counts as sent, even if a later entry for it says something
        // else.
        if (!sent.count(i + 1))
            left.push_back(i);
    }
    return left;
}
