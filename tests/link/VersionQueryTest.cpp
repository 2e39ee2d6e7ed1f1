/*
 * Tests VersionQuery, which asks the base or a badge for its version through BaseLink over a
 * FakeTransport and reports through its finished signal. The parameterised test feeds answers of
 * different lengths. The other tests cover the wait, a late answer, an open failure, cancelling,
 * refusal during a transfer and a repeated start. QSignalSpy records each finished emission, and
 * resultOf takes the VersionResult out of one.
 */
#include "FakeTransport.h"
#include "QuietTraces.h"

#include "link/BaseLink.h"
#include "link/VersionQuery.h"
#include "log/KvellisError.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Takes the first argument of emission i, so the spy must already hold at least i + 1 emissions.
VersionResult resultOf(const QSignalSpy& spy, int i = 0)
{
    return spy.at(i).at(0).value<VersionResult>();
}

struct AsyncCase {
    const char* name;
    std::uint8_t code;
    ByteArray answer;
    const char* expected; ///< empty: no usable answer, the query ends after its wait
    // The badge type the link should hold afterwards, or 0 where the answer gives none.
    std::int32_t devType;
};

// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const AsyncCase& c, std::ostream* os)
{
    *os << c.name;
}

class AsyncVersionQuery : public ::testing::TestWithParam<AsyncCase> {};

