#include "basesim/BaseSimulator.h"

#include <QFile>

#include "basesim/PseudoTerminal.h"
#include "link/FrameCodec.h"
#include "link/UtilsCommon.h"
#include "log/KvellisError.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunkSize = 1000;

QString hex(std::uint8_t value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

std::uint16_t le16(const ByteArray& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

/// One frame (or one byte of it, when split) waiting for its time.
struct PendingWrite {
    Clock::time_point due;
    ByteArray bytes;
    bool countsAsAnswer = false;
    bool hangUpAfter = false; ///< the line goes dead once these bytes are out
    bool endsChunkAck = false; ///< the acknowledgement of a chunk is out once these bytes are
};

enum class Transfer { None, Image, Firmware };

/// How one answer goes out: repeated, with stray bytes around it, followed by a hang-up.
struct AnswerShape {
    int extraDelayMs = 0;
    int repeat = 1;
    int chunk = -1; ///< the extra bytes of this chunk number (0: of the start) go with it
    bool hangUpAfter = false;
};
} // namespace

struct BaseSimulator::Impl {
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
    // Chunk acknowledgements queued and fully written: a chunk that arrives while
    // the previous one's acknowledgement is still queued shows a host that ran ahead.
    int chunkAcksQueued = 0;
    int chunkAcksWritten = 0;

    void log(const QString& line)
    {
        LogSink sink;
        {
            std::lock_guard lock(mutex);
            sink = logSink;
        }
        if (sink)
            sink(line);
    }

    void violation(const QString& text)
    {
        {
            std::lock_guard lock(mutex);
            violations << text;
        }
        log(QStringLiteral("VIOLATION: ") + text);
    }

    void wake()
    {
        const char c = 1;
        [[maybe_unused]] const auto n = ::write(wakeWrite, &c, 1);
    }

    /// Queues one answer frame, honouring delay and split; keeps answers in order.
    void queueFrame(std::uint8_t code, const ByteArray& payload, int extraDelayMs = 0)
    {
        queueBytes(buildFrame(code, payload), extraDelayMs, false);
    }

    /// Queues bytes for one write (one per byte when split).
    void queueBytes(const ByteArray& frame, int extraDelayMs, bool hangUpAfter, bool chunkAck = false)
    {
        std::lock_guard lock(mutex);
        Clock::time_point due = Clock::now() + std::chrono::milliseconds(options.delayMs + extraDelayMs);
        if (!pending.empty() && pending.back().due > due)
            due = pending.back().due;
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

    void answer(std::uint8_t code, const ByteArray& payload, const AnswerShape& shape = {})
    {
        if (stoppedAnswering)
            return;
        BaseSimOptions opts;
        {
            std::lock_guard lock(mutex);
            opts = options;
        }
        if (opts.silent)
            return;
        const auto raw = opts.rawAnswers.find(code);
        const ByteArray frame = raw != opts.rawAnswers.end() ? raw->second : buildFrame(code, payload);
        ByteArray before;
        ByteArray after;
        for (const BaseSimExtraBytes& extra : opts.extraBytes) {
            if (shape.chunk >= 0 && extra.afterChunk == shape.chunk)
                AddBytes(extra.before ? before : after, extra.bytes);
        }
        ByteArray bytes = before;
        for (int i = 0; i < shape.repeat; ++i)
            AddBytes(bytes, frame);
        AddBytes(bytes, after);
        log(QStringLiteral("answer %1 %2%3%4")
                .arg(hex(code), BytesToHexStr(payload),
                     shape.repeat > 1 ? QStringLiteral(" (%1 times)").arg(shape.repeat) : QString(),
                     before.empty() && after.empty() ? QString()
                                                     : QStringLiteral(" with stray bytes %1|%2")
                                                           .arg(BytesToHexStr(before), BytesToHexStr(after))));
        if (shape.hangUpAfter)
            log(QStringLiteral("hangs up after this answer, as told"));
        const bool chunkAck = code == 0xBB && shape.chunk > 0;
        if (chunkAck)
            ++chunkAcksQueued;
        queueBytes(bytes, shape.extraDelayMs, shape.hangUpAfter, chunkAck);
    }

    static bool badgeAbsent(const BaseSimOptions& opts)
    {
        if (!opts.badgeControlFile.isEmpty()) {
            QFile file(opts.badgeControlFile);
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray said = file.read(16).trimmed().toLower();
                if (said == "on")
                    return false;
                if (said == "off")
                    return true;
            }
        }
        return opts.noBadge;
    }

    BaseSimOptions currentOptions() const
    {
        std::lock_guard lock(mutex);
        return options;
    }

    void startTransfer(Transfer kind)
    {
        if (transfer != Transfer::None && !(transfer == Transfer::Firmware && firmwareComplete))
            violation(QStringLiteral("a new transfer started while the previous one was not finished"));
        transfer = kind;
        expectedChunk = 1;
        announcedChunks = -1;
        chunksAcked = 0;
        chunksReceived = 0;
        firmwareComplete = false;
        collected.clear();
    }

    void onFrame(const BaseSimFrame& frame)
    {
        {
            std::lock_guard lock(mutex);
            frames.push_back(frame);
        }
        const ByteArray& p = frame.payload;
        if (frame.code == 0xBB && p.size() >= 4)
            log(QStringLiteral("received 0xBB chunk %1 of %2 (%3 data bytes)").arg(le16(p, 2)).arg(le16(p, 0)).arg(p.size() - 4));
        else
            log(QStringLiteral("received %1 %2").arg(hex(frame.code), p.empty() ? QStringLiteral("(no payload)") : BytesToHexStr(p)));
        const BaseSimOptions opts = currentOptions();
        switch (frame.code) {
        case 0xA3:
            if (!p.empty())
                violation(QStringLiteral("0xA3 carries %1 payload bytes, expected none").arg(p.size()));
            answer(0xA3, {static_cast<std::uint8_t>(opts.pedMajor), static_cast<std::uint8_t>(opts.pedMinor)});
            break;
        case 0xA5:
            if (!p.empty())
                violation(QStringLiteral("0xA5 carries %1 payload bytes, expected none").arg(p.size()));
            if (badgeAbsent(opts))
                answer(0xA5, {0, 0, 0});
            else
                answer(0xA5, {static_cast<std::uint8_t>(opts.devMajor), static_cast<std::uint8_t>(opts.devMinor),
                              static_cast<std::uint8_t>(opts.devType)});
            break;
        case 0xAA:
            onImageStart(p, opts);
            break;
        case 0xA1:
        case 0xCC:
            onFirmwareStart(frame.code, p, opts);
            break;
        case 0xBB:
            onChunk(p, opts);
            break;
        case 0xA2:
            onBaseFinish(p);
            break;
        default:
            violation(QStringLiteral("unknown command code %1").arg(hex(frame.code)));
            break;
        }
    }

    void onImageStart(const ByteArray& p, const BaseSimOptions& opts)
    {
        if (p.size() != 3 || p[0] != 0 || p[1] != 0)
            violation(QStringLiteral("0xAA start payload is %1, expected 00 00 <type>")
                          .arg(BytesToHexStr(p)));
        if (opts.busy) {
            answer(0xAA, {1});
            return;
        }
        startTransfer(Transfer::Image);
        imageType = p.size() >= 3 ? p[2] : -1;
        answer(0xAA, {0}, startShape());
    }

    void onFirmwareStart(std::uint8_t code, const ByteArray& p, const BaseSimOptions& opts)
    {
        if (opts.busy) {
            answer(code, {1});
            return;
        }
        if (p.size() != 6) {
            violation(QStringLiteral("%1 start payload has %2 bytes, expected 6").arg(hex(code)).arg(p.size()));
            answer(code, {1});
            return;
        }
        startTransfer(Transfer::Firmware);
        currentFirmware = BaseSimFirmware {};
        currentFirmware.target = code == 0xA1 ? BaseSimTarget::Base : BaseSimTarget::Badge;
        currentFirmware.announcedLength = le16(p, 0);
        currentFirmware.announcedCrc = le16(p, 2);
        currentFirmware.version = static_cast<std::uint16_t>((p[4] << 8) | p[5]);
        answer(code, {0}, startShape());
    }

    static AnswerShape startShape()
    {
        AnswerShape shape;
        shape.chunk = 0;
        return shape;
    }

    void onChunk(const ByteArray& p, const BaseSimOptions& opts)
    {
        if (p.size() < 4) {
            violation(QStringLiteral("0xBB chunk payload has %1 bytes, too short for its head").arg(p.size()));
            answer(0xBB, {0});
            return;
        }
        const int total = le16(p, 0);
        const int number = le16(p, 2);
        const std::size_t dataSize = p.size() - 4;
        if (transfer == Transfer::None || (transfer == Transfer::Firmware && firmwareComplete)) {
            violation(QStringLiteral("chunk %1 of %2 arrived outside a transfer").arg(number).arg(total));
            answer(0xBB, {0});
            return;
        }
        if (number != expectedChunk)
            violation(QStringLiteral("chunk number %1 arrived, expected %2").arg(number).arg(expectedChunk));
        if (opts.reportRunAhead && chunkAcksWritten < chunkAcksQueued)
            violation(QStringLiteral("host ran ahead: chunk %1 arrived before the base acknowledged chunk %2")
                          .arg(number).arg(number - 1));
        if (announcedChunks < 0)
            announcedChunks = total;
        else if (total != announcedChunks)
            violation(QStringLiteral("chunk %1 announces %2 chunks, earlier chunks announced %3")
                          .arg(number).arg(total).arg(announcedChunks));
        if (number > total && !(total == 0 && number == 1))
            violation(QStringLiteral("chunk number %1 is beyond the announced %2 chunks").arg(number).arg(total));
        const bool last = number >= total;
        if (!last && dataSize != kChunkSize)
            violation(QStringLiteral("chunk %1 of %2 carries %3 bytes, expected %4").arg(number).arg(total).arg(dataSize).arg(kChunkSize));
        if (last && dataSize > kChunkSize)
            violation(QStringLiteral("last chunk %1 carries %2 bytes, more than %3").arg(number).arg(dataSize).arg(kChunkSize));
        if (last && dataSize == 0 && total != 0)
            violation(QStringLiteral("last chunk %1 carries no data").arg(number));
        collected.insert(collected.end(), p.begin() + 4, p.end());
        ++chunksReceived;
        expectedChunk = number + 1;

        // Chunks 1..N are acknowledged; from chunk N + 1 on the base is mute.
        if (!stoppedAnswering && opts.stopAfterChunk >= 0 && chunksAcked >= opts.stopAfterChunk) {
            stoppedAnswering = true;
            log(QStringLiteral("stops answering after %1 chunks, as told").arg(chunksAcked));
        }
        if (!stoppedAnswering) {
            ++chunksAcked;
            AnswerShape shape;
            shape.repeat = opts.doubleAcks ? 2 : 1;
            shape.chunk = chunksAcked;
            shape.hangUpAfter = opts.hangUpAfterChunk >= 0 && chunksAcked == opts.hangUpAfterChunk;
            if (last && transfer == Transfer::Image)
                shape.extraDelayMs = opts.writeDelayMs;
            answer(0xBB, {0}, shape);
            if (shape.hangUpAfter) {
                // Whatever else this base had to say is lost with the line.
                stoppedAnswering = true;
            }
        }
        if (last)
            finishData(opts);
    }

    void finishData(const BaseSimOptions& opts)
    {
        if (transfer == Transfer::Image) {
            BaseSimImage image {imageType, collected, chunksReceived};
            ImageHook hook;
            {
                std::lock_guard lock(mutex);
                images.push_back(image);
                hook = imageHook;
            }
            log(QStringLiteral("image complete: type code %1, %2 bytes in %3 chunks")
                    .arg(image.typeCode).arg(image.data.size()).arg(image.chunks));
            transfer = Transfer::None;
            if (hook)
                hook(image.typeCode, image.data);
            return;
        }
        BaseSimFirmware& fw = currentFirmware;
        fw.data = collected;
        fw.chunks = chunksReceived;
        if (opts.corruptOta && !fw.data.empty())
            fw.data[fw.data.size() / 2] ^= 0x5A;
        fw.lengthMatches = static_cast<std::uint16_t>(fw.data.size() & 0xFFFF) == fw.announcedLength;
        const std::uint16_t crc = CalcCRC16(fw.data);
        fw.crcMatches = crc == fw.announcedCrc;
        if (!fw.lengthMatches)
            violation(QStringLiteral("firmware of %1 bytes arrived, the start announced %2 (low 16 bits)")
                          .arg(fw.data.size()).arg(fw.announcedLength));
        if (!fw.crcMatches && !opts.corruptOta)
            violation(QStringLiteral("firmware CRC-16 is %1, the start announced %2")
                          .arg(crc, 4, 16, QLatin1Char('0')).arg(fw.announcedCrc, 4, 16, QLatin1Char('0')));
        fw.succeeded = fw.lengthMatches && fw.crcMatches && !opts.failOta;
        firmwareComplete = true;
        log(QStringLiteral("firmware complete: %1 bytes, CRC %2, %3")
                .arg(fw.data.size())
                .arg(fw.crcMatches ? QStringLiteral("matches") : QStringLiteral("does not match"),
                     fw.succeeded ? QStringLiteral("update succeeds") : QStringLiteral("update fails")));
        if (fw.target == BaseSimTarget::Badge) {
            recordFirmware();
            // The base now writes the badge; its result follows a little later.
            AnswerShape shape;
            shape.extraDelayMs = opts.badgeResultDelayMs;
            if (opts.badgeResult == -1)
                answer(0xDD, {static_cast<std::uint8_t>(fw.succeeded ? 2 : 3)}, shape);
            else if (opts.badgeResult >= 0)
                answer(0xDD, {static_cast<std::uint8_t>(opts.badgeResult)}, shape);
            else
                log(QStringLiteral("reports no badge result, as told"));
            transfer = Transfer::None;
        }
    }

    void recordFirmware()
    {
        std::lock_guard lock(mutex);
        firmware.push_back(currentFirmware);
    }

    void onBaseFinish(const ByteArray& p)
    {
        if (!p.empty())
            violation(QStringLiteral("0xA2 carries %1 payload bytes, expected none").arg(p.size()));
        if (transfer != Transfer::Firmware || !firmwareComplete || currentFirmware.target != BaseSimTarget::Base) {
            violation(QStringLiteral("0xA2 arrived before a base firmware image was complete"));
            answer(0xA2, {1});
            return;
        }
        recordFirmware();
        transfer = Transfer::None;
        answer(0xA2, {static_cast<std::uint8_t>(currentFirmware.succeeded ? 0 : 1)});
    }

    /// Writes everything; gives up (and says so) when the other side stops reading.
    void writeAll(const ByteArray& bytes)
    {
        std::size_t done = 0;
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

    /// Writes the queued answers whose time has come; returns the poll time-out.
    int flushDue()
    {
        for (;;) {
            PendingWrite item;
            {
                std::lock_guard lock(mutex);
                if (pending.empty())
                    return -1;
                const auto now = Clock::now();
                if (pending.front().due > now) {
                    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(pending.front().due - now).count();
                    return static_cast<int>(wait) + 1;
                }
                item = std::move(pending.front());
                pending.pop_front();
                if (item.countsAsAnswer)
                    ++answers;
                ++writes;
            }
            writeAll(item.bytes);
            if (item.endsChunkAck)
                ++chunkAcksWritten;
            if (item.hangUpAfter) {
                {
                    std::lock_guard lock(mutex);
                    pending.clear();
                }
                chunkAcksWritten = chunkAcksQueued;
                pty->hangUp();
                log(QStringLiteral("hung up"));
                return -1;
            }
        }
    }

    /// Writes the chatter frame when its time has come; returns the poll time-out to the next one.
    int chatter(Clock::time_point& next)
    {
        const BaseSimOptions opts = currentOptions();
        if (opts.chatterMs <= 0 || pty->masterFd() < 0)
            return -1;
        const auto now = Clock::now();
        if (next == Clock::time_point {})
            next = now + std::chrono::milliseconds(opts.chatterMs);
        if (now >= next) {
            queueBytes(opts.chatterFrame, 0, false);
            next = now + std::chrono::milliseconds(opts.chatterMs);
        }
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
    }

    void run()
    {
        FrameReader reader;
        std::uint8_t buffer[4096];
        int timeout = 0; // answers queued before start() go out at once
        Clock::time_point nextChatter {};
        while (!stopping) {
            pollfd fds[2] = {{pty->masterFd(), POLLIN, 0}, {wakeRead, POLLIN, 0}};
            const int r = ::poll(fds, 2, timeout);
            if (r < 0 && errno != EINTR)
                break;
            if (fds[1].revents & POLLIN) {
                char drain[64];
                while (::read(wakeRead, drain, sizeof drain) > 0) {
                }
            }
            if (stopping)
                break;
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(pty->masterFd(), buffer, sizeof buffer);
                if (n > 0)
                    feed(reader, buffer, static_cast<std::size_t>(n));
            } else if (fds[0].revents & (POLLHUP | POLLERR)) {
                // Not expected while the slave stays open; avoid spinning anyway.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            const int chatterWait = chatter(nextChatter);
            timeout = flushDue();
            if (chatterWait >= 0 && (timeout < 0 || chatterWait < timeout))
                timeout = chatterWait;
        }
    }

    void feed(FrameReader& reader, const std::uint8_t* bytes, std::size_t count)
    {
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
            if (f.raw[1] != 0)
                violation(QStringLiteral("frame %1 has %2 after the start marker, expected 0x00")
                              .arg(BytesToHexStr(f.raw), hex(f.raw[1])));
            if (f.lengthField != (f.payload.size() & 0xFFFF))
                violation(QStringLiteral("frame with code %1 announces %2 payload bytes and carries %3")
                              .arg(hex(f.code)).arg(f.lengthField).arg(f.payload.size()));
            onFrame(BaseSimFrame {f.code, f.payload});
        }
    }
};

BaseSimulator::BaseSimulator(BaseSimOptions options) : d(std::make_unique<Impl>())
{
    d->options = options;
}

BaseSimulator::~BaseSimulator()
{
    stop();
}

void BaseSimulator::start()
{
    if (d->thread.joinable())
        return;
    d->pty = std::make_unique<PseudoTerminal>();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw KvellisError(QStringLiteral("Cannot create the wake-up pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    d->wakeRead = fds[0];
    d->wakeWrite = fds[1];
    d->stopping = false;
    d->thread = std::thread([this] { d->run(); });
}

void BaseSimulator::stop()
{
    if (d->thread.joinable()) {
        d->stopping = true;
        d->wake();
        d->thread.join();
    }
    if (d->wakeRead >= 0)
        ::close(d->wakeRead);
    if (d->wakeWrite >= 0)
        ::close(d->wakeWrite);
    d->wakeRead = d->wakeWrite = -1;
    d->pty.reset();
}

QString BaseSimulator::portPath() const
{
    return d->pty ? d->pty->slavePath() : QString();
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
    std::lock_guard lock(d->mutex);
    d->frames.clear();
    d->images.clear();
    d->firmware.clear();
    d->violations.clear();
}
