// A list written by several bases at once, and hands-free writing: the queue
// the bases share and the store behind it, the record noting which base wrote
// each row, and runs against simulated bases on real pseudo-terminals.
#include "CliRunner.h"
#include "basesim/BaseSimulator.h"
#include "designer/LayeredImage.h"
#include "designer/MailMerge.h"
#include "link/BaseLink.h"
#include "link/SerialPort.h"
#include "lists/BadgeQueue.h"
#include "lists/BatchJob.h"
#include "lists/BatchRecord.h"
#include "lists/BatchRun.h"
#include "lists/RecordRowStore.h"
#include "transfer/ProductCatalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

// Both paths are fixed at build time under the source tree, so every test here reads the shipped
// config and the sample list template.
const QString kConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");
const QString kListTemplate = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples/visitor-list.wt");


// Each job pairs the sample design with the rows of the given CSV file and the width, height,
// palette and type of the one catalog item named here; find() is dereferenced as returned, so the
// config must list that name.
std::unique_ptr<BatchJob> makeJob(const QString& list)
{
    LayeredImage design;
    design.loadFromFile(kListTemplate);
    const ProductItem item = *ProductCatalog(kConfig).find(QStringLiteral("2.9\" BWR 296x128"));
    return std::make_unique<BatchJob>(design, CsvReader::load(list), BatchJob::Badge{item.width(), item.height(), item.palette, item.typeVal});
}

/// Runs the event loop until done() or the time is up.
bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    // The timer checks done() and the deadline every 10 ms, and the loop quits on the first tick
    // where either holds. The check before exec() returns at once when done() already holds, and
    // the last done() makes false mean the time ran out. Given a condition that never holds, it is
    // just a pause with the event loop running.
    QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    tick.start(10);
    if (!done())
        loop.exec();
    return done();
}

/// One base: the simulator on a pseudo-terminal and the program's side of it.
struct Base {
    // sim is started before its portPath() is handed to the port, and the link is then built on
    // that port.
    explicit Base(BaseSimOptions options)
        : sim(options)
    {
        sim.start();
        port.setPortName(sim.portPath());
        link = std::make_unique<BaseLink>(port);
        // The first timeout is 2000 ms; the badge result timeout keeps the BaseLink default.
        link->setTimeouts(2000, BaseLink::kDefaultBadgeResultTimeoutMs);
    }
    // The link, built on port, is dropped in the body, before port and sim are destroyed.
    ~Base() { link.reset(); }
    BaseSimulator sim;
    SerialPort port;
    std::unique_ptr<BaseLink> link;
};

/// Each row of the record: how often it was sent, and by which bases.
std::map<int, std::vector<int>> sentBy(const BatchRecord& record)
{
    // Unsent entries are left out; a row whose vector holds more than one base was recorded as
    // sent more than once, which the tests check for.
    std::map<int, std::vector<int>> out;
    for (const BatchEntry& e : record.entries())
        if (e.sent())
            out[e.row].push_back(e.base);
    return out;
}

} // namespace

TEST(BadgeQueue, HandsOutEachRowOnceAndAFailedRowFirst)
{
    // Rows come out in the given order, and a row given back goes ahead of rows not yet handed
    // out: after giveBack(5) the next take is 5, not 6. Giving back 6, which was never taken,
    // leaves pending at 2 rather than 3.
    BadgeQueue queue({4, 5, 6});
    EXPECT_EQ(queue.take(), 4);
    EXPECT_EQ(queue.take(), 5);
    EXPECT_EQ(queue.inProgress(), (std::set<int>{4, 5}));
    queue.giveBack(5); // its base failed
    queue.giveBack(6); // never handed out: not a second copy
    EXPECT_EQ(queue.pending(), 2u);
    EXPECT_EQ(queue.take(), 5);
    queue.done(4);
    queue.done(5);
    // finished() needs every row done, not just none in progress: 6 is still pending here.
    EXPECT_FALSE(queue.finished());
    EXPECT_EQ(queue.take(), 6);
    // take() returns nullopt once nothing is pending, even while 6 is still in progress.
    EXPECT_EQ(queue.take(), std::nullopt);
    queue.done(6);
    EXPECT_TRUE(queue.finished());
}

