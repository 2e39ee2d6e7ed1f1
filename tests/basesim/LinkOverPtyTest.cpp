// BaseLink on a real SerialPort against the simulated base, over a real
// pseudo-terminal: the whole path of the application's answers and transfers.
#include "basesim/BaseSimulator.h"
#include "link/BaseConnection.h"
#include "link/BaseLink.h"
#include "link/FrameCodec.h"
#include "link/SerialPort.h"
#include "link/VersionQuery.h"
#include "link/UtilsCommon.h"
#include "log/DebugOutput.h"
#include "log/KvellisError.h"
#include "TestBytes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>

namespace {
// Upper bound of 60000 ms (one minute) for every wait in this file unless a caller passes its own
// limit. It is far above any answer the simulated base gives, so a time-out means the awaited
// thing never happened, not that the machine was slow.
constexpr int kGenerousMs = 60000;

/// Runs the event loop until the condition holds or a generous limit passes.
bool waitUntil(const std::function<bool()>& condition, int limitMs = kGenerousMs)
{
    // The condition is checked before the clock is read, so a condition that already holds returns
    // true at once, even with a limit of zero.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        // Pumps queued signals for at most 10 ms, then sleeps 2 ms. The link's slots and the
        // finished signals only run here, so waiting without this would never see a result.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

/// Runs one version query to its end; the open error is thrown as KvellisError.
QString askVersion(BaseLink& link, Device target, int waitMs = kGenerousMs)
{
    // The query lives on this stack frame, so the connection below ends with it and no late signal
    // can write to the destroyed optional.
    VersionQuery query(link, target);
    query.setWaitMs(waitMs);
    std::optional<VersionResult> result;
    QObject::connect(&query, &VersionQuery::finished, [&](const VersionResult& r) { result = r; });
    query.start();
    // EXPECT rather than ASSERT, so a query that never finishes marks the test failed but still
    // returns an empty string instead of leaving the helper.
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
    // A finished result that carries an error is rethrown as a copy of that KvellisError, so
    // callers see the open failure as an exception and not as an empty version.
    if (result && result->error)
        throw *result->error;
    return result ? result->version : QString();
}

// One record per transferEnded signal, in arrival order. The key and kind are computed from the
// type and end at the moment the signal arrives.
struct Ended {
    Transfer type;
    bool success;
    QString key;       ///< the message key of the end, as the operation shows it
    MessageKind kind;
};

// Fixture that wires the simulator, a real SerialPort on its pseudo-terminal and a BaseLink. It
// records every transfer ending into m_ended for the tests to inspect.
class LinkOverPtyTest : public ::testing::Test {
protected:
    // Options must be set before the simulator starts. The port name is taken from the simulator
    // only after start(), and the link is built on that port last.
    void start(const BaseSimOptions& options = {})
    {
        m_sim.setOptions(options);
        m_sim.start();
        m_port.setPortName(m_sim.portPath());
        m_link = std::make_unique<BaseLink>(m_port);
        // The 500 ms and 3000 ms pauses are the link's own business; here they only slow the tests.
        m_link->setPauseFunction([](int) { QThread::msleep(5); });
        // m_receiver is the context object, so the lambda runs on the test thread through the
        // event loop. It also stops being called once the receiver is destroyed.
        QObject::connect(m_link.get(), &BaseLink::transferEnded, &m_receiver, [this](Transfer type, TransferEnd end) {
            // Succeeded is the only end counted as success; every other TransferEnd value gives
            // false.
            m_ended.push_back({type, end == TransferEnd::Succeeded, transferEndKey(type, end), transferEndKind(end)});
        });
    }
    void TearDown() override
    {
        // The link must go before the port it writes to.
        m_link.reset();
    }
    // Waits until at least count endings were recorded. Passing 2 waits for the second transfer
    // when the first already ended.
    bool waitForEnd(std::size_t count = 1) { return waitUntil([&] { return m_ended.size() >= count; }); }
    // Joins every recorded key with commas, e.g. "sendingMsg1,baseNoAnswerMsg". It is used in
    // failure messages to show an unexpected extra ending.
    QString endKeys() const
    {
        QStringList keys;
        for (const Ended& e : m_ended)
            keys << e.key;
        return keys.join(QLatin1Char(','));
    }
    // Passes only when the simulator listed no protocol violations. Otherwise every violation is
    // printed, one per line.
    void expectNoViolations() const
    {
        EXPECT_TRUE(m_sim.violations().isEmpty()) << qPrintable(m_sim.violations().join(QLatin1Char('\n')));
    }

    // Frame traces would flood the test output; the tests read the simulator's records instead.
    ScopedDebugOutputSink m_quiet {[](const QString&) {}};
    // Members are destroyed in reverse order of declaration, so the receiver goes before the link,
    // port and simulator, and the silencing sink outlives them all.
    BaseSimulator m_sim;
    SerialPort m_port;
    // Stays null in tests that build their own link, such as the missing-port and serial-thread
    // tests; resetting a null unique_ptr in TearDown does nothing.
    std::unique_ptr<BaseLink> m_link;
    QObject m_receiver;
    // Written only by the transferEnded lambda, which runs on the test thread, so the waits read
    // it without a lock.
    std::vector<Ended> m_ended;
};

// The simulator's default options give the version "1.8", and the query must send exactly one
// frame, with code 0xA3.
TEST_F(LinkOverPtyTest, BaseVersion)
{
    start();
    EXPECT_EQ(askVersion(*m_link, Device::Base), QStringLiteral("1.8"));
    EXPECT_EQ(m_sim.receivedCodes(), std::vector<std::uint8_t> {0xA3});
    expectNoViolations();
}

// With devMinor 0 the answer must be refused. The short 100 ms wait keeps the first query from
// holding the test for a minute when no version comes.
TEST_F(LinkOverPtyTest, BadgeVersionWithAZeroNumberIsNotTaken)
{
    BaseSimOptions options;
    options.devMajor = 2;
    options.devMinor = 0;
    options.devType = 5;
    start(options);
    std::mutex mutex;
    QStringList traces;
    // The mutex guards traces, which this sink fills while the wait below reads it.
    ScopedDebugOutputSink sink([&](const QString& text) {
        std::lock_guard lock(mutex);
        traces << text;
    });
    EXPECT_TRUE(askVersion(*m_link, Device::Badge, 100).isEmpty());
    // Whatever the query returned in its short wait, the answer itself must be refused.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return traces.contains(QStringLiteral("ReceiveData: 8900A5030002000598"));
    }));
    // Both the badge version and the badge type stay unset, so a refused answer leaves no partial
    // state behind.
    EXPECT_TRUE(m_link->badgeVersion().isEmpty());
    EXPECT_EQ(m_link->badgeType(), 0);

    // Only the minor number changes to 1. The same link must now accept the badge's answer and
    // take type 5, which shows the earlier refusal came from the zero alone.
    options.devMinor = 1;
    m_sim.setOptions(options);
    EXPECT_EQ(askVersion(*m_link, Device::Badge), QStringLiteral("2.1"));
    EXPECT_EQ(m_link->badgeType(), 5);
    expectNoViolations();
}

