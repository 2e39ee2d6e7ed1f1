/*
 * Tests FirmwareTransfer over a simulated base on a pseudo-terminal. A local CRC-16 serves as an
 * independent check of the start frame. The success table sends images of several sizes to the
 * base and the badge and checks the frames received: one start frame, 1000-byte chunks, and a
 * closing frame for the base only. The failure table makes the simulator busy, corrupt, failing or
 * silent. It then checks the reported end and message key, and that the same link still completes
 * a later update. Further tests cover starting while an image transfer runs, and empty or
 * unreadable files.
 */
#include "LinkTestRig.h"
#include "OtaTestSupport.h"

#include "ota/FirmwareTransfer.h"

#include "i18n/StringTable.h"

#include "log/KvellisError.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

/// CRC-16/CCITT-FALSE, written out here so the test does not trust the code under test.
std::uint16_t crc16CcittFalse(const QByteArray& data)
{
    // Initial value 0xFFFF with polynomial 0x1021, processed most significant bit first and with
    // no final XOR.
    std::uint16_t crc = 0xFFFF;
    for (char c : data) {
        crc ^= std::uint16_t(std::uint8_t(c)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
}

Device deviceOf(int typeIndex)
{
    // Any type index other than 1 selects the badge.
    return typeIndex == 1 ? Device::Base : Device::Badge;
}

/// One FirmwareTransfer over the rig's link, its signals recorded in order.
struct TransferRun {
    // The handlers have no context object, so they run on the emitting thread and the lists fill
    // in signal order.
    explicit TransferRun(LinkTestRig& rig) : transfer(*rig.link)
    {
        QObject::connect(&transfer, &FirmwareTransfer::started, [this] { steps << "started"; });
        QObject::connect(&transfer, &FirmwareTransfer::badgeWriting, [this] { steps << "badge writing"; });
        QObject::connect(&transfer, &FirmwareTransfer::progress, [this](int, int) { ++chunks; });
        QObject::connect(&transfer, &FirmwareTransfer::finished,
                         [this](const FirmwareUpdateResult& r) { results.push_back(r); });
    }
    /// Waits (generously) for the count-th end, then a little longer for one more that must not come.
    bool waitForEnd(LinkTestRig& rig, std::size_t count = 1)
    {
        // Polls in 20 ms slices up to 120 s; the extra 100 ms afterwards gives a duplicate end
        // time to show up in results.
        for (int waited = 0; results.size() < count && waited < 120000; waited += 20)
            rig.processEvents(20);
        rig.processEvents(100);
        return results.size() >= count;
    }

    FirmwareTransfer transfer;
    QStringList steps;
    int chunks = 0;
    std::vector<FirmwareUpdateResult> results;
};

TEST(OtaCrc16Reference, MatchesTheCheckValue)
{
    // "123456789" with result 0x29B1 is the standard check value for this CRC variant.
    EXPECT_EQ(crc16CcittFalse("123456789"), 0x29B1);
}

struct TransferCase {
    const char* name;
    int typeIndex;
    int size;
    // Expected chunk count, size divided by 1000 rounded up: 2500 bytes give 3 chunks, the last
    // one 500 bytes.
    int chunks;
};

void PrintTo(const TransferCase& c, std::ostream* os)
{
    *os << c.name;
}

class OtaTransferOverTheLink : public ::testing::TestWithParam<TransferCase> {};

TEST_P(OtaTransferOverTheLink, SendsTheWholeImageAndEndsWithTheDevicesSuccess)
{
    const TransferCase& c = GetParam();
    const bool toBase = c.typeIndex == 1;
    LinkTestRig rig;
    QTemporaryDir dir;
    // The size doubles as the seed, so each size always produces the same image.
    const QByteArray content = firmwareBytes(c.size, c.size);
    const QString path = writeFile(dir.filePath("fw.bin"), content);

    TransferRun run(rig);
    ASSERT_TRUE(run.transfer.start(deviceOf(c.typeIndex), path, 0x0103));
    ASSERT_TRUE(run.waitForEnd(rig));
    ASSERT_EQ(run.results.size(), 1u) << "the transfer ends exactly once";
    const FirmwareUpdateResult& result = run.results[0];
    EXPECT_EQ(result.end, FirmwareUpdateResult::End::Updated);
    EXPECT_EQ(result.key, toBase ? "pOTASucMsg" : "dOTASucMsg");
    EXPECT_EQ(result.kind, MessageKind::Information);
    EXPECT_EQ(result.device, deviceOf(c.typeIndex));
    ASSERT_EQ(rig.ends.size(), 1u);
    EXPECT_EQ(rig.ends[0].type, toBase ? Transfer::BaseFirmware : Transfer::BadgeFirmware);
    EXPECT_FALSE(rig.link->transferActive());
    EXPECT_FALSE(run.transfer.isRunning());
    // Only a badge transfer emits badgeWriting after started.
    EXPECT_EQ(run.steps, toBase ? QStringList{"started"} : (QStringList{"started", "badge writing"}));
    EXPECT_EQ(run.chunks, c.chunks);
    EXPECT_TRUE(rig.sim.violations().isEmpty()) << rig.sim.violations().join("; ").toStdString();

    // What went over the wire.
    const std::vector<BaseSimFrame> frames = rig.sim.receivedFrames();
    ASSERT_GE(frames.size(), std::size_t(c.chunks + 1));
    EXPECT_EQ(frames[0].code, toBase ? 0xA1 : 0xCC);
    const std::uint16_t crc = crc16CcittFalse(content);
    // The size goes in as its low 16 bits, low byte first; 70000 (0x11170) gives 0x70, 0x11. The
    // CRC follows low byte first, then the version high byte first: 0x0103 gives 0x01, 0x03.
    const ByteArray expectedStart{std::uint8_t(c.size & 0xFF), std::uint8_t((c.size >> 8) & 0xFF),
                                  std::uint8_t(crc & 0xFF), std::uint8_t(crc >> 8), 0x01, 0x03};
    EXPECT_EQ(frames[0].payload, expectedStart);
    QByteArray joined;
    for (int n = 1; n <= c.chunks; ++n) {
        const BaseSimFrame& f = frames[n];
        ASSERT_EQ(f.code, 0xBB);
        ASSERT_GE(f.payload.size(), 4u);
        // Each chunk begins with the total count and its 1-based index, both 16-bit low byte
        // first; the data follows these four bytes.
        EXPECT_EQ(f.payload[0] | (f.payload[1] << 8), c.chunks);
        EXPECT_EQ(f.payload[2] | (f.payload[3] << 8), n);
        // Every chunk carries 1000 bytes except the last; for 70000 bytes that is 70 full chunks,
        // and for 1 byte a single 1-byte chunk.
        const std::size_t expectedBytes = n < c.chunks ? 1000 : std::size_t(c.size - (c.chunks - 1) * 1000);
        EXPECT_EQ(f.payload.size() - 4, expectedBytes) << "chunk " << n;
        joined.append(reinterpret_cast<const char*>(f.payload.data()) + 4, qsizetype(f.payload.size() - 4));
    }
    EXPECT_EQ(joined, content);
    if (toBase) {
        // A base transfer ends with a further frame with an empty payload; a badge transfer sends
        // nothing after its last chunk.
        ASSERT_EQ(frames.size(), std::size_t(c.chunks + 2));
        EXPECT_EQ(frames.back().code, 0xA2);
        EXPECT_TRUE(frames.back().payload.empty());
    } else {
        EXPECT_EQ(frames.size(), std::size_t(c.chunks + 1));
    }

    const std::vector<BaseSimFirmware> firmware = rig.sim.receivedFirmware();
    ASSERT_EQ(firmware.size(), 1u);
    EXPECT_TRUE(firmware[0].lengthMatches);
    EXPECT_TRUE(firmware[0].crcMatches);
    EXPECT_EQ(firmware[0].version, 0x0103);
    EXPECT_EQ(firmware[0].target, toBase ? BaseSimTarget::Base : BaseSimTarget::Badge);
}

INSTANTIATE_TEST_SUITE_P(OtaImages, OtaTransferOverTheLink,
                         ::testing::Values(TransferCase{"badge2500", 2, 2500, 3}, TransferCase{"base2500", 1, 2500, 3},
                                           TransferCase{"badge3000", 2, 3000, 3}, TransferCase{"base3000", 1, 3000, 3},
                                           TransferCase{"badge70000", 2, 70000, 70},
                                           TransferCase{"base70000", 1, 70000, 70}, TransferCase{"base1000", 1, 1000, 1},
                                           TransferCase{"badge1", 2, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    int typeIndex;
    BaseSimOptions options;
    const char* key;
};

// A captureless lambda converts to this function pointer, so each table row can set one option on
// defaults.
BaseSimOptions with(void (*change)(BaseSimOptions&))
{
    BaseSimOptions o;
    change(o);
    return o;
}

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class OtaTransferFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(OtaTransferFailures, AreReportedAsFailuresAndGiveTheWindowsBack)
{
    const FailureCase& c = GetParam();
    LinkTestRig rig(c.options);
    // Short timeouts let the silent and stopping cases end in about a second rather than after the
    // default wait.
    rig.link->setTimeouts(1000, 1000);
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("fw.bin"), firmwareBytes(4321, 9));

    TransferRun run(rig);
    ASSERT_TRUE(run.transfer.start(deviceOf(c.typeIndex), path, 0x0201));
    ASSERT_TRUE(run.waitForEnd(rig));
    ASSERT_EQ(run.results.size(), 1u) << "the transfer ends exactly once";
    // Only the busy key counts as Busy and Information; every other case must be TransferFailed
    // and Error.
    const bool busy = QLatin1String(c.key) == QLatin1String("waitNFCOffMsg");
    EXPECT_EQ(run.results[0].end, busy ? FirmwareUpdateResult::End::Busy : FirmwareUpdateResult::End::TransferFailed);
    EXPECT_EQ(run.results[0].key, c.key);
    EXPECT_EQ(run.results[0].kind, busy ? MessageKind::Information : MessageKind::Error);
    EXPECT_FALSE(rig.link->transferActive());

    // Afterwards the same link updates a sound base.
    rig.sim.setOptions(BaseSimOptions{});
    ASSERT_TRUE(run.transfer.start(deviceOf(c.typeIndex), path, 0x0201));
    ASSERT_TRUE(run.waitForEnd(rig, 2));
    ASSERT_EQ(run.results.size(), 2u);
    EXPECT_TRUE(run.results[1].succeeded());
}

INSTANTIATE_TEST_SUITE_P(
    OtaFaults, OtaTransferFailures,
    ::testing::Values(FailureCase{"badgeBusy", 2, with([](BaseSimOptions& o) { o.busy = true; }), "waitNFCOffMsg"},
                      FailureCase{"baseBusy", 1, with([](BaseSimOptions& o) { o.busy = true; }), "waitNFCOffMsg"},
                      FailureCase{"badgeCrcMismatch", 2, with([](BaseSimOptions& o) { o.corruptOta = true; }), "dOTAFalMSG"},
                      FailureCase{"baseCrcMismatch", 1, with([](BaseSimOptions& o) { o.corruptOta = true; }), "pOTAFalMSG"},
                      FailureCase{"baseReportsFailure", 1, with([](BaseSimOptions& o) { o.failOta = true; }), "pOTAFalMSG"},
                      FailureCase{"badgeStopsAnswering", 2, with([](BaseSimOptions& o) { o.stopAfterChunk = 2; }),
                                  "baseNoAnswerMsg"},
                      FailureCase{"baseStopsAnswering", 1, with([](BaseSimOptions& o) { o.stopAfterChunk = 2; }),
                                  "baseNoAnswerMsg"},
                      FailureCase{"silentBase", 1, with([](BaseSimOptions& o) { o.silent = true; }), "baseNoAnswerMsg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OtaTransferStart, IsRefusedWhileAnImageTransferRuns)
{
    BaseSimOptions silent;
    silent.silent = true;
    LinkTestRig rig(silent);
    // A silent simulator keeps the image transfer active until this 1.5 s timeout, so the firmware
    // start below finds the link busy.
    rig.link->setTimeouts(1500, 1500);
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("fw.bin"), firmwareBytes(2500, 3));

    ASSERT_TRUE(rig.link->startImageTransfer(ByteArray(5000, 0x11), 5));
    TransferRun run(rig);
    ASSERT_TRUE(run.transfer.start(Device::Badge, path, 0x0103));
    ASSERT_TRUE(run.waitForEnd(rig));
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_EQ(run.results[0].end, FirmwareUpdateResult::End::Busy);
    EXPECT_EQ(run.results[0].key, "waitNFCOffMsg");
    // The refusal comes before started, so no step is recorded.
    EXPECT_TRUE(run.steps.isEmpty());
    // Waits for the image transfer to end so the rig is not torn down while it runs.
    rig.waitForEnd(); // the image transfer times out
    const std::vector<std::uint8_t> codes = rig.sim.receivedCodes();
    // No frame with the badge start code (0xCC) was sent, so the refused update put nothing on the
    // wire.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xCC), 0);
}

TEST(OtaTransferStart, AnEmptyOrUnreadableFileSendsNothing)
{
    LinkTestRig rig;
    QTemporaryDir dir;
    const QString empty = writeFile(dir.filePath("empty.bin"), QByteArray());
    const StringTable strings;
    struct Case {
        QString path;
        const char* says;
    };
    const Case cases[] = {{empty, "empty"}, {dir.filePath("missing.bin"), "cannot be read"},
                          {dir.path(), "cannot be read"}}; // a folder
    for (const Case& c : cases) {
        TransferRun run(rig);
        // The file is read first: the end comes before start() returns.
        ASSERT_TRUE(run.transfer.start(Device::Base, c.path, 0x0103));
        ASSERT_EQ(run.results.size(), 1u) << c.path.toStdString();
        // File problems end as Failed, not TransferFailed, because nothing was sent.
        EXPECT_EQ(run.results[0].end, FirmwareUpdateResult::End::Failed);
        EXPECT_TRUE(run.results[0].message(strings).contains(QLatin1String(c.says)))
            << run.results[0].message(strings).toStdString();
    }
    // Gives any stray frame time to reach the simulator before checking that none arrived.
    rig.processEvents(300);
    EXPECT_TRUE(rig.sim.receivedCodes().empty());
    EXPECT_FALSE(rig.link->transferActive());
}

} // namespace
