/*
 * Drives BaseLink, the framed protocol to the base, through a FakeTransport on the test's thread.
 * Written frames are recorded, answers are injected and then dispatched by pump(), and requested
 * pauses go to an injected function that only records them. A transfer starts with one frame,
 * waits for the base to accept it, pauses 500 ms, then sends 1000-byte chunks, one per
 * acknowledgement. A base update ends with a finish command, its result and a 3000 ms pause; a
 * badge update ends with the badge's result. The tests fix which answers move a transfer, when it
 * ends and with which message key, its time-outs, and how it runs on the serial thread.
 */
#include "FakeTransport.h"
#include "QuietTraces.h"

#include "link/BaseLink.h"
#include "link/UtilsCommon.h"
#include "log/DebugOutput.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QStringList>
#include <gtest/gtest.h>

#include <future>

namespace {

// Short names of the transfer kinds, used to build the ended-effect lines the tests compare.
QString transferName(Transfer transfer)
{
    switch (transfer) {
    case Transfer::Image: return QStringLiteral("image");
    case Transfer::BadgeFirmware: return QStringLiteral("badge");
    case Transfer::BaseFirmware: return QStringLiteral("base");
    }
    return {};
}

/// The firmware target as the tables give it: 1 the base, any other number the badge.
Device dev(int typeIndex)
{
    return typeIndex == 1 ? Device::Base : Device::Badge;
}

// Fills size bytes with i * 7 + i / 1000, truncated to a byte, so the contents differ from chunk
// to chunk and a wrong chunk offset shows up in the payload comparisons.
ByteArray pattern(std::size_t size)
{
    ByteArray bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 1000); // covers 0x88/0x89/0x98 too
    return bytes;
}

/// Writes each state the link reports to one ordered list, one line per
/// report ("badge writing", "report <key>", "ended badge ok <key>": the key
/// of the end, as the operation that started the transfer shows it).
void recordEffects(BaseLink& link, QStringList& effects)
{
    QObject::connect(&link, &BaseLink::badgeWriting, [&effects] { effects << "badge writing"; });
    QObject::connect(&link, &BaseLink::badgeReported,
                     [&effects](BadgeReport report) { effects << "report " + badgeReportKey(report); });
    QObject::connect(&link, &BaseLink::transferEnded, [&effects](Transfer transfer, TransferEnd end) {
        effects << QStringLiteral("ended %1 %2 %3")
                       .arg(transferName(transfer), end == TransferEnd::Succeeded ? "ok" : "failed",
                            transferEndKey(transfer, end));
    });
}

/// A link on a fake transport on the test's thread, with a pause that only
/// records, and every effect written to one ordered list.
class BaseLinkTest : public ::testing::Test {
protected:
    // The fake starts active, as an open port would. The pause function records each requested
    // duration instead of waiting, so the 500 ms and 3000 ms pauses cost no time.
    BaseLinkTest() : link(fake)
    {
        fake.setActive(true);
        link.setPauseFunction([this](int ms) { pauses.push_back(ms); });
        recordEffects(link, effects);
        QObject::connect(&link, &BaseLink::chunkSent, [this](int n, int total) { chunks.push_back({n, total}); });
    }

    /// Delivers one response frame and lets it be dispatched.
    void answer(std::uint8_t code, const ByteArray& payload)
    {
        fake.answer(code, payload);
        pump();
    }

    LinkFrame lastFrame() const
    {
        const auto frames = fake.frames();
        // Returns an empty LinkFrame when nothing has been written yet, so a test may call this
        // before any send.
        return frames.empty() ? LinkFrame{} : frames.back();
    }

    // Declared before link because members are built in declaration order and link is constructed
    // on fake.
    FakeTransport fake;
    BaseLink link;
    std::vector<int> pauses;
    QStringList effects;
    std::vector<std::pair<int, int>> chunks;
};

} // namespace

TEST_F(BaseLinkTest, SendBufferWritesOneFrameAndTracesIt)
{
    QStringList traces;
    ScopedDebugOutputSink sink([&](const QString& t) { traces << t; });
    // Worked frame: code 0xA3 with no payload becomes 89 00 A3 00 00 98, with both length bytes
    // zero. The trace is the same bytes in hex after "SendData: ".
    link.writeFrame(0xA3, {});
    ASSERT_EQ(fake.writeCount(), 1u);
    EXPECT_EQ(fake.writes()[0].bytes, (ByteArray{0x89, 0x00, 0xA3, 0x00, 0x00, 0x98}));
    EXPECT_EQ(traces, QStringList{"SendData: 8900A3000098"});
}

TEST_F(BaseLinkTest, VersionQueriesTakeUsableAnswersOnly)
{
    struct Case {
        std::uint8_t code;
        ByteArray answer;
        QString expected;
        std::int32_t devType;
    };
    const Case cases[] = {
        {0xA3, {1, 8}, "1.8", 0},
        {0xA3, {2, 10}, "2.10", 0},
        {0xA3, {1}, "", 0},           // too short for the minor number: ignored
        {0xA5, {2, 0, 5}, "", 0},     // a zero number is not taken
        {0xA5, {0, 3, 5}, "", 0},
        {0xA5, {2, 1}, "", 0},        // no type byte: ignored
        {0xA5, {2, 1, 5}, "2.1", 5},
    };
    // Each case gets a fresh port and link, so the stored versions and the badge type start empty
    // every time.
    for (const Case& c : cases) {
        FakeTransport port;
        BaseLink query(port);
        port.setResponder([&](const ByteArray& frame) {
            if (frame.size() > 2 && frame[2] == c.code)
                port.answer(c.code, c.answer);
        });
        QStringList answered;
        QObject::connect(&query, &BaseLink::versionAnswered, [&](Device, const QString& v) { answered << v; });
        query.queryVersion(c.code == 0xA3 ? Device::Base : Device::Badge);
        // queryVersion writes the question, the responder answers from inside that write, and pump
        // dispatches the answer.
        pump();
        const QString version = c.code == 0xA3 ? query.baseVersion() : query.badgeVersion();
        EXPECT_EQ(version, c.expected) << BytesToHexStr(c.answer).toStdString();
        // Only a usable answer is announced.
        EXPECT_EQ(answered, c.expected.isEmpty() ? QStringList{} : QStringList{c.expected});
        EXPECT_EQ(query.badgeType(), c.devType);
        // The query opened the port at 921600 baud and asked once.
        EXPECT_TRUE(port.isActive());
        EXPECT_EQ(port.baud, 921600);
        ASSERT_EQ(port.frames().size(), 1u);
        EXPECT_EQ(port.frames()[0].code, c.code);
        EXPECT_TRUE(port.frames()[0].payload.empty());
    }
}

