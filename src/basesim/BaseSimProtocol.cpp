/*
 * Plays the base's side of the link protocol on the simulator thread. onFrame records each
 * received frame and dispatches it by command code to handlers for identity queries, image and
 * firmware starts, chunks and the base-finish command. The handlers check the host's frames
 * against the protocol, log each violation and carry on. They track one transfer at a time in the
 * Impl's fields and reply through answer(). answer() takes a snapshot of the options, lets the
 * fault injector drop, delay, refuse or garble the reply, adds configured stray bytes and queues
 * the result for the writer. Finished images and firmware go to lists that other threads read
 * under the mutex.
 */
#include "basesim/BaseSimulatorImpl.h"

#include "link/UtilsCommon.h"

#include <QFile>

using namespace basesim;

void BaseSimulator::Impl::answer(std::uint8_t code, const ByteArray& payload, const AnswerShape& shape)
{
    // Once the base has stopped answering (stopAfterChunk, a hang-up or an unplug), nothing at all
    // is queued here, hang-up included, until the flag is cleared.
    if (stoppedAnswering)
        return;
    BaseSimOptions opts;
    {
        std::lock_guard lock(mutex);
        // A copy is taken so the rest of the method works on one consistent set of options while
        // another thread may call setOptions.
        opts = options;
    }
    if (opts.silent)
        return;
    const auto raw = opts.rawAnswers.find(code);
    // A raw answer configured for this code replaces the built frame, and the fault injector then
    // works on that raw frame.
    ByteArray frame = raw != opts.rawAnswers.end() ? raw->second : buildFrame(code, payload);
    int extraDelayMs = shape.extraDelayMs;
    // False means the injector dropped the answer.
    if (!injectAnswerFaults(code, frame, extraDelayMs)) {
        if (shape.hangUpAfter)
            queueBytes({}, extraDelayMs, true); // the line still goes dead
        return;
    }
    ByteArray before;
    ByteArray after;
    for (const BaseSimExtraBytes& extra : opts.extraBytes) {
        // Start answers carry chunk 0 and chunk acks carry the number of acks so far. So
        // afterChunk 0 targets the start answer and afterChunk 2 the second ack, while a negative
        // chunk takes no stray bytes.
        if (shape.chunk >= 0 && extra.afterChunk == shape.chunk)
            AddBytes(extra.before ? before : after, extra.bytes);
    }
    ByteArray bytes = before;
    // A repeat of 2 (doubleAcks) sends the same frame twice back to back, between the before and
    // the after bytes.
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
    // The extra delay is the shape's own plus any stall or late fault; a hang-up flagged here
    // happens only after these bytes are written.
    queueBytes(bytes, extraDelayMs, shape.hangUpAfter);
}

void BaseSimulator::Impl::injected(BaseFault kind, const QString& what)
{
    log(QStringLiteral("fault %1: %2").arg(baseFaultName(kind), what));
    FaultHook hook;
    {
        std::lock_guard lock(mutex);
        // The count is mirrored into faultCounts under the mutex because faultsInjected reads it
        // from other threads; the hook runs after the lock is released.
        faultCounts[static_cast<std::size_t>(kind)] = faults->counted(kind);
        hook = faultHook;
    }
    if (hook)
        hook(kind, faults->countsText());
}

