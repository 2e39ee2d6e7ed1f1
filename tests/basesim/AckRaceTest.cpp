// Doubled and stray acknowledgements against the link as the application runs it
// (a SerialPort with the link on its serial thread) over a real pseudo-terminal.
// Acknowledgements carry no chunk number: one that arrived before the next chunk
// was written must never count for it. The simulated base answers a little late,
// so a host that writes a chunk before the previous one was acknowledged is seen
// ("host ran ahead"). Each case runs several times, since the fault depends on how
// the reads happen to be cut; KVELLIS_ACK_RACE_RUNS sets how many (bench/link runs 50).
#include "basesim/BaseSimulator.h"
#include "link/BaseLink.h"
#include "link/FrameCodec.h"
#include "link/BaseConnection.h"
#include "link/UtilsCommon.h"
#include "log/DebugOutput.h"
#include "TestBytes.h"
#include "WaitFor.h"

#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>

namespace {

struct RaceCase {
    const char* name;
    Transfer type;
    std::size_t size;
    std::function<void(BaseSimOptions&)> teach;
    const char* key;
    qint64 readBytes = 2048; ///< the most one read of the port takes: 5 cuts frames anywhere
};

void PrintTo(const RaceCase& c, std::ostream* os)
{
    *os << c.name;
}

ByteArray acks(int count)
{
    ByteArray bytes;
    for (int i = 0; i < count; ++i)
        AddBytes(bytes, buildFrame(0xBB, {0}));
    return bytes;
}

void doubled(BaseSimOptions& o)
{
    o.doubleAcks = true;
}

/// Twenty acknowledgements more with the one of chunk 1, in the same write.
void storm(BaseSimOptions& o)
{
    o.extraBytes = {{1, acks(20), false}};
}

int runsPerCase()
{
    bool ok = false;
    const int runs = qEnvironmentVariableIntValue("KVELLIS_ACK_RACE_RUNS", &ok);
    return ok && runs > 0 ? runs : 3;
}

struct Outcome {
    bool success = false;
    QString key;
};

class AckRaceTest : public ::testing::TestWithParam<RaceCase> {
protected:
    void SetUp() override
    {
        BaseSimOptions options;
        // Late enough that a chunk written too early reaches the base before its
        // previous acknowledgement has gone out.
        options.delayMs = 2;
        options.reportRunAhead = true;
        options.badgeResultDelayMs = 20;
        GetParam().teach(options);
        m_sim.setOptions(options);
        m_sim.start();
        // The window's base connection: port and link on the serial thread.
        m_connection = std::make_unique<BaseConnection>(m_sim.portPath(), [this](SerialPort& port, BaseLink& link) {
            port.setReadBufferSize(GetParam().readBytes);
            // The protocol's pauses only slow the runs down here.
            link.setPauseFunction([](int) {});
            link.setTimeouts(20000, 20000);
            QObject::connect(&link, &BaseLink::transferEnded, &m_receiver, [this](Transfer transfer, TransferEnd end) {
                m_outcomes.push_back({end == TransferEnd::Succeeded, transferEndKey(transfer, end)});
            });
        });
        m_link = &m_connection->link();
    }
    void TearDown() override { m_connection.reset(); }

    void startTransfer(const ByteArray& data)
    {
        const RaceCase& c = GetParam();
        BaseLink* link = m_link;
        const quint64 id = ++m_requestId;
        if (c.type == Transfer::Image) {
            QMetaObject::invokeMethod(link, [link, data, id] { link->requestImageTransfer(data, 1, id); });
        } else {
            const Device device = c.type == Transfer::BaseFirmware ? Device::Base : Device::Badge;
            QMetaObject::invokeMethod(link, [link, data, id, device] {
                link->requestFirmwareTransfer(device, data, 0x0102, id);
            });
        }
    }

