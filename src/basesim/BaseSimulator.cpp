/*
 * Runs the simulated base on its own thread behind a pseudo-terminal. run() polls the master side
 * and a wake-up pipe, feeds incoming bytes to a frame reader and hands whole frames to the
 * protocol handlers. Answers do not go out at once: queueBytes puts them in a time-ordered pending
 * list, and flushDue writes the ones that are due, performs hang-ups and schedules replugs.
 * replugWhenDue then carries out a replug with a new pseudo-terminal. Public BaseSimulator calls
 * run on other threads and share options, hooks, records and counters with the loop through one
 * mutex. Hooks and the log sink are copied under that mutex and called after it is released.
 */
#include "basesim/BaseSimulatorImpl.h"

#include "link/UtilsCommon.h"
#include "log/KvellisError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace basesim;

void BaseSimulator::Impl::log(const QString& line)
{
    // The sink is copied under the mutex and called outside it, so a sink that calls back into the
    // simulator does not block on the same lock.
    LogSink sink;
    {
        std::lock_guard lock(mutex);
        sink = logSink;
    }
    if (sink)
        sink(line);
}

void BaseSimulator::Impl::violation(const QString& text)
{
    {
        std::lock_guard lock(mutex);
        violations << text;
    }
    log(QStringLiteral("VIOLATION: ") + text);
}

void BaseSimulator::Impl::wake()
{
    // One byte on the pipe ends run's poll at once; the loop drains all waiting bytes.
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(wakeWrite, &c, 1);
}

void BaseSimulator::Impl::queueFrame(std::uint8_t code, const ByteArray& payload, int extraDelayMs)
{
    queueBytes(buildFrame(code, payload), extraDelayMs, false);
}

void BaseSimulator::Impl::queueBytes(const ByteArray& frame, int extraDelayMs, bool hangUpAfter, bool chunkAck)
{
    std::lock_guard lock(mutex);
    // Live options set the delay. The due time is pushed back to the last pending write if that
    // one is later, so writes leave in the order they were queued. With delayMs 100 and the last
    // pending write due in 300 ms, a new frame is also due in 300 ms.
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(options.delayMs + extraDelayMs);
    if (!pending.empty() && pending.back().due > due)
        due = pending.back().due;
    // In split mode each byte becomes its own write, splitGapMs apart: a 5-byte frame with a 20 ms
    // gap goes out at due, due+20 and so on up to due+80. Only the first byte counts as an answer,
    // and only the last carries the hang-up and the chunk-ack mark.
    if (options.split) {
        for (std::size_t i = 0; i < frame.size(); ++i) {
            pending.push_back({due + std::chrono::milliseconds(options.splitGapMs * static_cast<int>(i)),
                               ByteArray {frame[i]}, i == 0, hangUpAfter && i + 1 == frame.size(),
                               chunkAck && i + 1 == frame.size()});
        }
    } else {
        pending.push_back({due, frame, true, hangUpAfter, chunkAck});
    }
}

void BaseSimulator::Impl::queueHangUp(int afterMs)
{
    std::lock_guard lock(mutex);
    Clock::time_point due = Clock::now();
    if (!pending.empty() && pending.back().due > due)
        due = pending.back().due;
    // An empty write that counts as no answer and carries only the hang-up, afterMs after the last
    // pending write.
    pending.push_back({due + std::chrono::milliseconds(afterMs), {}, false, true});
}

BaseSimOptions BaseSimulator::Impl::currentOptions() const
{
    std::lock_guard lock(mutex);
    return options;
}

