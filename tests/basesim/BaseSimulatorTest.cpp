// The simulated base on its own, driven through a raw pseudo-terminal with
// hand-made frames: its answers, its misbehaviours and its checks.
#include "basesim/BaseSimulator.h"
#include "link/FrameCodec.h"
#include "link/UtilsCommon.h"
#include "RawPort.h"
#include "TestBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
// A command code and its payload before framing. RawPort::send adds the framing.
struct Frame {
    std::uint8_t code;
    ByteArray payload;
};

/// Chunk frames as the link sends them, optionally tampered with by the caller.
std::vector<Frame> chunks(const ByteArray& data)
{
    // Splits data into 1000-byte chunks. For example, 2500 bytes gives a total of 3 and chunks of
    // 1000, 1000 and 500 bytes; 70000 bytes gives 70 chunks.
    std::vector<Frame> out;
    const std::uint16_t total = static_cast<std::uint16_t>(RoundUp(data.size() / 1000.0));
    std::uint16_t number = 1;
    std::size_t offset = 0;
    // do-while, so at least one frame is produced even when data is empty.
    do {
        // Each payload is the total and the chunk number as two words (low byte first, as
        // payload[0] = 4 changes the total in ChunkCountChanges), followed by the chunk's bytes.
        ByteArray p = WordToBytes(total);
        AddBytes(p, WordToBytes(number));
        const std::size_t n = std::min<std::size_t>(1000, data.size() - offset);
        p.insert(p.end(), data.begin() + static_cast<std::ptrdiff_t>(offset), data.begin() + static_cast<std::ptrdiff_t>(offset + n));
        out.push_back({0xBB, p});
        offset += n;
        ++number;
    } while (offset < data.size());
    return out;
}

// Builds a firmware start payload: length word, CRC word, then version as high byte then low byte.
// Only the low 16 bits of the size fit, so 70000 bytes announces 70000 - 65536.
ByteArray otaStart(const ByteArray& image, std::uint16_t crc, std::uint16_t version = 0x0103)
{
    ByteArray p = WordToBytes(static_cast<std::uint16_t>(image.size() & 0xFFFF));
    AddBytes(p, WordToBytes(crc));
    AddByte(p, static_cast<std::uint8_t>(version >> 8));
    AddByte(p, static_cast<std::uint8_t>(version & 0xFF));
    return p;
}

// Concatenates frame lists in order, so a start, its chunks and a finish can be written as one
// sequence.
std::vector<Frame> join(std::initializer_list<std::vector<Frame>> parts)
{
    std::vector<Frame> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

/// Sends a badge version query and waits for its answer: everything written
/// before it has then been read and checked by the simulated base (it handles
/// frames in order). No case here sends 0xA5 otherwise.
void sync(RawPort& port)
{
    // The deadline is 20 s, read in 50 ms slices. It returns as soon as any read contains a 0xA5
    // frame.
    port.send(0xA5, {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const LinkFrame& f : port.readFor(50)) {
            if (f.code == 0xA5)
                return;
        }
    }
    ADD_FAILURE() << "the simulated base did not answer the 0xA5 sync query";
}

// --- what the base answers -------------------------------------------------

struct AnswerCase {
    // Names the generated test through PrintTo and the name generator.
    const char* name;
    // Each case starts from with(), so it gets the 20 ms badge result delay unless the change
    // overrides it.
    BaseSimOptions options;
    std::vector<Frame> input;
    // Compared in order by code and payload after all input is sent.
    std::vector<Frame> answers; ///< exactly these, in order, and nothing else
};

/// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

// Sets a short badge result delay before the case's own change runs, so a case may still override
// it.
BaseSimOptions with(std::function<void(BaseSimOptions&)> change)
{
    BaseSimOptions o;
    o.badgeResultDelayMs = 20;
    change(o);
    return o;
}

// 2500 bytes makes three chunks. The CRC is computed from the same bytes, so correct cases
// announce the right value.
const ByteArray kFirmware = pattern(2500);
const std::uint16_t kFirmwareCrc = CalcCRC16(kFirmware);

class BaseSimAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(BaseSimAnswerTest, AnswersAsTheBaseDoes)
{
    const AnswerCase& c = GetParam();
    BaseSimulator sim(c.options);
    sim.start();
    RawPort port(sim.portPath());
    ASSERT_TRUE(port.isOpen());
    for (const Frame& f : c.input)
        port.send(f.code, f.payload);
    // Waits for the expected count. The follow-up read returns every frame received so far, so any
    // extra answer within 300 ms raises the size and fails the next check.
    std::vector<LinkFrame> got = port.waitForFrames(c.answers.size());
    got = port.readFor(300); // anything extra would show up here
    ASSERT_EQ(got.size(), c.answers.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].code, c.answers[i].code) << "answer " << i;
        EXPECT_EQ(got[i].payload, c.answers[i].payload) << "answer " << i;
        // The second raw byte of every answer must be zero. This is the same rule the base checks
        // on the host, as the ZeroByteNotZero case shows.
        EXPECT_EQ(got[i].raw[1], 0) << "answer " << i;
    }
    // Every frame written is recorded, including those left unanswered, as in Silent and
    // StopsAfterTwoChunks.
    EXPECT_EQ(sim.receivedFrames().size(), c.input.size());
    EXPECT_TRUE(sim.violations().isEmpty()) << qPrintable(sim.violations().join(QLatin1Char('\n')));
}