TEST_F(BaseLinkTest, VersionQueryWithoutAnswerIsEmptyAndALateAnswerStillCounts)
{
    // An answer that arrives with no query under way still sets the stored version.
    fake.answer(0xA3, {1, 8});
    pump();
    EXPECT_EQ(link.baseVersion(), "1.8");
    // The query clears the old text first, and nobody answers it.
    link.queryVersion(Device::Base);
    pump();
    EXPECT_EQ(link.baseVersion(), QString());
    answer(0xA3, {1, 9});
    EXPECT_EQ(link.baseVersion(), "1.9");

    // With the port closed and unable to open, the query throws KvellisError instead of writing.
    fake.failOpen = true;
    fake.setActive(false);
    EXPECT_THROW(link.queryVersion(Device::Badge), KvellisError);
}

TEST_F(BaseLinkTest, ChunkerSplitsBuffersIntoThousandByteChunks)
{
    struct Case {
        std::size_t size;
        std::vector<std::size_t> chunkSizes;
    };
    // Worked: 2500 bytes make three chunks of 1000, 1000 and 500, each announcing a total of 3. An
    // empty buffer still sends one chunk, which announces a total of 0 and carries no data.
    const Case cases[] = {
        {2500, {1000, 1000, 500}},
        {3000, {1000, 1000, 1000}},
        {1000, {1000}},
        {1, {1}},
        {0, {0}},
    };
    for (const Case& c : cases) {
        FakeTransport port;
        port.setActive(true);
        BaseLink image(port);
        image.setPauseFunction([](int) {});
        bool succeeded = false;
        QObject::connect(&image, &BaseLink::transferEnded,
                         [&](Transfer, TransferEnd end) { succeeded = end == TransferEnd::Succeeded; });
        const ByteArray buffer = pattern(c.size);
        ASSERT_TRUE(image.startImageTransfer(buffer, 3));
        // The start frame carries three payload bytes; the last is startImageTransfer's second
        // argument (3 here, 1 in later tests).
        EXPECT_EQ(port.frames().back().raw, (ByteArray{0x89, 0x00, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x03, 0x98}));
        EXPECT_TRUE(image.imageSending());
        EXPECT_FALSE(image.lastChunkSent());

        port.answer(0xAA, {0});
        pump();
        // The chunk count is rounded up: 2500 / 1000 gives 2, plus one for the remaining 500, so
        // 3.
        const std::uint16_t total = static_cast<std::uint16_t>(c.size / 1000 + (c.size % 1000 ? 1 : 0));
        for (std::size_t i = 0; i < c.chunkSizes.size(); ++i) {
            const LinkFrame chunk = port.frames().back();
            ASSERT_EQ(chunk.code, 0xBB) << c.size << " chunk " << i + 1;
            // Each chunk payload is the total and the 1-based chunk number as two-byte words,
            // followed by that chunk's slice of the buffer.
            ByteArray expected = WordToBytes(total);
            AddBytes(expected, WordToBytes(static_cast<std::uint16_t>(i + 1)));
            AddBytes(expected, ByteArray(buffer.begin() + static_cast<std::ptrdiff_t>(i * 1000),
                                         buffer.begin() + static_cast<std::ptrdiff_t>(i * 1000 + c.chunkSizes[i])));
            EXPECT_EQ(chunk.payload, expected) << c.size << " chunk " << i + 1;
            // lastChunkSent turns true as soon as the final chunk is written; success comes only
            // with that chunk's acknowledgement.
            EXPECT_EQ(image.lastChunkSent(), i + 1 == c.chunkSizes.size()) << c.size << " chunk " << i + 1;
            EXPECT_FALSE(succeeded);
            port.answer(0xBB, {0});
            pump();
        }
        EXPECT_TRUE(succeeded) << c.size;
        EXPECT_FALSE(image.imageSending());
        EXPECT_EQ(port.frames().size(), 1 + c.chunkSizes.size()) << "nothing sent after the last chunk";
    }
}

TEST_F(BaseLinkTest, ImageOfThreeChunksEndsWithTheSuccessMessageOnceAndALateAckIsIgnored)
{
    ASSERT_TRUE(link.startImageTransfer(pattern(2500), 1));
    EXPECT_EQ(lastFrame().raw, (ByteArray{0x89, 0x00, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x01, 0x98}));
    answer(0xAA, {0});
    // The 500 ms pause falls between the acceptance and the first chunk, once per transfer.
    EXPECT_EQ(pauses, std::vector<int>{500});
    answer(0xBB, {0});
    answer(0xBB, {0});
    EXPECT_EQ(link.chunkNumber(), 3);
    EXPECT_TRUE(link.lastChunkSent());
    // All three chunks are out, but the last is not yet acknowledged, so nothing has ended.
    EXPECT_TRUE(effects.isEmpty());
    answer(0xBB, {0});
    EXPECT_FALSE(link.imageSending());
    EXPECT_EQ(effects, (QStringList{"ended image ok sendingMsg1"}));
    EXPECT_EQ(chunks, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));

    // A fourth acknowledgement, after the end, neither repeats the end effect nor writes another
    // frame.
    answer(0xBB, {0});
    EXPECT_EQ(effects, (QStringList{"ended image ok sendingMsg1"}));
    EXPECT_EQ(fake.frames().size(), 4u);

    // The transfer is over, so another one may start.
    EXPECT_TRUE(link.startImageTransfer(pattern(10), 2));
}

TEST_F(BaseLinkTest, BusyStartEndsTheImageTransferAndSendWorksAgain)
{
    ASSERT_TRUE(link.startImageTransfer(pattern(2500), 1));
    // Status 1 to the start ends the transfer as busy, with no pause and no chunk, and leaves the
    // link free for a new start.
    answer(0xAA, {1});
    EXPECT_FALSE(link.imageSending());
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(effects, (QStringList{"ended image failed waitNFCOffMsg"}));
    EXPECT_EQ(fake.frames().size(), 1u);
    EXPECT_TRUE(link.startImageTransfer(pattern(2500), 1));
    EXPECT_TRUE(link.imageSending());
}

TEST_F(BaseLinkTest, OnlyOneTransferAtATime)
{
    ASSERT_TRUE(link.startImageTransfer(pattern(100), 1));
    // A refused start returns false without writing, signalling or storing the new buffer, so
    // baseFirmware stays empty.
    EXPECT_FALSE(link.startImageTransfer(pattern(100), 1));
    EXPECT_FALSE(link.startFirmwareTransfer(dev(1), pattern(100), 0x0103));
    EXPECT_EQ(effects, (QStringList{}));
    EXPECT_EQ(fake.frames().size(), 1u);
    EXPECT_EQ(link.transfer(), Transfer::Image);
    EXPECT_EQ(link.baseFirmware(), ByteArray{});

    answer(0xAA, {0});
    answer(0xBB, {0});
    ASSERT_FALSE(link.imageSending());
    effects.clear();
    // dev(2) is a badge update, whose start frame uses code 0xCC.
    ASSERT_TRUE(link.startFirmwareTransfer(dev(2), pattern(100), 0x0103));
    EXPECT_FALSE(link.startImageTransfer(pattern(100), 1));
    EXPECT_FALSE(link.startFirmwareTransfer(dev(1), pattern(100), 0x0103));
    EXPECT_EQ(effects, (QStringList{}));
    EXPECT_EQ(link.imageBuffer(), pattern(100));
    EXPECT_EQ(fake.frames().back().code, 0xCC);
}

