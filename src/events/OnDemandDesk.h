#pragma once

#include "events/EventDatabase.h"
#include "events/EventJournal.h"
#include "events/EventSql.h"
#include "transfer/SendImage.h"

#include <QObject>
#include <QTimer>

#include <functional>

class BatchJob;

/// Badges on demand at a desk: a key (typed, or scanned by a ticket scanner)
/// or the start of a name finds the person's row, and the badge is written at
/// once on the desk's base. A row already written, or left "to check" by a
/// desk that stopped, is written again only after the person said yes: write()
/// asks through rewriteAsked() and writeAgain() is the yes. The result goes to
/// the desk's journal first and leaves it once the server has it. UI-free.
class OnDemandDesk : public QObject {
    Q_OBJECT
public:
    struct Settings {
        int eventId = 0;
        QString desk;
        int base = 1;
        int leaseSeconds = 60;
        int retryMs = 3000;
        QString journalPath;
    };
    /// What a failed Send means, for the record (English).
    using Describe = std::function<QString(const SendImageResult&)>;

    /// The job makes the event's badges (row n is the event's row n); the
    /// database, the job and the link must outlive the desk.
    OnDemandDesk(EventDatabase& db, const BatchJob& job, int typeVal, BaseLink& link, Settings settings, QObject* parent = nullptr);
    ~OnDemandDesk() override;

    void setDescribe(Describe describe) { m_describe = std::move(describe); }

    /// Looks for rows whose key is the text or whose name starts with it; found() answers.
    void find(const QString& text);
    /// Writes the row's badge, or asks first (rewriteAsked) when it was written already.
    void write(const EventRow& row);
    /// The person's yes to rewriteAsked(): the badge is written again.
    void writeAgain(const EventRow& row);
    /// A search, a claim or a Send is under way.
    bool busy() const { return m_busy; }
    /// Results not yet on the server.
    int waitingResults() const { return int(m_journal.outcomes().size()); }

    /// Whether a row counts as written already (the question comes first).
    static bool needsQuestion(const EventRow& row);

signals:
    void found(const QString& text, const std::vector<EventRow>& rows);
    /// The row was written before (check: a desk stopped while it may have been writing it).
    void rewriteAsked(const EventRow& row, bool check);
    void writing(const EventRow& row);
    void written(const EventRow& row);
    void notWritten(const EventRow& row, const SendImageResult& result);
    /// Another desk is writing the row now.
    void heldElsewhere(const EventRow& row);
    /// The row was added after the event's rows were read here.
    void unknownRow(const EventRow& row);
    /// The server refused what was asked.
    void failed(const EventError& error);
    /// The server is away: results wait in the journal (their count) and are tried again.
    void waiting(int results);
    void reachable();

private:
    void claim(const EventRow& row);
    void send(const EventRow& row);
    void onSent(const SendImageResult& result);
    void finish(const QString& state, const QString& why);
    void upload();
    void lost();

    EventDatabase& m_db;
    const BatchJob& m_job;
    int m_typeVal = 0;
    SendImage m_send;
    Settings m_settings;
    EventJournal m_journal;
    Describe m_describe;
    QTimer m_renew;
    QTimer m_retry;
    EventRow m_row;
    bool m_busy = false;
    bool m_uploading = false;
    bool m_unreachable = false;
};
