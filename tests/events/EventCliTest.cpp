// kvellis-cli event create / add / status against a real PostgreSQL server.
#include "EventTestSupport.h"

#include "CliRunner.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {
// Both paths are fixed at build time from the source directory, so the tests read the repository's
// own sample template and config.
const QString kListTemplate = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples/visitor-list.wt");
const QString kConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");

// Truncate lets the same file be rewritten with shorter content: more.csv is written several times
// in one test. ASSERT here only leaves this helper.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Reads the machine-readable status. A non-zero exit is recorded as a failure, and output that is
// not a JSON object gives an empty object, so later field checks fail as well.
QJsonObject statusOf(const QString& db, const QString& event)
{
    const CliRun r = runCli({"event", "status", event, "--db", db, "--json"});
    EXPECT_EQ(r.exitCode, 0) << s(r.err);
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}
} // namespace

TEST(EventCli, AnEventIsCreatedLateRowsAddedAndItsStatusCounted)
{
    KV_NEED_POSTGRES(server);
    QTemporaryDir dir;
    // Each test gets a fresh database, so an event named "expo" never collides with another test's
    // event.
    const QString db = server->uri(server->newDatabase());
    const QString list = writeGuestList(dir.path(), 5);
    CliRun r = runCli({"event", "create", "expo", "--db", db, "--template", kListTemplate, "--data", list, "--key", "Badge"});
    ASSERT_EQ(r.exitCode, 0) << s(r.err);
    // Five rows, one per generated guest, as written by writeGuestList(dir, 5).
    EXPECT_TRUE(r.out.contains("5 rows")) << s(r.out);

    // The same event name a second time is refused with exit code 1.
    r = runCli({"event", "create", "expo", "--db", db, "--template", kListTemplate, "--data", list});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("already exists")) << s(r.err);

    const QString more = dir.filePath("more.csv");
    // The second row repeats key G-2 from the original list. The whole add is refused and the
    // error names the clashing key.
    writeFile(more, "Name,Company,Badge\nLate Comer,Firm 9,G-9\nGuest Two Again,Firm 2,G-2\n");
    r = runCli({"event", "add", "expo", "--db", db, "--data", more});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("G-2")) << s(r.err);
    writeFile(more, "Name,Company,Badge\nLate Comer,Firm 9,G-9\n");
    r = runCli({"event", "add", "expo", "--db", db, "--data", more});
    // With only the new key left, the add succeeds. The total of 6 below (5 + 1) shows that the
    // refused add stored nothing.
    EXPECT_EQ(r.exitCode, 0) << s(r.err);

    const QJsonObject st = statusOf(db, "expo");
    EXPECT_EQ(st["pending"].toInt(), 6);
    EXPECT_EQ(st["total"].toInt(), 6);
    for (const char* key : {"in_progress", "sent", "failed", "check"})
        EXPECT_EQ(st[key].toInt(-1), 0) << key;
    EXPECT_TRUE(st["desks"].isArray());

    // Through the environment, and in words.
    qputenv("KVELLIS_EVENT_DB", db.toUtf8());
    r = runCli({"event", "status", "expo"});
    qunsetenv("KVELLIS_EVENT_DB");
    EXPECT_EQ(r.exitCode, 0) << s(r.err);
    EXPECT_TRUE(r.out.contains("6 rows, 6 pending")) << s(r.out);

    // A template field the list lacks is found before anything is stored.
    writeFile(more, "Nom,Badge\nA,B\n");
    r = runCli({"event", "create", "other", "--db", db, "--template", kListTemplate, "--data", more});
    EXPECT_EQ(r.exitCode, 1);
    r = runCli({"event", "status", "other", "--db", db});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("no event named")) << s(r.err);
}