TEST_F(BaseLinkTest, FirmwareTransfersRunToTheirResult)
{
    struct Case {
        int typeIndex;
        std::uint8_t startCode;
        std::vector<std::pair<std::uint8_t, ByteArray>> ending; // answers after the last chunk's ack
        int finalPause;
        QStringList endEffects;
    };
    // Worked: a base update ends when 0xA2 answers 0 (success, then the 3000 ms pause) or 1
    // (failure); any other value, 7 here, is ignored until a known one arrives. A badge update
    // ends on 0xDD: 2 is success and 3 failure. 0 and 1 are the badge's own errors and end the
    // update at once with wrongMsg1 or wrongMsg2, so the 2 that follows them changes nothing.
    const Case cases[] = {
        {1, 0xA1, {{0xA2, {0}}}, 3000, {"ended base ok pOTASucMsg"}},
        {1, 0xA1, {{0xA2, {1}}}, 0, {"ended base failed pOTAFalMSG"}},
        {1, 0xA1, {{0xA2, {7}}, {0xA2, {0}}}, 3000, {"ended base ok pOTASucMsg"}},
        {2, 0xCC, {{0xDD, {2}}}, 0,
         {"badge writing", "ended badge ok dOTASucMsg"}},
        {2, 0xCC, {{0xDD, {3}}}, 0,
         {"badge writing", "ended badge failed dOTAFalMSG"}},
        // The badge's own errors end the update at once.
        {5, 0xCC, {{0xDD, {0}}, {0xDD, {2}}}, 0,
         {"badge writing", "ended badge failed wrongMsg1"}},
        {2, 0xCC, {{0xDD, {1}}, {0xDD, {2}}}, 0,
         {"badge writing", "ended badge failed wrongMsg2"}},
    };
    for (const Case& c : cases) {
        FakeTransport port;
        BaseLink ota(port);
        std::vector<int> waits;
        ota.setPauseFunction([&](int ms) { waits.push_back(ms); });
        QStringList seen;
        recordEffects(ota, seen);
        QStringList traces;
        ScopedDebugOutputSink sink([&](const QString& t) { traces << t; });

        const ByteArray image = pattern(2500);
        ASSERT_TRUE(ota.startFirmwareTransfer(dev(c.typeIndex), image, 0x0103));
        EXPECT_TRUE(port.isActive());
        EXPECT_EQ(seen, (QStringList{}));
        // The start traces the image length, 2500 here.
        EXPECT_TRUE(traces.contains("2500"));
        const std::uint16_t crc = CalcCRC16(image);
        const LinkFrame start = port.frames().back();
        EXPECT_EQ(start.code, c.startCode);
        // Start payload: the length 2500 (0x09C4) low byte first as 0xC4, 0x09, then the CRC16 of
        // the image low byte first, then the version 0x0103 high byte first.
        EXPECT_EQ(start.payload, (ByteArray{0xC4, 0x09, std::uint8_t(crc & 0xFF), std::uint8_t(crc >> 8), 0x01, 0x03}));
        EXPECT_EQ(c.typeIndex == 1 ? ota.baseFirmware() : ota.badgeFirmware(), image);
        EXPECT_EQ(ota.transfer(), c.typeIndex == 1 ? Transfer::BaseFirmware : Transfer::BadgeFirmware);
        seen.clear();

        port.answer(c.startCode, {0});
        pump();
        // Three acknowledgements: the first two move the transfer to chunks 2 and 3, and the third
        // answers the last chunk.
        for (int n = 0; n < 3; ++n) {
            port.answer(0xBB, {0});
            pump();
        }
        const auto frames = port.frames();
        // A base update ends with the finish command; nothing follows a badge's last chunk.
        ASSERT_EQ(frames.size(), c.typeIndex == 1 ? 5u : 4u);
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(frames[n].code, 0xBB);
            EXPECT_EQ(ByteArray(frames[n].payload.begin(), frames[n].payload.begin() + 4),
                      (ByteArray{3, 0, std::uint8_t(n), 0}));
        }
        if (c.typeIndex == 1) {
            EXPECT_EQ(frames[4].code, 0xA2);
            EXPECT_TRUE(frames[4].payload.empty());
        }
        EXPECT_TRUE(ota.firmwareSending());
        for (const auto& [code, payload] : c.ending) {
            port.answer(code, payload);
            pump();
        }
        EXPECT_EQ(seen, c.endEffects) << c.typeIndex;
        EXPECT_FALSE(ota.firmwareSending());
        // Every case pauses 500 ms before the first chunk; only a successful base update adds the
        // 3000 ms pause.
        std::vector<int> expectedWaits{500};
        if (c.finalPause)
            expectedWaits.push_back(c.finalPause);
        EXPECT_EQ(waits, expectedWaits);
    }
}

TEST_F(BaseLinkTest, DuplicateFinalAckOfABaseUpdateSendsOneFinishCommand)
{
    // Ten bytes make a single chunk, so the first acknowledgement already answers the last chunk.
    ASSERT_TRUE(link.startFirmwareTransfer(dev(1), pattern(10), 0x0200));
    answer(0xA1, {0});
    answer(0xBB, {0});
    answer(0xBB, {0});
    const auto frames = fake.frames();
    // The second acknowledgement arrives while the finish command's result is awaited, and it must
    // not send 0xA2 again.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].code, 0xA2);
}

TEST_F(BaseLinkTest, RefusedFirmwareStartGivesTheWindowsBack)
{
    for (const auto& [typeIndex, code] : {std::pair{1, std::uint8_t{0xA1}}, std::pair{2, std::uint8_t{0xCC}}}) {
        effects.clear();
        pauses.clear();
        ASSERT_TRUE(link.startFirmwareTransfer(dev(typeIndex), pattern(2500), 0x0103));
        // Status 3 to either start refuses the update. Unlike the image's busy answer, this still
        // requests the 500 ms pause, and the link leaves firmwareSending.
        answer(code, {3});
        EXPECT_EQ(pauses, std::vector<int>{500});
        const QString target = typeIndex == 1 ? "base" : "badge";
        EXPECT_EQ(effects, (QStringList{"ended " + target + " failed waitNFCOffMsg"}));
        EXPECT_FALSE(link.firmwareSending());
    }
}