// A 2500-byte image goes out as three chunks. The simulator must record one 0xAA frame, then one
// 0xBB frame for each of the three chunks, and an image equal byte for byte to the one sent.
TEST_F(LinkOverPtyTest, ThreeChunkImageEndsWithSuccess)
{
    start();
    const ByteArray image = pattern(2500);
    ASSERT_TRUE(m_link->startImageTransfer(image, 3));
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(m_ended[0].success);
    EXPECT_EQ(m_ended[0].key, QStringLiteral("sendingMsg1"));
    EXPECT_EQ(endKeys(), QStringLiteral("sendingMsg1"));
    EXPECT_FALSE(m_link->imageSending());
    const auto images = m_sim.receivedImages();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].typeCode, 3);
    EXPECT_EQ(images[0].chunks, 3);
    EXPECT_EQ(images[0].data, image);
    EXPECT_EQ(m_sim.receivedCodes(), (std::vector<std::uint8_t> {0xAA, 0xBB, 0xBB, 0xBB}));
    expectNoViolations();
}

// The first transfer ends with an Information message and sends no image. After busy is cleared, a
// second start on the same link must succeed, so the refusal must clear imageSending.
TEST_F(LinkOverPtyTest, BusyBaseRefusesThenSendWorksAgain)
{
    BaseSimOptions options;
    options.busy = true;
    start(options);
    ASSERT_TRUE(m_link->startImageTransfer(pattern(1500), 1));
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(m_ended[0].success);
    EXPECT_EQ(m_ended[0].key, QStringLiteral("waitNFCOffMsg"));
    EXPECT_EQ(m_ended[0].kind, MessageKind::Information);
    EXPECT_FALSE(m_link->imageSending());
    EXPECT_TRUE(m_sim.receivedImages().empty());

    options.busy = false;
    m_sim.setOptions(options);
    ASSERT_TRUE(m_link->startImageTransfer(pattern(1500), 1));
    // The count of 2 waits for the second ending; m_ended[0] still holds the refusal.
    ASSERT_TRUE(waitForEnd(2));
    EXPECT_TRUE(m_ended[1].success);
    EXPECT_EQ(m_sim.receivedImages().size(), 1u);
    expectNoViolations();
}