bool BaseSimulator::Impl::injectAnswerFaults(std::uint8_t code, ByteArray& frame, int& extraDelayMs)
{
    // Only 0xAA and 0xBB answers carry a status byte that a negative answer can replace. 0xA3 and
    // 0xA5 may still be dropped, delayed or garbled. Every other code passes untouched and uses no
    // draws.
    const bool hasStatus = code == 0xAA || code == 0xBB;
    if (!faults || !faults->active() || !(hasStatus || code == 0xA3 || code == 0xA5))
        return true;
    const AnswerFault fault = faults->forAnswer(hasStatus);
    // Any fault except a late answer, when it hits during a transfer, lets the next start proceed
    // without a violation.
    if (fault.injected && transfer != Transfer::None && fault.kind != BaseFault::LateAck)
        transferFaulted = true;
    if (fault.drop) {
        injected(fault.kind, QStringLiteral("answer %1 dropped").arg(hex(code)));
        // A dropped answer is never garbled, so it uses no garbage draw.
        return false;
    }
    if (fault.nak) {
        // Status 1 is the same refusal these handlers send when busy.
        frame = buildFrame(code, {1});
        // The base has refused the chunk or the start: the transfer is over for it.
        transfer = Transfer::None;
        injected(fault.kind, QStringLiteral("answer %1 negative").arg(hex(code)));
    } else if (fault.injected) {
        injected(fault.kind, QStringLiteral("answer %1 %2 ms late").arg(hex(code)).arg(fault.extraDelayMs));
    }
    extraDelayMs += fault.extraDelayMs;
    // garble draws even after a delay or a refusal, so noise can come on top of those faults.
    const ByteArray garbled = faults->garble(frame);
    if (garbled != frame) {
        FrameReader check;
        // The noise counts as harmless when a fresh reader still finds exactly one frame and
        // discards exactly the added bytes. Noise inside the payload fails this test and marks the
        // transfer as faulted.
        const bool whole = check.feed(garbled).size() == 1 && check.discardedBytes() == garbled.size() - frame.size();
        if (!whole && transfer != Transfer::None)
            transferFaulted = true;
        injected(BaseFault::Garbage, QStringLiteral("%1 noise byte(s) with answer %2").arg(garbled.size() - frame.size()).arg(hex(code)));
        frame = garbled;
    }
    return true;
}

