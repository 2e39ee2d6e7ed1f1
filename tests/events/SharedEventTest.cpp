// Several desks (kvellis-cli send --event processes, each with simulated bases
// of its own) sharing one event on a real PostgreSQL server: every row written
// once, a desk killed mid-run, the server restarted mid-run.
#include "EventTestSupport.h"

#include "CliRunner.h"
#include "WaitFor.h"
#include "events/EventConnection.h"
#include "events/EventJournal.h"
#include "events/EventSql.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace {
const QString kConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");
const QString kListTemplate = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples/visitor-list.wt");

/// One desk: its simulated bases and its send --event process.
class Desk {
public:
    enum class Mode { NoWait, ByHand };
    Desk(const QString& label, int bases, int writeDelayMs, const QStringList& sendArgs, Mode mode = Mode::NoWait)
        : m_label(label)
    {
        QStringList args{"send", "--event", "expo", "--desk", label, "--config", kConfig};
        if (mode == Mode::NoWait)
            args << "--no-wait";
        for (int i = 0; i < bases; ++i) {
            m_bases.push_back(std::make_unique<SimulatedBaseProcess>(QStringList{"--write-delay-ms", QString::number(writeDelayMs)}));
            args << "--port" << m_bases.back()->port();
        }
        m_process.setProgram(QStringLiteral(KVELLIS_BIN_DIR "/kvellis-cli"));
        m_process.setArguments(args + sendArgs);
        m_process.start();
        m_process.waitForStarted(60000);
        // By hand, lines on standard input start each badge; its end would stop the desk.
        if (mode == Mode::NoWait)
            m_process.closeWriteChannel();
    }
    ~Desk()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool basesReady() const
    {
        return std::all_of(m_bases.begin(), m_bases.end(), [](const auto& b) { return !b->port().isEmpty(); });
    }
    /// Also reads what the desk and its bases wrote, so no pipe fills and holds them up.
    bool running()
    {
        for (auto& b : m_bases)
            (void)b->log();
        out();
        err();
        return m_process.state() != QProcess::NotRunning;
    }
    /// Whether it ended on its own with that status.
    bool endedWith(int status) const
    {
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == status;
    }
    /// SIGKILL: the desk gets no chance to let go of anything.
    void kill() { m_process.kill(); m_process.waitForFinished(); }
    /// By hand: a line for the desk's standard input ("1": base 1 writes its badge).
    void press(const QByteArray& line) { m_process.write(line + '\n'); }
    QString out()
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_out;
    }
    QString err()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }
    /// How it ended, for failure messages.
    std::string end() const
    {
        return QStringLiteral("exit %1 (%2, %3)").arg(m_process.exitCode()).arg(m_process.exitStatus() == QProcess::NormalExit ? "normal" : "crashed", m_process.errorString()).toStdString();
    }
    const QString& label() const { return m_label; }

private:
    QString m_label;
    std::vector<std::unique_ptr<SimulatedBaseProcess>> m_bases;
    QProcess m_process;
    QString m_out;
    QString m_err;
};

