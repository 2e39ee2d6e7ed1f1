/*
 * Turns a fault list text into a chance and a delay for each kind of fault. Then, drawing from one
 * seeded 64-bit Mersenne Twister, it decides for each answer and each badge which faults the
 * simulated base injects. parse fills a BaseFaultSpec. FaultInjector keeps that spec, rolls each
 * kind it is asked about even when its chance is zero, and builds noise and its placement for
 * garbled frames. The number and order of draws depend only on the calls made, so the same seed
 * and the same calls give the same faults. Counts live in the injector and are raised by count(),
 * here or by the caller.
 */
#include "basesim/BaseFaults.h"

#include "link/FrameCodec.h"
#include "log/KvellisError.h"

#include <QStringList>

#include <algorithm>

namespace {
// Names in the order of the BaseFault enumerators. baseFaultName, parse and countsText all index
// this array by the enum's value, so a new kind must go in both at the same position.
constexpr std::array<const char*, kBaseFaultKinds> kNames {"drop-ack", "garbage", "stall", "unplug", "lift", "nak", "late-ack"};
} // namespace

QString baseFaultName(BaseFault kind)
{
    return QString::fromLatin1(kNames[static_cast<std::size_t>(kind)]);
}

bool BaseFaultSpec::any() const
{
    // True when at least one chance is above zero; the three times alone never make a spec active.
    return std::any_of(chance.begin(), chance.end(), [](double c) { return c > 0; });
}

BaseFaultSpec BaseFaultSpec::parse(const QString& text)
{
    BaseFaultSpec spec;
    // Empty pieces, as in "drop-ack=0.1,,nak=0.2", are skipped, so a text of only commas ends up
    // empty and throws.
    const QStringList entries = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (entries.isEmpty())
        throw KvellisError(QStringLiteral("the fault list is empty (for example drop-ack=0.02,garbage=0.01)"));
    for (const QString& raw : entries) {
        const QString entry = raw.trimmed();
        // Without '=', eq is -1: left(-1) yields the whole entry as the key and the value stays
        // empty, so the number check below rejects it.
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const QString key = entry.left(eq).trimmed();
        const QString value = eq < 0 ? QString() : entry.mid(eq + 1).trimmed();
        bool ok = false;
        // The three time keys are handled before the fault names. A repeated key overwrites the
        // earlier value, so "late-ms=500,late-ms=800" leaves 800.
        if (key == QLatin1String("stall-ms") || key == QLatin1String("late-ms") || key == QLatin1String("unplug-ms")) {
            const int ms = value.toInt(&ok);
            if (!ok || ms < 0 || ms > 600000)
                throw KvellisError(QStringLiteral("\"%1\": %2 wants milliseconds from 0 to 600000").arg(entry, key));
            (key == QLatin1String("stall-ms") ? spec.stallMs : key == QLatin1String("late-ms") ? spec.lateMs : spec.unplugMs) = ms;
            continue;
        }
        const auto found = std::find_if(kNames.begin(), kNames.end(), [&key](const char* name) { return key == QLatin1String(name); });
        if (found == kNames.end())
            throw KvellisError(QStringLiteral("\"%1\": unknown fault \"%2\" (known: %3, stall-ms, late-ms, unplug-ms)")
                                   .arg(entry, key, QStringList({kNames[0], kNames[1], kNames[2], kNames[3], kNames[4], kNames[5], kNames[6]}).join(QStringLiteral(", "))));
        const double chance = value.toDouble(&ok);
        // Written as a negated range test so that a NaN, which fails every comparison, is rejected
        // too.
        if (!ok || !(chance >= 0.0 && chance <= 1.0))
            throw KvellisError(QStringLiteral("\"%1\": the chance of %2 wants a number from 0 to 1").arg(entry, key));
        // found - kNames.begin() is the fault's enum value; for example "nak" sits at index 5.
        spec.chance[static_cast<std::size_t>(found - kNames.begin())] = chance;
    }
    return spec;
}

FaultInjector::FaultInjector(BaseFaultSpec spec, std::uint64_t seed) : m_spec(spec), m_random(seed)
{
}

// Keeps the top 53 bits of a 64-bit draw and scales them by 2^-53, giving a value in [0, 1) that
// never reaches 1.
double FaultInjector::uniform()
{
    // From the generator's bits, not a distribution, so a seed means the same on every library.
    return static_cast<double>(m_random() >> 11) * 0x1.0p-53;
}

int FaultInjector::below(int n)
{
    // Takes the remainder of one draw. An n of 0 or 1 returns 0 without drawing, so it shifts no
    // later draw.
    return n <= 1 ? 0 : static_cast<int>(m_random() % static_cast<std::uint64_t>(n));
}

