// The Batch window's shared event as a person meets it: a real PostgreSQL
// server, the simulated base on a pseudo-terminal, controls reached by object
// name and accessible name.
#include "AccessibleSupport.h"
#include "PostgresServer.h"
#include "WaitFor.h"
#include "WindowControls.h"
#include "app/TfrmBatch.h"
#include "app/TfrmMain.h"
#include "basesim/BaseSimulator.h"
#include "events/EventConnection.h"
#include "events/EventSql.h"
#include "i18n/StringTable.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSqlDatabase>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

// Exercises the Batch window's shared-event dialog against a fresh PostgreSQL database and a
// simulated base on a pseudo-terminal. It covers connecting, opening the event "expo", following
// other desks' claims and writes, and writing badges on demand with a question before any rewrite.
// It also covers running the event on the base, asking for a password without leaking it, and
// carrying on through a server outage. SetUp seeds the schema, the event and four rows through its
// own connection, which later also acts as another desk. openSharedEvent walks the user interface
// to the dialog, and connectAndOpen finishes the connection. PrintTo sits in Qt's namespace so
// that gtest finds it for QString by argument-dependent lookup.
QT_BEGIN_NAMESPACE
/// Failure messages show texts as text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {
// KVELLIS_SOURCE_DIR is a string literal joined with the path at compile time.
const QString kSamples = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples");

QString accessibleName(QObject* object)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
    // An empty name is returned when Qt has no accessible interface for the object, so comparisons
    // fail instead of crashing.
    return a ? a->text(QAccessible::Name) : QString();
}

/// The rewrite question on show (an earlier one may wait for its deletion).
QMessageBox* openQuestion(QWidget* dialog)
{
    // Looked up by object name, and only a visible box counts.
    for (QMessageBox* box : dialog->findChildren<QMessageBox*>(QStringLiteral("dlgWriteAgain")))
        if (box->isVisible())
            return box;
    return nullptr;
}

/// Every Qt message of the test, to look for what must never be printed.
QStringList g_messages;
// Appends every message whatever its type, so later checks can search all output.
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages << text;
}