bool BaseSimulator::Impl::badgeAbsent(const BaseSimOptions& opts)
{
    // The file is read again on each 0xA5, so writing on or off into it moves the badge while the
    // simulator runs. Only the first 16 bytes are read, trimmed and lower-cased; other content, or
    // a file that cannot be opened, falls back to noBadge.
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

void BaseSimulator::Impl::startTransfer(Transfer kind)
{
    // A new start is accepted silently in three cases: no transfer is open, a firmware image has
    // arrived whole, or a fault broke the previous transfer.
    if (transfer != Transfer::None && !(transfer == Transfer::Firmware && firmwareComplete) && !transferFaulted)
        violation(QStringLiteral("a new transfer started while the previous one was not finished"));
    transfer = kind;
    expectedChunk = 1;
    announcedChunks = -1;
    chunksAcked = 0;
    chunksReceived = 0;
    firmwareComplete = false;
    collected.clear();
    transferFaulted = false;
    // 0 means no lift and no unplug; both are drawn at the first chunk of an image.
    liftAt = unplugAt = 0;
}

void BaseSimulator::Impl::onFrame(const BaseSimFrame& frame)
{
    {
        std::lock_guard lock(mutex);
        // Every frame is recorded before any check, so receivedFrames holds malformed ones as
        // well.
        frames.push_back(frame);
    }
    const ByteArray& p = frame.payload;
    if (frame.code == 0xBB && p.size() >= 4)
        log(QStringLiteral("received 0xBB chunk %1 of %2 (%3 data bytes)").arg(le16(p, 2)).arg(le16(p, 0)).arg(p.size() - 4));
    else
        log(QStringLiteral("received %1 %2").arg(hex(frame.code), p.empty() ? QStringLiteral("(no payload)") : BytesToHexStr(p)));
    // Handlers get one snapshot of the options per frame.
    const BaseSimOptions opts = currentOptions();
    switch (frame.code) {
    case 0xA3:
        if (!p.empty())
            violation(QStringLiteral("0xA3 carries %1 payload bytes, expected none").arg(p.size()));
        // The casts keep only the low byte of each configured version number.
        answer(0xA3, {static_cast<std::uint8_t>(opts.pedMajor), static_cast<std::uint8_t>(opts.pedMinor)});
        break;
    case 0xA5:
        if (!p.empty())
            violation(QStringLiteral("0xA5 carries %1 payload bytes, expected none").arg(p.size()));
        // An absent badge answers three zero bytes in place of the major, minor and type.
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

void BaseSimulator::Impl::onImageStart(const ByteArray& p, const BaseSimOptions& opts)
{
    // A malformed start is logged but still served when the base is not busy.
    if (p.size() != 3 || p[0] != 0 || p[1] != 0)
        violation(QStringLiteral("0xAA start payload is %1, expected 00 00 <type>")
                      .arg(BytesToHexStr(p)));
    // Busy refuses with status 1 and leaves any open transfer as it was.
    if (opts.busy) {
        answer(0xAA, {1});
        return;
    }
    startTransfer(Transfer::Image);
    // -1 records that the payload was too short to carry a type.
    imageType = p.size() >= 3 ? p[2] : -1;
    answer(0xAA, {0}, startShape());
}

void BaseSimulator::Impl::onFirmwareStart(std::uint8_t code, const ByteArray& p, const BaseSimOptions& opts)
{
    if (opts.busy) {
        answer(code, {1});
        return;
    }
    // Unlike the image start, a firmware start of the wrong size is refused and opens no transfer.
    if (p.size() != 6) {
        violation(QStringLiteral("%1 start payload has %2 bytes, expected 6").arg(hex(code)).arg(p.size()));
        answer(code, {1});
        return;
    }
    startTransfer(Transfer::Firmware);
    currentFirmware = BaseSimFirmware {};
    // Which code started it decides whether 0xA2 (base) or a 0xDD result (badge) closes the
    // transfer.
    currentFirmware.target = code == 0xA1 ? BaseSimTarget::Base : BaseSimTarget::Badge;
    currentFirmware.announcedLength = le16(p, 0);
    currentFirmware.announcedCrc = le16(p, 2);
    // The version is read high byte first from bytes 4 and 5, while the length and the CRC come
    // through le16.
    currentFirmware.version = static_cast<std::uint16_t>((p[4] << 8) | p[5]);
    answer(code, {0}, startShape());
}

AnswerShape BaseSimulator::Impl::startShape()
{
    AnswerShape shape;
    // Chunk 0 makes extraBytes with afterChunk 0 go with the start answer.
    shape.chunk = 0;
    return shape;
}

void BaseSimulator::Impl::onChunk(const ByteArray& p, const BaseSimOptions& opts)
{
    // A payload shorter than the 4-byte head (total, then number) is answered with status 0 and
    // otherwise ignored.
    if (p.size() < 4) {
        violation(QStringLiteral("0xBB chunk payload has %1 bytes, too short for its head").arg(p.size()));
        answer(0xBB, {0});
        return;
    }
    const int total = le16(p, 0);
    const int number = le16(p, 2);
    const std::size_t dataSize = p.size() - 4;
    // Chunks that arrive after a completed firmware image but before 0xA2 count as outside a
    // transfer.
    if (transfer == Transfer::None || (transfer == Transfer::Firmware && firmwareComplete)) {
        violation(QStringLiteral("chunk %1 of %2 arrived outside a transfer").arg(number).arg(total));
        answer(0xBB, {0});
        return;
    }
    if (number != expectedChunk)
        violation(QStringLiteral("chunk number %1 arrived, expected %2").arg(number).arg(expectedChunk));
    // The first chunk fixes the announced total, and later chunks are compared against it.
    if (announcedChunks < 0)
        announcedChunks = total;
    else if (total != announcedChunks)
        violation(QStringLiteral("chunk %1 announces %2 chunks, earlier chunks announced %3")
                      .arg(number).arg(total).arg(announcedChunks));
    // A total of zero allows a single chunk 1, which is then also the last.
    if (number > total && !(total == 0 && number == 1))
        violation(QStringLiteral("chunk number %1 is beyond the announced %2 chunks").arg(number).arg(total));
    // For a total of 3, chunks 1 and 2 must carry exactly kChunkSize bytes and chunk 3 from 1 to
    // kChunkSize. Any number at or past the total ends the data.
    const bool last = number >= total;
    if (!last && dataSize != kChunkSize)
        violation(QStringLiteral("chunk %1 of %2 carries %3 bytes, expected %4").arg(number).arg(total).arg(dataSize).arg(kChunkSize));
    if (last && dataSize > kChunkSize)
        violation(QStringLiteral("last chunk %1 carries %2 bytes, more than %3").arg(number).arg(dataSize).arg(kChunkSize));
    if (last && dataSize == 0 && total != 0)
        violation(QStringLiteral("last chunk %1 carries no data").arg(number));
    // Data is kept even from chunks that broke a rule, so the recorded image shows what the host
    // sent.
    collected.insert(collected.end(), p.begin() + 4, p.end());
    ++chunksReceived;
    expectedChunk = number + 1;
    // Lift and unplug are drawn once, at the first chunk of an image. Unplug is drawn only when no
    // lift was chosen, so one image gets at most one of the two.
    if (transfer == Transfer::Image && faults && faults->active() && chunksReceived == 1) {
        liftAt = faults->forBadge(BaseFault::Lift, total);
        unplugAt = liftAt > 0 ? 0 : faults->forBadge(BaseFault::Unplug, total);
    }
    // A lift answers 0xDD with status 3 in place of the chunk ack. It acks nothing and never
    // reaches finishData, so no image is recorded.
    if (transfer == Transfer::Image && number == liftAt) {
        // The badge left the field before the base could write it: no image, a failed write.
        faults->count(BaseFault::Lift);
        injected(BaseFault::Lift, QStringLiteral("badge lifted at chunk %1 of %2").arg(number).arg(total));
        transfer = Transfer::None;
        answer(0xDD, {3});
        return;
    }

    // Chunks 1..N are acknowledged; from chunk N + 1 on the base is mute.
    if (!stoppedAnswering && opts.stopAfterChunk >= 0 && chunksAcked >= opts.stopAfterChunk) {
        // The flag stays set until setOptions or a replug clears it, so later transfers get no
        // answers either. With stopAfterChunk 2, chunks 1 and 2 are acked and the third chunk sets
        // the flag.
        stoppedAnswering = true;
        log(QStringLiteral("stops answering after %1 chunks, as told").arg(chunksAcked));
    }
    if (!stoppedAnswering) {
        ++chunksAcked;
        AnswerShape shape;
        shape.repeat = opts.doubleAcks ? 2 : 1;
        shape.chunk = chunksAcked;
        shape.hangUpAfter = opts.hangUpAfterChunk >= 0 && chunksAcked == opts.hangUpAfterChunk;
        // The unplug is logged before the ack is queued, but the hang-up itself is queued after
        // the ack.
        if (transfer == Transfer::Image && number == unplugAt) {
            faults->count(BaseFault::Unplug);
            injected(BaseFault::Unplug, QStringLiteral("unplugged after chunk %1 of %2").arg(number).arg(total));
            unplugging = true;
        }
        // The ack of the last image chunk waits writeDelayMs longer.
        if (last && transfer == Transfer::Image)
            shape.extraDelayMs = opts.writeDelayMs;
        answer(0xBB, {0}, shape);
        if (std::exchange(unplugging, false)) {
            // The answer gets through before the line goes dead, as when the cable is pulled just after it.
            replugAfterHangUp = true;
            // The hang-up comes 200 ms after the last pending write. flushDue then schedules the
            // replug because replugAfterHangUp is set.
            queueHangUp(200);
            stoppedAnswering = true;
        }
        if (transfer == Transfer::None)
            return; // refused: nothing of it is kept
        if (shape.hangUpAfter) {
            // Whatever else this base had to say is lost with the line.
            stoppedAnswering = true;
        }
    }
    // The last chunk closes the data even when the base has stopped answering, so it is still
    // recorded.
    if (last)
        finishData(opts);
}

void BaseSimulator::Impl::finishData(const BaseSimOptions& opts)
{
    if (transfer == Transfer::Image) {
        // The image is recorded under the mutex and the hook is called after the lock is released,
        // with the transfer already closed.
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
    // corruptOta changes the middle byte before the checks, so the CRC no longer matches, and the
    // CRC violation below is then not reported.
    if (opts.corruptOta && !fw.data.empty())
        fw.data[fw.data.size() / 2] ^= 0x5A;
    // Only the low 16 bits of the size are compared, so 65546 bytes match an announced length of
    // 10.
    fw.lengthMatches = static_cast<std::uint16_t>(fw.data.size() & 0xFFFF) == fw.announcedLength;
    const std::uint16_t crc = CalcCRC16(fw.data);
    fw.crcMatches = crc == fw.announcedCrc;
    if (!fw.lengthMatches)
        violation(QStringLiteral("firmware of %1 bytes arrived, the start announced %2 (low 16 bits)")
                      .arg(fw.data.size()).arg(fw.announcedLength));
    if (!fw.crcMatches && !opts.corruptOta)
        violation(QStringLiteral("firmware CRC-16 is %1, the start announced %2")
                      .arg(crc, 4, 16, QLatin1Char('0')).arg(fw.announcedCrc, 4, 16, QLatin1Char('0')));
    // failOta makes the update fail even when the length and the CRC both match.
    fw.succeeded = fw.lengthMatches && fw.crcMatches && !opts.failOta;
    firmwareComplete = true;
    log(QStringLiteral("firmware complete: %1 bytes, CRC %2, %3")
            .arg(fw.data.size())
            .arg(fw.crcMatches ? QStringLiteral("matches") : QStringLiteral("does not match"),
                 fw.succeeded ? QStringLiteral("update succeeds") : QStringLiteral("update fails")));
    if (fw.target == BaseSimTarget::Badge) {
        // Badge firmware is recorded here; base firmware is recorded only when 0xA2 arrives.
        recordFirmware();
        // The base now writes the badge; its result follows a little later.
        AnswerShape shape;
        shape.extraDelayMs = opts.badgeResultDelayMs;
        // A badgeResult of -1 reports 2 on success and 3 on failure. A value of 0 or more is sent
        // as given, and a value below -1 sends nothing.
        if (opts.badgeResult == -1)
            answer(0xDD, {static_cast<std::uint8_t>(fw.succeeded ? 2 : 3)}, shape);
        else if (opts.badgeResult >= 0)
            answer(0xDD, {static_cast<std::uint8_t>(opts.badgeResult)}, shape);
        else
            log(QStringLiteral("reports no badge result, as told"));
        transfer = Transfer::None;
    }
}

void BaseSimulator::Impl::recordFirmware()
{
    std::lock_guard lock(mutex);
    firmware.push_back(currentFirmware);
}

void BaseSimulator::Impl::onBaseFinish(const ByteArray& p)
{
    if (!p.empty())
        violation(QStringLiteral("0xA2 carries %1 payload bytes, expected none").arg(p.size()));
    // 0xA2 needs an open base firmware transfer whose data is complete; otherwise it is refused
    // with status 1 and nothing is recorded.
    if (transfer != Transfer::Firmware || !firmwareComplete || currentFirmware.target != BaseSimTarget::Base) {
        violation(QStringLiteral("0xA2 arrived before a base firmware image was complete"));
        answer(0xA2, {1});
        return;
    }
    recordFirmware();
    transfer = Transfer::None;
    // Status 0 when the firmware succeeded, 1 otherwise.
    answer(0xA2, {static_cast<std::uint8_t>(currentFirmware.succeeded ? 0 : 1)});
}