class SharedEvent : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server = PostgresServer::shared();
        if (!m_server)
            GTEST_SKIP() << "no PostgreSQL server: " << PostgresServer::why().toStdString();
        m_database = m_server->newDatabase();
        ASSERT_FALSE(m_database.isEmpty());
        db = m_server->uri(m_database);
    }
    void TearDown() override
    {
        m_sql = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("shared-event-test"));
    }
    void createEvent(int rows)
    {
        const CliRun r = runCli({"event", "create", "expo", "--db", db, "--template", kListTemplate, "--data",
                                 writeGuestList(m_dir.path(), rows), "--key", "Badge"});
        ASSERT_EQ(r.exitCode, 0) << s(r.err);
    }
    /// The rows as the server has them now (empty while it cannot be reached).
    std::vector<EventRow> rows()
    {
        if (!m_sql.isValid()) {
            m_sql = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("shared-event-test"));
            EventConnection::parse(db).applyTo(m_sql);
        }
        if (!m_sql.isOpen() && !m_sql.open())
            return {};
        try {
            return EventSql::rows(m_sql, EventSql::event(m_sql, QStringLiteral("expo"), false).id);
        } catch (const EventError&) {
            m_sql.close();
            return {};
        }
    }
    std::map<QString, int> countByState()
    {
        std::map<QString, int> n;
        for (const EventRow& r : rows())
            ++n[r.state];
        return n;
    }
    /// The desk's rows in progress: row and whether it reached the base (may have been written).
    std::map<int, bool> heldBy(const QString& desk)
    {
        std::map<int, bool> held;
        if (rows().empty())
            return held; // (opens the connection)
        QSqlQuery q(m_sql);
        q.prepare(QStringLiteral("SELECT seq, reached FROM kvellis_rows WHERE state = 'in_progress' AND desk = ?"));
        q.addBindValue(desk);
        if (q.exec()) {
            while (q.next())
                held[q.value(0).toInt()] = q.value(1).toBool();
        }
        return held;
    }
    /// Whether every desk from `first` on has ended (reading their output meanwhile).
    static bool allEnded(std::vector<std::unique_ptr<Desk>>& desks, std::size_t first = 0)
    {
        bool ended = true;
        for (std::size_t i = first; i < desks.size(); ++i)
            ended = !desks[i]->running() && ended;
        return ended;
    }
    QString journalOf(const QString& desk) const
    {
        return EventJournal::pathFor(QStringLiteral(KVELLIS_BIN_DIR), EventConnection::parse(db).displayName(), QStringLiteral("expo"), desk);
    }
    int sentCount(std::vector<std::unique_ptr<Desk>>& desks)
    {
        for (auto& d : desks)
            d->running(); // keeps the pipes flowing
        return countByState()[RowState::Sent];
    }

    PostgresServer* m_server = nullptr;
    QString m_database;
    QString db;
    QTemporaryDir m_dir;
    QSqlDatabase m_sql;
};

int linesWith(const QString& text, const QString& part)
{
    return int(text.count(part));
}
} // namespace

TEST_F(SharedEvent, ThreeDesksWithTwoBasesEachSendEveryRowExactlyOnce)
{
    const int total = 120;
    createEvent(total);
    std::vector<std::unique_ptr<Desk>> desks;
    for (int i = 1; i <= 3; ++i)
        // Long leases: the desks whose bases run out of rows first learn that the
        // others finished from the server's announcements, not from a lease check.
        desks.push_back(std::make_unique<Desk>(QStringLiteral("desk-%1").arg(i), 2, 10, QStringList{"--db", db, "--lease-seconds", "600"}));
    for (auto& d : desks)
        ASSERT_TRUE(d->basesReady());
    KV_WAIT_TRUE(allEnded(desks), 120000);
    int sentLines = 0;
    for (auto& d : desks) {
        EXPECT_TRUE(d->endedWith(0)) << s(d->label()) << ": " << d->end() << s(d->err()) << s(d->out());
        const int here = linesWith(d->out(), QStringLiteral(") was sent."));
        EXPECT_GT(here, 0) << s(d->label()) << " sent nothing";
        sentLines += here;
    }
    EXPECT_EQ(sentLines, total);
    const std::vector<EventRow> all = rows();
    ASSERT_EQ(int(all.size()), total);
    std::map<QString, int> perDesk;
    for (const EventRow& r : all) {
        EXPECT_EQ(r.state, RowState::Sent) << s(r.key);
        EXPECT_EQ(r.writes, 1) << s(r.key);
        ++perDesk[r.desk];
    }
    EXPECT_EQ(perDesk.size(), 3u);
}