/// The main window on the shipped list template, its Batch window on a list,
/// and an event "expo" in a fresh database of the test's server.
class SharedEventWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One server is shared by all tests; a missing server skips the test rather than failing
        // it.
        server = PostgresServer::shared();
        if (!server)
            GTEST_SKIP() << "no PostgreSQL server: " << PostgresServer::why().toStdString();
        // A new database per test keeps rows and claims from leaking between tests.
        database = server->newDatabase();
        ASSERT_FALSE(database.isEmpty());
        // The connection name must match the removeDatabase call in TearDown.
        sql = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("window-test"));
        EventConnection::parse(server->uri(database)).applyTo(sql);
        ASSERT_TRUE(sql.open());
        EventSql::prepareSchema(sql, true);
        QFile tpl(kSamples + QStringLiteral("/visitor-list.wt"));
        ASSERT_TRUE(tpl.open(QIODevice::ReadOnly));
        // The Badge values V-0001 to V-0004 are the keys the on-demand test types.
        eventId = EventSql::createEvent(sql, QStringLiteral("expo"), tpl.readAll(), QStringLiteral("visitor-list.wt"), QStringLiteral("Badge"),
                                        {QStringLiteral("Name"), QStringLiteral("Company"), QStringLiteral("Badge")});
        // Four rows, one of them with non-ASCII text, give the "Pending: 4" and "4 rows" seen
        // later.
        EventSql::addRows(sql, eventId, 2,
                          {{"Ann Lee", "Northwind Traders", "V-0001"}, {"Bo Smith", "Contoso", "V-0002"}, {"Ann Wu", "Contoso", "V-0003"},
                           {"李雷", "华为", "V-0004"}});
        // Started before any window, because openSharedEvent passes the simulator's port path to
        // the main window.
        base.start();
    }

    void TearDown() override
    {
        if (window) {
            // Any open question is answered No before the window goes, so no modal box outlives
            // its parent.
            for (QMessageBox* box : window->findChildren<QMessageBox*>())
                box->done(QMessageBox::No);
        }
        window.reset();
        // The handle must be dropped before removeDatabase; otherwise Qt warns that the connection
        // is still in use.
        sql = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("window-test"));
        qunsetenv("KVELLIS_EVENT_DB");
        // busAddress is set only by the password test. An empty saved value is treated as "was
        // unset" and removed; otherwise the old address is put back.
        if (busAddress && busAddress->isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else if (busAddress)
            qputenv("DBUS_SESSION_BUS_ADDRESS", *busAddress);
    }

    /// Opens the Batch window and its shared event; null on failure (reported).
    QDialog* openSharedEvent()
    {
        // The temporary directory becomes resourceDir, so the configuration and anything the
        // program writes stay inside it.
        if (!QFile::copy(QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml"), dir.filePath(QStringLiteral("config.xml")))) {
            ADD_FAILURE() << "config.xml was not copied";
            return nullptr;
        }
        const QString list = dir.filePath(QStringLiteral("visitors.csv"));
        if (!QFile::copy(kSamples + QStringLiteral("/visitors.csv"), list)) {
            ADD_FAILURE() << "the list was not copied";
            return nullptr;
        }
        MainWindowOptions options;
        options.resourceDir = dir.path();
        options.port = base.portPath();
        // base.portPath() connects the window to the simulated base started in SetUp.
        window = std::make_unique<TfrmMain>(strings, options);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            ADD_FAILURE() << "the window was not shown";
            return nullptr;
        }
        window->openTemplateChecked(kSamples + QStringLiteral("/visitor-list.wt"));
        // Batch asks for a list through a file dialog named dlgOpenList before its window exists.
        QTest::mouseClick(control<QPushButton>(*window, "btnBatch"), Qt::LeftButton);
        auto* chooser = window->findChild<QFileDialog*>(QStringLiteral("dlgOpenList"));
        if (!chooser) {
            ADD_FAILURE() << "Batch asked for no list";
            return nullptr;
        }
        chooser->selectFile(list);
        // QFileDialog's accept is not public, so it is called through QDialog, which still
        // dispatches to the file dialog's override.
        static_cast<QDialog*>(chooser)->accept();
        auto* batch = window->findChild<TfrmBatch*>();
        if (!batch) {
            ADD_FAILURE() << "no Batch window";
            return nullptr;
        }
        QPushButton* open = control<QPushButton>(*batch, "btnSharedEvent");
        if (!open)
            return nullptr;
        EXPECT_EQ(accessibleName(open), QStringLiteral("Shared event..."));
        QTest::mouseClick(open, Qt::LeftButton);
        // Found by object name under the Batch window, and it must also be visible.
        auto* dialog = batch->findChild<QDialog*>(QStringLiteral("TfrmSharedEvent"));
        if (!dialog || !dialog->isVisible()) {
            ADD_FAILURE() << "the shared event's window did not open";
            return nullptr;
        }
        return dialog;
    }

    /// Connects with the address typed and opens "expo".
    void connectAndOpen(QDialog* dialog, const QString& address)
    {
        auto* edit = control<QLineEdit>(*dialog, "edtEventDb");
        ASSERT_NE(edit, nullptr);
        edit->setText(address);
        // Desk 3 is the name later seen in the rewrite question and in the places table.
        control<QLineEdit>(*dialog, "edtDesk")->setText(QStringLiteral("3"));
        QTest::mouseClick(control<QPushButton>(*dialog, "btnConnect"), Qt::LeftButton);
        auto* events = control<QListWidget>(*dialog, "lstEvents");
        // Up to 15 seconds for the connection to list the event.
        KV_WAIT_EQ(events->count(), 1, 15000);
        // The event is a list item named like its label.
        ASSERT_NE(findAccessible(events, QAccessible::ListItem, QStringLiteral("expo")), nullptr);
        QTest::mouseClick(control<QPushButton>(*dialog, "btnOpenEvent"), Qt::LeftButton);
        // The header becomes visible once the event is open, which is the point the tests start
        // from.
        KV_WAIT_TRUE(control<QLabel>(*dialog, "lblEventHeader")->isVisible(), 15000);
    }

    /// Types a search into the on-demand box and presses Enter.
    static void search(QDialog* dialog, const QString& text)
    {
        auto* find = control<QLineEdit>(*dialog, "edtFind");
        // Cleared first so the new text does not add to the last search.
        find->clear();
        // Typed key by key, as a keyboard or scanner would.
        QTest::keyClicks(find, text);
        QTest::keyClick(find, Qt::Key_Return);
    }

    // Shared across tests and not owned here.
    PostgresServer* server = nullptr;
    QString database;
    // The test's own connection, used for seeding and to act as another desk.
    QSqlDatabase sql;
    int eventId = 0;
    BaseSimulator base;
    // Lives for the whole test; its files are searched for passwords at the end of the password
    // test.
    QTemporaryDir dir;
    StringTable strings;
    std::unique_ptr<TfrmMain> window;
    /// The session bus's address the test replaced, given back at its end.
    std::optional<QByteArray> busAddress;
};
} // namespace

