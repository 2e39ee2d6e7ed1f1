#pragma once

#include "link/ByteArray.h"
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

/// What the current serial transfer carries.
enum class TNActionType { natImage, natDevice, natPedestal };

/// Kind of the message box the user interface shows for a link message.
enum class LinkMessageKind { Information, Error };

Q_DECLARE_METATYPE(TNActionType)
Q_DECLARE_METATYPE(LinkMessageKind)

/// Command and response codes of the NFC base.
namespace LinkCode {
inline constexpr std::uint8_t PedOtaStart = 0xA1;
inline constexpr std::uint8_t PedOtaFinish = 0xA2;
inline constexpr std::uint8_t PedVersion = 0xA3;
inline constexpr std::uint8_t DevVersion = 0xA5;
inline constexpr std::uint8_t ImageStart = 0xAA;
inline constexpr std::uint8_t Chunk = 0xBB;
inline constexpr std::uint8_t DevOtaStart = 0xCC;
inline constexpr std::uint8_t DevReport = 0xDD;
} // namespace LinkCode

/// Which firmware version a query asks for: the base's own (0xA3) or the badge's on it (0xA5).
enum class VersionTarget { Base, Badge };
Q_DECLARE_METATYPE(VersionTarget)

/// The link to the NFC base: the transfer state, the frame writer `SendBuffer`,
/// the response dispatcher `nrComm1AfterReceive`, the version queries and the
/// chunked sending of images and firmware.
///
/// A worker object confined to the thread it lives on (in the application, the
/// serial thread: moveToThread(transport.eventThread())). The transport's reads
/// reach it as queued signals when it lives elsewhere; every other object reaches
/// it through QMetaObject::invokeMethod (the request* functions) and its signals,
/// so it needs no lock. The protocol's pauses (500 ms before the first chunk,
/// 3000 ms after a base update) are single-shot timers on that thread.
///
/// Only one transfer (image or firmware) is under way at a time, and within it
/// exactly one command (the start, one chunk, the base's finish) awaits its
/// answer: only that answer moves the transfer on and restarts the time-out; any
/// other frame is traced and ignored. A transfer that gets no such answer within
/// the time-out ends with the message key "baseNoAnswerMsg"; one whose port is
/// lost ends at once with "baseDisconnectedMsg".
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
    bool FSending() const { return m_sending; }
    bool FCompleted() const { return m_completed; }
    TNActionType FActionType() const { return m_actionType; }
    std::uint16_t FBufNum() const { return m_bufNum; }
    QString FPedVersion() const { return m_pedVersion; }
    QString FDevVersion() const { return m_devVersion; }
    std::int32_t FDevType() const { return m_devType; }
    ByteArray FImageBuffer() const { return m_imageBuffer; }
    ByteArray FDevOTABuffer() const { return m_devOtaBuffer; }
    ByteArray FPedOTABuffer() const { return m_pedOtaBuffer; }
    /// True while a firmware transfer holds the windows disabled.
    bool otaActive() const { return m_otaActive; }
    /// True while any transfer, image or firmware, is under way.
    bool transferActive() const { return m_sending || m_otaActive; }

    // --- operations, called on the link's thread ---
    /// Opens the port if it is not open. Throws KvellisError when it cannot.
    void activatePort();
    /// Frames the payload, writes the "SendData: " trace and the frame in one write;
    /// returns the transport's number of that write.
    quint64 SendBuffer(std::uint8_t pvCmd, const ByteArray& pvPayload);
    /// Asks the base (0xA3) or the badge on it (0xA5) for its firmware version at
    /// 921600 baud and returns at once; versionAnswered follows when a usable
    /// answer comes (the caller decides how long to wait). The old text is
    /// cleared first. Throws KvellisError when the port cannot be opened.
    void queryVersion(VersionTarget target);

    /// Starts an image transfer of buffer for the badge type code typeVal: state set,
    /// port activated, start command 0xAA written. Refused (false, information
    /// message "waitNFCOffMsg") while a transfer is under way. Throws KvellisError
    /// when the port cannot be opened (no transfer then).
    bool startImageTransfer(const ByteArray& buffer, int typeVal);
    /// Starts a firmware transfer: ATypeIndex 1 the base (0xA1), any other the badge
    /// (0xCC); emits busyLabel("strSendOTAPrompt") and otaStarted(), then writes the
    /// 6-byte start payload (length, CRC-16, version AVer major first). Refused like
    /// startImageTransfer. When the port cannot be opened the OTA is ended
    /// (otaEnded) and KvellisError is thrown.
    bool startOtaTransfer(int ATypeIndex, const ByteArray& image, std::uint16_t AVer);

    // --- the same, for other threads: call through QMetaObject::invokeMethod ---
    /// requestId is the caller's own number, handed back in the signals below.
    /// queryVersion; an open failure is reported by requestFailed. Refused, with
    /// versionRefused and nothing written, while a transfer is under way: a query
    /// in the middle of a transfer would mix two exchanges on the line.
    void requestVersion(VersionTarget target, quint64 requestId);
    /// startImageTransfer / startOtaTransfer; the outcome is reported by
    /// transferStarted, transferRefused (without a message: the caller shows
    /// "waitNFCOffMsg" when it should) or requestFailed.
    void requestImageTransfer(const ByteArray& buffer, int typeVal, quint64 requestId);
    void requestOtaTransfer(int ATypeIndex, const ByteArray& image, std::uint16_t AVer, quint64 requestId);
    /// Ends the transfer of that kind under way at once, with no message: no further
    /// command goes out, and transferEnded(type, false, "") follows (otaEnded first
    /// for firmware). Nothing when no such transfer runs.
    void cancelTransfer(TNActionType type);

    /// Chunk senders, called by the dispatcher: each writes chunk FBufNum of its
    /// buffer (0xBB) and sets FCompleted with the last one.
    void SendImageData();
    void SendDevOTAData();
    void SendPedOTAData();

    /// The after-receive handler: gathers frames and dispatches each. A frame
    /// whose length field does not match its payload, a frame too short for the
    /// bytes its code reads, and an answer that no command of the transfer under
    /// way awaits, are traced and otherwise ignored. writesBefore: the transport's
    /// count of writes made when these bytes arrived.
    void nrComm1AfterReceive(const QByteArray& Buffer, quint64 writesBefore);

