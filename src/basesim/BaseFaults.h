#pragma once

#include "link/ByteArray.h"

#include <QString>

#include <array>
#include <cstdint>
#include <random>

/// Faults the simulated base can inject on request, so a person or a soak run
/// can watch the program under a misbehaving base.
enum class BaseFault {
    DropAck, ///< an answer that never comes
    Garbage, ///< noise before, after or inside an answer
    Stall,   ///< an answer later than the host's watchdog
    Unplug,  ///< the port closes, and comes back as a new port after a pause
    Lift,    ///< the badge is lifted mid-write: the base reports the write failed
    Nak,     ///< a negative answer to a start or a chunk
    LateAck, ///< an answer later than usual but in time
};
inline constexpr int kBaseFaultKinds = 7;

/// "drop-ack", "garbage", ... as written in a fault list.
QString baseFaultName(BaseFault kind);

/// What --faults asks for: the chance of each fault (per answer, or per badge
/// for unplug and lift) and the times the delayed faults take.
struct BaseFaultSpec {
    std::array<double, kBaseFaultKinds> chance {};
    int stallMs = 12000;  ///< beyond the host's default 10 s watchdog
    int lateMs = 2000;    ///< well within it
    int unplugMs = 1500;  ///< how long the base stays away after an unplug

    double of(BaseFault kind) const { return chance[static_cast<std::size_t>(kind)]; }
    bool any() const;
    /// Reads "drop-ack=0.02,garbage=0.01,stall-ms=3000": each fault's chance
    /// (0 to 1) and the times in milliseconds. Throws KvellisError naming the
    /// first entry it cannot read.
    static BaseFaultSpec parse(const QString& text);
};

/// Where noise goes in a garbled answer.
enum class NoisePlace { Before, After, Inside };

/// The faults of one answer, or of one badge, as the injector decided them.
struct AnswerFault {
    bool drop = false;
    bool nak = false;
    int extraDelayMs = 0;
    BaseFault kind = BaseFault::DropAck; ///< valid when injected()
    bool injected = false;
};

/// Decides which faults to inject from one seeded generator: the same seed and
/// the same frames received give the same faults. Counts what it injected.
/// Used on the simulator's thread only.
class FaultInjector {
public:
    FaultInjector(BaseFaultSpec spec, std::uint64_t seed);

    const BaseFaultSpec& spec() const { return m_spec; }
    bool active() const { return m_spec.any(); }

    /// The fault of the next answer, at most one: drop, stall, negative (only
    /// when the answer has a status byte), late. Garbage is decided apart, by
    /// garble(), as noise goes with any of these.
    AnswerFault forAnswer(bool hasStatus);
    /// Noise for an answer frame, or the frame unchanged; counts a garbled one.
    ByteArray garble(const ByteArray& frame);
    /// For a badge of `chunks` chunks, the chunk (1 to chunks) at which the
    /// fault of that kind (Lift or Unplug) strikes, or 0 for none. Not counted
    /// here: the base counts it when it strikes (an earlier fault may end the badge first).
    int forBadge(BaseFault kind, int chunks);

    /// Noise of count bytes without the frame markers or the escape byte, so
    /// noise around a frame never hides it.
    ByteArray noise(int count);
    /// Inserts the noise into the frame's payload region: the frame then
    /// carries more bytes than its length announces.
    static ByteArray insertInside(const ByteArray& frame, const ByteArray& noise, std::size_t at);
    static ByteArray placeNoise(const ByteArray& frame, const ByteArray& noise, NoisePlace place, std::size_t at);

    void count(BaseFault kind) { ++m_counts[static_cast<std::size_t>(kind)]; }
    int counted(BaseFault kind) const { return m_counts[static_cast<std::size_t>(kind)]; }
    /// "drop-ack 3\ngarbage 1\n..." with every kind, one a line.
    QString countsText() const;

private:
    bool roll(BaseFault kind);
    double uniform();
    int below(int n);

    BaseFaultSpec m_spec;
    std::mt19937_64 m_random;
    std::array<int, kBaseFaultKinds> m_counts {};
};