TEST_F(SharedEventWindow, ConnectsChoosesTheEventAndFollowsOtherDesks)
{
    // The address comes from KVELLIS_EVENT_DB when it is set.
    qputenv("KVELLIS_EVENT_DB", server->uri(database).toUtf8());
    QDialog* dialog = openSharedEvent();
    ASSERT_NE(dialog, nullptr);
    // The address field is filled from KVELLIS_EVENT_DB before anything is typed.
    EXPECT_EQ(control<QLineEdit>(*dialog, "edtEventDb")->text(), server->uri(database));
    connectAndOpen(dialog, server->uri(database));
    auto* header = control<QLabel>(*dialog, "lblEventHeader");
    EXPECT_TRUE(header->text().startsWith(QStringLiteral("Event \"expo\" on kvellis@"))) << header->text().toStdString();
    EXPECT_TRUE(header->text().endsWith(QStringLiteral(": 4 rows"))) << header->text().toStdString();
    auto* pending = control<QLabel>(*dialog, "lblPending");
    // All four seeded rows are pending before any desk acts.
    KV_WAIT_EQ(pending->text(), QStringLiteral("Pending: 4"), 10000);
    EXPECT_EQ(accessibleName(pending), pending->text());
    // The address is remembered for the next time, and it holds no secret.
    EXPECT_EQ(QSettings().value(QStringLiteral("SharedEvent/Database")).toString(), server->uri(database));

    // Another desk claims a row and writes it: the view follows the server's announcements.
    const auto claimed = EventSql::claimNext(sql, eventId, QStringLiteral("desk-9"), 2, 60);
    ASSERT_TRUE(claimed);
    auto* inProgress = control<QLabel>(*dialog, "lblInProgress");
    KV_WAIT_EQ(inProgress->text(), QStringLiteral("In progress: 1"), 10000);
    EXPECT_EQ(accessibleName(inProgress), QStringLiteral("In progress: 1"));
    auto* places = control<QTableWidget>(*dialog, "tblPlaces");
    // Column 0 is the desk and column 1 the base; column 2 is checked later as its sent count.
    ASSERT_EQ(places->rowCount(), 1);
    EXPECT_EQ(places->item(0, 0)->text(), QStringLiteral("desk-9"));
    EXPECT_EQ(places->item(0, 1)->text(), QStringLiteral("2"));
    // Marking the claimed row Sent moves it from in progress to sent.
    EventSql::record(sql, eventId, {claimed->seq, RowState::Sent, {}, QStringLiteral("desk-9"), 2, QDateTime::currentDateTimeUtc()});
    KV_WAIT_EQ(control<QLabel>(*dialog, "lblSent")->text(), QStringLiteral("Sent: 1"), 10000);
    EXPECT_EQ(inProgress->text(), QStringLiteral("In progress: 0"));
    // 4 rows minus the one sent leave 3 pending.
    EXPECT_EQ(pending->text(), QStringLiteral("Pending: 3"));
    EXPECT_EQ(places->item(0, 2)->text(), QStringLiteral("1"));
}