TEST_F(BaseLinkTest, LargeFirmwareAnnouncesItsLengthModulo65536)
{
    const ByteArray image = pattern(70000);
    ASSERT_TRUE(link.startFirmwareTransfer(dev(2), image, 0x0103));
    const ByteArray start = lastFrame().payload;
    // The length field is two bytes: 70000 - 65536 = 4464 = 0x1170, sent low byte first as 0x70,
    // 0x11. The chunk count is not cut short: 70 chunks of exactly 1000 bytes are sent.
    EXPECT_EQ(ByteArray(start.begin(), start.begin() + 2), (ByteArray{0x70, 0x11}));
    answer(0xCC, {0});
    // The cap of 100 chunks ends the loop even if lastChunkSent never turns true.
    while (!link.lastChunkSent() && chunks.size() < 100)
        answer(0xBB, {0});
    ASSERT_EQ(chunks.size(), 70u);
    EXPECT_EQ(chunks.back(), (std::pair<int, int>{70, 70}));
    EXPECT_EQ(lastFrame().payload.size(), 4u + 1000u);
    // Joining each chunk's data after its four header bytes must give back the whole image.
    ByteArray sent;
    for (const LinkFrame& f : fake.frames())
        if (f.code == 0xBB)
            AddBytes(sent, ByteArray(f.payload.begin() + 4, f.payload.end()));
    EXPECT_EQ(sent, image);
}

TEST_F(BaseLinkTest, ReportsAndUnknownCodesLeaveTheTransferStateAlone)
{
    ASSERT_TRUE(link.startImageTransfer(pattern(10), 1));
    answer(0xAA, {0});
    answer(0xBB, {0});
    ASSERT_FALSE(link.imageSending());
    effects.clear();
    pauses.clear();
    // Snapshot of every piece of transfer state that an answer could change.
    const auto flags = [this] {
        return std::tuple{link.imageSending(), link.lastChunkSent(), link.transfer(), link.chunkNumber(), link.firmwareSending()};
    };
    const auto before = flags();
    const std::size_t written = fake.writeCount();

    QStringList traces;
    ScopedDebugOutputSink sink([&](const QString& t) { traces << t; });
    // Status 0 from 0xDD is reported as a badge error even with no transfer under way. The unknown
    // code 0x42, the 0xDD status 9 and the 0xA2 status 5 only leave a trace.
    answer(0xDD, {0});
    answer(0x42, {});
    answer(0xDD, {9});
    answer(0xA2, {5});
    EXPECT_EQ(effects, QStringList{"report wrongMsg1"});
    EXPECT_EQ(flags(), before);
    EXPECT_EQ(fake.writeCount(), written);
    EXPECT_TRUE(traces.contains("ReceiveData: 890042000098"));

    // A badge result with no badge update under way is no result.
    answer(0xDD, {2});
    answer(0xDD, {3});
    answer(0xA2, {0});
    answer(0xA2, {1});
    EXPECT_EQ(effects, QStringList{"report wrongMsg1"});
    EXPECT_TRUE(pauses.empty()) << "a stray base result stalls nothing";
    EXPECT_EQ(flags(), before);
}

TEST_F(BaseLinkTest, FramesTooShortForTheirOffsetsAreIgnoredAndTraced)
{
    ASSERT_TRUE(link.startImageTransfer(pattern(2500), 1));
    QStringList traces;
    ScopedDebugOutputSink sink([&](const QString& t) { traces << t; });
    // Each frame stops before the status byte its code is read by: the length field says 0 or is
    // missing.
    const ByteArray shortFrames[] = {
        {0x89, 0x00, 0xAA, 0x00, 0x00, 0x98}, // no status
        {0x89, 0x00, 0xAA, 0x98},             // not even a length
        {0x89, 0x00, 0xDD, 0x00, 0x00, 0x98},
        {0x89, 0x00, 0xA2, 0x00, 0x00, 0x98},
        {0x89, 0x00, 0xA1, 0x00, 0x00, 0x98},
        {0x89, 0x00, 0xCC, 0x00, 0x00, 0x98},
    };
    for (const ByteArray& frame : shortFrames) {
        fake.inject(frame);
        pump();
    }
    EXPECT_TRUE(effects.isEmpty());
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(link.imageSending());
    EXPECT_EQ(fake.writeCount(), 1u);
    // Each of the six short frames leaves its own trace and nothing else.
    EXPECT_EQ(traces.filter("too short").size(), 6);
}

TEST_F(BaseLinkTest, AnswersArriveInAnyPieces)
{
    ASSERT_TRUE(link.startImageTransfer(pattern(2500), 1));
    // The acceptance one byte at a time, then two acknowledgements in one read.
    for (const std::uint8_t b : buildFrame(0xAA, {0})) {
        fake.inject(ByteArray{b});
        pump();
    }
    EXPECT_EQ(fake.frames().size(), 2u);
    ByteArray both = buildFrame(0xBB, {0});
    AddBytes(both, buildFrame(0xBB, {0}));
    fake.inject(both);
    pump();
    // Both were on the line before chunk 2 went out, so only one can be an answer to chunk 1.
    EXPECT_EQ(link.chunkNumber(), 2);
    EXPECT_EQ(fake.frames().size(), 3u);
    answer(0xBB, {0});
    EXPECT_EQ(link.chunkNumber(), 3);
    EXPECT_EQ(fake.frames().size(), 4u);
}

TEST_F(BaseLinkTest, LateAnswersOfNoTransferSendNothing)
{
    // Accepting a start or acknowledging a chunk that nobody sent must not start
    // sending chunks out of nowhere.
    FakeTransport port;
    port.setActive(true);
    BaseLink idle(port);
    idle.setPauseFunction([](int) {});
    // Long time-outs keep the timer from ending anything while the late answers arrive.
    idle.setTimeouts(60000, 60000);
    ASSERT_TRUE(idle.startImageTransfer(pattern(2500), 1));
    // Status 1 ends the transfer as busy; each code that follows would otherwise accept a start or
    // acknowledge a chunk.
    port.answer(0xAA, {1});
    pump();
    for (const std::uint8_t code : {std::uint8_t{0xAA}, std::uint8_t{0xA1}, std::uint8_t{0xCC}, std::uint8_t{0xBB}}) {
        port.answer(code, {0});
        pump();
    }
    EXPECT_EQ(port.frames().size(), 1u);
}

TEST_F(BaseLinkTest, PortThatCannotOpenLeavesNoTransferUnderWay)
{
    fake.setActive(false);
    fake.failOpen = true;
    EXPECT_THROW(link.startImageTransfer(pattern(10), 1), KvellisError);
    EXPECT_FALSE(link.imageSending());
    EXPECT_THROW(link.startFirmwareTransfer(dev(1), pattern(10), 0x0101), KvellisError);
    EXPECT_FALSE(link.firmwareSending());
    EXPECT_EQ(effects, (QStringList{}));
    EXPECT_EQ(fake.writeCount(), 0u);
}