TEST(BatchRecord, NotesTheBaseOfEachRowAndStillReadsRecordsWithoutOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.record.csv"));
    const QDateTime when(QDate(2026, 3, 1), QTime(9, 30, 0), Qt::UTC);
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("Row,Name,Time,Result\r\n1,Ann Lee,2026-03-01T09:30:00Z,sent\r\n");
    }
    // A record file in the older four-column layout loads with base 0 for its row.
    BatchRecord record(path, QStringLiteral("Name"));
    record.load();
    ASSERT_EQ(record.entries().size(), 1u);
    EXPECT_EQ(record.entries()[0].base, 0);
    record.add(2, QStringLiteral("Bo"), QStringLiteral("sent"), when, 3);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Adding a row rewrites the whole file with a Base column: the older row gets an empty Base
    // cell, not 0, and the new row ends in 3.
    EXPECT_EQ(file.readAll(), QByteArray("Row,Name,Time,Result,Base\r\n1,Ann Lee,2026-03-01T09:30:00Z,sent,\r\n"
                                         "2,Bo,2026-03-01T09:30:00Z,sent,3\r\n"));
    BatchRecord again(path, QStringLiteral("Name"));
    again.load();
    ASSERT_EQ(again.entries().size(), 2u);
    EXPECT_EQ(again.entries()[0].base, 0);
    EXPECT_EQ(again.entries()[1].base, 3);

    // A Base cell that names no base is refused, not read as base 0.
    QFile bad(path);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("Row,Name,Time,Result,Base\r\n1,Ann Lee,2026-03-01T09:30:00Z,sent,two\r\n");
    bad.close();
    EXPECT_THROW(again.load(), KvellisError);
}

// Twelve rows over three simulated bases with a write delay of 120 ms, so rows spread over the
// bases and the unplug below lands while base 2 is still writing.
TEST(BatchRun, RowsSpreadOverThreeBasesAndAnUnpluggedBaseLosesNothing)
{
    QTemporaryDir dir;
    const int rows = 12;
    auto job = makeJob(writeGuestList(dir.path(), rows));
    BaseSimOptions options;
    options.writeDelayMs = 120;
    std::vector<std::unique_ptr<Base>> bases;
    std::vector<BaseLink*> links;
    // Signals number bases from 1 in the order of links: bases[0] is base 1, bases[1] is base 2
    // and bases[2] is base 3, which is why base 2 is stopped through bases[1].
    for (int i = 0; i < 3; ++i) {
        bases.push_back(std::make_unique<Base>(options));
        links.push_back(bases.back()->link.get());
    }
    // The store starts from the rows the job still has to write and hands them out to all three
    // links.
    RecordRowStore store(*job, job->rowsLeft());
    BatchRun run(*job, store, links);
    run.setAutoNext(true);
    std::map<int, int> sentPerBase;
    std::vector<int> failedBases;
    bool ended = false;
    bool complete = false;
    QObject::connect(&run, &BatchRun::rowSent, &run, [&](int base, int) { ++sentPerBase[base]; });
    // rowSending for base 2 after two of its rows were sent marks its third badge; the simulator
    // is stopped 30 ms later, while that write is still under way.
    QObject::connect(&run, &BatchRun::rowSending, &run, [&](int base, int) {
        // Base 2 is unplugged in the middle of its third badge.
        if (base == 2 && sentPerBase[2] == 2)
            QTimer::singleShot(30, &run, [&] { bases[1]->sim.stop(); });
    });
    QObject::connect(&run, &BatchRun::baseFailed, &run, [&](int base, int, const QString&) { failedBases.push_back(base); });
    QObject::connect(&run, &BatchRun::finished, &run, [&](bool c) { ended = true; complete = c; });
    run.start();
    ASSERT_TRUE(runUntil([&] { return ended; }, 60000));

    EXPECT_TRUE(complete);
    // Only base 2 fails, keeping the two rows it finished; the other ten rows split between bases
    // 1 and 3, at least three each.
    EXPECT_EQ(failedBases, std::vector<int>{2});
    EXPECT_EQ(sentPerBase[2], 2);
    EXPECT_GE(sentPerBase[1], 3);
    EXPECT_GE(sentPerBase[3], 3);
    // Each row exactly once in the record, by the base that says it wrote it.
    BatchRecord record(job->record().path(), QStringLiteral("Name"));
    record.load();
    const auto sent = sentBy(record);
    // Twelve distinct rows, each sent by a single base: the row lost on base 2 was given back and
    // written once elsewhere.
    ASSERT_EQ(int(sent.size()), rows);
    std::map<int, int> recordedPerBase;
    for (const auto& [row, by] : sent) {
        ASSERT_EQ(by.size(), 1u) << "row " << row;
        ++recordedPerBase[by[0]];
    }
    // The record and the rowSent signals must agree base by base.
    EXPECT_EQ(recordedPerBase, sentPerBase);
    // The row base 2 was writing is recorded as failed there and sent by another base.
    const auto failed = std::find_if(record.entries().begin(), record.entries().end(),
                                     [](const BatchEntry& e) { return e.result.startsWith(QLatin1String("failed: ")); });
    ASSERT_NE(failed, record.entries().end());
    EXPECT_EQ(failed->base, 2);
    EXPECT_NE(sent.at(failed->row)[0], 2);
    // The bases still plugged in got one complete image per row they wrote.
    EXPECT_EQ(int(bases[0]->sim.receivedImages().size()), sentPerBase[1]);
    EXPECT_EQ(int(bases[2]->sim.receivedImages().size()), sentPerBase[3]);
    EXPECT_TRUE(bases[0]->sim.violations().isEmpty()) << bases[0]->sim.violations().join('\n').toStdString();
}

