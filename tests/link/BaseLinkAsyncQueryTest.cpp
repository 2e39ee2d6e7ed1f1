/*
 * Tests the asynchronous version queries of BaseLink against a FakeTransport. A query opens the
 * port at 921600 baud, writes one frame with an empty payload and returns at once. The answer is
 * announced later by pedVersionQueried (code 0xA3) or devVersionQueried (code 0xA5). The
 * parameterised cases fix which answers are usable. The timing tests cover a silent base, an early
 * answer that ends a long poll, a late answer that still sets the stored version, a port that
 * cannot open, and a repeated query.
 */
#include "FakeTransport.h"

#include "link/BaseLink.h"
#include "link/UtilsCommon.h"
#include "log/DebugOutput.h"
#include "log/KvellisError.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

/// Keeps the frame traces out of the test output.
class QuietTraces : public ::testing::Environment {
public:
    // setDebugOutputSink hands back the sink it replaces; keeping it lets TearDown put that sink
    // back after the last test.
    void SetUp() override { m_previous = setDebugOutputSink([](const QString&) {}); }
    void TearDown() override { setDebugOutputSink(std::move(m_previous)); }

private:
    DebugOutputSink m_previous;
};
// Registered during static initialisation, before any test runs; googletest owns the environment
// and deletes it.
const auto* const g_quietTraces = ::testing::AddGlobalTestEnvironment(new QuietTraces);

struct AsyncCase {
    const char* name;
    std::uint8_t code;
    ByteArray answer;
    const char* expected;
    std::int32_t devType;
};

// googletest prints a failing parameter through this, so the case name appears instead of the raw
// bytes of the struct.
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
    port.setResponder([&](const ByteArray& frame) {
        // Only a frame carrying this case's code gets the answer; byte 2 of a written frame, after
        // the two leading bytes, is its code.
        if (frame.size() > 2 && frame[2] == c.code)
            port.answer(c.code, c.answer);
    });
    QSignalSpy ped(&link, &BaseLink::pedVersionQueried);
    QSignalSpy dev(&link, &BaseLink::devVersionQueried);
    // Picks the spy of the signal this code should raise and the one that must stay silent, so one
    // test body serves both query kinds.
    QSignalSpy& mine = c.code == 0xA3 ? ped : dev;
    QSignalSpy& other = c.code == 0xA3 ? dev : ped;

    c.code == 0xA3 ? link.QueryPedVersionAsync() : link.QueryDevVersionAsync();
    // Nothing was waited for: the query is written, the answer not yet read.
    EXPECT_TRUE(link.versionQueryPending());
    EXPECT_EQ(mine.count(), 0);
    EXPECT_TRUE(port.isActive());
    EXPECT_EQ(port.baud, 921600);
    ASSERT_EQ(port.frames().size(), 1u);
    EXPECT_EQ(port.frames()[0].code, c.code);
    EXPECT_TRUE(port.frames()[0].payload.empty());

    // wait runs the event loop, which is where the fake's answer is read, so the signal can only
    // arrive inside it.
    ASSERT_TRUE(mine.wait(5000));
    EXPECT_EQ(mine.count(), 1);
    EXPECT_EQ(mine.at(0).at(0).toString(), QString::fromLatin1(c.expected));
    EXPECT_EQ(other.count(), 0);
    EXPECT_EQ(link.FDevType(), c.devType);
    EXPECT_FALSE(link.versionQueryPending());
}

// Worked cases: the base answer {1, 8} reads as "1.8". A badge answer needs a third, type byte:
// {2, 1, 5} gives "2.1" with device type 5. A zero major or minor number, a missing type byte, or
// a base answer without its minor number gives empty text and type 0.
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

TEST(AsyncVersionQueryTiming, ASilentBaseGivesEmptyTextAfterTheUsualPolls)
{
    FakeTransport port;
    BaseLink link(port);
    QSignalSpy spy(&link, &BaseLink::pedVersionQueried);
    QElapsedTimer clock;
    clock.start();
    link.QueryPedVersionAsync();
    ASSERT_TRUE(spy.wait(5000));
    // Ten polls of 10 ms: no earlier than that (timers may fire a little early).
    EXPECT_GE(clock.elapsed(), 80);
    // A query nobody answers still ends with one signal, and that signal carries empty text.
    EXPECT_EQ(spy.at(0).at(0).toString(), QString());
    // Exactly one answer per query.
    EXPECT_FALSE(spy.wait(200));
    EXPECT_EQ(spy.count(), 1);
}

TEST(AsyncVersionQueryTiming, AnAnswerEndsTheWaitEarlyAndALateOneStillSetsTheField)
{
    FakeTransport port;
    BaseLink link(port);
    link.setVersionPolls(500, 10); // up to 5 s: the answer must end it long before
    port.setResponder([&](const ByteArray&) { port.answer(0xA3, {1, 8}); });
    QSignalSpy spy(&link, &BaseLink::pedVersionQueried);
    QElapsedTimer clock;
    clock.start();
    link.QueryPedVersionAsync();
    ASSERT_TRUE(spy.wait(5000));
    // This is far under the 5 s poll limit, so the answer ended the wait, not the last poll.
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(spy.at(0).at(0).toString(), "1.8");

    port.setResponder({});
    // Three polls of 10 ms let the unanswered query end quickly, so the answer below arrives after
    // it.
    link.setVersionPolls(3, 10);
    link.QueryPedVersionAsync();
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(spy.at(1).at(0).toString(), QString()); // the old text was cleared first
    port.answer(0xA3, {1, 9});
    pump();
    // The late {1, 9} answer still sets the stored base version after the query has ended.
    EXPECT_EQ(link.FPedVersion(), "1.9");
}

TEST(AsyncVersionQueryTiming, AQueryOnAPortThatCannotOpenThrowsAndSignalsNothing)
{
    FakeTransport port;
    port.failOpen = true;
    BaseLink link(port);
    QSignalSpy spy(&link, &BaseLink::devVersionQueried);
    // The open failure throws from the call itself and leaves no query pending, so no signal
    // follows within the 300 ms watched.
    EXPECT_THROW(link.QueryDevVersionAsync(), KvellisError);
    EXPECT_FALSE(link.versionQueryPending());
    EXPECT_FALSE(spy.wait(300));
}

TEST(AsyncVersionQueryTiming, ARepeatedQueryStartsOverAndAnswersOnce)
{
    FakeTransport port;
    BaseLink link(port);
    link.setVersionPolls(20, 10);
    QSignalSpy spy(&link, &BaseLink::devVersionQueried);
    link.QueryDevVersionAsync();
    // The second call writes a second frame and starts the polling over. The single answer below
    // must raise the signal only once, not once per call.
    link.QueryDevVersionAsync();
    EXPECT_EQ(port.frames().size(), 2u);
    port.answer(0xA5, {3, 4, 6});
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_FALSE(spy.wait(400));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "3.4");
}

} // namespace