TEST_F(SharedEventWindow, BadgesOnDemandByKeyByNameAndAgainOnlyWhenConfirmed)
{
    QDialog* dialog = openSharedEvent();
    ASSERT_NE(dialog, nullptr);
    connectAndOpen(dialog, server->uri(database));
    auto* result = control<QLabel>(*dialog, "lblFindResult");

    // A key typed (or scanned) and Enter: written at once.
    search(dialog, QStringLiteral("V-0002"));
    // Thirty seconds, since the write goes to the simulated base.
    KV_WAIT_EQ(result->text(), QStringLiteral("V-0002 Bo Smith was written."), 30000);
    EXPECT_EQ(accessibleName(result), result->text());
    // Exactly one image reached the base.
    EXPECT_EQ(base.receivedImages().size(), 1u);
    KV_WAIT_EQ(control<QLabel>(*dialog, "lblSent")->text(), QStringLiteral("Sent: 1"), 10000);

    // Nobody.
    search(dialog, QStringLiteral("Zed"));
    KV_WAIT_EQ(result->text(), QStringLiteral("No one found for \"Zed\"."), 10000);

    // The start of a name two people share: both listed, the person chooses.
    search(dialog, QStringLiteral("ann"));
    auto* matches = control<QListWidget>(*dialog, "lstMatches");
    KV_WAIT_TRUE(matches->isVisible(), 10000);
    // "ann" matches Ann Lee and Ann Wu regardless of case, but not Bo Smith.
    EXPECT_EQ(result->text(), QStringLiteral("2 people match \"ann\": choose one and press Enter."));
    ASSERT_EQ(matches->count(), 2);
    EXPECT_NE(findAccessible(matches, QAccessible::ListItem, QStringLiteral("V-0001 Ann Lee (pending)")), nullptr);
    EXPECT_NE(findAccessible(matches, QAccessible::ListItem, QStringLiteral("V-0003 Ann Wu (pending)")), nullptr);
    QTest::keyClick(matches, Qt::Key_Down);
    // One Down and Enter pick V-0003, as the result text then confirms.
    QTest::keyClick(matches, Qt::Key_Return);
    KV_WAIT_EQ(result->text(), QStringLiteral("V-0003 Ann Wu was written."), 30000);
    EXPECT_FALSE(matches->isVisible());
    EXPECT_EQ(base.receivedImages().size(), 2u);

    // Written already: asked first, without holding the window; No writes nothing.
    const QString at = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm"));
    search(dialog, QStringLiteral("V-0002"));
    QMessageBox* question = nullptr;
    // The assignment inside the condition keeps the box that was found.
    KV_WAIT_TRUE((question = openQuestion(dialog)) != nullptr, 10000);
    EXPECT_TRUE(question->isVisible());
    const QString asked = question->text();
    // The minute may have turned between the write and the question.
    EXPECT_TRUE(asked == QStringLiteral("V-0002 was written at desk 3, base 1 at %1. Write it again?").arg(at)
                || asked.startsWith(QStringLiteral("V-0002 was written at desk 3, base 1 at ")))
        << asked.toStdString();
    EXPECT_EQ(accessibleName(question), asked);
    // No leaves the base with the same two images.
    QTest::mouseClick(question->button(QMessageBox::No), Qt::LeftButton);
    KV_WAIT_EQ(result->text(), QStringLiteral("V-0002 was not written again."), 10000);
    EXPECT_EQ(base.receivedImages().size(), 2u);

    // Yes: written again, and counted as a rewrite.
    search(dialog, QStringLiteral("V-0002"));
    KV_WAIT_TRUE((question = openQuestion(dialog)) != nullptr, 10000);
    // Yes writes again, and the database counts one rewrite.
    QTest::mouseClick(question->button(QMessageBox::Yes), Qt::LeftButton);
    KV_WAIT_EQ(result->text(), QStringLiteral("V-0002 Bo Smith was written."), 30000);
    EXPECT_EQ(base.receivedImages().size(), 3u);
    KV_WAIT_EQ(EventSql::status(sql, eventId).rewrites, 1, 10000);

    // Chosen from the list with Enter: that Enter does not also answer the question it brings.
    search(dialog, QStringLiteral("ann"));
    KV_WAIT_TRUE(matches->isVisible(), 10000);
    // On failure, the message lists every match's accessible name and role.
    EXPECT_NE(findAccessible(matches, QAccessible::ListItem, QStringLiteral("V-0003 Ann Wu (sent)")), nullptr) << [&] {
        std::string names;
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(matches);
        for (int i = 0; i < list->childCount(); ++i)
            names += list->child(i)->text(QAccessible::Name).toStdString() + " / " + std::to_string(list->child(i)->role()) + "; ";
        return names;
    }();
    // V-0003 is already sent, so choosing it brings the question. The No click then proves that
    // the Enter did not answer it.
    QTest::keyClick(matches, Qt::Key_Down);
    QTest::keyClick(matches, Qt::Key_Return);
    KV_WAIT_TRUE((question = openQuestion(dialog)) != nullptr, 10000);
    EXPECT_TRUE(question->text().startsWith(QStringLiteral("V-0003 was written at desk 3, base 1 at "))) << question->text().toStdString();
    QTest::mouseClick(question->button(QMessageBox::No), Qt::LeftButton);
    KV_WAIT_EQ(result->text(), QStringLiteral("V-0003 was not written again."), 10000);
    // Three images still, since No wrote nothing.
    EXPECT_EQ(base.receivedImages().size(), 3u);
}