TEST(BatchRun, HandsFreeSendsWhenABadgeIsLaidOnAndWaitsUntilItIsLifted)
{
    QTemporaryDir dir;
    auto job = makeJob(writeGuestList(dir.path(), 2));
    // The file at control holds on or off and tells the simulator whether a badge lies on the
    // base; the run starts with none.
    const QString control = dir.filePath(QStringLiteral("badge"));
    // ASSERT_TRUE inside this lambda leaves only the lambda when the file cannot be opened, and
    // the test goes on.
    const auto lay = [&](bool on) {
        QFile file(control);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(on ? "on\n" : "off\n");
    };
    lay(false);
    BaseSimOptions options;
    options.badgeControlFile = control;
    Base base(options);
    RecordRowStore store(*job, job->rowsLeft());
    BatchRun run(*job, store, {base.link.get()});
    run.setHandsFree(true);
    run.base(1).setPolling(60, 50);
    std::vector<QString> events;
    bool ended = false;
    QObject::connect(&run, &BatchRun::rowAwaiting, &run, [&](int, int row) { events.push_back(QStringLiteral("wait %1").arg(row)); });
    QObject::connect(&run, &BatchRun::rowSent, &run, [&](int, int row) { events.push_back(QStringLiteral("sent %1").arg(row)); });
    QObject::connect(&run, &BatchRun::awaitingLift, &run, [&](int, int row) { events.push_back(QStringLiteral("lift %1").arg(row)); });
    QObject::connect(&run, &BatchRun::finished, &run, [&](bool) { ended = true; });
    run.start();

    // No badge: the base keeps asking and sends nothing.
    runUntil([] { return false; }, 400);
    EXPECT_EQ(events, std::vector<QString>{"wait 0"});
    EXPECT_TRUE(base.sim.receivedImages().empty());
    const std::vector<std::uint8_t> codes = base.sim.receivedCodes();
    EXPECT_GE(std::count(codes.begin(), codes.end(), 0xA5), 3);

    lay(true);
    ASSERT_TRUE(runUntil([&] { return events.size() >= 3; }, 10000));
    // Laying the badge on sends row 0 and then asks for that badge to be lifted, in that order.
    EXPECT_EQ(events, (std::vector<QString>{"wait 0", "sent 0", "lift 0"}));
    // The written badge still lies there: the next row waits for it to go.
    runUntil([] { return false; }, 400);
    // Still three events and one image after another 400 ms: row 1 is not offered while the
    // written badge lies there.
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(base.sim.receivedImages().size(), 1u);

    lay(false);
    ASSERT_TRUE(runUntil([&] { return events.size() >= 4; }, 10000));
    // Lifting it lets row 1 wait for the next badge.
    EXPECT_EQ(events.back(), "wait 1");
    lay(true);
    ASSERT_TRUE(runUntil([&] { return ended; }, 10000));
    EXPECT_EQ(events, (std::vector<QString>{"wait 0", "sent 0", "lift 0", "wait 1", "sent 1"}));
    EXPECT_EQ(base.sim.receivedImages().size(), 2u);
    BatchRecord record(job->record().path(), QStringLiteral("Name"));
    record.load();
    // Record rows count from 1 while the run's rows count from 0: rows 0 and 1 are recorded as 1
    // and 2.
    EXPECT_EQ(record.sentRows(), (std::set<int>{1, 2}));
}
namespace {

/// A store whose answers come later, as from a database: every call is
/// carried out after a pause, and at first the store is out of reach.
class LateStore : public RowStore {
public:
    // Every call reaches the wrapped RecordRowStore 40 ms later, and its signals are passed on
    // unchanged; at start the store reports waiting at once and reachable after 150 ms.
    LateStore(BatchJob& job, std::vector<int> rows)
        : m_inner(job, std::move(rows))
    {
        connect(&m_inner, &RowStore::rowTaken, this, &RowStore::rowTaken);
        connect(&m_inner, &RowStore::noRow, this, &RowStore::noRow);
        connect(&m_inner, &RowStore::failed, this, &RowStore::failed);
        connect(&m_inner, &RowStore::rowsLeft, this, &RowStore::rowsLeft);
        // Both single shots fire from the event loop, so the signals come only after the
        // constructor returns and the run has been connected.
        QTimer::singleShot(0, this, [this] { emit waiting(KvellisError(QStringLiteral("the shared list is out of reach"))); });
        QTimer::singleShot(150, this, [this] { emit reachable(); });
    }

