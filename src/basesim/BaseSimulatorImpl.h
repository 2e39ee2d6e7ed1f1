#pragma once
// The inside of the simulated base, shared by its two halves: the port, its
// writer and its thread (BaseSimulator.cpp), and what it answers to each frame
// (BaseSimProtocol.cpp). Not part of the library's interface.
#include "basesim/BaseSimulator.h"
#include "basesim/PseudoTerminal.h"
#include "link/FrameCodec.h"

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace basesim {
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunkSize = 1000;

inline QString hex(std::uint8_t value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

inline std::uint16_t le16(const ByteArray& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

/// One frame (or one byte of it, when split) waiting for its time.
struct PendingWrite {
    Clock::time_point due;
    ByteArray bytes;
    bool countsAsAnswer = false;
    bool hangUpAfter = false; ///< the line goes dead once these bytes are out
};

enum class Transfer { None, Image, Firmware };

/// How one answer goes out: repeated, with stray bytes around it, followed by a hang-up.
struct AnswerShape {
    int extraDelayMs = 0;
    int repeat = 1;
    int chunk = -1; ///< the extra bytes of this chunk number (0: of the start) go with it
    bool hangUpAfter = false;
};
} // namespace basesim

struct BaseSimulator::Impl {
    using Clock = basesim::Clock;
    using PendingWrite = basesim::PendingWrite;
    using Transfer = basesim::Transfer;
    using AnswerShape = basesim::AnswerShape;

    // Written before the thread starts, read-only while it runs.
    std::unique_ptr<PseudoTerminal> pty;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::thread thread;
    std::atomic<bool> stopping {false};
    // Set by the thread, cleared by setOptions() so a test can revive the base.
    std::atomic<bool> stoppedAnswering {false};

    // Everything below is shared with the test side: guarded by mutex.
    mutable std::mutex mutex;
    BaseSimOptions options;
    ImageHook imageHook;
    LogSink logSink;
    std::vector<BaseSimFrame> frames;
    std::vector<BaseSimImage> images;
    std::vector<BaseSimFirmware> firmware;
    QStringList violations;
    int answers = 0;
    int writes = 0;
    std::deque<PendingWrite> pending;
    QString currentPath;
    PortHook portHook;
    FaultHook faultHook;
    std::array<int, kBaseFaultKinds> faultCounts {};

    // Faults: only the simulator's thread touches them.
    std::unique_ptr<FaultInjector> faults;
    std::unique_ptr<PseudoTerminal> unplugged; // the old port, kept until the new one exists so its name is not reused
    bool replugAfterHangUp = false;
    Clock::time_point replugAt {};
    bool readerStale = false;
    bool transferFaulted = false; ///< a fault ended this transfer for the host: a new start is no violation
    int liftAt = 0;
    int unplugAt = 0;
    bool unplugging = false;

    // Transfer state: only the simulator's thread touches it.
    Transfer transfer = Transfer::None;
    int imageType = 0;
    BaseSimFirmware currentFirmware;
    bool firmwareComplete = false;
    int expectedChunk = 1;
    int announcedChunks = -1;
    int chunksAcked = 0;
    int chunksReceived = 0;
    ByteArray collected;

    void log(const QString& line);

    void violation(const QString& text);

    void wake();

    /// Queues one answer frame, honouring delay and split; keeps answers in order.
    void queueFrame(std::uint8_t code, const ByteArray& payload, int extraDelayMs = 0);

    /// Queues bytes for one write (one per byte when split).
    void queueBytes(const ByteArray& frame, int extraDelayMs, bool hangUpAfter);
    /// The line goes dead this long after the last queued answer is out.
    void queueHangUp(int afterMs);

    void answer(std::uint8_t code, const ByteArray& payload, const AnswerShape& shape = {});

    void injected(BaseFault kind, const QString& what);

    /// Applies the faults asked for to an answer to a version query, a start or
    /// a chunk; false when the answer is dropped.
    bool injectAnswerFaults(std::uint8_t code, ByteArray& frame, int& extraDelayMs);

    static bool badgeAbsent(const BaseSimOptions& opts);

    BaseSimOptions currentOptions() const;

    void startTransfer(Transfer kind);

    void onFrame(const BaseSimFrame& frame);

    void onImageStart(const ByteArray& p, const BaseSimOptions& opts);

    void onFirmwareStart(std::uint8_t code, const ByteArray& p, const BaseSimOptions& opts);

    static AnswerShape startShape();

    void onChunk(const ByteArray& p, const BaseSimOptions& opts);

    void finishData(const BaseSimOptions& opts);

    void recordFirmware();

    void onBaseFinish(const ByteArray& p);

    /// Writes everything; gives up (and says so) when the other side stops reading.
    void writeAll(const ByteArray& bytes);

    /// Writes the queued answers whose time has come; returns the poll time-out.
    int flushDue();

    void publishPath(const QString& path);

    /// Brings an unplugged base back on a new pseudo-terminal, as a re-plugged
    /// adapter comes back under a new name; returns the poll time-out.
    int replugWhenDue();

    /// Writes the chatter frame when its time has come; returns the poll time-out to the next one.
    int chatter(Clock::time_point& next);

    void run();

    void feed(FrameReader& reader, const std::uint8_t* bytes, std::size_t count);
};
