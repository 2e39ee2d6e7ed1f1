// Faults on request: the list that asks for them, the seeded choice, and what
// each fault puts on the wire of the simulated base.
#include "basesim/BaseFaults.h"
#include "basesim/BaseSimulator.h"
#include "link/FrameCodec.h"
#include "link/UtilsCommon.h"
#include "log/KvellisError.h"
#include "RawPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

namespace {
using Clock = std::chrono::steady_clock;

// Each row pairs a key as it is written in the spec text with the fault kind it must map to and
// the chance the text gave it. The same text is what baseFaultName must give back for that kind.
struct SpecCase {
    const char* text;
    BaseFault kind;
    double chance;
};

TEST(BaseFaultSpecTest, ReadsEachFaultAndTheTimes)
{
    // Some entries have a space after the comma and some do not, so parse must accept both. The
    // three keys ending in "-ms" set times in milliseconds, not chances.
    const BaseFaultSpec spec = BaseFaultSpec::parse(QStringLiteral(
        "drop-ack=0.02, garbage=0.01,stall=0.01,unplug=0.002,lift=0.01,nak=0.01,late-ack=0.02,stall-ms=3000,late-ms=400,unplug-ms=250"));
    // Only the seven chance keys are checked in this loop. The times are checked one by one below.
    for (const SpecCase& c : {SpecCase {"drop-ack", BaseFault::DropAck, 0.02}, SpecCase {"garbage", BaseFault::Garbage, 0.01},
                              SpecCase {"stall", BaseFault::Stall, 0.01}, SpecCase {"unplug", BaseFault::Unplug, 0.002},
                              SpecCase {"lift", BaseFault::Lift, 0.01}, SpecCase {"nak", BaseFault::Nak, 0.01},
                              SpecCase {"late-ack", BaseFault::LateAck, 0.02}}) {
        EXPECT_DOUBLE_EQ(spec.of(c.kind), c.chance) << c.text;
        EXPECT_EQ(baseFaultName(c.kind), QLatin1String(c.text));
    }
    EXPECT_EQ(spec.stallMs, 3000);
    EXPECT_EQ(spec.lateMs, 400);
    EXPECT_EQ(spec.unplugMs, 250);
    EXPECT_TRUE(spec.any());
    // any() stays false when the only chance given is zero, even with a stall time set.
    EXPECT_FALSE(BaseFaultSpec::parse(QStringLiteral("nak=0,stall-ms=10")).any());
}

TEST(BaseFaultSpecTest, RefusesWhatItCannotRead)
{
    struct Bad {
        const char* text;
        const char* named; ///< the message names this
    };
    // Each text must throw KvellisError, and the message must name what went wrong. For an unknown
    // key, only the key is named. For chances above 1, below 0, unreadable, missing or "nan", the
    // whole key=value is named. For a negative or unreadable time, only the time's key is named.
    // "nan" reads as a number but must still be refused.
    for (const Bad& c : {Bad {"", "empty"}, Bad {"dropack=0.1", "dropack"}, Bad {"nak=1.5", "nak=1.5"}, Bad {"nak=-0.1", "nak=-0.1"},
                         Bad {"nak", "nak"}, Bad {"garbage=lots", "garbage=lots"}, Bad {"stall-ms=-5", "stall-ms"},
                         Bad {"late-ms=soon", "late-ms"}, Bad {"nak=nan", "nak=nan"}}) {
        try {
            (void)BaseFaultSpec::parse(QString::fromLatin1(c.text));
            // Reached only when parse returned instead of throwing.
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const KvellisError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.named))) << c.text << ": " << e.message().toStdString();
        }
    }
}