TEST_F(SharedEventWindow, RunsTheEventOnTheBatchWindowsBase)
{
    QDialog* dialog = openSharedEvent();
    ASSERT_NE(dialog, nullptr);
    connectAndOpen(dialog, server->uri(database));
    // Another desk holds one row: this desk's base writes the other three.
    ASSERT_TRUE(EventSql::claimNext(sql, eventId, QStringLiteral("desk-9"), 1, 600));

    QTest::mouseClick(control<QPushButton>(*dialog, "btnRunEvent"), Qt::LeftButton);
    auto* prompt = control<QLabel>(*dialog, "lblEventPrompt");
    KV_WAIT_EQ(prompt->text(), QStringLiteral("This desk joins the event: 3 rows pending."), 15000);
    QLabel* base1 = nullptr;
    KV_WAIT_TRUE((base1 = dialog->findChild<QLabel*>(QStringLiteral("lblBase1"))) != nullptr, 10000);
    KV_WAIT_EQ(base1->text(), QStringLiteral("Base 1: put badge 2 of 4 (Bo Smith) on the base, then press Next"), 15000);
    EXPECT_EQ(accessibleName(base1), base1->text());
    // Each Next writes one badge, so the sent count goes 1, 2, 3.
    for (int sent = 1; sent <= 3; ++sent) {
        QPushButton* next = nullptr;
        // The Next button is looked up on each pass and must be enabled before it is clicked.
        KV_WAIT_TRUE((next = dialog->findChild<QPushButton*>(QStringLiteral("btnNext1"))) && next->isEnabled(), 30000);
        EXPECT_EQ(accessibleName(next), QStringLiteral("Base 1: Next"));
        QTest::mouseClick(next, Qt::LeftButton);
        KV_WAIT_EQ(control<QLabel>(*dialog, "lblSent")->text(), QStringLiteral("Sent: %1").arg(sent), 30000);
    }
    KV_WAIT_EQ(base1->text(), QStringLiteral("Base 1: no badge left for this base."), 15000);
    EXPECT_EQ(base.receivedImages().size(), 3u);
    auto* places = control<QTableWidget>(*dialog, "tblPlaces");
    bool found = false;
    for (int r = 0; r < places->rowCount(); ++r) {
        // The line for desk 3 must show 3 badges sent.
        if (places->item(r, 0)->text() == QStringLiteral("3")) {
            found = true;
            EXPECT_EQ(places->item(r, 2)->text(), QStringLiteral("3"));
        }
    }
    EXPECT_TRUE(found) << "no line for desk 3";
    // The run waits for the row another desk holds; Stop ends it.
    QTest::mouseClick(control<QPushButton>(*dialog, "btnStopEvent"), Qt::LeftButton);
    // Stopping reports the number of badges this desk wrote.
    KV_WAIT_EQ(prompt->text(), QStringLiteral("This desk wrote 3 badges and stopped."), 15000);
}