TEST_F(BaseLinkTest, TransferWithoutAnswerEndsAfterTheTimeOut)
{
    // setTimeouts takes the answer time-out first and the badge-result time-out second; 30 ms lets
    // the unanswered start end the transfer quickly.
    link.setTimeouts(30, 600000);
    ASSERT_TRUE(link.startImageTransfer(pattern(2500), 1));
    ASSERT_TRUE(waitUntil([&] { return !link.imageSending(); }));
    EXPECT_EQ(effects, (QStringList{"ended image failed baseNoAnswerMsg"}));
    // Answers that come after the time-out belong to no transfer any more.
    answer(0xAA, {0});
    answer(0xBB, {0});
    EXPECT_EQ(fake.frames().size(), 1u) << "no chunk after the time-out";
    EXPECT_FALSE(link.imageSending());

    effects.clear();
    // The same answer time-out ends a base update that nobody accepts.
    ASSERT_TRUE(link.startFirmwareTransfer(dev(1), pattern(2500), 0x0103));
    ASSERT_TRUE(waitUntil([&] { return !link.firmwareSending(); }));
    EXPECT_EQ(effects, (QStringList{"ended base failed baseNoAnswerMsg"}));
}

TEST_F(BaseLinkTest, NegativeChunkAnswerEndsTheTransferWithNoFurtherChunk)
{
    // A base that refuses a chunk has not taken it; going on would leave a hole in the badge.
    ASSERT_TRUE(link.startImageTransfer(pattern(2500), 1));
    answer(0xAA, {0});
    answer(0xBB, {0});
    // Status 1 to chunk 2 refuses that chunk.
    answer(0xBB, {1});
    EXPECT_FALSE(link.imageSending());
    EXPECT_EQ(effects, (QStringList{"ended image failed baseRefusedMsg"}));
    EXPECT_EQ(fake.frames().size(), 3u) << "the start and two chunks, no third";
    answer(0xBB, {0});
    EXPECT_EQ(fake.frames().size(), 3u);

    effects.clear();
    ASSERT_TRUE(link.startFirmwareTransfer(dev(1), pattern(2500), 0x0103));
    answer(0xA1, {0});
    // A refusal is any nonzero status here; 2 refuses the base update's first chunk.
    answer(0xBB, {2});
    EXPECT_FALSE(link.firmwareSending());
    EXPECT_EQ(effects, (QStringList{"ended base failed baseRefusedMsg"}));
    // The frames count across both transfers: three from the image, then the firmware start and
    // one chunk.
    EXPECT_EQ(fake.frames().size(), 5u) << "the firmware start and its first chunk only";
}

TEST_F(BaseLinkTest, BadgeResultHasItsOwnTimeOut)
{
    // The answer time-out is too long to ever expire here: only the wait for the
    // badge's result can end this transfer.
    link.setTimeouts(600000, 30);
    // 1500 bytes make two chunks; once the second is acknowledged, only the badge's result is
    // awaited.
    ASSERT_TRUE(link.startFirmwareTransfer(dev(2), pattern(1500), 0x0103));
    answer(0xCC, {0});
    answer(0xBB, {0});
    EXPECT_TRUE(link.firmwareSending());
    answer(0xBB, {0});
    ASSERT_TRUE(waitUntil([&] { return !link.firmwareSending(); }));
    EXPECT_EQ(effects, (QStringList{"badge writing", "ended badge failed baseNoAnswerMsg"}));
}

namespace {
/// A link moved to the transport's serial thread, as the application runs it,
/// and destroyed there.
struct LinkOnSerialThread {
    // The link is created on the test thread and moved to the port's event thread, so its timers
    // and slots run there.
    explicit LinkOnSerialThread(FakeTransport& port) : link(new BaseLink(port))
    {
        link->moveToThread(port.eventThread());
    }
    ~LinkOnSerialThread()
    {
        BaseLink* l = link;
        // A QObject is deleted on its own thread. The blocking call returns only after the delete,
        // so the link is gone before the port declared ahead of it is destroyed.
        QMetaObject::invokeMethod(l, [l] { delete l; }, Qt::BlockingQueuedConnection);
    }
    /// Runs function on the link's thread and waits for it.
    template <typename Function>
    void run(Function function)
    {
        // The call blocks until function has run, so anything it writes can be read as soon as run
        // returns.
        QMetaObject::invokeMethod(link, std::move(function), Qt::BlockingQueuedConnection);
    }
    BaseLink* link;
};
} // namespace

TEST(BaseLinkThreads, DefaultPauseIsATimerOnTheSerialThread)
{
    FakeTransport port(true);
    port.setActive(true);
    std::atomic<bool> chunkWritten{false};
    // These are written on the serial thread in the responder and read on the test thread, hence
    // the atomics.
    std::atomic<std::int64_t> heldMs{-1};
    QElapsedTimer held;
    LinkOnSerialThread serial(port);
    // The responder runs when a frame is written; a chunk write records how long after the
    // acceptance it happened.
    port.setResponder([&](const ByteArray& frame) {
        if (frame[2] == 0xBB) {
            heldMs = held.elapsed();
            chunkWritten = true;
        }
    });
    bool started = false;
    // The transfer is started on the link's own thread, where its timers live.
    serial.run([&] { started = serial.link->startImageTransfer(pattern(10), 1); });
    ASSERT_TRUE(started);
    held.start();
    port.answer(0xAA, {0});
    // The serial thread stays free during the pause: it still runs other work.
    bool serialThreadFree = false;
    ASSERT_TRUE(waitUntil([&] { return port.writeCount() == 1u; }));
    // If the pause blocked the serial thread, this call could only run after the chunk had been
    // written.
    serial.run([&] { serialThreadFree = !chunkWritten; });
    EXPECT_TRUE(serialThreadFree) << "the chunk went out before the pause";
    ASSERT_TRUE(waitUntil([&] { return chunkWritten.load(); }));
    // 490 rather than 500 allows for a timer that fires slightly early.
    EXPECT_GE(heldMs, 490);
    const auto writes = port.writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].thread, port.eventThread());
    EXPECT_NE(writes[1].thread, QThread::currentThread());
}