// With split set, the simulator writes each answer one byte at a time. The link must reassemble
// frames from single-byte reads for both a version query and a transfer.
TEST_F(LinkOverPtyTest, AnswersSplitIntoSingleBytes)
{
    BaseSimOptions options;
    options.split = true;
    start(options);
    EXPECT_EQ(askVersion(*m_link, Device::Base), QStringLiteral("1.8"));
    const ByteArray image = pattern(3000);
    ASSERT_TRUE(m_link->startImageTransfer(image, 2));
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(m_ended[0].success);
    EXPECT_FALSE(m_link->imageSending());
    ASSERT_EQ(m_sim.receivedImages().size(), 1u);
    EXPECT_EQ(m_sim.receivedImages()[0].data, image);
    // Each answer went out one byte per write.
    EXPECT_EQ(m_sim.writesMade(), 8 + 4 * 7);
    expectNoViolations();
}

// A case where the simulated base falls silent after stopAfter acknowledged chunks.
struct StopCase {
    const char* name;
    int typeIndex; ///< 0: image, 1: base firmware, 2: badge firmware
    int stopAfter;
};

/// Names the case in test listings instead of dumping its bytes.
void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

// Reuses the fixture's start() and records with one StopCase per instantiation.
class LinkStopsAnsweringTest : public LinkOverPtyTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(LinkStopsAnsweringTest, TimeOutEndsTheTransfer)
{
    const StopCase& c = GetParam();
    BaseSimOptions options;
    options.stopAfterChunk = c.stopAfter;
    start(options);
    // Long enough that a busy machine never ends the transfer before the base falls silent.
    m_link->setTimeouts(3000, 3000);
    const ByteArray data = pattern(3500);
    // Index 0 starts an image of type 1. Any other index starts a firmware transfer, where 1
    // targets the base and every other value the badge.
    if (c.typeIndex == 0) {
        ASSERT_TRUE(m_link->startImageTransfer(data, 1));
    } else {
        ASSERT_TRUE(m_link->startFirmwareTransfer(c.typeIndex == 1 ? Device::Base : Device::Badge, data, 0x0102));
    }
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(m_ended[0].success);
    EXPECT_EQ(m_ended[0].key, QStringLiteral("baseNoAnswerMsg"));
    EXPECT_EQ(m_ended[0].kind, MessageKind::Error);
    // Both flags must be cleared by the time-out, or the link would refuse the next transfer.
    EXPECT_FALSE(m_link->transferActive());
    EXPECT_FALSE(m_link->imageSending());
    // Exactly one ending: the time-out must not be followed by a second one from a late answer or
    // a second timer.
    EXPECT_EQ(m_ended.size(), 1u) << qPrintable(endKeys());
    // Chunks 1..N were acknowledged; chunk N + 1 went unanswered and nothing followed it.
    const auto codes = m_sim.receivedCodes();
    // For example, stopAfter 2 expects three 0xBB frames, and stopAfter 0 expects one.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), std::uint8_t {0xBB}), c.stopAfter + 1);
    expectNoViolations();
}

