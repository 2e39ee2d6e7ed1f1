// desk --event NAME --db URL --port A: badges on demand. Each line read is a
// key (typed, or scanned by a ticket scanner that types it and Enter) or the
// start of a name; that person's badge is written at once on the base.
#include "cli/Commands.h"
#include "cli/EventDesk.h"
#include "cli/EventOptions.h"

#include "events/EventDatabase.h"
#include "events/EventJournal.h"
#include "i18n/UserMessage.h"
#include "link/BaseLink.h"
#include "link/SerialPort.h"
#include "paths/AppPaths.h"
#include "lists/BatchJob.h"

#include <QCommandLineParser>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <unistd.h>

namespace {

// Flushes after every line, so whoever reads the pipe sees each answer at once rather than when
// the buffer fills.
void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

/// One desk answering people one at a time.
class DeskSession : public QObject {
public:
    // desk labels claims, lease renewals and journal entries; port only goes into failure texts;
    // yes confirms every rewrite; canAsk allows a yes/no question to be answered.
    struct Settings {
        QString desk;
        QString port;
        int leaseSeconds = 60;
        bool yes = false;
        bool canAsk = false;
    };

    // The journal is loaded before anything else and upload() runs last, so outcomes kept from an
    // earlier run go to the server before any line is handled.
    DeskSession(EventDatabase& db, EventDesign& design, BaseLink& link, Settings settings, const QString& journalPath)
        : m_db(db)
        , m_design(design)
        , m_job(design.doc->image(), design.table, design.item.badgeType(), design.item.inks)
        , m_send(link)
        , m_settings(std::move(settings))
        , m_journal(journalPath)
    {
        m_journal.load();
        // Leases are renewed every third of their length, at least every 300 ms: with the default
        // 60 s that is every 20 s.
        m_renew.setInterval(std::max(300, m_settings.leaseSeconds * 1000 / 3));
        connect(&m_renew, &QTimer::timeout, this, [this] {
            const int id = eventId();
            const QString desk = m_settings.desk;
            const int lease = m_settings.leaseSeconds;
            // Copies of id, desk and lease are captured, so the posted database work reads none of
            // the session's members.
            m_db.post([=](QSqlDatabase& db) { EventSql::renewLeases(db, id, desk, lease); }, this, {});
        });
        // Armed only when an upload loses its connection; it runs upload() once after 3 s.
        m_retry.setInterval(3000);
        m_retry.setSingleShot(true);
        connect(&m_retry, &QTimer::timeout, this, [this] { upload(); });
        // Marks the row as having reached the base when the transfer begins, using the row in hand
        // at that moment.
        connect(&m_send, &SendImage::transferStarting, this, [this] {
            const int id = eventId();
            const int seq = m_row.seq;
            const int lease = m_settings.leaseSeconds;
            m_db.post([=](QSqlDatabase& db) { EventSql::markReachedBase(db, id, seq, lease); }, this, {});
        });
        connect(&m_send, &SendImage::finished, this, &DeskSession::onSent);
        upload();
    }

    // Lines are queued trimmed (which also drops a trailing carriage return); pump() decides
    // whether one is handled now or waits.
    void line(const QString& text)
    {
        m_lines.push_back(text.trimmed());
        pump();
    }
    void endOfInput()
    {
        m_inputEnded = true;
        pump();
    }
    int status() const { return m_failures > 0 ? 1 : 0; }

private:
    // Idle, Choosing and Asking take the next line; Finding, Claiming and Sending wait on the
    // database or the base, and lines queue meanwhile.
    enum class Stage { Idle, Finding, Choosing, Asking, Claiming, Sending };

    int eventId() const { return m_design.info.id; }
    QString label(const EventRow& r) const { return r.name.isEmpty() ? r.key : QStringLiteral("%1 %2").arg(r.key, r.name); }

    // In Idle an empty line is dropped; in Choosing and Asking any line, even an empty one, is
    // taken as the answer.
    void pump()
    {
        while (!m_lines.empty()) {
            const QString text = m_lines.front();
            if (m_stage == Stage::Idle) {
                m_lines.pop_front();
                if (!text.isEmpty())
                    find(text);
                continue;
            }
            if (m_stage == Stage::Choosing) {
                m_lines.pop_front();
                choose(text);
                continue;
            }
            if (m_stage == Stage::Asking) {
                m_lines.pop_front();
                answer(text);
                continue;
            }
            return; // busy: the line waits
        }
        // The command ends only once input has ended, no row is in progress and the journal is
        // empty; otherwise it uploads and the upload's completion calls pump() again.
        if (m_inputEnded && (m_stage == Stage::Idle || m_stage == Stage::Choosing || m_stage == Stage::Asking)) {
            if (!m_journal.empty()) {
                if (!m_uploading && !m_retry.isActive())
                    upload();
                return; // ends once the server has every result
            }
            endCommand(status());
        }
    }