const ByteArray kImage = pattern(2500);

// In StopsAfterTwoChunks, the start and two chunks are answered, then neither the third chunk nor
// the version query is. In BadgeReportsNothing, a badgeResult of -2 leaves out the closing 0xDD.
INSTANTIATE_TEST_SUITE_P(
    Cases, BaseSimAnswerTest,
    ::testing::Values(
        AnswerCase {"Versions", with([](BaseSimOptions& o) { o.pedMajor = 2; o.pedMinor = 10; o.devMajor = 3; o.devMinor = 4; o.devType = 6; }),
                    {{0xA3, {}}, {0xA5, {}}},
                    {{0xA3, {2, 10}}, {0xA5, {3, 4, 6}}}},
        AnswerCase {"NoBadge", with([](BaseSimOptions& o) { o.noBadge = true; }),
                    {{0xA5, {}}}, {{0xA5, {0, 0, 0}}}},
        AnswerCase {"Busy", with([](BaseSimOptions& o) { o.busy = true; }),
                    {{0xAA, {0, 0, 3}}, {0xA1, otaStart(kFirmware, kFirmwareCrc)}, {0xCC, otaStart(kFirmware, kFirmwareCrc)}},
                    {{0xAA, {1}}, {0xA1, {1}}, {0xCC, {1}}}},
        AnswerCase {"ImageAcknowledgedChunkByChunk", with([](BaseSimOptions&) {}),
                    join({{{0xAA, {0, 0, 3}}}, chunks(kImage)}),
                    {{0xAA, {0}}, {0xBB, {0}}, {0xBB, {0}}, {0xBB, {0}}}},
        AnswerCase {"EmptyImageIsOneEmptyChunk", with([](BaseSimOptions&) {}),
                    {{0xAA, {0, 0, 9}}, {0xBB, {0, 0, 1, 0}}},
                    {{0xAA, {0}}, {0xBB, {0}}}},
        AnswerCase {"StopsAfterTwoChunks", with([](BaseSimOptions& o) { o.stopAfterChunk = 2; }),
                    join({{{0xAA, {0, 0, 3}}}, chunks(kImage), {{0xA3, {}}}}),
                    {{0xAA, {0}}, {0xBB, {0}}, {0xBB, {0}}}},
        AnswerCase {"Silent", with([](BaseSimOptions& o) { o.silent = true; }),
                    {{0xA3, {}}, {0xAA, {0, 0, 1}}}, {}},
        AnswerCase {"BaseOtaSucceeds", with([](BaseSimOptions&) {}),
                    join({{{0xA1, otaStart(kFirmware, kFirmwareCrc)}}, chunks(kFirmware), {{0xA2, {}}}}),
                    {{0xA1, {0}}, {0xBB, {0}}, {0xBB, {0}}, {0xBB, {0}}, {0xA2, {0}}}},
        AnswerCase {"BadgeOtaSucceeds", with([](BaseSimOptions&) {}),
                    join({{{0xCC, otaStart(kFirmware, kFirmwareCrc)}}, chunks(kFirmware)}),
                    {{0xCC, {0}}, {0xBB, {0}}, {0xBB, {0}}, {0xBB, {0}}, {0xDD, {2}}}},
        AnswerCase {"BadgeOtaToldToFail", with([](BaseSimOptions& o) { o.failOta = true; }),
                    join({{{0xCC, otaStart(kFirmware, kFirmwareCrc)}}, chunks(kFirmware)}),
                    {{0xCC, {0}}, {0xBB, {0}}, {0xBB, {0}}, {0xBB, {0}}, {0xDD, {3}}}},
        AnswerCase {"BaseOtaDamagedInTransit", with([](BaseSimOptions& o) { o.corruptOta = true; }),
                    join({{{0xA1, otaStart(kFirmware, kFirmwareCrc)}}, chunks(kFirmware), {{0xA2, {}}}}),
                    {{0xA1, {0}}, {0xBB, {0}}, {0xBB, {0}}, {0xBB, {0}}, {0xA2, {1}}}},
        AnswerCase {"EveryAckDoubled", with([](BaseSimOptions& o) { o.doubleAcks = true; }),
                    join({{{0xAA, {0, 0, 3}}}, chunks(kImage)}),
                    {{0xAA, {0}}, {0xBB, {0}}, {0xBB, {0}}, {0xBB, {0}}, {0xBB, {0}}, {0xBB, {0}}, {0xBB, {0}}}},
        AnswerCase {"StrayFramesAroundChosenAnswers",
                    with([](BaseSimOptions& o) {
                        // Each entry is an answer index, bytes and where to put them. Index 0 with
                        // true puts a stray 0xBB before the start's answer; index 2 with false
                        // puts 0xDD after the second chunk's acknowledgement. That gives BB, AA,
                        // BB, BB, DD, BB.
                        o.extraBytes = {{0, buildFrame(0xBB, {0}), true}, {2, buildFrame(0xDD, {2}), false}};
                    }),
                    join({{{0xAA, {0, 0, 3}}}, chunks(kImage)}),
                    {{0xBB, {0}}, {0xAA, {0}}, {0xBB, {0}}, {0xBB, {0}}, {0xDD, {2}}, {0xBB, {0}}}},
        AnswerCase {"RawBytesInsteadOfAnAnswer",
                    with([](BaseSimOptions& o) { o.rawAnswers[0xA3] = {0x89, 0x00, 0xA3, 0x02, 0x00, 0x07, 0x01, 0x08, 0x98}; }),
                    {{0xA3, {}}}, {{0xA3, {7, 1, 8}}}},
        AnswerCase {"BadgeReportsAnAuthenticationError", with([](BaseSimOptions& o) { o.badgeResult = 1; }),
                    join({{{0xCC, otaStart(kFirmware, kFirmwareCrc)}}, chunks(kFirmware)}),
                    {{0xCC, {0}}, {0xBB, {0}}, {0xBB, {0}}, {0xBB, {0}}, {0xDD, {1}}}},
        AnswerCase {"BadgeReportsNothing", with([](BaseSimOptions& o) { o.badgeResult = -2; }),
                    join({{{0xCC, otaStart(kFirmware, kFirmwareCrc)}}, chunks(kFirmware)}),
                    {{0xCC, {0}}, {0xBB, {0}}, {0xBB, {0}}, {0xBB, {0}}}}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST(BaseSimChatter, WritesItsFrameAgainAndAgainUnasked)
{
    BaseSimOptions options;
    // Every 20 ms the base writes a 0x42 frame without being asked. At least three must arrive,
    // and nothing else.
    options.chatterMs = 20;
    BaseSimulator sim(options);
    sim.start();
    RawPort port(sim.portPath());
    ASSERT_TRUE(port.isOpen());
    const std::vector<LinkFrame> got = port.waitForFrames(3);
    ASSERT_GE(got.size(), 3u);
    for (const LinkFrame& f : got)
        EXPECT_EQ(f.code, 0x42);
}

// --- what the base checks ----------------------------------------------------

struct ViolationCase {
    const char* name;
    std::vector<Frame> input;
    // Lets a case send bytes that RawPort::send would never frame that way.
    ByteArray rawInput; ///< written as is after the frames
    // Matched as a substring of the joined violation lines.
    QString expected;   ///< part of the violation line
};

/// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ViolationCase& c, std::ostream* os)
{
    *os << c.name;
}

// Builds correct chunks, then lets the case remove or edit frames before they are sent.
std::vector<Frame> tamperedChunks(const ByteArray& data, std::function<void(std::vector<Frame>&)> tamper)
{
    std::vector<Frame> c = chunks(data);
    tamper(c);
    return c;
}

class BaseSimViolationTest : public ::testing::TestWithParam<ViolationCase> {};

TEST_P(BaseSimViolationTest, ReportsWhatTheLinkGotWrong)
{
    const ViolationCase& c = GetParam();
    // Declared before the simulator so they are destroyed after it. The log sink may run on the
    // simulator's thread until then.
    QStringList logged; // outlive the simulator's thread
    std::mutex logMutex;
    BaseSimulator sim;
    sim.setLogSink([&](const QString& line) {
        std::lock_guard lock(logMutex);
        logged << line;
    });
    sim.start();
    RawPort port(sim.portPath());
    ASSERT_TRUE(port.isOpen());
    for (const Frame& f : c.input)
        port.send(f.code, f.payload);
    if (!c.rawInput.empty())
        port.write(c.rawInput);
    // The sync answer comes only after every earlier frame has been checked, so the violations are
    // complete when read.
    sync(port);
    const QStringList violations = sim.violations();
    ASSERT_FALSE(violations.isEmpty());
    EXPECT_TRUE(violations.join(QLatin1Char('\n')).contains(c.expected)) << qPrintable(violations.join(QLatin1Char('\n')));
    std::lock_guard lock(logMutex);
    // Each violation is also logged with the prefix "VIOLATION: ".
    EXPECT_TRUE(logged.join(QLatin1Char('\n')).contains(QStringLiteral("VIOLATION: ") + violations.first()));
}

// ChunkSkipped removes chunk 2, so chunk 3 arrives where 2 was expected. ChunkCountChanges makes
// chunk 2 announce 4 chunks. ShortMiddleChunk drops one byte from chunk 1, leaving 999.
// WrongLengthAnnounced announces 2400 for 2500 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, BaseSimViolationTest,
    ::testing::Values(
        ViolationCase {"ChunkSkipped",
                       join({{{0xAA, {0, 0, 3}}}, tamperedChunks(kImage, [](auto& c) { c.erase(c.begin() + 1); })}), {},
                       QStringLiteral("chunk number 3 arrived, expected 2")},
        ViolationCase {"ChunkCountChanges",
                       join({{{0xAA, {0, 0, 3}}}, tamperedChunks(kImage, [](auto& c) { c[1].payload[0] = 4; })}), {},
                       QStringLiteral("announces 4 chunks, earlier chunks announced 3")},
        ViolationCase {"ShortMiddleChunk",
                       join({{{0xAA, {0, 0, 3}}}, tamperedChunks(kImage, [](auto& c) { c[0].payload.pop_back(); })}), {},
                       QStringLiteral("carries 999 bytes, expected 1000")},
        ViolationCase {"ChunkWithoutStart", chunks(kImage), {}, QStringLiteral("outside a transfer")},
        ViolationCase {"WrongCrcAnnounced",
                       join({{{0xA1, otaStart(kFirmware, static_cast<std::uint16_t>(kFirmwareCrc ^ 1))}}, chunks(kFirmware), {{0xA2, {}}}}), {},
                       QStringLiteral("CRC-16")},
        ViolationCase {"WrongLengthAnnounced",
                       join({{{0xCC, otaStart(pattern(2400), kFirmwareCrc)}}, chunks(kFirmware)}), {},
                       QStringLiteral("the start announced 2400")},
        ViolationCase {"FinishBeforeLastChunk",
                       join({{{0xA1, otaStart(kFirmware, kFirmwareCrc)}}, {chunks(kFirmware)[0]}, {{0xA2, {}}}}), {},
                       QStringLiteral("0xA2 arrived before")},
        ViolationCase {"ZeroByteNotZero", {}, {0x89, 0x01, 0xA3, 0x00, 0x00, 0x98}, QStringLiteral("expected 0x00")},
        ViolationCase {"LengthFieldWrong", {}, {0x89, 0x00, 0xA3, 0x02, 0x00, 0x98},
                       QStringLiteral("announces 2 payload bytes and carries 0")},
        ViolationCase {"GarbageBetweenFrames", {}, {0x11, 0x22, 0x33}, QStringLiteral("3 byte(s) outside any well-formed frame")},
        ViolationCase {"UnknownCode", {{0x42, {}}}, {}, QStringLiteral("unknown command code 0x42")}),
    [](const ::testing::TestParamInfo<ViolationCase>& info) { return std::string(info.param.name); });

// --- records, hook and the remaining knobs -----------------------------------

TEST(BaseSimulatorTest, RecordsImagesAndFirmwareAndCallsTheHook)
{
    // Declared before the simulator so they outlive its thread, where the image hook runs.
    std::mutex hookMutex; // outlive the simulator's thread
    std::vector<std::pair<int, ByteArray>> hooked;
    BaseSimulator sim;
    sim.setImageHook([&](int type, const ByteArray& data) {
        std::lock_guard lock(hookMutex);
        hooked.emplace_back(type, data);
    });
    sim.start();
    RawPort port(sim.portPath());
    // 70000 bytes makes 70 chunks, and its announced length keeps only the low 16 bits.
    const ByteArray firmware = pattern(70000, 3);
    // An image of type 4 followed by a base firmware update, written back to back. Each frame gets
    // exactly one answer, and the finish is answered {0}.
    const std::vector<Frame> input = join({{{0xAA, {0, 0, 4}}}, chunks(kImage),
                                           {{0xA1, otaStart(firmware, CalcCRC16(firmware), 0x0209)}}, chunks(firmware),
                                           {{0xA2, {}}}});
    for (const Frame& f : input)
        port.send(f.code, f.payload);
    // The timeout is generous because 70 chunks and their acknowledgements pass through the
    // pseudo-terminal.
    const auto answers = port.waitForFrames(input.size(), 60000);
    ASSERT_EQ(answers.size(), input.size());
    EXPECT_EQ(answers.back().payload, ByteArray {0});

    const auto images = sim.receivedImages();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].typeCode, 4);
    EXPECT_EQ(images[0].chunks, 3);
    EXPECT_EQ(images[0].data, kImage);
    {
        std::lock_guard lock(hookMutex);
        ASSERT_EQ(hooked.size(), 1u);
        EXPECT_EQ(hooked[0].first, 4);
        EXPECT_EQ(hooked[0].second, kImage);
    }
    const auto fw = sim.receivedFirmware();
    ASSERT_EQ(fw.size(), 1u);
    EXPECT_EQ(fw[0].target, BaseSimTarget::Base);
    EXPECT_EQ(fw[0].announcedLength, 70000 - 65536);
    EXPECT_EQ(fw[0].version, 0x0209);
    EXPECT_EQ(fw[0].chunks, 70);
    EXPECT_EQ(fw[0].data, firmware);
    EXPECT_TRUE(fw[0].lengthMatches);
    EXPECT_TRUE(fw[0].crcMatches);
    EXPECT_TRUE(fw[0].succeeded);
    EXPECT_TRUE(sim.violations().isEmpty()) << qPrintable(sim.violations().join(QLatin1Char('\n')));

    // clearRecords empties the frame, image and firmware records together.
    sim.clearRecords();
    EXPECT_TRUE(sim.receivedFrames().empty());
    EXPECT_TRUE(sim.receivedImages().empty());
    EXPECT_TRUE(sim.receivedFirmware().empty());
}