// The generator returns each case's name, so listings read e.g.
// Cases/LinkStopsAnsweringTest.TimeOutEndsTheTransfer/ImageBeforeAnyChunk.
INSTANTIATE_TEST_SUITE_P(Cases, LinkStopsAnsweringTest,
                         ::testing::Values(StopCase {"ImageAfterFirstChunk", 0, 1},
                                           StopCase {"ImageBeforeAnyChunk", 0, 0},
                                           StopCase {"BaseFirmwareAfterTwoChunks", 1, 2},
                                           StopCase {"BadgeFirmwareAfterThreeChunks", 2, 3}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// start() is not called, so no simulator runs. The link is local and built on a port whose path
// does not exist.
TEST_F(LinkOverPtyTest, MissingPortGivesTheOpenErrorText)
{
    m_port.setPortName(QStringLiteral("/dev/kvellis-no-such-port"));
    BaseLink link(m_port);
    // The message must begin with this exact text, including the trailing carriage return, and
    // must be longer than it because the system's reason follows.
    const QString expected = QStringLiteral("Device \"/dev/kvellis-no-such-port\" Open Error !!!\r");
    try {
        link.queryVersion(Device::Base);
        FAIL() << "no error";
    } catch (const KvellisError& e) {
        EXPECT_TRUE(e.message().startsWith(expected)) << qPrintable(e.message());
        EXPECT_GT(e.message().size(), expected.size()) << "the system's reason follows";
    }
    // A transfer start hits the same open failure and throws, and it must leave neither
    // imageSending set nor the port active.
    EXPECT_THROW(link.startImageTransfer(pattern(10), 1), KvellisError);
    EXPECT_FALSE(link.imageSending());
    EXPECT_FALSE(m_port.isActive());
}

// One firmware update: target, size, the simulator's fault switches, and the success flag and
// message key expected at its end.
struct OtaCase {
    const char* name;
    int typeIndex; ///< 1 base, 2 badge
    std::size_t size;
    bool failOta;
    bool corruptOta;
    bool success;
    const char* key;
};

/// Names the case in test listings instead of dumping its bytes.
void PrintTo(const OtaCase& c, std::ostream* os)
{
    *os << c.name;
}

class LinkOtaTest : public LinkOverPtyTest, public ::testing::WithParamInterface<OtaCase> {};

TEST_P(LinkOtaTest, FirmwareArrivesWithItsLengthAndCrc)
{
    const OtaCase& c = GetParam();
    BaseSimOptions options;
    options.failOta = c.failOta;
    options.corruptOta = c.corruptOta;
    options.badgeResultDelayMs = 50;
    start(options);
    // The link is given the full size. The announced length check below uses the low 16 bits of
    // it.
    const ByteArray image = pattern(c.size, static_cast<unsigned>(c.size));
    ASSERT_TRUE(m_link->startFirmwareTransfer(c.typeIndex == 1 ? Device::Base : Device::Badge, image, 0x0103));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(m_ended[0].success, c.success);
    EXPECT_EQ(m_ended[0].key, QLatin1String(c.key));
    EXPECT_EQ(m_ended[0].type, c.typeIndex == 1 ? Transfer::BaseFirmware : Transfer::BadgeFirmware);
    EXPECT_EQ(m_ended[0].kind, c.success ? MessageKind::Information : MessageKind::Error);
    EXPECT_EQ(m_ended.size(), 1u) << qPrintable(endKeys());
    EXPECT_FALSE(m_link->transferActive());

    const auto firmware = m_sim.receivedFirmware();
    ASSERT_EQ(firmware.size(), 1u);
    const BaseSimFirmware& fw = firmware[0];
    EXPECT_EQ(fw.target, c.typeIndex == 1 ? BaseSimTarget::Base : BaseSimTarget::Badge);
    // The announced length is 16 bits wide. For 70000 it is 70000 - 65536 = 4464, and
    // lengthMatches is still expected true.
    EXPECT_EQ(fw.announcedLength, static_cast<std::uint16_t>(c.size & 0xFFFF));
    // The CRC is taken over the whole image, not per chunk, with the application's own CalcCRC16.
    EXPECT_EQ(fw.announcedCrc, CalcCRC16(image));
    EXPECT_EQ(fw.version, 0x0103);
    // Ceiling division by 1000: 2500 gives 3 chunks, 3000 gives 3, 1000 gives 1 and 70000 gives
    // 70.
    EXPECT_EQ(fw.chunks, static_cast<int>((c.size + 999) / 1000));
    EXPECT_TRUE(fw.lengthMatches);
    EXPECT_EQ(fw.crcMatches, !c.corruptOta);
    EXPECT_EQ(fw.succeeded, c.success);
    // With corruptOta the stored data differs from what was sent, so only the uncorrupted cases
    // compare bytes.
    if (!c.corruptOta) {
        EXPECT_EQ(fw.data, image);
    }
    expectNoViolations();
}

// Each case checks the target, announced length, CRC, version and chunk count. The 70000-byte
// cases also cross the 16-bit length boundary.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkOtaTest,
    ::testing::Values(OtaCase {"Base2500", 1, 2500, false, false, true, "pOTASucMsg"},
                      OtaCase {"Badge3000", 2, 3000, false, false, true, "dOTASucMsg"},
                      OtaCase {"Base70000", 1, 70000, false, false, true, "pOTASucMsg"},
                      OtaCase {"Badge70000", 2, 70000, false, false, true, "dOTASucMsg"},
                      OtaCase {"BaseCrcMismatch", 1, 2500, false, true, false, "pOTAFalMSG"},
                      OtaCase {"BadgeCrcMismatch", 2, 3000, false, true, false, "dOTAFalMSG"},
                      OtaCase {"BadgeFails", 2, 1000, true, false, false, "dOTAFalMSG"}),
    [](const ::testing::TestParamInfo<OtaCase>& info) { return std::string(info.param.name); });
/// A base that misbehaves in a way that must end the transfer, soon and with a
/// message that says why.
struct FaultCase {
    // teach changes the simulator's options for this case. answerTimeoutMs and
    // badgeResultTimeoutMs go to setTimeouts.
    const char* name;
    int typeIndex; ///< 0: image, 1: base firmware, 2: badge firmware
    std::size_t size;
    std::function<void(BaseSimOptions&)> teach;
    int answerTimeoutMs;
    int badgeResultTimeoutMs;
    const char* key;
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each case must end its transfer with an Error message that names the cause, well before the
// test's own limit.
class LinkFaultTest : public LinkOverPtyTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(LinkFaultTest, TransferEndsWithTheReason)
{
    const FaultCase& c = GetParam();
    BaseSimOptions options;
    options.badgeResultDelayMs = 50;
    // teach runs after the common 50 ms badge-result delay, so a case can still override it.
    c.teach(options);
    start(options);
    m_link->setTimeouts(c.answerTimeoutMs, c.badgeResultTimeoutMs);
    const ByteArray data = pattern(c.size);
    if (c.typeIndex == 0) {
        ASSERT_TRUE(m_link->startImageTransfer(data, 1));
    } else {
        ASSERT_TRUE(m_link->startFirmwareTransfer(c.typeIndex == 1 ? Device::Base : Device::Badge, data, 0x0102));
    }
    // Far below the waits that a wrong ending would take (or never end).
    ASSERT_TRUE(waitUntil([&] { return !m_ended.empty(); }, 20000)) << "the transfer did not end";
    EXPECT_FALSE(m_ended[0].success);
    EXPECT_EQ(m_ended[0].key, QLatin1String(c.key));
    EXPECT_EQ(m_ended[0].kind, MessageKind::Error);
    EXPECT_FALSE(m_link->transferActive());
    EXPECT_EQ(m_ended.size(), 1u) << qPrintable(endKeys());
    expectNoViolations();
}

// Three chatter cases with 1500 ms time-outs, three unplug cases at different chunks, and two
// badge result values that each give their own message.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkFaultTest,
    ::testing::Values(
        // Chatter every 100 ms must not restart a 1.5 s wait.
        FaultCase {"ImageWithChatterAfterFourChunks", 0, 6000,
                   [](BaseSimOptions& o) { o.stopAfterChunk = 4; o.chatterMs = 100; }, 1500, 1500, "baseNoAnswerMsg"},
        FaultCase {"ImageWithVersionChatterAfterFourChunks", 0, 6000,
                   [](BaseSimOptions& o) {
                       o.stopAfterChunk = 4;
                       o.chatterMs = 100;
                       o.chatterFrame = {0x89, 0x00, 0xA3, 0x02, 0x00, 0x01, 0x08, 0x98};
                   }, 1500, 1500, "baseNoAnswerMsg"},
        FaultCase {"BadgeResultWaitWithChatter", 2, 2500,
                   [](BaseSimOptions& o) { o.badgeResult = -2; o.chatterMs = 100; }, 1500, 1500, "baseNoAnswerMsg"},
        // Unplugged: only the loss of the port can end these within the test's wait.
        FaultCase {"ImageUnplugged", 0, 6000, [](BaseSimOptions& o) { o.hangUpAfterChunk = 2; }, 600000, 600000,
                   "baseDisconnectedMsg"},
        FaultCase {"BaseFirmwareUnplugged", 1, 3500, [](BaseSimOptions& o) { o.hangUpAfterChunk = 1; }, 600000, 600000,
                   "baseDisconnectedMsg"},
        FaultCase {"BadgeUnpluggedWhileWritingTheBadge", 2, 2500, [](BaseSimOptions& o) { o.hangUpAfterChunk = 3; },
                   600000, 600000, "baseDisconnectedMsg"},
        // The badge's own errors end its update at once.
        FaultCase {"BadgeWrongScreenType", 2, 2500, [](BaseSimOptions& o) { o.badgeResult = 0; }, 600000, 600000,
                   "wrongMsg1"},
        FaultCase {"BadgeAuthenticationError", 2, 2500, [](BaseSimOptions& o) { o.badgeResult = 1; }, 600000, 600000,
                   "wrongMsg2"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

/// A base that sends doubled or stray answers: the transfer still sends every
/// chunk once and in order, and ends with its own success only.
struct StrayCase {
    // Like FaultCase without time-outs; key is the success message the transfer must end with.
    const char* name;
    int typeIndex; ///< 0: image, 1: base firmware, 2: badge firmware
    std::size_t size;
    std::function<void(BaseSimOptions&)> teach;
    const char* key;
};

void PrintTo(const StrayCase& c, std::ostream* os)
{
    *os << c.name;
}

// Builds one block of extra bytes holding times copies of the same frame, e.g. times 20 gives
// twenty frames back to back. afterChunk and before are passed to the simulator unchanged.
BaseSimExtraBytes extra(int afterChunk, std::uint8_t code, const ByteArray& payload, int times = 1, bool before = false)
{
    BaseSimExtraBytes e;
    e.afterChunk = afterChunk;
    e.before = before;
    for (int i = 0; i < times; ++i)
        AddBytes(e.bytes, buildFrame(code, payload));
    return e;
}

// Each case must still send every chunk once, in order, and end with the one success message its
// key names.
class LinkStrayAnswerTest : public LinkOverPtyTest, public ::testing::WithParamInterface<StrayCase> {};

TEST_P(LinkStrayAnswerTest, EveryChunkGoesOnceAndInOrder)
{
    const StrayCase& c = GetParam();
    BaseSimOptions options;
    options.badgeResultDelayMs = 50;
    c.teach(options);
    start(options);
    // Both time-outs are 60000 ms, so no case here can end by time-out within the test's wait.
    m_link->setTimeouts(60000, 60000);
    const ByteArray data = pattern(c.size);
    if (c.typeIndex == 0) {
        ASSERT_TRUE(m_link->startImageTransfer(data, 1));
    } else {
        ASSERT_TRUE(m_link->startFirmwareTransfer(c.typeIndex == 1 ? Device::Base : Device::Badge, data, 0x0102));
    }
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(m_ended[0].success) << qPrintable(m_ended[0].key);
    EXPECT_EQ(m_ended[0].key, QLatin1String(c.key));
    // Let any late stray answer be dispatched before counting what was shown.
    askVersion(*m_link, Device::Base);
    EXPECT_EQ(endKeys(), QLatin1String(c.key)) << "one success message, nothing else";
    EXPECT_EQ(m_ended.size(), 1u);
    // Ceiling division by 1000: 10000 gives 10 chunks, 5000 gives 5, 3500 gives 4 and 3000 gives
    // 3.
    const int chunks = static_cast<int>((c.size + 999) / 1000);
    const auto codes = m_sim.receivedCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), std::uint8_t {0xBB}), chunks);
    if (c.typeIndex == 0) {
        const auto images = m_sim.receivedImages();
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].data, data);
    } else {
        const auto firmware = m_sim.receivedFirmware();
        ASSERT_EQ(firmware.size(), 1u);
        EXPECT_EQ(firmware[0].data, data);
    }
    // The base checks the chunk numbers: any chunk skipped, repeated or out of order is listed.
    expectNoViolations();
}