signals:
    /// A message box for the user; key is the string-table key of its text.
    void message(LinkMessageKind kind, const QString& key);
    /// New text (string-table key) for the busy window's label.
    void busyLabel(const QString& key);
    /// A firmware transfer begins: disable the windows, show the busy window.
    void otaStarted();
    /// End of a firmware transfer: enable the disabled windows, hide the busy window.
    void otaEnded();
    /// A chunk was written (number from 1 of total).
    void chunkSent(int number, int total);
    /// A transfer ended: success only for the image success message and the two
    /// firmware successes; key is the message key shown with it.
    void transferEnded(TNActionType type, bool success, const QString& key);
    /// A usable version answer came: "major.minor".
    void versionAnswered(VersionTarget target, const QString& version);
    /// requestVersion was refused: a transfer is under way (imageUnderWay: an image,
    /// else firmware).
    void versionRefused(quint64 requestId, bool imageUnderWay);
    /// A request made through request* started its transfer.
    void transferStarted(TNActionType type, quint64 requestId);
    /// A request made through request* was refused: another transfer is under way
    /// (imageUnderWay: an image, else firmware).
    void transferRefused(TNActionType type, quint64 requestId, bool imageUnderWay);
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
    void sendChunk(const ByteArray& data);
    /// Runs then after the pause, unless the transfer under way has ended or
    /// changed meanwhile (or the link was destroyed).
    void pauseThen(int milliseconds, std::function<void()> then);
    /// Ends a firmware transfer; true when one was under way.
    bool endOta();
    void finishTransfer(TNActionType type, bool wasActive, bool success, LinkMessageKind kind,
                        const QString& key);
    void armWatchdog();
    void onWatchdog();

    LinkTransport& m_transport;
    FrameReader m_reader;

    ByteArray m_imageBuffer;
    ByteArray m_devOtaBuffer;
    ByteArray m_pedOtaBuffer;
    QString m_pedVersion;
    QString m_devVersion;
    PauseFunction m_pause;

    bool m_sending = false;
    bool m_completed = true;
    TNActionType m_actionType = TNActionType::natImage;
    std::uint16_t m_bufNum = 1;
    std::int32_t m_devType = 0;
    bool m_otaActive = false;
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
