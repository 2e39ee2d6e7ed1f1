#pragma once

#include "link/ByteArray.h"
#include "link/Device.h"
#include "link/FrameCodec.h"
#include "log/KvellisError.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class LinkTransport;
class QTimer;

/// Command and response codes of the NFC base.
namespace LinkCode {
inline constexpr std::uint8_t BaseOtaStart = 0xA1;
inline constexpr std::uint8_t BaseOtaFinish = 0xA2;
inline constexpr std::uint8_t BaseVersion = 0xA3;
inline constexpr std::uint8_t BadgeVersion = 0xA5;
inline constexpr std::uint8_t ImageStart = 0xAA;
inline constexpr std::uint8_t Chunk = 0xBB;
inline constexpr std::uint8_t BadgeOtaStart = 0xCC;
inline constexpr std::uint8_t BadgeReport = 0xDD;
} // namespace LinkCode

/// The link to the NFC base: the transfer state, the frame writer, the
/// dispatcher of the base's answers, the version queries and the chunked
/// sending of images and firmware.
///
/// A worker object confined to the thread it lives on (in the application and
/// kvellis-cli, the serial thread of a BaseConnection, beside its port). The
/// transport's reads reach it as queued signals when it lives elsewhere; every other object reaches
/// it through QMetaObject::invokeMethod (the request* functions) and its signals,
/// so it needs no lock. The protocol's pauses (500 ms before the first chunk,
/// 3000 ms after a base update) are single-shot timers on that thread.
///
/// It says what happened in types only (TransferEnd, BadgeReport): the
/// operation that started a transfer turns its end into the message it shows.
///
/// Only one transfer (image or firmware) is under way at a time, and within it
/// exactly one command (the start, one chunk, the base's finish) awaits its
/// answer: only that answer moves the transfer on and restarts the time-out; any
/// other frame is traced and ignored. A transfer that gets no such answer within
/// the time-out ends with TransferEnd::NoAnswer; one whose port is lost ends at
/// once with TransferEnd::PortLost.
class BaseLink : public QObject {
    Q_OBJECT
public:
    /// A replacement for the protocol's pauses in tests: called with the length of
    /// the pause, after which the dispatch goes on at once.
    using PauseFunction = std::function<void(int milliseconds)>;

    static constexpr int kChunkSize = 1000;
    static constexpr int kDefaultAnswerTimeoutMs = 10000;
    static constexpr int kDefaultBadgeResultTimeoutMs = 120000;
    static constexpr int kVersionBaudRate = 921600;

    /// The transport must outlive the link.
    explicit BaseLink(LinkTransport& transport, QObject* parent = nullptr);
    ~BaseLink() override;

    LinkTransport& transport() const { return m_transport; }

    // --- settings (real values by default; set on the link's thread or before it moves) ---
    /// Replaces the timers of the pauses (tests only).
    void setPauseFunction(PauseFunction pause);
    /// Longest wait for the next answer of a transfer, and for the badge's result
    /// after the last chunk of a badge firmware update.
    void setTimeouts(int answerMs, int badgeResultMs);
    int answerTimeoutMs() const { return m_answerTimeoutMs; }
    int badgeResultTimeoutMs() const { return m_badgeResultTimeoutMs; }

    // --- transfer state (read on the link's thread) ---
    /// True while an image transfer is under way.
    bool imageSending() const { return m_imageSending; }
    /// True once the last chunk of the transfer went out (and while none runs).
    bool lastChunkSent() const { return m_lastChunkSent; }
    /// What the current (or last) transfer carries.
    Transfer transfer() const { return m_transfer; }
    /// Number (from 1) of the chunk last sent.
    std::uint16_t chunkNumber() const { return m_chunkNumber; }
    QString baseVersion() const { return m_baseVersion; }
    QString badgeVersion() const { return m_badgeVersion; }
    /// The badge's type byte of its last version answer.
    std::int32_t badgeType() const { return m_badgeType; }
    ByteArray imageBuffer() const { return m_imageBuffer; }
    ByteArray badgeFirmware() const { return m_badgeFirmware; }
    ByteArray baseFirmware() const { return m_baseFirmware; }
    /// True while a firmware transfer is under way.
    bool firmwareSending() const { return m_firmwareSending; }
    /// True while any transfer, image or firmware, is under way.
    bool transferActive() const { return m_imageSending || m_firmwareSending; }

    // --- operations, called on the link's thread ---
    /// Opens the port if it is not open. Throws KvellisError when it cannot.
    void activatePort();
    /// Frames the payload, writes the "SendData: " trace and the frame in one write;
    /// returns the transport's number of that write.
    quint64 writeFrame(std::uint8_t code, const ByteArray& payload);
    /// Asks the base (0xA3) or the badge on it (0xA5) for its firmware version at
    /// 921600 baud and returns at once; versionAnswered follows when a usable
    /// answer comes (the caller decides how long to wait). The old text is
    /// cleared first. Throws KvellisError when the port cannot be opened.
    void queryVersion(Device device);