// Stray frames of several codes arrive after chunks 0 to 2, once doubled and once twenty times.
// The last case sends two different result frames before the badge's last chunk.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkStrayAnswerTest,
    ::testing::Values(
        StrayCase {"ImageEveryAckDoubled", 0, 10000, [](BaseSimOptions& o) { o.doubleAcks = true; }, "sendingMsg1"},
        StrayCase {"ImageTwentyStrayAcks", 0, 5000,
                   [](BaseSimOptions& o) { o.extraBytes = {extra(1, 0xBB, {0}, 20)}; }, "sendingMsg1"},
        StrayCase {"ImageStrayAcceptanceInTheMiddle", 0, 5000,
                   [](BaseSimOptions& o) { o.extraBytes = {extra(2, 0xAA, {0})}; }, "sendingMsg1"},
        StrayCase {"ImageStrayBusyAnswerInTheMiddle", 0, 5000,
                   [](BaseSimOptions& o) { o.extraBytes = {extra(2, 0xAA, {1})}; }, "sendingMsg1"},
        StrayCase {"ImageStrayBadgeUpdateSuccess", 0, 5000,
                   [](BaseSimOptions& o) { o.extraBytes = {extra(2, 0xDD, {2})}; }, "sendingMsg1"},
        StrayCase {"ImageStrayBaseUpdateSuccess", 0, 5000,
                   [](BaseSimOptions& o) { o.extraBytes = {extra(2, 0xA2, {0})}; }, "sendingMsg1"},
        StrayCase {"ImageAckBeforeTheStartIsAccepted", 0, 3000,
                   [](BaseSimOptions& o) { o.extraBytes = {extra(0, 0xBB, {0}, 1, true)}; }, "sendingMsg1"},
        StrayCase {"BaseFirmwareEveryAckDoubled", 1, 3500, [](BaseSimOptions& o) { o.doubleAcks = true; }, "pOTASucMsg"},
        StrayCase {"BadgeFirmwareEveryAckDoubled", 2, 3500, [](BaseSimOptions& o) { o.doubleAcks = true; }, "dOTASucMsg"},
        StrayCase {"BadgeFirmwareStrayResultBeforeTheLastChunk", 2, 3500,
                   [](BaseSimOptions& o) { o.extraBytes = {extra(1, 0xDD, {2}), extra(2, 0xA2, {0})}; }, "dOTASucMsg"}),
    [](const ::testing::TestParamInfo<StrayCase>& info) { return std::string(info.param.name); });