    void resume() override { later([this] { m_inner.resume(); }); }
    void take(int base) override { later([this, base] { m_inner.take(base); }); }
    void markSending(int base, int row) override { later([this, base, row] { m_inner.markSending(base, row); }); }
    void markSent(int base, int row) override { mark([this, base, row] { m_inner.markSent(base, row); }); }
    void markFailed(int base, int row, const QString& why) override { mark([=, this] { m_inner.markFailed(base, row, why); }); }
    void markSkipped(int base, int row, const QString& why) override { mark([=, this] { m_inner.markSkipped(base, row, why); }); }
    void giveBack(int base, int row) override { mark([this, base, row] { m_inner.giveBack(base, row); }); }
    // allDone() stays false while a delayed mark has not yet reached the inner store, so the run
    // cannot finish on a state the record does not hold yet.
    bool allDone() const override { return m_pendingMarks == 0 && m_inner.allDone(); }

private:
    void later(std::function<void()> call) { QTimer::singleShot(40, this, std::move(call)); }
    // The mark is counted while its 40 ms pause runs; after the inner call the count drops and
    // changed is emitted.
    void mark(std::function<void()> call)
    {
        ++m_pendingMarks;
        later([this, call = std::move(call)] {
            call();
            --m_pendingMarks;
            emit changed();
        });
    }

    RecordRowStore m_inner;
    int m_pendingMarks = 0;
};

} // namespace