TEST(FaultInjectorTest, TheSameSeedGivesTheSameFaults)
{
    // The chances are high, so in 200 draws every answer fault should turn up at least once.
    const BaseFaultSpec spec = BaseFaultSpec::parse(QStringLiteral("drop-ack=0.2,garbage=0.3,stall=0.1,nak=0.2,late-ack=0.2,lift=0.3,unplug=0.3"));
    const ByteArray frame = buildFrame(0xBB, {0});
    // Each draw records the chosen fault (or "-"), the garbled frame in hex and the two badge
    // decisions. The counts text is returned alongside. Any change in the order or outcome of the
    // random draws therefore changes the result.
    const auto run = [&](std::uint64_t seed) {
        FaultInjector faults(spec, seed);
        QStringList seen;
        for (int i = 0; i < 200; ++i) {
            // Indexes 0, 3, 6 and so on pass false and all others pass true, so both kinds of call
            // are drawn from the same stream.
            const AnswerFault f = faults.forAnswer(i % 3 != 0);
            seen << QStringLiteral("%1%2").arg(f.injected ? baseFaultName(f.kind) : QStringLiteral("-"))
                        .arg(BytesToHexStr(faults.garble(frame)));
            // The badge decisions draw from the same injector as the answers, so they also shift
            // the draws that follow them.
            seen << QString::number(faults.forBadge(BaseFault::Lift, 7)) + QString::number(faults.forBadge(BaseFault::Unplug, 7));
        }
        return std::make_pair(seen, faults.countsText());
    };
    const auto a = run(42);
    // The same seed must reproduce both the sequence and the final counts.
    EXPECT_EQ(a, run(42));
    // Only the draw records are compared here; the counts of two seeds could match by chance.
    EXPECT_NE(a.first, run(43).first);
    // Every answer fault and garbage came up in 200 draws at these chances.
    for (const char* kind : {"drop-ack", "garbage", "stall", "nak", "late-ack"})
        EXPECT_FALSE(a.second.contains(QLatin1String(kind) + QLatin1String(" 0\n"))) << kind << "\n" << a.second.toStdString();
}

TEST(FaultInjectorTest, NoiseAroundAFrameLeavesItReadableAndNoiseInsideBreaksItsLength)
{
    // The spec is empty because only noise() and placeNoise() are used here, not the chances.
    FaultInjector faults({}, 7);
    const ByteArray frame = buildFrame(0xBB, {0});
    for (int n = 1; n <= 8; ++n) {
        const ByteArray noise = faults.noise(n);
        ASSERT_EQ(noise.size(), std::size_t(n));
        for (const std::uint8_t b : noise)
            EXPECT_TRUE(b != kFrameStart && b != kFrameEnd && b != kFrameEscape);
        for (const NoisePlace place : {NoisePlace::Before, NoisePlace::After}) {
            FrameReader reader;
            // Placed before or after the frame, the noise is skipped exactly: one frame comes out
            // byte for byte, and n bytes are counted as discarded.
            const auto frames = reader.feed(FaultInjector::placeNoise(frame, noise, place, 0));
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].raw, frame);
            EXPECT_EQ(reader.discardedBytes(), std::size_t(n));
        }
        // Every insertion point is tried, including three past the last byte. Each must still
        // yield one frame with code 0xBB whose length field disagrees with the payload it carries.
        for (std::size_t at = 0; at < frame.size() + 3; ++at) {
            FrameReader reader;
            const auto frames = reader.feed(FaultInjector::placeNoise(frame, noise, NoisePlace::Inside, at));
            ASSERT_EQ(frames.size(), 1u) << at;
            EXPECT_EQ(frames[0].code, 0xBB);
            EXPECT_NE(frames[0].lengthField, frames[0].payload.size()) << "noise at " << at << " left the frame whole";
        }
    }
}

// --- on the wire ------------------------------------------------------------

