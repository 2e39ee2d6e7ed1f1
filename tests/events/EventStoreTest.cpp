// The event store's statements against a real PostgreSQL server.
#include "EventTestSupport.h"

#include "WaitFor.h"
#include "events/EventConnection.h"
#include "events/EventDatabase.h"
#include "events/EventSql.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <set>

namespace {
/// A connection of the test's own to a fresh database.
class EventStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server = PostgresServer::shared();
        if (!m_server)
            GTEST_SKIP() << "no PostgreSQL server: " << PostgresServer::why().toStdString();
        m_database = m_server->newDatabase();
        ASSERT_FALSE(m_database.isEmpty());
        db = open(QStringLiteral("a"));
        second = open(QStringLiteral("b"));
    }
    void TearDown() override
    {
        db = QSqlDatabase();
        second = QSqlDatabase();
        for (const QString& name : m_names) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
    QSqlDatabase open(const QString& suffix)
    {
        const QString name = QStringLiteral("test-") + suffix;
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        EventConnection::parse(m_server->uri(m_database)).applyTo(d);
        EXPECT_TRUE(d.open());
        m_names << name;
        return d;
    }
    /// An event of `rows` guests keyed "V-1", "V-2", …
    int makeEvent(int rows)
    {
        EventSql::prepareSchema(db, true);
        const int id = EventSql::createEvent(db, QStringLiteral("expo"), QByteArray("template bytes\0\x01", 16), QStringLiteral("badge.wt"),
                                             QStringLiteral("Key"), {QStringLiteral("Name"), QStringLiteral("Key")});
        std::vector<QStringList> list;
        for (int i = 1; i <= rows; ++i)
            list.push_back({QStringLiteral("Guest %1").arg(i), QStringLiteral("V-%1").arg(i)});
        EventSql::addRows(db, id, 1, list);
        return id;
    }

    PostgresServer* m_server = nullptr;
    QString m_database;
    QStringList m_names;
    QSqlDatabase db;
    QSqlDatabase second;
};
} // namespace

TEST_F(EventStore, TheSchemaIsMadeOnceAndANewerOneIsRefused)
{
    EXPECT_EQ(EventSql::schemaVersion(db), 0);
    // A desk's connection does not make the tables: it says an event must be created first.
    EXPECT_THROW(EventSql::prepareSchema(db, false), EventError);
    EventSql::prepareSchema(db, true);
    EventSql::prepareSchema(second, true);
    EXPECT_EQ(EventSql::schemaVersion(db), EventSql::kSchemaVersion);

    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE kvellis_schema SET version = %1").arg(EventSql::kSchemaVersion + 1)));
    try {
        EventSql::prepareSchema(second, false);
        FAIL() << "a newer schema was accepted";
    } catch (const EventError& e) {
        EXPECT_TRUE(e.message().contains("newer Kvellis")) << s(e.message());
        EXPECT_FALSE(e.connectionLost());
    }
}

TEST_F(EventStore, TheTemplateAndRowsAreKeptAndKeysAreUniqueWithinTheEvent)
{
    const int id = makeEvent(3);
    const EventInfo info = EventSql::event(second, QStringLiteral("expo"));
    EXPECT_EQ(info.id, id);
    EXPECT_EQ(info.templateBytes, QByteArray("template bytes\0\x01", 16));
    EXPECT_EQ(info.columns, (QStringList{"Name", "Key"}));
    EXPECT_EQ(info.keyColumn, "Key");

    // Late registrations: a key already there is refused, named, and nothing is added.
    try {
        EventSql::addRows(db, id, 1, {{"Late 1", "V-9"}, {"Guest 2 again", "V-2"}});
        FAIL() << "a key already in the event was added";
    } catch (const EventError& e) {
        EXPECT_TRUE(e.message().contains("V-2")) << s(e.message());
    }
    EXPECT_THROW(EventSql::addRows(db, id, 1, {{"Late 1", "V-9"}, {"Late 2", "V-9"}}), EventError);
    EXPECT_EQ(EventSql::rows(db, id).size(), 3u);
    EventSql::addRows(db, id, 1, {{"Late 1", "V-9"}});
    const std::vector<EventRow> rows = EventSql::rows(db, id);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.back().seq, 3);
    EXPECT_EQ(rows.back().cells, (QStringList{"Late 1", "V-9"}));
    EXPECT_EQ(rows.back().state, RowState::Pending);
    EXPECT_THROW(EventSql::createEvent(db, QStringLiteral("expo"), {}, {}, {}, {}), EventError);
}