// The answer comes on the caller's own thread, as the serial port's reads do in
// the window: only a query that returns to the event loop can ever see it.
TEST_P(AsyncVersionQuery, ReturnsAtOnceAndAnswersBySignal)
{
    const AsyncCase& c = GetParam();
    FakeTransport port;
    BaseLink link(port);
    // Answers only a frame whose code, at byte index 2, is the one this case asks with; any other
    // frame goes unanswered.
    port.setResponder([&](const ByteArray& frame) {
        if (frame.size() > 2 && frame[2] == c.code)
            port.answer(c.code, c.answer);
    });
    // Code 0xA3 selects the base, and any other code selects the badge.
    VersionQuery query(link, c.code == 0xA3 ? Device::Base : Device::Badge);
    query.setWaitMs(300);
    QSignalSpy spy(&query, &VersionQuery::finished);

    query.start();
    // Nothing was waited for: not even the query is written yet.
    EXPECT_TRUE(query.isRunning());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(port.frames().empty());

    ASSERT_TRUE(spy.wait(5000));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(port.isActive());
    // By the end the port is open at 921600 and has received one request with no payload.
    EXPECT_EQ(port.baud, 921600);
    ASSERT_EQ(port.frames().size(), 1u);
    EXPECT_EQ(port.frames()[0].code, c.code);
    EXPECT_TRUE(port.frames()[0].payload.empty());
    const VersionResult result = resultOf(spy);
    EXPECT_EQ(result.version, QString::fromLatin1(c.expected));
    EXPECT_EQ(result.succeeded(), !QString::fromLatin1(c.expected).isEmpty());
    EXPECT_FALSE(result.error.has_value());
    EXPECT_EQ(link.badgeType(), c.devType);
    EXPECT_FALSE(query.isRunning());
    // Exactly one end per query.
    EXPECT_FALSE(spy.wait(400));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AsyncVersionQuery,
    ::testing::Values(AsyncCase{"base18", 0xA3, {1, 8}, "1.8", 0},
                      AsyncCase{"base210", 0xA3, {2, 10}, "2.10", 0},
                      AsyncCase{"baseTooShort", 0xA3, {1}, "", 0},
                      AsyncCase{"badgeZeroMinor", 0xA5, {2, 0, 5}, "", 0},
                      AsyncCase{"badgeZeroMajor", 0xA5, {0, 3, 5}, "", 0},
                      AsyncCase{"badgeNoType", 0xA5, {2, 1}, "", 0},
                      AsyncCase{"badge21", 0xA5, {2, 1, 5}, "2.1", 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VersionQueryTiming, EveryCallerWaitsASecondByDefault)
{
    FakeTransport port;
    BaseLink link(port);
    VersionQuery query(link, Device::Base);
    EXPECT_EQ(query.waitMs(), VersionQuery::kDefaultWaitMs);
    EXPECT_GE(VersionQuery::kDefaultWaitMs, 500);
    // No answer ever comes, so the query ends only when the default wait runs out, as Failed with
    // no version.
    QSignalSpy spy(&query, &VersionQuery::finished);
    QElapsedTimer clock;
    clock.start();
    query.start();
    ASSERT_TRUE(spy.wait(5000));
    // No earlier than the wait (timers may fire a little early).
    EXPECT_GE(clock.elapsed(), VersionQuery::kDefaultWaitMs - 20);
    EXPECT_EQ(resultOf(spy).status, OperationStatus::Failed);
    EXPECT_TRUE(resultOf(spy).version.isEmpty());
}

TEST(VersionQueryTiming, ALateAnswerEndsTheWaitAndAnswerAfterItStillSetsTheField)
{
    FakeTransport port(true); // the answers come from another thread, as a serial port's do
    BaseLink link(port);
    // The base answers after 300 ms.
    port.setResponder([&](const ByteArray&) {
        // Each request schedules its answer 300 ms later on the port's thread, well inside the
        // default wait.
        QTimer::singleShot(300, &port, [&port] { port.answer(0xA3, {1, 8}); });
    });
    VersionQuery query(link, Device::Base);
    QSignalSpy spy(&query, &VersionQuery::finished);
    QElapsedTimer clock;
    clock.start();
    query.start();
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_LT(clock.elapsed(), VersionQuery::kDefaultWaitMs);
    EXPECT_EQ(resultOf(spy).version, "1.8");

    // With no responder and a 30 ms wait, the second query ends with no version, and the link's
    // stored base version is empty by then.
    port.setResponder({});
    query.setWaitMs(30);
    query.start();
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(resultOf(spy, 1).version, QString());
    EXPECT_EQ(link.baseVersion(), QString()); // the old text was cleared first
    // An answer after the query has ended still reaches the link, which then holds 1.9.
    port.answer(0xA3, {1, 9});
    ASSERT_TRUE(waitUntil([&] { return link.baseVersion() == "1.9"; }));
}

TEST(VersionQueryEnds, APortThatCannotOpenEndsWithTheOpenError)
{
    FakeTransport port;
    port.failOpen = true;
    BaseLink link(port);
    VersionQuery query(link, Device::Badge);
    QSignalSpy spy(&query, &VersionQuery::finished);
    query.start();
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(resultOf(spy).status, OperationStatus::Failed);
    const VersionResult result = resultOf(spy);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_TRUE(result.error->message().contains("Open Error")) << result.error->message().toStdString();
    // Waiting past the default wait shows that no timeout adds a second finished after the open
    // error.
    EXPECT_FALSE(spy.wait(VersionQuery::kDefaultWaitMs + 200)) << "one end only";
}

TEST(VersionQueryEnds, CancelEndsAtOnceAndALaterAnswerIsNotReported)
{
    FakeTransport port;
    BaseLink link(port);
    VersionQuery query(link, Device::Base);
    QSignalSpy spy(&query, &VersionQuery::finished);
    query.start();
    // cancel emits finished before it returns, since the spy holds the emission without any wait.
    query.cancel();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(resultOf(spy).status, OperationStatus::Cancelled);
    port.answer(0xA3, {1, 8});
    EXPECT_FALSE(spy.wait(300));
    query.cancel(); // nothing runs: nothing happens
    EXPECT_EQ(spy.count(), 1);
}

TEST(VersionQueryEnds, IsRefusedWhileATransferIsUnderWayAndSaysWhich)
{
    FakeTransport port;
    port.setActive(true);
    BaseLink link(port);
    VersionQuery query(link, Device::Base);
    QSignalSpy spy(&query, &VersionQuery::finished);
    // startImageTransfer on an active port makes the link busy. The query then finishes naming
    // that transfer instead of writing a request.
    ASSERT_TRUE(link.startImageTransfer(ByteArray(10), 1));
    query.start();
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(resultOf(spy).busy, Transfer::Image);
    link.cancelTransfer(Transfer::Image);
    ASSERT_TRUE(link.startFirmwareTransfer(Device::Base, ByteArray(10), 0x0101));
    query.start();
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(resultOf(spy, 1).busy, Transfer::BaseFirmware);
    // Only the start commands went out: no query in the middle of a transfer.
    for (const LinkFrame& frame : port.frames())
        EXPECT_NE(frame.code, 0xA3);
}

TEST(VersionQueryEnds, ARepeatedStartAnswersOnce)
{
    FakeTransport port;
    BaseLink link(port);
    VersionQuery query(link, Device::Badge);
    QSignalSpy spy(&query, &VersionQuery::finished);
    query.start();
    // Each start writes a request, so two frames go out. One answer then gives a single finished
    // with 3.4 taken from its first two bytes.
    query.start();
    ASSERT_TRUE(waitUntil([&] { return port.frames().size() == 2u; }));
    port.answer(0xA5, {3, 4, 6});
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_FALSE(spy.wait(400));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(resultOf(spy).version, "3.4");
}

} // namespace