void BaseSimulator::Impl::writeAll(const ByteArray& bytes)
{
    std::size_t done = 0;
    // The master is written without blocking. Partial writes continue, EINTR retries, and EAGAIN
    // waits up to 50 ms for room. After 2 s, or on stop, the rest of the bytes is dropped.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (done < bytes.size()) {
        const ssize_t n = ::write(pty->masterFd(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            log(QStringLiteral("write failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        if (Clock::now() > deadline || stopping) {
            log(QStringLiteral("answer dropped: the port is not being read"));
            return;
        }
        pollfd out {pty->masterFd(), POLLOUT, 0};
        ::poll(&out, 1, 50);
    }
}

int BaseSimulator::Impl::flushDue()
{
    for (;;) {
        PendingWrite item;
        {
            std::lock_guard lock(mutex);
            if (pending.empty())
                return -1;
            const auto now = Clock::now();
            // Items leave strictly from the front, so a later item never overtakes an earlier one.
            if (pending.front().due > now) {
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(pending.front().due - now).count();
                // duration_cast truncates, so one millisecond is added to keep the poll from
                // waking just before the item is due. The -1 above means no timeout.
                return static_cast<int>(wait) + 1;
            }
            item = std::move(pending.front());
            pending.pop_front();
            if (item.countsAsAnswer)
                ++answers;
            ++writes;
        }
        // The write happens outside the mutex, so other threads are not held up while it runs.
        writeAll(item.bytes);
        if (item.endsChunkAck)
            ++chunkAcksWritten;
        if (item.hangUpAfter) {
            {
                std::lock_guard lock(mutex);
                // A hang-up discards everything still pending. chunkAcksWritten then catches up
                // with chunkAcksQueued, so the discarded acks are not waited for.
                pending.clear();
            }
            chunkAcksWritten = chunkAcksQueued;
            pty->hangUp();
            log(QStringLiteral("hung up"));
            if (std::exchange(replugAfterHangUp, false)) {
                // An unplug hang-up also takes the port out of view (an empty path) and sets the
                // new port to appear unplugMs from now.
                replugAt = Clock::now() + std::chrono::milliseconds(faults->spec().unplugMs);
                publishPath(QString());
            }
            // -1 because the pending list is now empty; run still folds the replug wait into its
            // timeout.
            return -1;
        }
    }
}

void BaseSimulator::Impl::publishPath(const QString& path)
{
    PortHook hook;
    {
        std::lock_guard lock(mutex);
        currentPath = path;
        hook = portHook;
    }
    if (hook)
        hook(path);
}

int BaseSimulator::Impl::replugWhenDue()
{
    // A default time point means no replug is scheduled.
    if (replugAt == Clock::time_point {})
        return -1;
    const auto now = Clock::now();
    if (now < replugAt)
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(replugAt - now).count()) + 1;
    // Cleared before trying, so a failure to create the new port is logged once and not retried.
    replugAt = {};
    try {
        // The old pair stays open until the new one exists, so the new one gets another number.
        auto fresh = std::make_unique<PseudoTerminal>();
        unplugged = std::exchange(pty, std::move(fresh));
        unplugged.reset();
    } catch (const KvellisError& e) {
        log(QStringLiteral("cannot come back: %1").arg(e.message()));
        return -1;
    }
    // The new port starts with a fresh frame reader, no open transfer and a base that answers
    // again.
    readerStale = true;
    transfer = Transfer::None;
    stoppedAnswering = false;
    log(QStringLiteral("plugged in again on %1").arg(pty->slavePath()));
    publishPath(pty->slavePath());
    return -1;
}

int BaseSimulator::Impl::chatter(Clock::time_point& next)
{
    const BaseSimOptions opts = currentOptions();
    if (opts.chatterMs <= 0 || pty->masterFd() < 0)
        return -1;
    const auto now = Clock::now();
    // The first call only schedules the first chatter frame, chatterMs ahead; nothing is sent at
    // once.
    if (next == Clock::time_point {})
        next = now + std::chrono::milliseconds(opts.chatterMs);
    if (now >= next) {
        // Chatter goes through the same pending list as answers, so the same delay and ordering
        // rules apply to it.
        queueBytes(opts.chatterFrame, 0, false);
        next = now + std::chrono::milliseconds(opts.chatterMs);
    }
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
}

void BaseSimulator::Impl::run()
{
    FrameReader reader;
    std::uint8_t buffer[4096];
    int timeout = 0; // answers queued before start() go out at once
    Clock::time_point nextChatter {};
    bool hungUp = false;
    while (!stopping) {
        // After a hang-up the master reports it at once on every poll: leave it
        // out for one short wait (the wake pipe still ends that wait at once).
        constexpr int kHangUpWaitMs = 10;
        pollfd fds[2] = {{hungUp ? -1 : pty->masterFd(), POLLIN, 0}, {wakeRead, POLLIN, 0}};
        const int r = ::poll(fds, 2, hungUp && (timeout < 0 || timeout > kHangUpWaitMs) ? kHangUpWaitMs : timeout);
        hungUp = false;
        if (r < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            char drain[64];
            // The pipe is non-blocking, so this loop ends once the pipe is empty.
            while (::read(wakeRead, drain, sizeof drain) > 0) {
            }
        }
        if (stopping)
            break;
        // A replug marks the reader stale, and it is reset before any bytes from the new port are
        // read.
        if (std::exchange(readerStale, false))
            reader.reset();
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(pty->masterFd(), buffer, sizeof buffer);
            if (n > 0)
                feed(reader, buffer, static_cast<std::size_t>(n));
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Not expected while the slave stays open; avoid spinning anyway.
            hungUp = true;
        }
        const int chatterWait = chatter(nextChatter);
        timeout = flushDue();
        const int replugWait = replugWhenDue(); // after the writes: a hang-up among them sets its time
        // The shortest of the pending, chatter and replug waits becomes the next poll timeout.
        // When all three are -1, poll waits until a read or a wake.
        for (const int wait : {chatterWait, replugWait}) {
            if (wait >= 0 && (timeout < 0 || wait < timeout))
                timeout = wait;
        }
    }
}