    // The matches are filled by the database work and read in the completion through the shared
    // vector. None prints a notice, one goes straight to consider(), several are listed numbered
    // from 1 and the next line picks one.
    void find(const QString& text)
    {
        m_stage = Stage::Finding;
        auto found = std::make_shared<std::vector<EventRow>>();
        const int id = eventId();
        m_db.post([=](QSqlDatabase& db) { *found = EventSql::find(db, id, text); }, this,
                  [this, found, text](const std::optional<EventError>& error) {
                      m_stage = Stage::Idle;
                      if (error) {
                          fail(error->message());
                          ++m_failures;
                      } else if (found->empty()) {
                          say(englishText(u"strDeskNoneFound", {text}));
                      } else if (found->size() == 1) {
                          consider(found->front());
                      } else {
                          m_choices = *found;
                          say(englishText(u"strDeskMatches", {QString::number(found->size()), text}));
                          for (std::size_t i = 0; i < found->size(); ++i)
                              say(QStringLiteral("  ") + englishText(u"strDeskMatch", {QString::number(i + 1), label((*found)[i]), (*found)[i].state}));
                          say(englishText(u"strDeskChoose"));
                          m_stage = Stage::Choosing;
                      }
                      // Resumes lines that arrived while the search ran.
                      pump();
                  });
    }

    // With three matches, "2" picks m_choices[1]; "0", "4", an empty line or a word is refused and
    // the desk is Idle again.
    void choose(const QString& text)
    {
        m_stage = Stage::Idle;
        bool ok = false;
        const int n = text.toInt(&ok);
        if (!ok || n < 1 || n > int(m_choices.size())) {
            say(englishText(u"strDeskNoneChosen"));
            return;
        }
        consider(m_choices[std::size_t(n - 1)]);
    }

    // A row counts as written when it is Sent or has any writes; such a row, or one in Check,
    // needs confirmation, and any other row is claimed at once. With --yes it is claimed; with a
    // terminal the question is asked; otherwise it is only printed and the row is left alone.
    void consider(const EventRow& row)
    {
        m_row = row;
        const bool written = row.state == RowState::Sent || row.writes > 0;
        if (!written && row.state != RowState::Check) {
            claim();
            return;
        }
        // Key, the desk that had it or "?" when none is recorded, the base number, and the local
        // time as HH:mm.
        const QStringList args{row.key, row.desk.isEmpty() ? QStringLiteral("?") : row.desk, QString::number(row.base),
                               row.time.toLocalTime().toString(QStringLiteral("HH:mm"))};
        const QString question = englishText(written ? u"strEventWrittenAsk" : u"strEventCheckAsk", args);
        if (m_settings.yes) {
            say(englishText(u"strDeskAnsweredYes", {question}));
            claim();
        } else if (m_settings.canAsk) {
            say(englishText(u"strDeskAskYesNo", {question}));
            m_stage = Stage::Asking;
        } else {
            say(question);
            say(englishText(u"strDeskLeftForAsking", {row.key}));
        }
    }