TEST_F(LinkOverPtyTest, AcknowledgementBeforeTheStartIsAcceptedDoesNotSkipChunkOne)
{
    // The base acknowledges a chunk before it has accepted the start, in one write.
    BaseSimOptions options;
    // afterChunk 0 with before set: one 0xBB frame placed before the simulator's first answer, in
    // the same write.
    options.extraBytes = {extra(0, 0xBB, {0}, 1, true)};
    start(options);
    const ByteArray image = pattern(2500);
    ASSERT_TRUE(m_link->startImageTransfer(image, 1));
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(m_ended[0].success);
    std::vector<int> numbers;
    for (const BaseSimFrame& f : m_sim.receivedFrames())
        if (f.code == 0xBB)
            numbers.push_back(f.payload[2] | f.payload[3] << 8);
    // A 2500-byte image must carry exactly chunks 1, 2 and 3. Without a chunk 1, the early
    // acknowledgement would have been taken as chunk one's.
    EXPECT_EQ(numbers, (std::vector<int> {1, 2, 3}));
    ASSERT_EQ(m_sim.receivedImages().size(), 1u);
    EXPECT_EQ(m_sim.receivedImages()[0].data, image);
    expectNoViolations();
}

TEST_F(LinkOverPtyTest, VersionAnswerWithAWrongLengthIsNotTaken)
{
    BaseSimOptions options;
    // Length 2, three payload bytes.
    options.rawAnswers[0xA3] = {0x89, 0x00, 0xA3, 0x02, 0x00, 0x07, 0x01, 0x08, 0x98};
    start(options);
    std::mutex mutex;
    QStringList traces;
    ScopedDebugOutputSink sink([&](const QString& text) {
        std::lock_guard lock(mutex);
        traces << text;
    });
    // The 100 ms wait keeps the test short. The trace wait below then makes sure the wrong answer
    // actually arrived and was rejected, not just that the query ran out of time.
    const QString version = askVersion(*m_link, Device::Base, 100);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return !traces.filter(QStringLiteral("announces 2 payload bytes and carries 3")).isEmpty();
    }));
    EXPECT_TRUE(version.isEmpty()) << qPrintable(version);
    // The link's stored base version must stay empty, not only the value the query returned.
    EXPECT_TRUE(m_link->baseVersion().isEmpty()) << qPrintable(m_link->baseVersion());
}