TEST(BaseLinkThreads, EffectsReachTheCallersThreadInOrder)
{
    FakeTransport port(true);
    port.setActive(true);
    LinkOnSerialThread serial(port);
    QStringList seen;
    std::vector<QThread*> threads;
    QObject context;
    // The context object lives on the test thread, so signals from the serial thread are queued
    // and delivered here in the order emitted.
    QObject::connect(serial.link, &BaseLink::chunkSent, &context, [&](int number, int total) {
        seen << QStringLiteral("chunk %1 of %2").arg(number).arg(total);
        threads.push_back(QThread::currentThread());
    });
    QObject::connect(serial.link, &BaseLink::transferEnded, &context, [&](Transfer transfer, TransferEnd end) {
        seen << transferEndKey(transfer, end);
        threads.push_back(QThread::currentThread());
    });
    serial.run([&] {
        serial.link->setPauseFunction([](int) {});
        // Ten bytes give one chunk, so the frames are the start, chunk 1 and the finish command.
        serial.link->startFirmwareTransfer(dev(1), pattern(10), 0x0101);
    });
    port.answer(0xA1, {0});
    ASSERT_TRUE(waitUntil([&] { return port.writeCount() == 2u; }));
    port.answer(0xBB, {0});
    ASSERT_TRUE(waitUntil([&] { return port.writeCount() == 3u; }));
    port.answer(0xA2, {0});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (QStringList{"chunk 1 of 1", "pOTASucMsg"}));
    for (QThread* t : threads)
        EXPECT_EQ(t, QThread::currentThread());
    EXPECT_EQ(port.frames().back().code, 0xA2);
}

TEST(BaseLinkThreads, DestroyingTheLinkDuringAPauseEndsTheTransferSilently)
{
    FakeTransport port;
    port.setActive(true);
    // Held through a unique_ptr so the link can be destroyed while its 500 ms pause is still
    // running.
    auto link = std::make_unique<BaseLink>(port);
    bool acted = false;
    QObject::connect(link.get(), &BaseLink::transferEnded, [&] { acted = true; });
    QObject::connect(link.get(), &BaseLink::chunkSent, [&] { acted = true; });
    ASSERT_TRUE(link->startFirmwareTransfer(dev(1), pattern(10), 0x0101));
    port.answer(0xA1, {0});
    pump(); // the answer is dispatched: the 500 ms pause runs
    EXPECT_TRUE(link->firmwareSending());
    EXPECT_EQ(port.writeCount(), 1u);
    link.reset();
    QElapsedTimer clock;
    clock.start();
    // Runs the event loop past the 500 ms the pause would have lasted, so a surviving timer would
    // have fired by now.
    while (clock.elapsed() < 700)
        pump();
    EXPECT_FALSE(acted) << "the pause ran out and the transfer went on after the link was gone";
    EXPECT_EQ(port.writeCount(), 1u);
}

TEST(BaseLinkThreads, AnswersReadDuringAPauseAreIgnoredAndAPortLossEndsIt)
{
    FakeTransport port;
    port.setActive(true);
    BaseLink link(port);
    QStringList effects;
    recordEffects(link, effects);
    ASSERT_TRUE(link.startImageTransfer(pattern(2500), 1));
    port.answer(0xAA, {0});
    pump(); // pausing
    port.answer(0xAA, {0}); // doubled start answer
    pump();
    // The port is lost mid-pause; the end must come from the loss, and no chunk may follow when
    // the pause would have run out.
    port.lose();
    ASSERT_TRUE(waitUntil([&] { return !link.imageSending(); }));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 700)
        pump();
    EXPECT_EQ(port.writeCount(), 1u) << "no chunk after the loss, none for the doubled answer";
    EXPECT_EQ(effects, (QStringList{"ended image failed baseDisconnectedMsg"}));
}

TEST(BaseLinkThreads, CancelEndsTheTransferWithoutAMessageAndSendWorksAgain)
{
    FakeTransport port;
    port.setActive(true);
    BaseLink link(port);
    link.setPauseFunction([](int) {});
    QStringList effects;
    recordEffects(link, effects);
    ASSERT_TRUE(link.startImageTransfer(pattern(2500), 1));
    port.answer(0xAA, {0});
    pump();
    ASSERT_EQ(port.writeCount(), 2u); // start and chunk 1
    link.cancelTransfer(Transfer::Image);
    EXPECT_FALSE(link.imageSending());
    port.answer(0xBB, {0});
    pump();
    EXPECT_EQ(port.writeCount(), 2u) << "no chunk after the cancel";
    // A cancel ends with no message key, so the key part of the line is empty.
    EXPECT_EQ(effects, (QStringList{"ended image failed "}));
    EXPECT_TRUE(link.startImageTransfer(pattern(10), 1));
}

namespace {
/// One read as the base's answers arrive: the frames joined.
ByteArray block(std::initializer_list<std::pair<std::uint8_t, ByteArray>> frames, int repeat = 1)
{
    ByteArray bytes;
    for (int i = 0; i < repeat; ++i)
        for (const auto& [code, payload] : frames)
            AddBytes(bytes, buildFrame(code, payload));
    return bytes;
}

// An acknowledgement with status 0, the answer that moves a transfer to its next chunk.
const ByteArray kAck = buildFrame(0xBB, {0});

struct StrayCase {
    const char* name;
    int typeIndex; ///< 0 image, 1 base firmware, 2 badge firmware
    std::vector<ByteArray> reads;
    /// What the link wrote after the start: chunk numbers, "A2" for the finish command.
    QStringList written;
    QStringList effects; ///< after the start's own effects
    std::vector<int> pauses;
};

void PrintTo(const StrayCase& c, std::ostream* os)
{
    *os << c.name;
}

class StrayAnswersTest : public ::testing::TestWithParam<StrayCase> {};

TEST_P(StrayAnswersTest, OnlyTheAwaitedAnswerMovesTheTransfer)
{
    const StrayCase& c = GetParam();
    FakeTransport port;
    port.setActive(true);
    BaseLink link(port);
    link.setTimeouts(600000, 600000);
    std::vector<int> pauses;
    link.setPauseFunction([&](int ms) { pauses.push_back(ms); });
    QStringList effects;
    recordEffects(link, effects);
    if (c.typeIndex == 0)
        ASSERT_TRUE(link.startImageTransfer(pattern(2500), 1));
    else
        ASSERT_TRUE(link.startFirmwareTransfer(dev(c.typeIndex), pattern(2500), 0x0103));
    effects.clear();
    for (const ByteArray& read : c.reads) {
        port.inject(read);
        pump();
    }
    QStringList written;
    const auto frames = port.frames();
    // Frame 0 is the start. Each later chunk is named by its number, read from payload bytes 2 and
    // 3 low byte first; any other frame is named by its code in hex.
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].code == 0xBB)
            written << QString::number(frames[i].payload[2] | frames[i].payload[3] << 8);
        else
            written << QString::number(frames[i].code, 16).toUpper();
    }
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(effects, c.effects);
    EXPECT_EQ(pauses, c.pauses);
}

const QStringList kImageOk{"ended image ok sendingMsg1"};