void BaseSimulator::Impl::feed(FrameReader& reader, const std::uint8_t* bytes, std::size_t count)
{
    // Stray bytes are found from how much the reader's discard count grew during this feed.
    const std::size_t discardedBefore = reader.discardedBytes();
    const std::vector<LinkFrame> received = reader.feed(bytes, count);
    const std::size_t stray = reader.discardedBytes() - discardedBefore;
    if (stray > 0)
        violation(QStringLiteral("%1 byte(s) outside any well-formed frame").arg(stray));
    for (const LinkFrame& f : received) {
        if (!f.hasLength) {
            violation(QStringLiteral("frame %1 is too short to carry its length").arg(BytesToHexStr(f.raw)));
            continue;
        }
        // After these checks the frame is handled anyway, so the host still gets an answer to a
        // frame with a wrong byte or length.
        if (f.raw[1] != 0)
            violation(QStringLiteral("frame %1 has %2 after the start marker, expected 0x00")
                          .arg(BytesToHexStr(f.raw), hex(f.raw[1])));
        if (f.lengthField != (f.payload.size() & 0xFFFF))
            violation(QStringLiteral("frame with code %1 announces %2 payload bytes and carries %3")
                          .arg(hex(f.code)).arg(f.lengthField).arg(f.payload.size()));
        onFrame(BaseSimFrame {f.code, f.payload});
    }
}

BaseSimulator::BaseSimulator(BaseSimOptions options) : d(std::make_unique<Impl>())
{
    // Nothing else exists until start(): no port, no fault injector and no thread.
    d->options = options;
}

BaseSimulator::~BaseSimulator()
{
    stop();
}