// The window's link lives on the serial thread and asks with the one wait every
// caller shares: a base under load that answers after some 300 ms is still heard,
// and the caller's thread never waits for it.
TEST_F(LinkOverPtyTest, ABaseThatAnswersLateIsHeardByTheLinkOnTheSerialThread)
{
    // Options are set directly and start() is not used. The link comes from BaseConnection, and
    // the fixture's m_link stays null.
    BaseSimOptions options;
    options.delayMs = 300;
    m_sim.setOptions(options);
    m_sim.start();
    BaseConnection connection(m_sim.portPath());
    BaseLink* link = &connection.link();
    // The connection's link must live on a thread other than the test's.
    EXPECT_NE(link->thread(), QThread::currentThread());
    VersionQuery query(*link, Device::Base);
    // The shared wait must be at least 500 ms, which is longer than the 300 ms delay, so the late
    // answer arrives inside it.
    EXPECT_GE(query.waitMs(), 500);
    std::optional<VersionResult> result;
    QObject::connect(&query, &VersionQuery::finished, [&](const VersionResult& r) { result = r; });
    QElapsedTimer clock;
    clock.start();
    query.start();
    // Under 100 ms, far below the 300 ms delay, so start() did not block waiting for the answer.
    EXPECT_LT(clock.elapsed(), 100) << "start() returns at once";
    EXPECT_FALSE(result.has_value());
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->succeeded()) << (result->error ? qPrintable(result->error->message()) : "");
    EXPECT_EQ(result->version, QStringLiteral("1.8"));
    // 250 rather than 300 leaves a margin for timer granularity, while still showing the answer
    // really came after the simulated delay.
    EXPECT_GE(clock.elapsed(), 250) << "the simulated base delays its answer";
    expectNoViolations();
}

} // namespace