    void answer(const QString& text)
    {
        m_stage = Stage::Idle;
        // Only "y" or "yes", in any case, claims the row; anything else, an empty line included,
        // leaves it.
        if (text.compare(QLatin1String("y"), Qt::CaseInsensitive) == 0 || text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
            claim();
        else
            say(englishText(u"strDeskNotAgain", {m_row.key}));
    }

    void claim()
    {
        m_stage = Stage::Claiming;
        auto claimed = std::make_shared<std::optional<EventRow>>();
        const int id = eventId();
        const int seq = m_row.seq;
        const Settings s = m_settings;
        // An empty result means another desk holds the row: reported, but not counted as a
        // failure.
        m_db.post([=](QSqlDatabase& db) { *claimed = EventSql::claimRow(db, id, seq, s.desk, 1, s.leaseSeconds); }, this,
                  [this, claimed](const std::optional<EventError>& error) {
                      if (error || !*claimed) {
                          m_stage = Stage::Idle;
                          if (error) {
                              fail(error->message());
                              ++m_failures;
                          } else {
                              say(englishText(u"strDeskHeldElsewhere", {m_row.key}));
                          }
                          pump();
                          return;
                      }
                      // On success the stage stays Claiming until send() sets Sending, so no line
                      // is taken in between.
                      send();
                  });
    }

    void send()
    {
        m_stage = Stage::Sending;
        // The table was built when the desk started; a row with a seq past its end cannot be drawn
        // here and stays Pending.
        if (m_row.seq >= int(m_design.table.rows.size())) {
            // Added after this desk started: the table here does not have it.
            finish(RowState::Pending, englishText(u"strDeskRowTooNew"));
            return;
        }
        say(englishText(u"strDeskWriting", {label(m_row)}));
        // Keeps this desk's leases fresh while the badge is prepared and written.
        m_renew.start();
        std::optional<RowBadge> badge;
        try {
            badge.emplace(m_job.prepare(m_row.seq));
        } catch (const KvellisError& e) {
            finish(RowState::Failed, e.message());
            return;
        }
        // The prepared badge is copied into the function that builds the image buffer for the
        // transfer.
        m_send.start([badge = *badge] { return badge.builder().buildImageBuffer(); }, m_design.item.typeVal);
    }

    void onSent(const SendImageResult& result)
    {
        m_renew.stop();
        if (result.succeeded())
            finish(RowState::Sent, {});
        else
            finish(RowState::Pending, sendFailureText(result, m_settings.port));
    }

    // Every outcome, written or not, is journaled before upload. A journal that cannot be written
    // is reported but does not count as a failure of the row.
    void finish(const QString& state, const QString& why)
    {
        if (state == RowState::Sent) {
            say(englishText(u"strDeskWritten", {label(m_row)}));
        } else {
            fail(englishText(u"strDeskNotWritten", {label(m_row), why}));
            ++m_failures;
        }
        try {
            m_journal.add({m_row.seq, state, why, m_settings.desk, 1, QDateTime::currentDateTimeUtc()});
        } catch (const KvellisError& e) {
            fail(e.message());
        }
        m_stage = Stage::Idle;
        upload();
        pump();
    }

    // One upload at a time, sending a snapshot of the whole journal. If the connection is lost,
    // the count of waiting outcomes is shown and the upload is tried again in 3 s; any other error
    // ends the command with status 1.
    void upload()
    {
        if (m_uploading || m_journal.empty())
            return;
        m_uploading = true;
        const std::vector<RowOutcome> batch = m_journal.outcomes();
        const int id = eventId();
        m_db.post([=](QSqlDatabase& db) {
            for (const RowOutcome& o : batch)
                EventSql::record(db, id, o);
        }, this, [this, count = batch.size()](const std::optional<EventError>& error) {
            m_uploading = false;
            if (error) {
                fail(error->connectionLost() ? englishText(u"strEventUnreachable", {QString::number(m_journal.outcomes().size())})
                                             : error->message());
                if (!error->connectionLost()) {
                    endCommand(1);
                    return;
                }
                m_retry.start();
                return;
            }
            // Only the uploaded count is dropped: with 3 sent and 1 added meanwhile, the newer one
            // stays for the next upload.
            m_journal.dropFirst(count);
            pump();
        });
    }

    EventDatabase& m_db;
    EventDesign& m_design;
    BatchJob m_job;
    SendImage m_send;
    Settings m_settings;
    EventJournal m_journal;
    QTimer m_renew;
    QTimer m_retry;
    std::deque<QString> m_lines;
    // Matches of the last search with several results, numbered from 1 for choose().
    std::vector<EventRow> m_choices;
    // The row being confirmed, claimed or sent; later steps read it instead of taking it as a
    // parameter.
    EventRow m_row;
    Stage m_stage = Stage::Idle;
    bool m_inputEnded = false;
    bool m_uploading = false;
    // Rows not written and database errors; any makes the exit status 1.
    int m_failures = 0;
};

} // namespace

// Everything the loop uses lives in this function's try block and is captured by reference;
// runCommandLoop returns only when the loop ends, so those objects outlive every callback.
int cmdDesk(const QStringList& args)
{
    QCommandLineParser parser;
    // "-event" is read as "--event", not as the letters e, v, e, n, t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const EventOptions e;
    e.addTo(parser);
    const QCommandLineOption event(QStringLiteral("event"), QStringLiteral("The event's name."), QStringLiteral("NAME"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Serial port of the NFC base."), QStringLiteral("PORT"));
    const QCommandLineOption desk(QStringLiteral("desk"), QStringLiteral("This desk's label (default: the machine's name)."), QStringLiteral("LABEL"));
    const QCommandLineOption yes(QStringLiteral("yes"), QStringLiteral("Write again a badge already written without asking."));
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("Catalog file."), QStringLiteral("PATH"));
    const QCommandLineOption lease(QStringLiteral("lease-seconds"), QStringLiteral("How long a row stays this desk's without news (default 60)."), QStringLiteral("S"));
    parser.addOptions({event, port, desk, yes, config, lease});
    // The parser takes the first word as the program's name, so one is put in front.
    if (!parser.parse(QStringList{QStringLiteral("kvellis-cli")} + args))
        return fail(parser.errorText());
    if (!parser.isSet(event) || !parser.isSet(port))
        return fail(QStringLiteral("usage: kvellis-cli desk --event NAME --db URL --port PORT [--desk LABEL] [--yes]"));
    try {
        const EventConnection connection = e.connection(parser);
        EventDatabase db(connection);
        DeskSession::Settings settings;
        settings.desk = parser.isSet(desk) ? parser.value(desk) : defaultDeskLabel();
        settings.port = parser.value(port);
        settings.yes = parser.isSet(yes);
        // Input piped from a file or another program is never asked a question.
        settings.canAsk = ::isatty(fileno(stdin)) == 1;
        settings.leaseSeconds = EventOptions::positive(parser, lease, 60);
        const QString catalogPath = parser.isSet(config) ? parser.value(config) : ProductCatalog::defaultPath();

        SerialPort serial;
        serial.setPortName(settings.port);
        BaseLink link(serial);
        std::unique_ptr<EventDesign> design;
        std::unique_ptr<DeskSession> session;
        std::unique_ptr<QSocketNotifier> input;
        // Receiver of the database completion and the input connection.
        QObject context;
        QByteArray partial; // a line read only in part so far
        auto loaded = std::make_shared<std::pair<EventInfo, std::vector<EventRow>>>();
        const QString name = parser.value(event);
        return runCommandLoop([&] {
            // The event and all its rows are loaded before the desk starts; an error ends the
            // command with status 1.
            db.post([=](QSqlDatabase& sql) {
                loaded->first = EventSql::event(sql, name);
                loaded->second = EventSql::rows(sql, loaded->first.id);
            }, &context, [&](const std::optional<EventError>& error) {
                if (error) {
                    endCommand(fail(error->message()));
                    return;
                }
                try {
                    design = EventDesign::make(loaded->first, loaded->second, catalogPath);
                    session = std::make_unique<DeskSession>(db, *design, link, settings,
                                                            EventJournal::pathFor(AppPaths::forRunningProgram().userDataDir(),
                                                                                  connection.displayName(), name, settings.desk));
                } catch (const KvellisError& err) {
                    endCommand(fail(err.message()));
                    return;
                }
                say(englishText(u"strDeskReady", {settings.desk, name}));
                // Standard input is watched only once the session exists, so no line arrives
                // without one.
                input = std::make_unique<QSocketNotifier>(fileno(stdin), QSocketNotifier::Read);
                QObject::connect(input.get(), &QSocketNotifier::activated, &context, [&] {
                    char buffer[1024];
                    const ssize_t got = ::read(fileno(stdin), buffer, sizeof buffer);
                    // Zero means end of input, a negative value an error; either ends input, and a
                    // last line without a newline is still handed on.
                    if (got <= 0) {
                        input->setEnabled(false);
                        if (!partial.isEmpty())
                            session->line(QString::fromLocal8Bit(std::exchange(partial, {})));
                        session->endOfInput();
                        return;
                    }
                    partial.append(buffer, got);
                    qsizetype at;
                    // Splits on newlines: reading "A12\nBo" hands on "A12" and keeps "Bo" until
                    // the rest arrives.
                    while ((at = partial.indexOf('\n')) >= 0) {
                        const QString one = QString::fromLocal8Bit(partial.left(at));
                        partial.remove(0, at + 1);
                        session->line(one);
                    }
                });
            });
        });
    } catch (const KvellisError& err) {
        return fail(err.message());
    }
}
