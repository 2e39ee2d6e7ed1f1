#pragma once

#include "link/ByteArray.h"
#include "link/FrameCodec.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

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

/// The link to the NFC base: the transfer state, the frame writer `SendBuffer`,
/// the response dispatcher `nrComm1AfterReceive`, the version queries and the
/// chunked sending of images and firmware. Lives on the user-interface thread;
/// the dispatcher runs on the transport's event thread, and every effect meant
/// for the user reaches the user-interface thread as a signal, in order. Only
/// one transfer (image or firmware) is under way at a time, and within it exactly
/// one command (the start, one chunk, the base's finish) awaits its answer: only
/// that answer moves the transfer on and restarts the time-out; any other frame
/// is traced and ignored. A transfer that gets no such answer within the time-out
/// ends with the message key "baseNoAnswerMsg"; one whose port is lost ends at
/// once with "baseDisconnectedMsg".
/// Connect to the signals with a context object on the user-interface thread
/// (for example the link itself): without one, a lambda would run on the serial
/// thread.
class BaseLink : public QObject {
    Q_OBJECT
public:
    using PauseFunction = std::function<void(int milliseconds)>;

    static constexpr int kChunkSize = 1000;
    static constexpr int kDefaultAnswerTimeoutMs = 10000;
    static constexpr int kDefaultBadgeResultTimeoutMs = 120000;
    static constexpr int kVersionBaudRate = 921600;

    /// The transport must outlive the link.
    explicit BaseLink(LinkTransport& transport, QObject* parent = nullptr);
    ~BaseLink() override;

    LinkTransport& transport() const { return m_transport; }

    // --- settings (real values by default) ---
    /// How the dispatcher pauses 500 ms / 3000 ms on the event thread; the default
    /// sleeps, and is cut short when the link is destroyed. Set before any traffic.
    void setPauseFunction(PauseFunction pause);
    /// Longest wait for the next answer of a transfer, and for the badge's result
    /// after the last chunk of a badge firmware update.
    void setTimeouts(int answerMs, int badgeResultMs);
    int answerTimeoutMs() const { return m_answerTimeoutMs; }
    int badgeResultTimeoutMs() const { return m_badgeResultTimeoutMs; }
    /// Polls of a version query (default 10 of 10 ms).
    void setVersionPolls(int count, int intervalMs);

    // --- transfer state (readable from any thread) ---
    bool FSending() const { return m_sending; }
    bool FCompleted() const { return m_completed; }
    TNActionType FActionType() const { return m_actionType; }
    std::uint16_t FBufNum() const { return m_bufNum; }
    QString FPedVersion() const;
    QString FDevVersion() const;
    std::int32_t FDevType() const { return m_devType; }
    ByteArray FImageBuffer() const;
    ByteArray FDevOTABuffer() const;
    ByteArray FPedOTABuffer() const;
    /// True while a firmware transfer holds the windows disabled.
    bool otaActive() const { return m_otaActive; }
    /// True while any transfer, image or firmware, is under way.
    bool transferActive() const { return m_sending || m_otaActive; }

    // --- operations ---
    /// Opens the port if it is not open. Throws KvellisError when it cannot.
    void activatePort();
    /// Frames the payload, writes the "SendData: " trace and the frame in one write.
    void SendBuffer(std::uint8_t pvCmd, const ByteArray& pvPayload);
    /// Asks the base (0xA3) / the badge on it (0xA5) for its firmware version at
    /// 921600 baud and polls for the answer while processing pending events.
    /// Returns "major.minor", or empty text without a usable answer in time.
    /// Throws KvellisError when the port cannot be opened.
    QString QueryPedVersion();
    QString QueryDevVersion();
    /// The same queries without waiting, for the user-interface thread (call them
    /// on the link's thread): the query is written and the call returns at once;
    /// pedVersionQueried / devVersionQueried follow with the version text, as soon
    /// as it is there, or with empty text once the polls above have passed without
    /// a usable answer. A pending query of the same kind starts over. Throws
    /// KvellisError when the port cannot be opened (nothing follows then).
    void QueryPedVersionAsync();
    void QueryDevVersionAsync();
    /// True while an asynchronous version query waits for its answer.
    bool versionQueryPending() const;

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