// Six rows over two bases with default options behind the LateStore above: the run reports the
// store waiting once, with its message, then reachable, and still finishes complete.
TEST(BatchRun, AStoreThatAnswersLaterAndIsOutOfReachAtFirstLosesNothing)
{
    QTemporaryDir dir;
    const int rows = 6;
    auto job = makeJob(writeGuestList(dir.path(), rows));
    std::vector<std::unique_ptr<Base>> bases;
    std::vector<BaseLink*> links;
    for (int i = 0; i < 2; ++i) {
        bases.push_back(std::make_unique<Base>(BaseSimOptions{}));
        links.push_back(bases.back()->link.get());
    }
    LateStore store(*job, job->rowsLeft());
    BatchRun run(*job, store, links);
    run.setAutoNext(true);
    QStringList waited;
    bool reachable = false;
    bool ended = false;
    bool complete = false;
    QObject::connect(&run, &BatchRun::storeWaiting, &run, [&](const KvellisError& what) { waited << what.message(); });
    QObject::connect(&run, &BatchRun::storeReachable, &run, [&] { reachable = true; });
    QObject::connect(&run, &BatchRun::finished, &run, [&](bool c) { ended = true; complete = c; });
    run.start();
    ASSERT_TRUE(runUntil([&] { return ended; }, 60000));
    EXPECT_TRUE(complete);
    EXPECT_EQ(waited, QStringList{QStringLiteral("the shared list is out of reach")});
    EXPECT_TRUE(reachable);
    BatchRecord record(job->record().path(), QStringLiteral("Name"));
    record.load();
    const auto sent = sentBy(record);
    ASSERT_EQ(int(sent.size()), rows);
    for (const auto& [row, by] : sent)
        EXPECT_EQ(by.size(), 1u) << "row " << row;
    // Across both simulators, one image per row: no row was written twice during the delays.
    EXPECT_EQ(bases[0]->sim.receivedImages().size() + bases[1]->sim.receivedImages().size(), std::size_t(rows));
}

TEST(RecordRowStore, HandsOutRowsNotesEachResultAndSaysWhenTheRecordCannotBeWritten)
{
    QTemporaryDir dir;
    auto job = makeJob(writeGuestList(dir.path(), 3));
    RecordRowStore store(*job, {0, 1, 2}, /*noteBases*/ true);
    std::vector<QString> said;
    QObject::connect(&store, &RowStore::rowTaken, &store, [&](int base, int row) { said.push_back(QStringLiteral("%1 takes %2").arg(base).arg(row)); });
    QObject::connect(&store, &RowStore::noRow, &store, [&](int base) { said.push_back(QStringLiteral("none for %1").arg(base)); });
    QObject::connect(&store, &RowStore::rowsLeft, &store, [&](const std::vector<int>& rows) { said.push_back(QStringLiteral("left %1").arg(rows.size())); });
    std::vector<QString> failures;
    QObject::connect(&store, &RowStore::failed, &store, [&](const KvellisError& e) { failures.push_back(e.message()); });

    // Base 1 takes row 0 and base 2 row 1; row 0 is sent and row 1 fails, so base 1 gets row 1
    // next. Giving it back writes nothing, and resume() reports two rows left, 1 and 2. Row 1 is
    // then skipped, row 2 sent, and base 2 finds none.
    store.take(1);
    store.take(2);
    store.markSent(1, 0);
    store.markFailed(2, 1, QStringLiteral("no answer"));  // row 1 comes back first
    store.take(1);
    store.giveBack(1, 1);                                  // the base stopped before writing
    store.resume();
    store.take(2);
    store.markSkipped(2, 1, QStringLiteral("skipped at the base"));
    // Row 2 is still untaken, so the store is not done even with row 1 skipped.
    EXPECT_FALSE(store.allDone());
    store.take(1);
    store.markSent(1, 2);
    store.take(2);
    EXPECT_TRUE(store.allDone());
    EXPECT_EQ(said, (std::vector<QString>{"1 takes 0", "2 takes 1", "1 takes 1", "left 2", "2 takes 1", "1 takes 2", "none for 2"}));
    EXPECT_TRUE(failures.empty());
    BatchRecord record(job->record().path(), QStringLiteral("Name"));
    record.load();
    // Four entries, sent, failed, skipped and sent; the give-back added none.
    ASSERT_EQ(record.entries().size(), 4u);
    EXPECT_EQ(record.entries()[1].result, QStringLiteral("failed: no answer"));
    EXPECT_EQ(record.entries()[1].base, 2);
    // Record rows count from 1: rows 0 and 2 are recorded as sent, and the skipped row 1 is not.
    EXPECT_EQ(record.sentRows(), (std::set<int>{1, 3}));

    // A record that cannot be written: the store says so and keeps going.
    const QString blocked = job->record().path();
    QFile::remove(blocked);
    // A folder at the record's path makes the write fail; the store must emit failed once and not
    // throw, since markSent is called straight from the test.
    ASSERT_TRUE(QDir().mkpath(blocked)); // a folder where the record should be
    RecordRowStore stuck(*job, {0});
    QObject::connect(&stuck, &RowStore::failed, &stuck, [&](const KvellisError& e) { failures.push_back(e.message()); });
    stuck.take(1);
    stuck.markSent(1, 0);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("Cannot write the record"))) << failures[0].toStdString();
}