    ScopedDebugOutputSink m_quiet {[](const QString&) {}};
    BaseSimulator m_sim;
    QObject m_receiver;
    std::unique_ptr<BaseConnection> m_connection;
    BaseLink* m_link = nullptr; // lives on the serial thread
    std::vector<Outcome> m_outcomes;
    quint64 m_requestId = 0;
};

TEST_P(AckRaceTest, OneAcknowledgementMovesTheTransferByOneChunk)
{
    const RaceCase& c = GetParam();
    const int runs = runsPerCase();
    const int chunks = static_cast<int>((c.size + 999) / 1000);
    int ranAhead = 0;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(::testing::Message() << "run " << run + 1 << " of " << runs);
        m_sim.clearRecords();
        m_outcomes.clear();
        const ByteArray data = pattern(c.size, static_cast<unsigned>(run));
        startTransfer(data);
        KV_WAIT_EQ(m_outcomes.size(), std::size_t {1}, 30000);
        const QStringList violations = m_sim.violations();
        if (!violations.filter(QStringLiteral("host ran ahead")).isEmpty())
            ++ranAhead;
        EXPECT_TRUE(violations.isEmpty()) << qPrintable(violations.join(QLatin1Char('\n')));
        EXPECT_TRUE(m_outcomes[0].success) << qPrintable(m_outcomes[0].key);
        EXPECT_EQ(m_outcomes[0].key, QLatin1String(c.key));
        std::vector<int> numbers;
        for (const BaseSimFrame& f : m_sim.receivedFrames())
            if (f.code == 0xBB && f.payload.size() >= 4)
                numbers.push_back(f.payload[2] | f.payload[3] << 8);
        std::vector<int> expected(static_cast<std::size_t>(chunks));
        for (int i = 0; i < chunks; ++i)
            expected[static_cast<std::size_t>(i)] = i + 1;
        EXPECT_EQ(numbers, expected);
        if (c.type == Transfer::Image) {
            const auto images = m_sim.receivedImages();
            ASSERT_EQ(images.size(), 1u);
            EXPECT_EQ(images[0].data, data);
        } else {
            const auto firmware = m_sim.receivedFirmware();
            ASSERT_EQ(firmware.size(), 1u);
            EXPECT_EQ(firmware[0].data, data);
        }
        // The stray acknowledgements of this run must not leak into the next one.
        QTest::qWait(30);
    }
    // One line per case for bench/link/ack-race.sh.
    std::cout << "[ack-race] " << c.name << ": " << ranAhead << " of " << runs << " runs ran ahead" << std::endl;
    EXPECT_EQ(ranAhead, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AckRaceTest,
    ::testing::Values(
        RaceCase {"ImageEveryAckDoubled", Transfer::Image, 12000, doubled, "sendingMsg1"},
        RaceCase {"ImageAckStormAfterChunkOne", Transfer::Image, 30000, storm, "sendingMsg1"},
        RaceCase {"BaseFirmwareEveryAckDoubled", Transfer::BaseFirmware, 6000, doubled, "pOTASucMsg"},
        RaceCase {"BaseFirmwareAckStormAfterChunkOne", Transfer::BaseFirmware, 6000, storm, "pOTASucMsg"},
        RaceCase {"BadgeFirmwareEveryAckDoubled", Transfer::BadgeFirmware, 6000, doubled, "dOTASucMsg"},
        RaceCase {"BadgeFirmwareAckStormAfterChunkOne", Transfer::BadgeFirmware, 6000, storm, "dOTASucMsg"},
        // The same with every read cut to five bytes: a doubled acknowledgement that
        // had arrived before the next chunk went out is read after it.
        RaceCase {"ImageEveryAckDoubledSmallReads", Transfer::Image, 12000, doubled, "sendingMsg1", 5},
        RaceCase {"ImageAckStormAfterChunkOneSmallReads", Transfer::Image, 30000, storm, "sendingMsg1", 5},
        RaceCase {"BaseFirmwareEveryAckDoubledSmallReads", Transfer::BaseFirmware, 6000, doubled, "pOTASucMsg", 5},
        RaceCase {"BaseFirmwareAckStormAfterChunkOneSmallReads", Transfer::BaseFirmware, 6000, storm, "pOTASucMsg",
                  5},
        RaceCase {"BadgeFirmwareEveryAckDoubledSmallReads", Transfer::BadgeFirmware, 6000, doubled, "dOTASucMsg", 5},
        RaceCase {"BadgeFirmwareAckStormAfterChunkOneSmallReads", Transfer::BadgeFirmware, 6000, storm, "dOTASucMsg",
                  5}),
    [](const ::testing::TestParamInfo<RaceCase>& info) { return std::string(info.param.name); });

} // namespace