    /// Chunk senders, called by the dispatcher: each writes chunk FBufNum of its
    /// buffer (0xBB) and sets FCompleted with the last one.
    void SendImageData();
    void SendDevOTAData();
    void SendPedOTAData();

    /// The after-receive handler: gathers frames and dispatches each. Runs on the
    /// transport's event thread (it is connected directly). A frame whose length
    /// field does not match its payload, a frame too short for the bytes its code
    /// reads, and an answer that no command of the transfer under way awaits, are
    /// traced and otherwise ignored.
    void nrComm1AfterReceive(const QByteArray& Buffer);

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
    /// End of QueryPedVersionAsync / QueryDevVersionAsync: "major.minor", or empty
    /// text when no usable answer came in time.
    void pedVersionQueried(const QString& version);
    void devVersionQueried(const QString& version);

private:
    /// What the transfer under way waits for; only that answer moves it on.
    enum class Awaiting { Nothing, StartAnswer, ChunkAck, BaseResult, BadgeResult };

    void dispatch(const LinkFrame& frame);
    /// Writes a command that awaits an answer, remembering the read it was written in.
    void sendAwaited(Awaiting awaiting, std::uint8_t code, const ByteArray& payload);
    /// True when the frame being dispatched was read after the last awaited command
    /// went out; frames read together with or before it cannot answer it.
    bool answersLastCommand() const;
    void onPortLost(const QString& reason);
    void sendChunk(const ByteArray BaseLink::*buffer);
    /// False when the link is being destroyed: the dispatcher then stops.
    bool pause(int milliseconds);
    /// Ends a firmware transfer; true when one was under way.
    bool endOta();
    void finishTransfer(TNActionType type, bool wasActive, bool success, LinkMessageKind kind,
                        const QString& key);
    void armWatchdog();
    void stopWatchdog();
    void onWatchdog(quint64 transferId);
    QString queryVersion(std::uint8_t code, QString BaseLink::*field);

    LinkTransport& m_transport;
    FrameReader m_reader; // used on the event thread only

    mutable std::mutex m_mutex; // guards the buffers, the version texts and the pause function
    std::condition_variable m_pauseWake; // with m_mutex: ends the default pause at destruction
    std::atomic<bool> m_closing{false};  // set once by the destructor
    ByteArray m_imageBuffer;
    ByteArray m_devOtaBuffer;
    ByteArray m_pedOtaBuffer;
    QString m_pedVersion;
    QString m_devVersion;
    PauseFunction m_pause;

    std::atomic<bool> m_sending{false};
    std::atomic<bool> m_completed{true};
    std::atomic<TNActionType> m_actionType{TNActionType::natImage};
    std::atomic<std::uint16_t> m_bufNum{1};
    std::atomic<std::int32_t> m_devType{0};
    std::atomic<bool> m_otaActive{false};
    std::atomic<Awaiting> m_awaiting{Awaiting::Nothing};
    std::atomic<quint64> m_transferId{0};
    quint64 m_readNumber = 0;            // reads dispatched so far; event thread only
    std::atomic<quint64> m_commandRead{0}; // m_readNumber when the awaited command went out

    std::atomic<int> m_answerTimeoutMs{kDefaultAnswerTimeoutMs};
    std::atomic<int> m_badgeResultTimeoutMs{kDefaultBadgeResultTimeoutMs};
    int m_versionPolls = 10;
    int m_versionPollMs = 10;

    QTimer* m_watchdog = nullptr;     // lives on the transport's event thread
    quint64 m_armedTransferId = 0;    // used on the watchdog's thread only

    /// An asynchronous version query: its poll timer lives on the link's thread.
    struct PendingVersionQuery {
        QTimer* timer = nullptr;
        int polls = 0;
    };
    void startVersionQuery(PendingVersionQuery& query, std::uint8_t code, QString BaseLink::*field,
                           void (BaseLink::*answered)(const QString&));
    PendingVersionQuery m_pedVersionQuery;
    PendingVersionQuery m_devVersionQuery;
};