TEST_F(SharedEventWindow, APasswordIsAskedForAndNeverShownStoredOrPrinted)
{
    // A role that must give its password may read the event and record rows.
    ASSERT_TRUE(server->sql(database, QStringLiteral("GRANT SELECT, UPDATE ON kvellis_schema, kvellis_events, kvellis_rows TO guarded")));
    const QString wrong = QStringLiteral("wrong-passw0rd");
    const QString right = QStringLiteral("right-password");
    // No keyring here (a bus that is not there): "Remember" says it could not keep it, and nothing else does.
    busAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // The bus address points at a socket that does not exist in the temporary directory, so no
    // keyring can be reached.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=%1/no-bus").arg(dir.path()).toUtf8());
    g_messages.clear();
    // Every Qt message from here on is kept; the previous handler is put back once the event is
    // open.
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    QDialog* dialog = openSharedEvent();
    ASSERT_NE(dialog, nullptr);
    auto* address = control<QLineEdit>(*dialog, "edtEventDb");
    auto* status = control<QLabel>(*dialog, "lblConnection");

    // A password in the address is refused without being repeated.
    address->setText(QStringLiteral("postgresql://guarded:%1@/%2?host=%3").arg(wrong, database, server->socketDir()));
    QTest::mouseClick(control<QPushButton>(*dialog, "btnConnect"), Qt::LeftButton);
    // The refusal text names no password.
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("This address holds a password"))) << status->text().toStdString();

    // The server asks for it: the window asks the person.
    address->setText(server->uri(database, QStringLiteral("guarded")));
    QTest::mouseClick(control<QPushButton>(*dialog, "btnConnect"), Qt::LeftButton);
    auto* password = control<QLineEdit>(*dialog, "edtPassword");
    KV_WAIT_TRUE(password->isVisible(), 15000);
    // Typed characters are masked.
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    auto* label = control<QLabel>(*dialog, "lblPassword");
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("The server asks for the password of guarded@"))) << label->text().toStdString();
    EXPECT_EQ(accessibleName(label), label->text());
    EXPECT_EQ(accessibleName(password), QStringLiteral("Password"));
    EXPECT_EQ(accessibleName(control<QCheckBox>(*dialog, "chkRemember")), QStringLiteral("Remember in the system's keyring"));

    // A wrong one is refused and asked again.
    QTest::keyClicks(password, wrong);
    QTest::keyClick(password, Qt::Key_Return);
    KV_WAIT_TRUE(label->text().startsWith(QStringLiteral("The server refused the password of guarded@")), 15000);
    // After a refusal the box is emptied for another try.
    EXPECT_TRUE(password->text().isEmpty());

    // The right one connects; the password box empties and goes.
    QTest::mouseClick(control<QCheckBox>(*dialog, "chkRemember"), Qt::LeftButton);
    QTest::keyClicks(password, right);
    QTest::keyClick(password, Qt::Key_Return);
    auto* events = control<QListWidget>(*dialog, "lstEvents");
    KV_WAIT_EQ(events->count(), 1, 15000);
    EXPECT_FALSE(password->isVisible());
    // Once connected, the box is hidden and empty.
    EXPECT_TRUE(password->text().isEmpty());
    KV_WAIT_TRUE(status->text().contains(QStringLiteral("The password could not be kept in the system's keyring: ")), 15000);
    EXPECT_EQ(accessibleName(status), status->text());
    QTest::mouseClick(control<QPushButton>(*dialog, "btnOpenEvent"), Qt::LeftButton);
    KV_WAIT_EQ(control<QLabel>(*dialog, "lblPending")->text(), QStringLiteral("Pending: 4"), 15000);
    qInstallMessageHandler(previous);

    // Neither password anywhere: the window's texts, the messages, the settings, the program's files.
    QStringList outputs = g_messages;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        outputs << accessibleName(w);
        if (auto* l = qobject_cast<QLabel*>(w))
            outputs << l->text();
    }
    QSettings settings;
    // Synced so the file read below holds what was stored.
    settings.sync();
    for (const QString& key : settings.allKeys())
        outputs << settings.value(key).toString();
    QFile settingsFile(settings.fileName());
    if (settingsFile.open(QIODevice::ReadOnly))
        outputs << QString::fromUtf8(settingsFile.readAll());
    // Every file under the temporary directory is searched, including the copied configuration and
    // list.
    QDirIterator files(dir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        if (f.open(QIODevice::ReadOnly))
            outputs << QString::fromUtf8(f.readAll());
    }
    for (const QString& text : outputs) {
        // Neither password may appear in any gathered text.
        EXPECT_FALSE(text.contains(right)) << text.toStdString();
        EXPECT_FALSE(text.contains(wrong)) << text.toStdString();
    }
}