/// A simulated base with one fault at chance 1 (unless the spec says more).
struct FaultyBase {
    // The seed is fixed at 5 so the draws repeat from run to run. The port is opened only after
    // start(), once portPath() names the pseudo-terminal.
    explicit FaultyBase(const QString& spec)
    {
        BaseSimOptions options;
        options.faults = BaseFaultSpec::parse(spec);
        options.faultSeed = 5;
        sim = std::make_unique<BaseSimulator>(options);
        // Records each port path the simulator reports. This includes an empty one while
        // unplugged, which the unplug test relies on.
        sim->setPortHook([this](const QString& path) {
            std::lock_guard lock(mutex);
            paths << path;
        });
        // The hooks run on the simulator's thread, so both lists are only touched under the mutex.
        sim->setFaultHook([this](BaseFault kind, const QString&) {
            std::lock_guard lock(mutex);
            hooked << baseFaultName(kind);
        });
        sim->start();
        port = std::make_unique<RawPort>(sim->portPath());
    }
    // Returns a copy taken under the lock, so the caller can read it while the simulator keeps
    // appending.
    QStringList portPaths()
    {
        std::lock_guard lock(mutex);
        return paths;
    }
    QStringList faultsHooked()
    {
        std::lock_guard lock(mutex);
        return hooked;
    }

    std::unique_ptr<BaseSimulator> sim;
    std::unique_ptr<RawPort> port;
    // Guards paths and hooked, which the hooks fill from the simulator's thread while the test
    // thread reads them.
    std::mutex mutex;
    QStringList paths;
    QStringList hooked;
};

/// One chunk carrying the whole of a small image.
ByteArray onlyChunk(std::size_t bytes)
{
    // The payload is a total of 1 and a chunk number of 1 as two words, followed by the image
    // bytes, all 0x11.
    ByteArray p = WordToBytes(1);
    AddBytes(p, WordToBytes(1));
    p.insert(p.end(), bytes, 0x11);
    return p;
}

// At chance 1, both the version query and the image start are swallowed. No frame arrives within
// 600 ms, two drops are counted and the hook fires twice.
TEST(BaseFaultsOnTheWire, DroppedAnswersNeverCome)
{
    FaultyBase base(QStringLiteral("drop-ack=1"));
    base.port->send(0xA3, {});
    base.port->send(0xAA, {0, 0, 1});
    EXPECT_TRUE(base.port->waitForFrames(1, 600).empty());
    EXPECT_EQ(base.sim->faultsInjected(BaseFault::DropAck), 2);
    EXPECT_EQ(base.faultsHooked(), (QStringList {"drop-ack", "drop-ack"}));
}

// At chance 1, only the start (0xAA) is refused, answered with {1}. The version query still gets
// its normal {1, 8}, so just one nak is counted.
TEST(BaseFaultsOnTheWire, NegativeAnswersGoToStartsAndChunksOnly)
{
    FaultyBase base(QStringLiteral("nak=1"));
    base.port->send(0xA3, {});
    base.port->send(0xAA, {0, 0, 1});
    const auto frames = base.port->waitForFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload, (ByteArray {1, 8})) << "a version answer has no status to refuse with";
    EXPECT_EQ(frames[1].code, 0xAA);
    EXPECT_EQ(frames[1].payload, (ByteArray {1}));
    EXPECT_EQ(base.sim->faultsInjected(BaseFault::Nak), 1);
    EXPECT_TRUE(base.sim->violations().isEmpty()) << base.sim->violations().join(u'\n').toStdString();
}

TEST(BaseFaultsOnTheWire, LateAndStalledAnswersComeAfterTheirTime)
{
    for (const char* spec : {"late-ack=1,late-ms=400", "stall=1,stall-ms=700"}) {
        FaultyBase base(QString::fromLatin1(spec));
        // section(u'=', 2) takes the text after the second '='. "late-ack=1,late-ms=400" gives 400
        // and "stall=1,stall-ms=700" gives 700.
        const int ms = QString::fromLatin1(spec).section(u'=', 2).toInt();
        const auto began = Clock::now();
        base.port->send(0xA3, {});
        const auto frames = base.port->waitForFrames(1, 5000);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
        ASSERT_EQ(frames.size(), 1u) << spec;
        EXPECT_EQ(frames[0].payload, (ByteArray {1, 8})) << spec;
        // The answer itself arrives intact, but only once at least that many milliseconds have
        // passed since the query was sent.
        EXPECT_GE(took, ms) << spec;
    }
}

