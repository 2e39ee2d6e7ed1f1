// Several desks (kvellis-cli send --event processes, each with simulated bases
// of its own) sharing one event on a real PostgreSQL server: every row written
// once, a desk killed mid-run, the server restarted mid-run.
#include "EventTestSupport.h"

#include "CliRunner.h"
#include "WaitFor.h"
#include "events/EventConnection.h"
#include "events/EventSql.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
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
    Desk(const QString& label, int bases, int writeDelayMs, const QStringList& sendArgs)
        : m_label(label)
    {
        QStringList args{"send", "--event", "expo", "--desk", label, "--no-wait", "--config", kConfig};
        for (int i = 0; i < bases; ++i) {
            m_bases.push_back(std::make_unique<SimulatedBaseProcess>(QStringList{"--write-delay-ms", QString::number(writeDelayMs)}));
            args << "--port" << m_bases.back()->port();
        }
        m_process.setProgram(QStringLiteral(KVELLIS_BIN_DIR "/kvellis-cli"));
        m_process.setArguments(args + sendArgs);
        m_process.start();
        m_process.waitForStarted(60000);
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
    void kill() { m_process.kill(); m_process.waitForFinished(); }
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
        desks.push_back(std::make_unique<Desk>(QStringLiteral("desk-%1").arg(i), 2, 10, QStringList{"--db", db}));
    for (auto& d : desks)
        ASSERT_TRUE(d->basesReady());
    for (auto& d : desks)
        KV_WAIT_TRUE(!d->running(), 240000);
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
    for (int i = 1; i <= 3; ++i)
        desks.push_back(std::make_unique<Desk>(QStringLiteral("desk-%1").arg(i), 2, 150, args));
    for (auto& d : desks)
        ASSERT_TRUE(d->basesReady());
    // Killed while its bases are busy.
    KV_WAIT_TRUE(sentCount(desks) >= 12, 120000);
    desks[0]->kill();
    const std::vector<EventRow> atKill = rows();
    int heldByDead = 0;
    for (const EventRow& r : atKill)
        heldByDead += r.state == RowState::InProgress && r.desk == "desk-1";
    for (std::size_t i = 1; i < desks.size(); ++i)
        KV_WAIT_TRUE(!desks[i]->running(), 240000);
    for (std::size_t i = 1; i < desks.size(); ++i)
        EXPECT_TRUE(desks[i]->endedWith(0)) << s(desks[i]->err()) << s(desks[i]->out());

    const std::map<QString, int> st = countByState();
    EXPECT_EQ(st.count(RowState::Pending) ? st.at(RowState::Pending) : 0, 0);
    EXPECT_EQ(st.count(RowState::InProgress) ? st.at(RowState::InProgress) : 0, 0);
    const int sent = st.count(RowState::Sent) ? st.at(RowState::Sent) : 0;
    const int check = st.count(RowState::Check) ? st.at(RowState::Check) : 0;
    EXPECT_EQ(sent + check, total) << "rows were lost";
    EXPECT_LE(check, heldByDead);
    for (const EventRow& r : rows()) {
        if (r.state == RowState::Sent)
            EXPECT_EQ(r.writes, 1) << s(r.key);
        if (r.state == RowState::Check)
            EXPECT_EQ(r.desk, "desk-1") << s(r.key); // the question names where it may have been written
    }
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
    // The badges in hand finish and wait in the journals.
    KV_WAIT_TRUE((desks[0]->running(), desks[1]->running(), desks[0]->err().contains("Shared event unreachable") && desks[1]->err().contains("Shared event unreachable")), 60000);
    QTest::qWait(1500);
    ASSERT_TRUE(m_server->start());
    for (auto& d : desks)
        KV_WAIT_TRUE(!d->running(), 240000);
    for (auto& d : desks) {
        EXPECT_TRUE(d->endedWith(0)) << s(d->err()) << s(d->out());
        EXPECT_TRUE(d->err().contains(QRegularExpression("Shared event unreachable: \\d+ results waiting; retrying"))) << s(d->err());
        EXPECT_TRUE(d->out().contains("reachable again")) << s(d->out());
    }
    const std::vector<EventRow> all = rows();
    ASSERT_EQ(int(all.size()), total);
    for (const EventRow& r : all) {
        EXPECT_EQ(r.state, RowState::Sent) << s(r.key);
        EXPECT_EQ(r.writes, 1) << s(r.key);
    }
    // Nothing waits in a journal any more.
    EXPECT_TRUE(QDir(QStringLiteral(KVELLIS_BIN_DIR "/events")).entryList({"expo-desk-*"}, QDir::Files).isEmpty());
}