TEST_F(SharedEventWindow, TheRunSaysWhileTheServerIsAwayAndUploadsWhenItIsBack)
{
    QDialog* dialog = openSharedEvent();
    ASSERT_NE(dialog, nullptr);
    connectAndOpen(dialog, server->uri(database));
    QTest::mouseClick(control<QPushButton>(*dialog, "btnRunEvent"), Qt::LeftButton);
    auto* prompt = control<QLabel>(*dialog, "lblEventPrompt");
    KV_WAIT_EQ(prompt->text(), QStringLiteral("This desk joins the event: 4 rows pending."), 15000);
    QPushButton* next = nullptr;
    KV_WAIT_TRUE((next = dialog->findChild<QPushButton*>(QStringLiteral("btnNext1"))) && next->isEnabled(), 30000);

    // The server goes away; the badge in hand is written and its result waits here.
    ASSERT_TRUE(server->stop());
    QTest::mouseClick(next, Qt::LeftButton);
    KV_WAIT_EQ(prompt->text(), QStringLiteral("Shared event unreachable: 1 results waiting; retrying"), 30000);
    EXPECT_EQ(accessibleName(prompt), prompt->text());
    // The badge reached the base even though its result could not be uploaded.
    EXPECT_EQ(base.receivedImages().size(), 1u);
    const bool started = server->start();
    ASSERT_TRUE(started);
    KV_WAIT_EQ(prompt->text(), QStringLiteral("Shared event reachable again; going on."), 30000);
    // After the restart the waiting result is uploaded and counted as sent.
    KV_WAIT_EQ(control<QLabel>(*dialog, "lblSent")->text(), QStringLiteral("Sent: 1"), 15000);
    QTest::mouseClick(control<QPushButton>(*dialog, "btnStopEvent"), Qt::LeftButton);
    KV_WAIT_TRUE(prompt->text().startsWith(QStringLiteral("This desk wrote 1 badges")), 15000);
}