TEST(EventCli, AnEventsListIsReadFromASpreadsheetSheetWithMappedColumns)
{
    KV_NEED_POSTGRES(server);
    const QString db = server->uri(server->newDatabase());
    const QString lists = QStringLiteral(KVELLIS_TEST_DATA_DIR "/lists/");
    // The guests are on the workbook's second sheet; the template's Company and
    // Badge fields come from its Role and Ticket columns.
    const QStringList options{"--sheet", "Guests", "--map", "Company=Role", "--map", "Badge=Ticket"};
    CliRun r = runCli(QStringList{"event", "create", "expo", "--db", db, "--template", kListTemplate, "--data", lists + "people.xlsx", "--key", "Ticket"} + options);
    ASSERT_EQ(r.exitCode, 0) << s(r.err);
    EXPECT_TRUE(r.out.contains("3 rows (key column: Ticket)")) << s(r.out);
    EXPECT_EQ(statusOf(db, "expo")["pending"].toInt(), 3);

    // The same people from the .ods copy: every key is there already, as the
    // text the sheet holds (leading zeros kept), and nothing is added.
    r = runCli(QStringList{"event", "add", "expo", "--db", db, "--data", lists + "people.ods"} + options);
    EXPECT_EQ(r.exitCode, 1);
    // Keys are compared as the text the sheet holds, so leading zeros count and are shown as
    // stored.
    EXPECT_TRUE(r.err.contains("3 of these keys: 00100, 0042, 007")) << s(r.err);
    EXPECT_EQ(statusOf(db, "expo")["total"].toInt(), 3);

    // Without the mapping the sheet lacks the template's fields, and no event is made.
    r = runCli({"event", "create", "other", "--db", db, "--template", kListTemplate, "--data", lists + "people.ods", "--sheet", "Guests"});
    EXPECT_EQ(r.exitCode, 1);
    // The error names a missing template field, here Company, which only the mapping supplied.
    EXPECT_TRUE(r.err.contains("Company")) << s(r.err);
    EXPECT_EQ(runCli({"event", "status", "other", "--db", db}).exitCode, 1);
}

TEST(EventCli, TheGrantsScriptLetsDesksClaimAndRecordRowsAndNothingMore)
{
    KV_NEED_POSTGRES(server);
    QTemporaryDir dir;
    // The set-up of docs/shared-events.md: a creator role owning the database, a desk role.
    ASSERT_TRUE(server->sql("postgres", "DO $$ BEGIN"
                                        " IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'kvellis_admin') THEN CREATE ROLE kvellis_admin LOGIN; END IF;"
                                        " IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'kvellis_desk') THEN CREATE ROLE kvellis_desk LOGIN; END IF;"
                                        " END $$"));
    const QString database = server->newDatabase();
    ASSERT_TRUE(server->sql("postgres", QStringLiteral("ALTER DATABASE %1 OWNER TO kvellis_admin").arg(database)));
    // Public gets no rights on the schema; the creator role may create objects in it, and the desk
    // role may only use it.
    ASSERT_TRUE(server->sql(database, "REVOKE ALL ON SCHEMA public FROM PUBLIC; GRANT USAGE, CREATE ON SCHEMA public TO kvellis_admin;"
                                      " GRANT USAGE ON SCHEMA public TO kvellis_desk"));
    const QString admin = server->uri(database, "kvellis_admin");
    const QString desk = server->uri(database, "kvellis_desk");
    const QString list = writeGuestList(dir.path(), 3);
    // The event is created as the creator role, so that role owns the tables the grants script
    // then runs on.
    CliRun r = runCli({"event", "create", "expo", "--db", admin, "--template", kListTemplate, "--data", list, "--key", "Badge"});
    ASSERT_EQ(r.exitCode, 0) << s(r.err);
    QString out;
    ASSERT_TRUE(server->sqlFile(database, KVELLIS_SOURCE_DIR "/docs/shared-events-grants.sql", "kvellis_admin", &out)) << s(out);

    // A desk claims and records rows, and reads the status.
    {
        // A simulated base that takes 10 ms per write. Its scope ends before the status check, so
        // the process is gone by then.
        SimulatedBaseProcess base({QStringLiteral("--write-delay-ms"), QStringLiteral("10")});
        ASSERT_FALSE(base.port().isEmpty());
        r = runCli({"send", "--event", "expo", "--db", desk, "--port", base.port(), "--desk", "d1", "--no-wait", "--config", kConfig});
        EXPECT_EQ(r.exitCode, 0) << s(r.err) << s(r.out);
    }
    QJsonObject st = statusOf(desk, "expo");
    // All three rows were claimed and recorded through the desk role.
    EXPECT_EQ(st["sent"].toInt(), 3);

    // It can neither make events nor add people, nor change the template, the list or the events.
    r = runCli({"event", "create", "other", "--db", desk, "--template", kListTemplate, "--data", list});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("permission denied")) << s(r.err);
    const QString more = dir.filePath("more.csv");
    writeFile(more, "Name,Company,Badge\nLate Comer,Firm 9,G-9\n");
    r = runCli({"event", "add", "expo", "--db", desk, "--data", more});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("permission denied")) << s(r.err);
    // Each statement runs as the desk role and must fail. DROP TABLE fails with an ownership
    // error, the others with a permission error.
    for (const char* statement : {"UPDATE kvellis_events SET template = ''::bytea", "UPDATE kvellis_events SET name = 'renamed'",
                                  "UPDATE kvellis_rows SET key = 'X-1' WHERE seq = 0", "UPDATE kvellis_rows SET cells = '[]'::jsonb",
                                  "DELETE FROM kvellis_rows", "INSERT INTO kvellis_schema VALUES (99)", "DROP TABLE kvellis_rows"}) {
        EXPECT_FALSE(server->sql(database, statement, "kvellis_desk", &out)) << statement;
        EXPECT_TRUE(out.contains("permission denied") || out.contains("must be owner")) << statement << ": " << s(out);
    }

    // The creator role can.
    r = runCli({"event", "add", "expo", "--db", admin, "--data", more});
    EXPECT_EQ(r.exitCode, 0) << s(r.err);
    // The creator role can still change event data after the grants script.
    EXPECT_TRUE(server->sql(database, "UPDATE kvellis_events SET template_name = 'visitor.wt'", "kvellis_admin", &out)) << s(out);
    st = statusOf(admin, "expo");
    // 3 + 1 rows: the late add went in, and the three earlier sends are untouched.
    EXPECT_EQ(st["total"].toInt(), 4);
    EXPECT_EQ(st["sent"].toInt(), 3);
}