TEST_F(EventStore, TwoDesksNeverClaimTheSameRow)
{
    const int id = makeEvent(40);
    std::set<int> claimed;
    for (int i = 0; i < 20; ++i) {
        for (QSqlDatabase* d : {&db, &second}) {
            const auto row = EventSql::claimNext(*d, id, d == &db ? QStringLiteral("desk-a") : QStringLiteral("desk-b"), 1, 60);
            ASSERT_TRUE(row);
            EXPECT_TRUE(claimed.insert(row->seq).second) << "row " << row->seq << " claimed twice";
        }
    }
    EXPECT_FALSE(EventSql::claimNext(db, id, QStringLiteral("desk-a"), 2, 60));
    const EventStatus st = EventSql::status(db, id);
    EXPECT_EQ(st.byState.at(RowState::InProgress), 40);
    ASSERT_EQ(st.places.size(), 2u);
    EXPECT_EQ(st.places[0].desk, "desk-a");
    EXPECT_EQ(st.places[0].inProgress, 20);
}

TEST_F(EventStore, ALostLeaseGivesBackRowsThatNeverReachedTheBaseAndMarksTheOthersForChecking)
{
    const int id = makeEvent(3);
    const auto untouched = EventSql::claimNext(db, id, QStringLiteral("dead"), 1, 1);
    const auto writing = EventSql::claimNext(db, id, QStringLiteral("dead"), 2, 1);
    const auto renewed = EventSql::claimNext(second, id, QStringLiteral("alive"), 1, 1);
    ASSERT_TRUE(untouched && writing && renewed);
    EventSql::markReachedBase(db, id, writing->seq, 1);
    EXPECT_EQ(EventSql::expireLeases(second, id), 0);
    QThread::msleep(1300);
    EXPECT_EQ(EventSql::renewLeases(second, id, QStringLiteral("alive"), 60), 1);
    EXPECT_EQ(EventSql::expireLeases(second, id), 2);

    const std::vector<EventRow> rows = EventSql::rows(db, id);
    EXPECT_EQ(rows[std::size_t(untouched->seq)].state, RowState::Pending);
    EXPECT_TRUE(rows[std::size_t(untouched->seq)].desk.isEmpty());
    EXPECT_EQ(rows[std::size_t(writing->seq)].state, RowState::Check);
    EXPECT_EQ(rows[std::size_t(writing->seq)].desk, "dead");
    EXPECT_EQ(rows[std::size_t(writing->seq)].base, 2);
    EXPECT_EQ(rows[std::size_t(renewed->seq)].state, RowState::InProgress);
    // A row to check is not handed out as pending work.
    const auto next = EventSql::claimNext(second, id, QStringLiteral("alive"), 2, 60);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->seq, untouched->seq);
    EXPECT_FALSE(EventSql::claimNext(second, id, QStringLiteral("alive"), 3, 60));
}

TEST_F(EventStore, OutcomesAreRecordedAndARewriteIsCounted)
{
    const int id = makeEvent(3);
    const auto row = EventSql::claimNext(db, id, QStringLiteral("desk"), 1, 60);
    ASSERT_TRUE(row);
    EventSql::record(db, id, {row->seq, RowState::Sent, {}, QStringLiteral("desk"), 1, {}});
    const auto other = EventSql::claimNext(db, id, QStringLiteral("desk"), 1, 60);
    ASSERT_TRUE(other);
    // A failure from a base that no longer holds the row changes nothing.
    EventSql::record(db, id, {other->seq, RowState::Failed, QStringLiteral("late"), QStringLiteral("desk"), 2, {}});
    EXPECT_EQ(EventSql::rows(db, id)[std::size_t(other->seq)].state, RowState::InProgress);
    EventSql::record(db, id, {other->seq, RowState::Failed, QStringLiteral("the badge did not answer"), QStringLiteral("desk"), 1, {}});

    // On demand: the written row is claimed again and written again.
    const auto again = EventSql::claimRow(second, id, row->seq, QStringLiteral("front"), 1, 60);
    ASSERT_TRUE(again);
    EXPECT_FALSE(EventSql::claimRow(db, id, row->seq, QStringLiteral("desk"), 1, 60)) << "a row in progress elsewhere was taken";
    EventSql::record(second, id, {row->seq, RowState::Sent, {}, QStringLiteral("front"), 1, {}});

    const EventStatus st = EventSql::status(db, id);
    EXPECT_EQ(st.byState.at(RowState::Sent), 1);
    EXPECT_EQ(st.byState.at(RowState::Failed), 1);
    EXPECT_EQ(st.byState.at(RowState::Pending), 1);
    EXPECT_EQ(st.rewrites, 1);
    ASSERT_EQ(st.failedRows.size(), 1u);
    EXPECT_EQ(st.failedRows[0].reason, "the badge did not answer");
    EXPECT_EQ(EventSql::rows(db, id)[std::size_t(row->seq)].writes, 2);
}

