/*
 * Keeps a desk's unsent row outcomes in a file of one compact JSON object per line, rewritten
 * whole on every change. load() rebuilds the list from a file an earlier run left, add() appends
 * an outcome and rewrites, and dropFirst() removes what reached the server. write() either
 * replaces the file through QSaveFile or writes a .new file beside it and renames it over the
 * journal. An empty list removes the file.
 */
#include "events/EventJournal.h"

#include "i18n/UserMessage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <filesystem>

namespace {
/// Letters, digits and a few marks: event and desk names become part of a file name.
QString safePart(const QString& text)
{
    // Cut to 40 characters first, so each part is at most 40 long; "Main Hall/1" becomes
    // "Main_Hall_1".
    QString out;
    for (const QChar c : text.left(40))
        out += (c.isLetterOrNumber() || c == u'-' || c == u'_') ? c : QChar(u'_');
    return out;
}
} // namespace

QString EventJournal::pathFor(const QString& folder, const QString& database, const QString& event, const QString& desk)
{
    // The database's address itself is not kept in the name, only a short digest of it.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash((database + u'\n' + event + u'\n' + desk).toUtf8(),
                                                                        QCryptographicHash::Sha256)
                                                   .toHex()
                                                   .left(12));
    return QDir(folder).filePath(QStringLiteral("events/%1-%2-%3.journal").arg(safePart(event), safePart(desk), digest));
}

EventJournal::EventJournal(QString path)
    : m_path(std::move(path))
{
}

void EventJournal::load()
{
    m_outcomes.clear();
    m_damaged = 0;
    QFile f(m_path);
    // No file means nothing was waiting; the list stays empty.
    if (!f.open(QIODevice::ReadOnly))
        return;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty())
            continue;
        // A line that is not a JSON object gives an empty object, whose missing row reads as -1,
        // so it is counted as damaged below.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        RowOutcome r;
        r.seq = o.value(QStringLiteral("row")).toInt(-1);
        r.state = o.value(QStringLiteral("state")).toString();
        r.reason = o.value(QStringLiteral("reason")).toString();
        r.desk = o.value(QStringLiteral("desk")).toString();
        r.base = o.value(QStringLiteral("base")).toInt();
        r.time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
        // A line is kept only with one of these three states, a row of 0 or more, and a desk.
        const bool known = r.state == RowState::Sent || r.state == RowState::Failed || r.state == RowState::Pending;
        if (r.seq < 0 || !known || r.desk.isEmpty()) {
            ++m_damaged;
            continue;
        }
        m_outcomes.push_back(r);
    }
}

void EventJournal::add(const RowOutcome& outcome, bool durable)
{
    m_outcomes.push_back(outcome);
    write(durable);
}

void EventJournal::makeDurable()
{
    if (!m_outcomes.empty())
        write(true);
}

void EventJournal::dropFirst(std::size_t count)
{
    // The count is capped at the size, so a count larger than the list empties it.
    m_outcomes.erase(m_outcomes.begin(), m_outcomes.begin() + std::ptrdiff_t(std::min(count, m_outcomes.size())));
    try {
        // Not forced to disk: the server already has the dropped results.
        write(false);
    } catch (const KvellisError&) {
        // What is left is still in memory; the next write tries again. A stale
        // file only repeats results the server already has, which is harmless.
    }
}

void EventJournal::write(bool durable)
{
    if (m_outcomes.empty()) {
        // Nothing waits, so no file is left behind.
        QFile::remove(m_path);
        return;
    }
    // Creates the events folder under the data folder on first use.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QByteArray bytes;
    for (const RowOutcome& r : m_outcomes) {
        const QJsonObject o{{QStringLiteral("row"), r.seq},         {QStringLiteral("state"), r.state},
                            {QStringLiteral("reason"), r.reason},   {QStringLiteral("desk"), r.desk},
                            {QStringLiteral("base"), r.base},       {QStringLiteral("time"), r.time.toUTC().toString(Qt::ISODateWithMs)}};
        bytes += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    }
    const auto failed = [this](const QString& why) {
        return keyedError(u"strEventJournalWrite", {QDir::toNativeSeparators(m_path), why});
    };
    if (durable) {
        QSaveFile f(m_path); // synced to the disk before it replaces the file
        // A short write or a failed commit leaves the old file in place.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            throw failed(f.errorString());
        return;
    }
    // The .new file is filled first and renamed over the journal, so a killed desk finds one whole
    // file; flush() only hands the bytes to the system and does not force them to disk.
    const QString next = m_path + QStringLiteral(".new");
    QFile f(next);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush()) {
        const QString why = f.errorString();
        f.close();
        QFile::remove(next);
        throw failed(why);
    }
    f.close();
    std::error_code error;
    // std::filesystem::rename replaces an existing file, which QFile::rename will not do.
    std::filesystem::rename(QFile::encodeName(next).toStdString(), QFile::encodeName(m_path).toStdString(), error);
    if (error) {
        // The old journal stays; only the .new file is removed.
        QFile::remove(next);
        throw failed(QString::fromStdString(error.message()));
    }
}