// In every case only the answer the transfer awaits moves it. Acknowledgements before the
// acceptance or beyond one per chunk are skipped, and so are a second acceptance and results of
// another transfer kind. In BaseResultBeforeTheFinishCommand the last read holds the final
// acknowledgement and a result; the result began before the finish command went out, so nothing
// ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrayAnswersTest,
    ::testing::Values(
        StrayCase{"AckBeforeTheStartIsAccepted", 0,
                  {kAck, block({{0xAA, {0}}}), kAck, kAck, kAck}, {"1", "2", "3"}, kImageOk, {500}},
        StrayCase{"AckReadTogetherWithTheAcceptance", 0,
                  {block({{0xBB, {0}}, {0xAA, {0}}}), kAck, kAck, kAck}, {"1", "2", "3"}, kImageOk, {500}},
        StrayCase{"EveryAckDoubled", 0,
                  {block({{0xAA, {0}}}), block({{0xBB, {0}}}, 2), block({{0xBB, {0}}}, 2), block({{0xBB, {0}}}, 2)},
                  {"1", "2", "3"}, kImageOk, {500}},
        StrayCase{"TwentyStrayAcks", 0,
                  {block({{0xAA, {0}}}), block({{0xBB, {0}}}, 21), kAck, kAck}, {"1", "2", "3"}, kImageOk, {500}},
        StrayCase{"StrayAcceptanceInTheMiddle", 0,
                  {block({{0xAA, {0}}}), kAck, block({{0xAA, {0}}}), kAck, kAck}, {"1", "2", "3"}, kImageOk, {500}},
        StrayCase{"StrayBusyAnswerInTheMiddle", 0,
                  {block({{0xAA, {0}}}), kAck, block({{0xAA, {1}}}), kAck, kAck}, {"1", "2", "3"}, kImageOk, {500}},
        StrayCase{"StrayBadgeUpdateSuccessDuringAnImage", 0,
                  {block({{0xAA, {0}}}), block({{0xDD, {2}}}), kAck, block({{0xDD, {3}}}), kAck, kAck},
                  {"1", "2", "3"}, kImageOk, {500}},
        StrayCase{"StrayBaseUpdateSuccessDuringAnImage", 0,
                  {block({{0xAA, {0}}}), block({{0xA2, {0}}}), kAck, kAck, block({{0xA2, {1}}}), kAck},
                  {"1", "2", "3"}, kImageOk, {500}},
        StrayCase{"BaseFirmwareWithEveryAckDoubled", 1,
                  {block({{0xA1, {0}}}), block({{0xBB, {0}}}, 2), block({{0xBB, {0}}}, 2), block({{0xBB, {0}}}, 2),
                   block({{0xA2, {0}}})},
                  {"1", "2", "3", "A2"}, {"ended base ok pOTASucMsg"}, {500, 3000}},
        StrayCase{"BaseResultBeforeTheFinishCommand", 1,
                  {block({{0xA1, {0}}}), block({{0xA2, {0}}}), kAck, kAck, block({{0xBB, {0}}, {0xA2, {0}}})},
                  {"1", "2", "3", "A2"}, {}, {500}},
        StrayCase{"BadgeSuccessBeforeTheLastAck", 2,
                  {block({{0xCC, {0}}}), kAck, block({{0xDD, {2}}}), kAck, kAck, block({{0xDD, {2}}})},
                  {"1", "2", "3"},
                  {"badge writing", "ended badge ok dOTASucMsg"}, {500}},
        StrayCase{"StrayBadgeAcceptanceDuringABaseUpdate", 1,
                  {block({{0xCC, {0}}}), block({{0xA1, {0}}}), block({{0xCC, {1}}}), kAck, kAck},
                  {"1", "2", "3"}, {}, {500}}),
    [](const ::testing::TestParamInfo<StrayCase>& info) { return std::string(info.param.name); });
} // namespace

// Acknowledgements carry no chunk number: one that arrived before the next chunk
// went out never counts for it, wherever the reads happen to cut the bytes.
TEST(BaseLinkAcks, AnAckThatArrivedBeforeTheChunkNeverCountsForItWhateverTheReads)
{
    // Two acknowledgements back to back; each cut splits them into two reads at a different byte.
    const ByteArray doubled = block({{0xBB, {0}}}, 2);
    for (const Transfer type : {Transfer::Image, Transfer::BaseFirmware, Transfer::BadgeFirmware}) {
        for (std::size_t cut = 1; cut < doubled.size(); ++cut) {
            SCOPED_TRACE(::testing::Message() << qPrintable(transferName(type)) << ", cut after byte " << cut);
            FakeTransport port;
            port.setActive(true);
            BaseLink link(port);
            link.setTimeouts(600000, 600000);
            link.setPauseFunction([](int) {});
            if (type == Transfer::Image)
                ASSERT_TRUE(link.startImageTransfer(pattern(3500), 1));
            else
                ASSERT_TRUE(link.startFirmwareTransfer(dev(type == Transfer::BaseFirmware ? 1 : 2), pattern(3500), 0x0103));
            // The acceptance codes are 0xAA for an image, 0xA1 for a base update and 0xCC for a
            // badge update.
            port.answer(type == Transfer::Image ? 0xAA : type == Transfer::BaseFirmware ? 0xA1 : 0xCC, {0});
            pump();
            ASSERT_EQ(port.writeCount(), 2u); // the start and chunk 1
            // Chunk 1 acknowledged twice, both arrived at once, read in two pieces:
            // the first piece moves the transfer on, the rest arrived too early.
            const quint64 arrived = port.writesMade();
            // The second argument stamps both pieces as having arrived when `arrived` writes had
            // been made, that is before chunk 2 went out.
            port.inject(ByteArray(doubled.begin(), doubled.begin() + static_cast<std::ptrdiff_t>(cut)), arrived);
            pump();
            port.inject(ByteArray(doubled.begin() + static_cast<std::ptrdiff_t>(cut), doubled.end()), arrived);
            pump();
            EXPECT_EQ(port.writeCount(), 3u) << "chunk 2 once, chunk 3 not before chunk 2 is acknowledged";
            EXPECT_EQ(link.chunkNumber(), 2);
            // The acknowledgement of chunk 2, in pieces that arrived after it went out.
            port.inject(ByteArray(kAck.begin(), kAck.begin() + 2));
            pump();
            port.inject(ByteArray(kAck.begin() + 2, kAck.end()));
            pump();
            EXPECT_EQ(port.writeCount(), 4u);
            EXPECT_EQ(link.chunkNumber(), 3);
        }
    }
}