TEST(BaseFaultsOnTheWire, GarbageGoesAroundOrInsideEveryAnswer)
{
    FaultyBase base(QStringLiteral("garbage=1"));
    // Thirty queries with seed 5 give enough draws for both placements of the noise to appear.
    constexpr int kQueries = 30;
    for (int i = 0; i < kQueries; ++i)
        base.port->send(0xA3, {});
    const auto frames = base.port->waitForFrames(kQueries);
    ASSERT_EQ(frames.size(), std::size_t(kQueries));
    int whole = 0;
    int broken = 0;
    for (const LinkFrame& f : frames)
        (f.lengthField == f.payload.size() && f.payload == ByteArray {1, 8} ? whole : broken)++;
    EXPECT_GT(whole, 0) << "noise around some answers";
    EXPECT_GT(broken, 0) << "noise inside some answers";
    // Noise placed outside frames is skipped by the port's reader and shows up in its discarded
    // count.
    EXPECT_GT(base.port->discarded(), 0u);
    EXPECT_EQ(base.sim->faultsInjected(BaseFault::Garbage), kQueries);
}

// A lifted badge answers the chunk with 0xDD {3} in place of an acknowledgement, and the image is
// not recorded.
TEST(BaseFaultsOnTheWire, ALiftedBadgeIsReportedAsAFailedWriteAndNothingIsKept)
{
    FaultyBase base(QStringLiteral("lift=1"));
    base.port->send(0xAA, {0, 0, 1});
    base.port->send(0xBB, onlyChunk(500));
    const auto frames = base.port->waitForFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].code, 0xAA);
    EXPECT_EQ(frames[1].code, 0xDD);
    EXPECT_EQ(frames[1].payload, (ByteArray {3}));
    // readFor returns every frame received so far. A count still at two after another 300 ms means
    // nothing followed the failed write.
    EXPECT_TRUE(base.port->readFor(300).size() == 2u) << "no acknowledgement after the failed write";
    EXPECT_TRUE(base.sim->receivedImages().empty());
    EXPECT_EQ(base.sim->faultsInjected(BaseFault::Lift), 1);
    // The next badge starts afresh, without a complaint about the abandoned one.
    base.port->send(0xAA, {0, 0, 1});
    // The answer to the new start is the third frame in all, and no violation is raised for the
    // abandoned transfer.
    EXPECT_EQ(base.port->waitForFrames(3).size(), 3u);
    EXPECT_TRUE(base.sim->violations().isEmpty()) << base.sim->violations().join(u'\n').toStdString();
}

// The chunk is still answered and its image kept. Only after that does the simulator drop the port
// and later reopen it under another path.
TEST(BaseFaultsOnTheWire, AnUnpluggedBaseComesBackOnANewPort)
{
    FaultyBase base(QStringLiteral("unplug=1,unplug-ms=300"));
    const QString first = base.sim->portPath();
    base.port->send(0xAA, {0, 0, 1});
    base.port->send(0xBB, onlyChunk(500));
    const auto frames = base.port->waitForFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].code, 0xBB) << "the chunk is answered, then the line goes dead";
    ASSERT_EQ(base.sim->receivedImages().size(), 1u);

    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // The port hook should fire three times: the first path, an empty path while unplugged, then
    // the new one. Reading in 20 ms slices waits for that, for up to 10 s.
    while (base.portPaths().size() < 3 && Clock::now() < deadline)
        base.port->readFor(20);
    const QStringList paths = base.portPaths();
    ASSERT_EQ(paths.size(), 3);
    EXPECT_EQ(paths[0], first);
    EXPECT_TRUE(paths[1].isEmpty()) << "no port while unplugged";
    EXPECT_FALSE(paths[2].isEmpty());
    EXPECT_NE(paths[2], first);
    EXPECT_EQ(base.sim->portPath(), paths[2]);
    EXPECT_EQ(base.sim->faultsInjected(BaseFault::Unplug), 1);

    // A fresh RawPort on the new path gets the normal version answer. This shows the revived base
    // serves queries there.
    RawPort again(paths[2]);
    again.send(0xA3, {});
    const auto answer = again.waitForFrames(1);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].payload, (ByteArray {1, 8}));
}

} // namespace