TEST(EventCli, ANewerSchemaIsRefusedClearly)
{
    KV_NEED_POSTGRES(server);
    QTemporaryDir dir;
    const QString database = server->newDatabase();
    const QString db = server->uri(database);
    ASSERT_EQ(runCli({"event", "create", "expo", "--db", db, "--template", kListTemplate, "--data", writeGuestList(dir.path(), 2)}).exitCode, 0);
    // Marks the stored schema as one version newer than the CLI knows. Reading must then stop with
    // a message that tells the user to update.
    ASSERT_TRUE(server->sql(database, "UPDATE kvellis_schema SET version = version + 1"));
    const CliRun r = runCli({"event", "status", "expo", "--db", db});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("newer Kvellis")) << s(r.err);
    EXPECT_TRUE(r.err.contains("Update Kvellis")) << s(r.err);
}

TEST(EventCli, AWrongPasswordIsRefusedAndNoPasswordIsShown)
{
    KV_NEED_POSTGRES(server);
    QTemporaryDir dir;
    const QString database = server->newDatabase();
    ASSERT_EQ(runCli({"event", "create", "expo", "--db", server->uri(database), "--template", kListTemplate, "--data",
                      writeGuestList(dir.path(), 2)}).exitCode, 0);
    // Gives the guarded role read access to the event tables, so status succeeds once the password
    // is right.
    ASSERT_TRUE(server->sql(database, "GRANT SELECT ON ALL TABLES IN SCHEMA public TO guarded"));
    const QString passFile = dir.filePath("pgpass");
    QFile::setPermissions(passFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const auto statusWith = [&](const QByteArray& password) {
        writeFile(passFile, "*:*:*:guarded:" + password + "\n");
        // Owner-only permissions, because libpq ignores a password file that others can read.
        QFile::setPermissions(passFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // PGPASSFILE tells libpq where to find the file. It is unset right after the run so later
        // runs cannot see it.
        qputenv("PGPASSFILE", passFile.toLocal8Bit());
        const CliRun r = runCli({"event", "status", "expo", "--db", server->uri(database, "guarded")});
        qunsetenv("PGPASSFILE");
        return r;
    };
    CliRun r = statusWith("Wrong-Secret-4711");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("password authentication failed")) << s(r.err);
    // The wrong password must not be echoed in either output stream.
    EXPECT_FALSE((r.out + r.err).contains("Wrong-Secret-4711")) << s(r.err);
    r = statusWith("right-password");
    EXPECT_EQ(r.exitCode, 0) << s(r.err);

    // A password in the address is refused before anything is tried, and not repeated.
    const QString withPassword = QStringLiteral("postgresql://guarded:Url-Secret-99@/%1?host=%2").arg(database, server->socketDir());
    r = runCli({"event", "status", "expo", "--db", withPassword});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(".pgpass")) << s(r.err);
    EXPECT_FALSE((r.out + r.err).contains("Url-Secret-99")) << s(r.err);
}