// A frame is as old as its first byte: one begun before the chunk went out cannot answer it.
TEST(BaseLinkAcks, AnAckBegunBeforeTheChunkWentOutDoesNotCount)
{
    FakeTransport port;
    port.setActive(true);
    BaseLink link(port);
    link.setTimeouts(600000, 600000);
    link.setPauseFunction([](int) {});
    ASSERT_TRUE(link.startImageTransfer(pattern(3500), 1));
    port.answer(0xAA, {0});
    pump();
    // Chunk 1's acknowledgement and the first half of a stray one arrive; the
    // stray's second half arrives after chunk 2 went out.
    const ByteArray stray = kAck;
    ByteArray first = kAck;
    // The stray's first three bytes follow chunk 1's acknowledgement in the same read.
    first.insert(first.end(), stray.begin(), stray.begin() + 3);
    port.inject(first);
    pump();
    ASSERT_EQ(port.writeCount(), 3u);
    port.inject(ByteArray(stray.begin() + 3, stray.end()));
    pump();
    EXPECT_EQ(port.writeCount(), 3u) << "the stray acknowledgement moved the transfer";
    port.inject(kAck);
    pump();
    EXPECT_EQ(port.writeCount(), 4u);
}

// The pauses (500 ms before the first chunk, 3000 ms after a base update) and the
// answer time-out are part of the protocol: a coarse timer may end them early.
TEST(BaseLinkTimers, ProtocolDurationsRunOnPreciseTimers)
{
    FakeTransport port;
    BaseLink link(port);
    QStringList names;
    // Every QTimer child of the link is checked, so any timer of another type fails here; exactly
    // two are expected, by name.
    for (const QTimer* timer : link.findChildren<QTimer*>()) {
        names << timer->objectName();
        EXPECT_EQ(timer->timerType(), Qt::PreciseTimer) << qPrintable(timer->objectName());
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"answerTimeout", "protocolPause"}));
}

TEST(BaseLinkTimers, TheBaseUpdatePauseRunsItsFullLengthOnThePreciseTimer)
{
    FakeTransport port;
    port.setActive(true);
    BaseLink link(port);
    // Long time-outs keep the answer timer out of the way, and no pause function is set, so the
    // link's own protocolPause timer runs.
    link.setTimeouts(600000, 600000);
    QStringList effects;
    recordEffects(link, effects);
    ASSERT_TRUE(link.startFirmwareTransfer(dev(1), pattern(10), 0x0103));
    port.answer(0xA1, {0});
    ASSERT_TRUE(waitUntil([&] { return port.writeCount() == 2; })); // chunk 1 after the 500 ms pause
    port.answer(0xBB, {0});
    ASSERT_TRUE(waitUntil([&] { return port.writeCount() == 3; })); // the finish command
    port.answer(0xA2, {0});
    pump();
    const QTimer* pause = link.findChild<QTimer*>(QStringLiteral("protocolPause"));
    ASSERT_NE(pause, nullptr);
    EXPECT_TRUE(pause->isActive());
    EXPECT_EQ(pause->interval(), 3000);
    EXPECT_TRUE(link.firmwareSending()) << "the windows stay held while the base restarts";
    // Ends the held transfer before the link goes out of scope.
    link.cancelTransfer(Transfer::BaseFirmware);
}

TEST_F(BaseLinkTest, FrameWhoseLengthDoesNotMatchItsPayloadIsDropped)
{
    QStringList traces;
    ScopedDebugOutputSink sink([&](const QString& t) { traces << t; });
    // Length 2, three payload bytes: neither 7.1 nor 1.8 can be trusted.
    fake.inject({0x89, 0x00, 0xA3, 0x02, 0x00, 0x07, 0x01, 0x08, 0x98});
    pump();
    // The frame is dropped whole: no version is taken from either reading of its bytes.
    EXPECT_TRUE(link.baseVersion().isEmpty());
    EXPECT_EQ(traces.filter("announces 2 payload bytes and carries 3").size(), 1) << qPrintable(traces.join('\n'));

    ASSERT_TRUE(link.startImageTransfer(pattern(10), 1));
    fake.inject({0x89, 0x00, 0xAA, 0x00, 0x00, 0x00, 0x98}); // length 0, one status byte
    pump();
    EXPECT_EQ(fake.frames().size(), 1u) << "no chunk on a malformed acceptance";
    // A well-formed acceptance still works after the malformed one and sends chunk 1.
    answer(0xAA, {0});
    EXPECT_EQ(fake.frames().size(), 2u);
}

TEST_F(BaseLinkTest, UnrelatedFramesDoNotKeepATransferAlive)
{
    // Frames that the awaited step does not wait for: an unknown code, version answers, a
    // meaningless badge status, and an acceptance or base result outside its turn.
    const std::pair<std::uint8_t, ByteArray> unrelated[] = {
        {0x42, {}}, {0xA3, {1, 8}}, {0xA5, {2, 1, 5}}, {0xDD, {9}}, {0xAA, {0}}, {0xA2, {0}}};
    for (const int typeIndex : {0, 2}) {
        FakeTransport port;
        port.setActive(true);
        BaseLink chatty(port);
        chatty.setPauseFunction([](int) {});
        // Whichever wait runs, it is short; the chatter comes more often than either.
        chatty.setTimeouts(150, 150);
        if (typeIndex == 0) {
            ASSERT_TRUE(chatty.startImageTransfer(pattern(2500), 1));
            port.answer(0xAA, {0});
        } else {
            ASSERT_TRUE(chatty.startFirmwareTransfer(dev(2), pattern(500), 0x0103));
            port.answer(0xCC, {0});
            port.answer(0xBB, {0}); // the last chunk: now the badge's result is awaited
        }
        pump();
        std::size_t n = 0;
        // Each poll of the predicate injects one more unrelated frame. The transfer must still end
        // by its 150 ms time-out within 10 s, which fails if any of these frames restarted the
        // wait.
        const bool ended = waitUntil([&] {
            const auto& [code, payload] = unrelated[n++ % std::size(unrelated)];
            port.answer(code, payload);
            return !chatty.transferActive();
        }, 10000);
        EXPECT_TRUE(ended) << "type " << typeIndex << ": the chatter kept the transfer waiting";
    }
}

TEST_F(BaseLinkTest, LostPortEndsTheTransferAtOnce)
{
    for (const int typeIndex : {0, 1, 2}) {
        effects.clear();
        if (typeIndex == 0)
            ASSERT_TRUE(link.startImageTransfer(pattern(2500), 1));
        else
            ASSERT_TRUE(link.startFirmwareTransfer(dev(typeIndex), pattern(2500), 0x0103));
        // The end comes on the next dispatch after the loss, without waiting for any time-out.
        fake.lose();
        pump();
        EXPECT_FALSE(link.transferActive());
        const QString type = typeIndex == 0 ? "image" : typeIndex == 1 ? "base" : "badge";
        QStringList expected{"ended " + type + " failed baseDisconnectedMsg"};
        EXPECT_EQ(effects, expected);
    }
    // With nothing under way, a lost port says nothing.
    effects.clear();
    fake.lose();
    pump();
    EXPECT_TRUE(effects.isEmpty());
}