TEST_F(EventStore, FindTakesAKeyOrTheStartOfAName)
{
    const int id = makeEvent(12);
    const struct {
        const char* text;
        std::vector<QString> keys;
    } cases[] = {
        {"V-7", {"V-7"}},
        {"guest 1", {"V-1", "V-10", "V-11", "V-12"}},
        {"Guest 5", {"V-5"}},
        {"Nobody", {}},
        {"%", {}},
    };
    for (const auto& c : cases) {
        std::vector<QString> keys;
        for (const EventRow& r : EventSql::find(db, id, QString::fromUtf8(c.text)))
            keys.push_back(r.key);
        std::sort(keys.begin(), keys.end());
        auto expected = c.keys;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(keys, expected) << c.text;
    }
}

TEST(EventConnectionText, AddressesAreReadAndPasswordsRefused)
{
    const EventConnection uri = EventConnection::parse(
        QStringLiteral("postgresql://desk@db.example:6543/expo?sslmode=verify-full&sslrootcert=/etc/ca.pem"));
    EXPECT_EQ(uri.host(), "db.example");
    EXPECT_EQ(uri.port(), 6543);
    EXPECT_EQ(uri.user(), "desk");
    EXPECT_EQ(uri.database(), "expo");
    ASSERT_EQ(uri.options().size(), 2u);
    EXPECT_EQ(uri.options()[0].second, "verify-full");
    EXPECT_EQ(uri.displayName(), "desk@db.example:6543/expo");

    const EventConnection socket = EventConnection::parse(QStringLiteral("postgresql:///expo?host=/run/pg"));
    EXPECT_EQ(socket.host(), "/run/pg");
    const EventConnection words = EventConnection::parse(QStringLiteral("host=/run/pg dbname='my event' user=desk"));
    EXPECT_EQ(words.database(), "my event");

    for (const char* bad : {"postgresql://desk:s3cret@host/expo", "host=h dbname=e password=s3cret", "host=h dbname=e options=-cfoo",
                            "postgresql://host/", "just words"}) {
        try {
            EventConnection::parse(QString::fromUtf8(bad));
            ADD_FAILURE() << bad << " was accepted";
        } catch (const KvellisError& e) {
            EXPECT_FALSE(e.message().contains("s3cret")) << s(e.message());
        }
    }
}

// A window's progress view and its run share one connection: the run's store
// stops following announcements while its bases are busy, the view must not.
TEST_F(EventStore, AnnouncementsAreFollowedWhileAnyUserOfTheConnectionWantsThem)
{
    const int id = makeEvent(3);
    EventDatabase shared(EventConnection::parse(m_server->uri(m_database)));
    int announced = 0;
    QObject::connect(&shared, &EventDatabase::changed, [&](int eventId) { announced += eventId == id; });
    shared.listen(); // the progress view
    shared.listen(); // the run's store, its bases waiting
    shared.unlisten(); // the run's store, its bases busy again
    // Answered once the worker has done all of the above.
    bool done = false;
    shared.post([](QSqlDatabase&) {}, &shared, [&](const std::optional<EventError>&) { done = true; });
    KV_WAIT_TRUE(done, 30000);
    ASSERT_TRUE(EventSql::claimNext(second, id, QStringLiteral("elsewhere"), 1, 60));
    KV_WAIT_TRUE(announced > 0, 30000);
}