    /// Starts an image transfer of buffer for the badge type code typeVal: state set,
    /// port activated, start command 0xAA written. Refused (false, nothing else)
    /// while a transfer is under way. Throws KvellisError when the port cannot be
    /// opened (no transfer then).
    bool startImageTransfer(const ByteArray& buffer, int typeVal);
    /// Starts a firmware transfer to the base (0xA1) or the badge (0xCC): writes
    /// the 6-byte start payload (length, CRC-16, version, major first). Refused
    /// like startImageTransfer, and throws like it.
    bool startFirmwareTransfer(Device device, const ByteArray& image, std::uint16_t version);

    // --- the same, for other threads: call through QMetaObject::invokeMethod ---
    /// requestId is the caller's own number, handed back in the signals below.
    /// queryVersion; an open failure is reported by requestFailed. Refused, with
    /// versionRefused and nothing written, while a transfer is under way: a query
    /// in the middle of a transfer would mix two exchanges on the line.
    void requestVersion(Device device, quint64 requestId);
    /// startImageTransfer / startFirmwareTransfer; the outcome is reported by
    /// transferStarted, transferRefused or requestFailed.
    void requestImageTransfer(const ByteArray& buffer, int typeVal, quint64 requestId);
    void requestFirmwareTransfer(Device device, const ByteArray& image, std::uint16_t version, quint64 requestId);
    /// Ends the transfer of that kind under way at once: no further command goes
    /// out, and transferEnded(transfer, Cancelled) follows. Nothing when no such
    /// transfer runs.
    void cancelTransfer(Transfer transfer);

    /// Gathers the bytes read into frames and dispatches each. A frame whose
    /// length field does not match its payload, a frame too short for the bytes
    /// its code reads, and an answer that no command of the transfer under way
    /// awaits, are traced and otherwise ignored. writesBefore: the transport's
    /// count of writes made when these bytes arrived.
    void receive(const QByteArray& bytes, quint64 writesBefore);

signals:
    /// A chunk was written (number from 1 of total).
    void chunkSent(int number, int total);
    /// All of a badge's firmware reached the base, which now writes it into the
    /// badge; the result comes within badgeResultTimeoutMs().
    void badgeWriting();
    /// A transfer that had started ended, once.
    void transferEnded(Transfer transfer, TransferEnd end);
    /// The base reported about the badge while no badge update awaited it.
    void badgeReported(BadgeReport report);
    /// A usable version answer came: "major.minor".
    void versionAnswered(Device device, const QString& version);
    /// requestVersion was refused: a transfer is under way.
    void versionRefused(quint64 requestId, Transfer underWay);
    /// A request made through request* started its transfer.
    void transferStarted(Transfer transfer, quint64 requestId);
    /// A request made through request* was refused: another transfer is under way.
    void transferRefused(Transfer transfer, quint64 requestId, Transfer underWay);
    /// A request made through request* failed before anything was sent (the port
    /// cannot be opened); the error carries its string-table key, so each caller
    /// shows it in its own language.
    void requestFailed(quint64 requestId, const KvellisError& error);

private:
    /// What the transfer under way waits for; only that answer moves it on.
    /// Pausing: an answer came and the protocol's pause runs; nothing is awaited.
    enum class Awaiting { Nothing, StartAnswer, ChunkAck, BaseResult, BadgeResult, Pausing };

    void dispatch(const LinkFrame& frame);
    /// Writes a command that awaits an answer, remembering the number of its write.
    void sendAwaited(Awaiting awaiting, std::uint8_t code, const ByteArray& payload);
    /// True when the frame being dispatched arrived after the last awaited command
    /// went out. Answers carry no chunk number: a doubled or stray answer that had
    /// arrived before the command (however the reads cut it) cannot answer it.
    bool answersLastCommand() const;
    void onPortLost(const QString& reason);
    /// Writes chunk chunkNumber() of the buffer of the transfer under way (0xBB).
    void sendChunk();
    /// Runs then after the pause, unless the transfer under way has ended or
    /// changed meanwhile (or the link was destroyed).
    void pauseThen(int milliseconds, std::function<void()> then);
    /// Ends the transfer under way (its state cleared) and says how.
    void endTransfer(TransferEnd end);
    void armWatchdog();
    void onWatchdog();

    LinkTransport& m_transport;
    FrameReader m_reader;

    ByteArray m_imageBuffer;
    ByteArray m_badgeFirmware;
    ByteArray m_baseFirmware;
    QString m_baseVersion;
    QString m_badgeVersion;
    PauseFunction m_pause;

    bool m_imageSending = false;
    bool m_lastChunkSent = true;
    Transfer m_transfer = Transfer::Image;
    std::uint16_t m_chunkNumber = 1;
    std::int32_t m_badgeType = 0;
    bool m_firmwareSending = false;
    Awaiting m_awaiting = Awaiting::Nothing;
    quint64 m_transferId = 0;
    quint64 m_commandWrite = 0;        // write number of the awaited command
    quint64 m_frameWritesBefore = 0;   // writes made when the frame being dispatched began to arrive
    quint64 m_partialWritesBefore = 0; // the same for the frame still being gathered

    int m_answerTimeoutMs = kDefaultAnswerTimeoutMs;
    int m_badgeResultTimeoutMs = kDefaultBadgeResultTimeoutMs;

    QTimer* m_watchdog = nullptr; // a child: lives on the link's thread
    QTimer* m_pauseTimer = nullptr;
    std::function<void()> m_afterPause; // what the pause under way leads to
};