bool FaultInjector::roll(BaseFault kind)
{
    const double chance = m_spec.of(kind);
    // Every kind draws, injected or not, so one kind's chance leaves the others' draws as they were.
    const double draw = uniform();
    return chance > 0 && draw < chance;
}

AnswerFault FaultInjector::forAnswer(bool hasStatus)
{
    AnswerFault fault;
    // All four kinds are rolled before one is chosen, so each answer uses exactly four draws, the
    // negative roll included when there is no status byte. The first hit in the order drop, stall,
    // negative, late wins: with drop and late both drawn, only drop is injected and counted.
    const bool drop = roll(BaseFault::DropAck);
    const bool stall = roll(BaseFault::Stall);
    const bool nak = roll(BaseFault::Nak) && hasStatus;
    const bool late = roll(BaseFault::LateAck);
    if (drop) {
        fault.drop = true;
        fault.kind = BaseFault::DropAck;
    } else if (stall) {
        fault.extraDelayMs = m_spec.stallMs;
        fault.kind = BaseFault::Stall;
    } else if (nak) {
        fault.nak = true;
        fault.kind = BaseFault::Nak;
    } else if (late) {
        fault.extraDelayMs = m_spec.lateMs;
        fault.kind = BaseFault::LateAck;
    } else {
        // No hit: injected stays false and nothing is counted.
        return fault;
    }
    fault.injected = true;
    count(fault.kind);
    return fault;
}

ByteArray FaultInjector::noise(int count)
{
    ByteArray bytes;
    // Bytes equal to the start, end or escape markers are thrown away and drawn again, so the
    // number of draws can exceed count.
    while (static_cast<int>(bytes.size()) < count) {
        const auto b = static_cast<std::uint8_t>(m_random() & 0xFF);
        if (b != kFrameStart && b != kFrameEnd && b != kFrameEscape)
            bytes.push_back(b);
    }
    return bytes;
}

ByteArray FaultInjector::insertInside(const ByteArray& frame, const ByteArray& noise, std::size_t at)
{
    // Between the length field and the end marker: the payload grows, the length does not.
    const std::size_t first = std::min(kFramePayloadOffset, frame.size() - 1);
    const std::size_t span = frame.size() - 1 - first + 1; // positions first .. size-1
    ByteArray out = frame;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(first + at % span), noise.begin(), noise.end());
    return out;
}

ByteArray FaultInjector::placeNoise(const ByteArray& frame, const ByteArray& noise, NoisePlace place, std::size_t at)
{
    ByteArray out;
    switch (place) {
    case NoisePlace::Before:
        out = noise;
        out.insert(out.end(), frame.begin(), frame.end());
        return out;
    case NoisePlace::After:
        out = frame;
        out.insert(out.end(), noise.begin(), noise.end());
        return out;
    case NoisePlace::Inside:
        return insertInside(frame, noise, at);
    }
    // Reached only for a value outside the three enumerators.
    return frame;
}

ByteArray FaultInjector::garble(const ByteArray& frame)
{
    // The garbage roll is drawn even when the frame is too short to garble; such a frame is
    // returned unchanged and not counted.
    if (!roll(BaseFault::Garbage) || frame.size() < 2)
        return frame;
    count(BaseFault::Garbage);
    // Three more draws pick the place (Before, After or Inside), 1 to 8 noise bytes, and an offset
    // below the frame size that insertInside reduces modulo its span.
    const auto place = static_cast<NoisePlace>(below(3));
    const int count = 1 + below(8);
    const std::size_t at = static_cast<std::size_t>(below(static_cast<int>(frame.size())));
    return placeNoise(frame, noise(count), place, at);
}

int FaultInjector::forBadge(BaseFault kind, int chunks)
{
    const bool hit = roll(kind);
    // The chunk is drawn even when the roll misses, which keeps later draws where they would be;
    // with chunks 4, at is 1 to 4. A chunks value below 1 calls below(1), which draws nothing and
    // yields chunk 1.
    const int at = 1 + below(std::max(chunks, 1));
    return hit ? at : 0;
}

QString FaultInjector::countsText() const
{
    QString text;
    // Lines follow the enum order, and kinds with a count of zero are listed too.
    for (int i = 0; i < kBaseFaultKinds; ++i)
        text += QStringLiteral("%1 %2\n").arg(QLatin1String(kNames[static_cast<std::size_t>(i)])).arg(m_counts[static_cast<std::size_t>(i)]);
    return text;
}