// A badge already on the base when a hands-free run starts is never written on: the run first
// waits for an empty base, even across a stop and a new run on the same link.
TEST(BatchRun, HandsFreeNeverWritesOnABadgeLeftOnTheBaseAfterAStop)
{
    QTemporaryDir dir;
    auto job = makeJob(writeGuestList(dir.path(), 2));
    const QString control = dir.filePath(QStringLiteral("badge"));
    const auto lay = [&](bool on) {
        QFile file(control);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(on ? "on\n" : "off\n");
    };
    // A badge lies on the base before the run starts: it may be one written before.
    lay(true);
    BaseSimOptions options;
    options.badgeControlFile = control;
    Base base(options);
    std::vector<QString> events;
    bool ended = false;
    const auto watch = [&](BatchRun& run) {
        run.setHandsFree(true);
        run.base(1).setPolling(100, 80);
        QObject::connect(&run, &BatchRun::awaitingEmptyBase, &run, [&](int) { events.push_back(QStringLiteral("empty?")); });
        QObject::connect(&run, &BatchRun::rowAwaiting, &run, [&](int, int row) { events.push_back(QStringLiteral("wait %1").arg(row)); });
        QObject::connect(&run, &BatchRun::rowSent, &run, [&](int, int row) { events.push_back(QStringLiteral("sent %1").arg(row)); });
        QObject::connect(&run, &BatchRun::awaitingLift, &run, [&](int, int row) { events.push_back(QStringLiteral("lift %1").arg(row)); });
        QObject::connect(&run, &BatchRun::finished, &run, [&](bool) { ended = true; });
    };
    {
        RecordRowStore store(*job, job->rowsLeft());
        BatchRun run(*job, store, {base.link.get()});
        watch(run);
        run.start();
        // The badge stays: the base only looks, and writes nothing.
        runUntil([] { return false; }, 600);
        EXPECT_EQ(events, std::vector<QString>{"empty?"});
        EXPECT_TRUE(base.sim.receivedImages().empty());

        lay(false);
        ASSERT_TRUE(runUntil([&] { return events.size() >= 2; }, 10000));
        lay(true);
        ASSERT_TRUE(runUntil([&] { return events.size() >= 4; }, 10000));
        EXPECT_EQ(events, (std::vector<QString>{"empty?", "wait 0", "sent 0", "lift 0"}));
        // Stopped with the written badge still on the base.
        run.stop();
        // ended is checked straight after stop(), with no event loop between, so stop() must emit
        // finished before it returns.
        ASSERT_TRUE(ended);
    }
    ASSERT_EQ(base.sim.receivedImages().size(), 1u);

    // Send list again, the first person's badge still on the base: it is not overwritten.
    events.clear();
    ended = false;
    // rowsLeft() is read again: row 0 is in the record now, so only row 1 is handed out, as wait 1
    // below shows.
    RecordRowStore store(*job, job->rowsLeft());
    BatchRun run(*job, store, {base.link.get()});
    watch(run);
    run.start();
    runUntil([] { return false; }, 1500);
    EXPECT_EQ(events, std::vector<QString>{"empty?"});
    EXPECT_EQ(base.sim.receivedImages().size(), 1u);

    lay(false);
    ASSERT_TRUE(runUntil([&] { return events.size() >= 2; }, 10000));
    EXPECT_EQ(events.back(), "wait 1");
    lay(true);
    ASSERT_TRUE(runUntil([&] { return ended; }, 10000));
    EXPECT_EQ(base.sim.receivedImages().size(), 2u);
    BatchRecord record(job->record().path(), QStringLiteral("Name"));
    record.load();
    const auto sent = sentBy(record);
    // Record rows 1 and 2 were each sent once, both by base 1: nothing was written twice across
    // the two runs.
    EXPECT_EQ(sent, (std::map<int, std::vector<int>>{{1, {1}}, {2, {1}}}));
}