TEST(EventCli, ABadgeIsWrittenOnDemandAndAWrittenOneAsksFirst)
{
    KV_NEED_POSTGRES(server);
    QTemporaryDir dir;
    const QString db = server->uri(server->newDatabase());
    ASSERT_EQ(runCli({"event", "create", "expo", "--db", db, "--template", kListTemplate, "--data", writeGuestList(dir.path(), 5), "--key", "Badge"})
                  .exitCode,
              0);
    // 50 ms per write slows the base down enough for each write to be a separate step.
    SimulatedBaseProcess base({QStringLiteral("--write-delay-ms"), QStringLiteral("50")});
    ASSERT_FALSE(base.port().isEmpty());
    // Reused for each run below; the --yes run adds its flag to a copy.
    const QStringList desk{"desk", "--event", "expo", "--db", db, "--port", base.port(), "--desk", "front", "--config", kConfig};

    // A scanned key, then the start of a name that several share, and the choice of one of them.
    CliRun r = runCli(desk, "G-2\nGuest\n4\n");
    ASSERT_EQ(r.exitCode, 0) << s(r.err) << s(r.out);
    EXPECT_TRUE(r.out.contains("G-2 Guest 2 was written.")) << s(r.out);
    EXPECT_TRUE(r.out.contains("5 people match \"Guest\"")) << s(r.out);
    EXPECT_TRUE(r.out.contains("G-4 Guest 4 was written.")) << s(r.out);
    QJsonObject st = statusOf(db, "expo");
    EXPECT_EQ(st["sent"].toInt(), 2);
    // First writes of a row are counted as sent, not as rewrites.
    EXPECT_EQ(st["rewrites"].toInt(), 0);

    // Written already: asked first; without a terminal and without --yes it is left alone.
    r = runCli(desk, "G-2\n");
    EXPECT_EQ(r.exitCode, 0) << s(r.err);
    EXPECT_TRUE(r.out.contains(QRegularExpression("G-2 was written at desk front, base 1 at \\d\\d:\\d\\d\\. Write it again\\?"))) << s(r.out);
    EXPECT_TRUE(r.out.contains("left for a desk that can ask")) << s(r.out);
    EXPECT_FALSE(r.out.contains("G-2 Guest 2 was written.")) << s(r.out);
    EXPECT_EQ(statusOf(db, "expo")["rewrites"].toInt(), 0);

    // With --yes the badge is rewritten: sent stays 2 and rewrites becomes 1. "Nobody" matches no
    // one.
    r = runCli(desk + QStringList{"--yes"}, "G-2\nNobody\n");
    EXPECT_EQ(r.exitCode, 0) << s(r.err);
    EXPECT_TRUE(r.out.contains("G-2 Guest 2 was written.")) << s(r.out);
    EXPECT_TRUE(r.out.contains("No one found for \"Nobody\"")) << s(r.out);
    st = statusOf(db, "expo");
    EXPECT_EQ(st["sent"].toInt(), 2);
    EXPECT_EQ(st["rewrites"].toInt(), 1);
    const QJsonArray desks = st["desks"].toArray();
    // Only the desk "front" wrote, and its sent count of 2 shows that rewrites are not counted as
    // sent.
    ASSERT_EQ(desks.size(), 1);
    EXPECT_EQ(desks[0].toObject()["desk"].toString(), "front");
    EXPECT_EQ(desks[0].toObject()["sent"].toInt(), 2);
}

// A lease or retry that is not a whole number above zero is refused by name
// before anything reaches the server, on both desk commands.
TEST(EventCli, ALeaseThatIsNotAPositiveNumberIsRefused)
{
    // Nothing here needs a server: each bad value must be refused before any connection to this
    // address is tried.
    const QString db = QStringLiteral("postgresql://desk@localhost/none");
    // A value that is not a number, zero and a negative number, spread over both desk commands.
    const QList<QStringList> cases{
        {"desk", "--event", "expo", "--db", db, "--port", "/dev/null", "--lease-seconds", "abc"},
        {"desk", "--event", "expo", "--db", db, "--port", "/dev/null", "--lease-seconds", "0"},
        {"send", "--event", "expo", "--db", db, "--port", "/dev/null", "--no-wait", "--lease-seconds", "-5"},
    };
    for (const QStringList& args : cases) {
        // Labels every failure with the arguments of the case that caused it.
        SCOPED_TRACE(args.join(u' ').toStdString());
        const CliRun r = runCli(args);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.err.contains(QStringLiteral("--lease-seconds wants a positive number"))) << r.err.toStdString();
    }
}