void BaseSimulator::start()
{
    // A second start while the thread runs does nothing.
    if (d->thread.joinable())
        return;
    d->pty = std::make_unique<PseudoTerminal>();
    // A fresh injector is made on each start, so its draws begin again from faultSeed.
    d->faults = std::make_unique<FaultInjector>(d->options.faults, d->options.faultSeed);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw KvellisError(QStringLiteral("Cannot create the wake-up pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    d->wakeRead = fds[0];
    d->wakeWrite = fds[1];
    d->stopping = false;
    // The path is published before the thread runs, so the port hook sees it first.
    d->publishPath(d->pty->slavePath());
    d->thread = std::thread([this] { d->run(); });
}

void BaseSimulator::stop()
{
    // stopping is set before the wake, so the loop sees it as soon as poll returns.
    if (d->thread.joinable()) {
        d->stopping = true;
        d->wake();
        d->thread.join();
    }
    // The pipe ends are set to -1 after closing, so a second stop finds no thread and closes
    // nothing.
    if (d->wakeRead >= 0)
        ::close(d->wakeRead);
    if (d->wakeWrite >= 0)
        ::close(d->wakeWrite);
    d->wakeRead = d->wakeWrite = -1;
    d->pty.reset();
    std::lock_guard lock(d->mutex);
    d->currentPath.clear();
}

QString BaseSimulator::portPath() const
{
    std::lock_guard lock(d->mutex);
    return d->currentPath;
}

void BaseSimulator::setPortHook(PortHook hook)
{
    std::lock_guard lock(d->mutex);
    d->portHook = std::move(hook);
}

void BaseSimulator::setFaultHook(FaultHook hook)
{
    std::lock_guard lock(d->mutex);
    d->faultHook = std::move(hook);
}

int BaseSimulator::faultsInjected(BaseFault kind) const
{
    std::lock_guard lock(d->mutex);
    // Reads the mirror kept by injected(), not the injector itself, which is used on the simulator
    // thread.
    return d->faultCounts[static_cast<std::size_t>(kind)];
}

BaseSimOptions BaseSimulator::options() const
{
    std::lock_guard lock(d->mutex);
    return d->options;
}

void BaseSimulator::setOptions(const BaseSimOptions& options)
{
    std::lock_guard lock(d->mutex);
    d->options = options;
    // New options let a base that had stopped answering answer again.
    d->stoppedAnswering = false;
}

void BaseSimulator::setImageHook(ImageHook hook)
{
    std::lock_guard lock(d->mutex);
    d->imageHook = std::move(hook);
}

void BaseSimulator::setLogSink(LogSink sink)
{
    std::lock_guard lock(d->mutex);
    d->logSink = std::move(sink);
}

void BaseSimulator::sendUnsolicited(std::uint8_t code, const ByteArray& payload)
{
    d->queueFrame(code, payload);
    // Before start there is no pipe. The frame then waits in the list and goes out on the loop's
    // first pass, whose timeout is 0.
    if (d->wakeWrite >= 0)
        d->wake();
}

std::vector<BaseSimFrame> BaseSimulator::receivedFrames() const
{
    std::lock_guard lock(d->mutex);
    return d->frames;
}

std::vector<std::uint8_t> BaseSimulator::receivedCodes() const
{
    std::lock_guard lock(d->mutex);
    std::vector<std::uint8_t> codes;
    for (const BaseSimFrame& f : d->frames)
        codes.push_back(f.code);
    return codes;
}

std::vector<BaseSimImage> BaseSimulator::receivedImages() const
{
    std::lock_guard lock(d->mutex);
    return d->images;
}

std::vector<BaseSimFirmware> BaseSimulator::receivedFirmware() const
{
    std::lock_guard lock(d->mutex);
    return d->firmware;
}

QStringList BaseSimulator::violations() const
{
    std::lock_guard lock(d->mutex);
    return d->violations;
}

int BaseSimulator::answersSent() const
{
    std::lock_guard lock(d->mutex);
    return d->answers;
}

int BaseSimulator::writesMade() const
{
    std::lock_guard lock(d->mutex);
    return d->writes;
}

void BaseSimulator::clearRecords()
{
    // The counters of answers, writes and faults are left as they are.
    std::lock_guard lock(d->mutex);
    d->frames.clear();
    d->images.clear();
    d->firmware.clear();
    d->violations.clear();
}
