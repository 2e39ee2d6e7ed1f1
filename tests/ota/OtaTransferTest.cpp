#include "LinkTestRig.h"
#include "OtaTestSupport.h"

#include "ota/OtaTransfer.h"

#include "log/KvellisError.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

/// CRC-16/CCITT-FALSE, written out here so the test does not trust the code under test.
std::uint16_t crc16CcittFalse(const QByteArray& data)
{
    std::uint16_t crc = 0xFFFF;
    for (char c : data) {
        crc ^= std::uint16_t(std::uint8_t(c)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
}

TEST(OtaCrc16Reference, MatchesTheCheckValue)
{
    EXPECT_EQ(crc16CcittFalse("123456789"), 0x29B1);
}

struct TransferCase {
    const char* name;
    int typeIndex;
    int size;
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
    const QByteArray content = firmwareBytes(c.size, c.size);
    const QString path = writeFile(dir.filePath("fw.bin"), content);

    ASSERT_TRUE(DoOTAUpdate(*rig.link, c.typeIndex, path, 0x0103));
    const auto end = rig.waitForEnd();
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->success);
    EXPECT_EQ(end->key, toBase ? "pOTASucMsg" : "dOTASucMsg");
    EXPECT_EQ(end->type, toBase ? TNActionType::natPedestal : TNActionType::natDevice);
    EXPECT_EQ(rig.otaStarted, 1);
    EXPECT_EQ(rig.otaEnded, 1);
    EXPECT_FALSE(rig.link->transferActive());
    EXPECT_EQ(rig.busyLabels.value(0), "strSendOTAPrompt");
    if (!toBase) {
        EXPECT_TRUE(rig.busyLabels.contains("strDevUpdatingPrompt"));
    }
    EXPECT_TRUE(rig.sim.violations().isEmpty()) << rig.sim.violations().join("; ").toStdString();

    // What went over the wire.
    const std::vector<BaseSimFrame> frames = rig.sim.receivedFrames();
    ASSERT_GE(frames.size(), std::size_t(c.chunks + 1));
    EXPECT_EQ(frames[0].code, toBase ? 0xA1 : 0xCC);
    const std::uint16_t crc = crc16CcittFalse(content);
    const ByteArray expectedStart{std::uint8_t(c.size & 0xFF), std::uint8_t((c.size >> 8) & 0xFF),
                                  std::uint8_t(crc & 0xFF), std::uint8_t(crc >> 8), 0x01, 0x03};
    EXPECT_EQ(frames[0].payload, expectedStart);
    QByteArray joined;
    for (int n = 1; n <= c.chunks; ++n) {
        const BaseSimFrame& f = frames[n];
        ASSERT_EQ(f.code, 0xBB);
        ASSERT_GE(f.payload.size(), 4u);
        EXPECT_EQ(f.payload[0] | (f.payload[1] << 8), c.chunks);
        EXPECT_EQ(f.payload[2] | (f.payload[3] << 8), n);
        const std::size_t expectedBytes = n < c.chunks ? 1000 : std::size_t(c.size - (c.chunks - 1) * 1000);
        EXPECT_EQ(f.payload.size() - 4, expectedBytes) << "chunk " << n;
        joined.append(reinterpret_cast<const char*>(f.payload.data()) + 4, qsizetype(f.payload.size() - 4));
    }
    EXPECT_EQ(joined, content);
    if (toBase) {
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
    rig.link->setTimeouts(1000, 1000);
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("fw.bin"), firmwareBytes(4321, 9));

    ASSERT_TRUE(DoOTAUpdate(*rig.link, c.typeIndex, path, 0x0201));
    const auto end = rig.waitForEnd();
    ASSERT_TRUE(end.has_value());
    EXPECT_FALSE(end->success);
    EXPECT_EQ(end->key, c.key);
    EXPECT_EQ(rig.otaEnded, 1);
    EXPECT_FALSE(rig.link->transferActive());

    // Afterwards the same link updates a sound base.
    rig.sim.setOptions(BaseSimOptions{});
    rig.ends.clear();
    ASSERT_TRUE(DoOTAUpdate(*rig.link, c.typeIndex, path, 0x0201));
    const auto second = rig.waitForEnd();
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->success);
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
    rig.link->setTimeouts(1500, 1500);
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("fw.bin"), firmwareBytes(2500, 3));

    ASSERT_TRUE(rig.link->startImageTransfer(ByteArray(5000, 0x11), 5));
    EXPECT_FALSE(DoOTAUpdate(*rig.link, 2, path, 0x0103));
    rig.processEvents(100);
    EXPECT_TRUE(rig.messages.contains("waitNFCOffMsg"));
    EXPECT_EQ(rig.otaStarted, 0);
    rig.waitForEnd(); // the image transfer times out
    const std::vector<std::uint8_t> codes = rig.sim.receivedCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xCC), 0);
}

TEST(OtaTransferStart, AnEmptyOrUnreadableFileSendsNothing)
{
    LinkTestRig rig;
    QTemporaryDir dir;
    const QString empty = writeFile(dir.filePath("empty.bin"), QByteArray());
    try {
        DoOTAUpdate(*rig.link, 2, empty, 0x0103);
        FAIL() << "an empty file was accepted";
    } catch (const KvellisError& e) {
        EXPECT_TRUE(e.message().contains("empty")) << e.what();
    }
    EXPECT_THROW(DoOTAUpdate(*rig.link, 1, dir.filePath("missing.bin"), 0x0103), KvellisError);
    EXPECT_THROW(DoOTAUpdate(*rig.link, 1, dir.path(), 0x0103), KvellisError); // a folder
    rig.processEvents(300);
    EXPECT_TRUE(rig.sim.receivedCodes().empty());
    EXPECT_EQ(rig.otaStarted, 0);
    EXPECT_FALSE(rig.link->transferActive());
}

} // namespace