TEST_F(SharedEvent, ADeskKilledMidRunLeavesNothingLost)
{
    const int total = 60;
    createEvent(total);
    const QStringList args{"--db", db, "--lease-seconds", "2"};
    std::vector<std::unique_ptr<Desk>> desks;
    // Desk 1 writes by hand and slowly: each of its bases holds a row, and
    // base 1 is set writing its badge while base 2 still waits for Enter.
    desks.push_back(std::make_unique<Desk>("desk-1", 2, 20000, args, Desk::Mode::ByHand));
    ASSERT_TRUE(desks[0]->basesReady());
    KV_WAIT_TRUE((desks[0]->running(), heldBy("desk-1").size() == 2), 60000);
    for (int i = 2; i <= 3; ++i)
        desks.push_back(std::make_unique<Desk>(QStringLiteral("desk-%1").arg(i), 2, 100, args));
    for (auto& d : desks)
        ASSERT_TRUE(d->basesReady());
    desks[0]->press("1");
    std::map<int, bool> held;
    KV_WAIT_TRUE((desks[0]->running(), held = heldBy("desk-1"),
                  held.size() == 2 && std::count_if(held.begin(), held.end(), [](const auto& h) { return h.second; }) == 1),
                 60000);
    KV_WAIT_TRUE(sentCount(desks) >= 6, 60000); // the others are well under way
    desks[0]->kill();
    int writing = -1;
    int waiting = -1;
    for (const auto& [row, reached] : held)
        (reached ? writing : waiting) = row;

    KV_WAIT_TRUE(allEnded(desks, 1), 120000);
    for (std::size_t i = 1; i < desks.size(); ++i)
        EXPECT_TRUE(desks[i]->endedWith(0)) << s(desks[i]->err()) << s(desks[i]->out());
    const std::vector<EventRow> all = rows();
    ASSERT_EQ(int(all.size()), total);
    for (const EventRow& r : all) {
        if (r.seq == writing) {
            // It may be on a badge: left for a person to check, naming where.
            EXPECT_EQ(r.state, RowState::Check);
            EXPECT_EQ(r.desk, "desk-1");
            EXPECT_EQ(r.base, 1);
            continue;
        }
        // Every other row, the one desk 1 never started among them, was written once elsewhere.
        EXPECT_EQ(r.state, RowState::Sent) << s(r.key);
        EXPECT_EQ(r.writes, 1) << s(r.key);
        EXPECT_NE(r.desk, "desk-1") << s(r.key);
        if (r.seq == waiting)
            EXPECT_TRUE(r.desk == "desk-2" || r.desk == "desk-3") << s(r.desk);
    }
    // The desks that lived say there is a badge to check.
    EXPECT_TRUE(desks[1]->out().contains("1 badges may have been written by a desk that stopped")
                || desks[2]->out().contains("1 badges may have been written by a desk that stopped"))
        << s(desks[1]->out()) << s(desks[2]->out());
}

TEST_F(SharedEvent, DesksWaitOutAServerRestartAndUploadTheirJournals)
{
    const int total = 48;
    createEvent(total);
    const QStringList args{"--db", db, "--lease-seconds", "30", "--retry-ms", "500"};
    std::vector<std::unique_ptr<Desk>> desks;
    for (int i = 1; i <= 2; ++i)
        desks.push_back(std::make_unique<Desk>(QStringLiteral("desk-%1").arg(i), 2, 300, args));
    for (auto& d : desks)
        ASSERT_TRUE(d->basesReady());
    KV_WAIT_TRUE(sentCount(desks) >= 8, 120000);
    m_sql.close();
    ASSERT_TRUE(m_server->stop());
    // The badges in hand finish and wait in each desk's journal.
    const QRegularExpression waitingResults("Shared event unreachable: [1-9]\\d* results waiting; retrying");
    KV_WAIT_TRUE((allEnded(desks), desks[0]->err().contains(waitingResults) && desks[1]->err().contains(waitingResults)), 60000);
    for (auto& d : desks)
        EXPECT_TRUE(QFile::exists(journalOf(d->label()))) << s(d->label());
    const auto started = [&] { return desks[0]->out().count(": sending badge ") + desks[1]->out().count(": sending badge "); };
    const auto startedBefore = started();
    QTest::qWait(1000); // nothing new is claimed meanwhile
    allEnded(desks);
    EXPECT_EQ(started(), startedBefore);
    ASSERT_TRUE(m_server->start());
    KV_WAIT_TRUE(allEnded(desks), 120000);
    for (auto& d : desks) {
        EXPECT_TRUE(d->endedWith(0)) << s(d->err()) << s(d->out());
        EXPECT_TRUE(d->out().contains("reachable again")) << s(d->out());
        // Uploaded, so nothing waits in a journal any more.
        EXPECT_FALSE(QFile::exists(journalOf(d->label()))) << s(d->label());
    }
    const std::vector<EventRow> all = rows();
    ASSERT_EQ(int(all.size()), total);
    for (const EventRow& r : all) {
        EXPECT_EQ(r.state, RowState::Sent) << s(r.key);
        EXPECT_EQ(r.writes, 1) << s(r.key);
    }
}