// A host that writes a chunk before the previous one was acknowledged is seen
// (the answers come late); one that waits for each acknowledgement is not.
TEST(BaseSimulatorTest, ReportsAHostThatRanAhead)
{
    BaseSimOptions options;
    // Each answer is delayed by 20 ms, so a chunk written at once lands before the previous
    // acknowledgement goes out.
    options.delayMs = 20;
    options.reportRunAhead = true;
    BaseSimulator sim(options);
    sim.start();
    RawPort port(sim.portPath());
    ASSERT_TRUE(port.isOpen());
    const auto three = chunks(ByteArray(2500, 0x11));
    port.send(0xAA, {0, 0, 1});
    // waitForFrames counts every frame received so far. The start's answer is 1, and each chunk
    // raises the count by one.
    port.waitForFrames(1);
    // Waits for each acknowledgement.
    for (std::size_t i = 0; i < three.size(); ++i) {
        port.send(three[i].code, three[i].payload);
        port.waitForFrames(2 + i);
    }
    sync(port);
    EXPECT_TRUE(sim.violations().isEmpty()) << qPrintable(sim.violations().join(QLatin1Char('\n')));
    // Writes chunk 2 at once after chunk 1.
    port.send(0xAA, {0, 0, 1});
    // Six frames so far: the first start, three acknowledgements, the sync answer and the second
    // start's answer.
    port.waitForFrames(6);
    port.send(three[0].code, three[0].payload);
    port.send(three[1].code, three[1].payload);
    sync(port);
    // Exactly one ran-ahead report, naming chunk 2 against chunk 1.
    EXPECT_EQ(sim.violations().filter(QStringLiteral("host ran ahead: chunk 2 arrived before the base acknowledged chunk 1")).size(), 1)
        << qPrintable(sim.violations().join(QLatin1Char('\n')));
}

TEST(BaseSimulatorTest, SplitAnswersAreWrittenByteByByteAndStillWhole)
{
    BaseSimOptions options;
    // split makes the base write each answer one byte at a time. The reader must still join the
    // pieces into one whole frame.
    options.split = true;
    BaseSimulator sim(options);
    sim.start();
    RawPort port(sim.portPath());
    port.send(0xA3, {});
    const auto got = port.waitForFrames(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].raw, (ByteArray {0x89, 0x00, 0xA3, 0x02, 0x00, 0x01, 0x08, 0x98}));
    EXPECT_EQ(sim.answersSent(), 1);
    // One eight-byte answer took eight writes.
    EXPECT_EQ(sim.writesMade(), 8);
}

TEST(BaseSimulatorTest, RevivesWhenTheOptionsChangeAndSendsUnsolicitedReports)
{
    BaseSimOptions options;
    // 0 answers no chunk at all. The start is answered, then the first chunk mutes the base.
    // Setting -1 later makes it answer again.
    options.stopAfterChunk = 0;
    std::atomic<bool> muted{false}; // outlives the simulator's thread
    BaseSimulator sim(options);
    sim.setLogSink([&](const QString& line) {
        if (line.startsWith(QStringLiteral("stops answering")))
            muted = true;
    });
    sim.start();
    RawPort port(sim.portPath());
    port.send(0xAA, {0, 0, 1});
    // The payload is a total of 1 and a chunk number of 1 as low-byte-first words, followed by one
    // data byte.
    port.send(0xBB, {1, 0, 1, 0, 5});
    ASSERT_EQ(port.waitForFrames(1).size(), 1u); // the start, not the chunk
    // Revive it only once the chunk has muted it, or the chunk would be answered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!muted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(muted);
    options.stopAfterChunk = -1;
    sim.setOptions(options);
    // The unsolicited 0xDD goes out before the version query is answered, so it is the second
    // frame and the 0xA3 answer is the third.
    sim.sendUnsolicited(0xDD, {0});
    port.send(0xA3, {});
    const auto got = port.waitForFrames(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].code, 0xDD);
    EXPECT_EQ(got[1].payload, ByteArray {0});
    EXPECT_EQ(got[2].code, 0xA3);
}

TEST(BaseSimulatorTest, StopsWhileThePortIsStillOpen)
{
    auto sim = std::make_unique<BaseSimulator>();
    sim->start();
    const QString path = sim->portPath();
    // The pseudo-terminal path lies under /dev/ and is empty again after stop().
    EXPECT_TRUE(path.startsWith(QStringLiteral("/dev/")));
    RawPort port(path);
    port.send(0xA3, {});
    ASSERT_EQ(port.waitForFrames(1).size(), 1u);
    sim->stop();
    EXPECT_TRUE(sim->portPath().isEmpty());
    // The destructor runs stop() again after the explicit call, and the test expects that to go
    // through.
    sim.reset(); // a second stop through the destructor is harmless
}
} // namespace
