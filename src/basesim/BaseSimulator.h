#pragma once

#include "basesim/BaseFaults.h"
#include "link/ByteArray.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

/// Bytes the simulated base writes together with one of its answers, in the
/// same write: stray or doubled answers as a faulty base sends them.
struct BaseSimExtraBytes {
    int afterChunk = 0;   ///< with the acknowledgement of this chunk of a transfer; 0: with the answer to its start
    ByteArray bytes;      ///< raw bytes, usually one or more whole frames
    bool before = false;  ///< written before the answer instead of after it
};

/// How the simulated base behaves. May be changed while it runs.
struct BaseSimOptions {
    int pedMajor = 1; ///< base firmware version answered to 0xA3
    int pedMinor = 8;
    int devMajor = 2; ///< badge firmware version answered to 0xA5
    int devMinor = 1;
    int devType = 5;         ///< badge device type byte answered to 0xA5
    bool noBadge = false;    ///< 0xA5 answers version 0.0, type 0
    bool busy = false;       ///< refuse 0xAA, 0xA1 and 0xCC with status 1
    bool silent = false;     ///< answer nothing at all
    int stopAfterChunk = -1; ///< after acknowledging this many chunks of a transfer, answer nothing more (<0: never)
    bool split = false;      ///< write every answer byte by byte, with a tiny gap
    int splitGapMs = 2;
    int delayMs = 0;            ///< delay before each answer
    bool failOta = false;       ///< report a failed firmware update even when the image is sound
    bool corruptOta = false;    ///< damage one received firmware byte, as a bad radio link would
    int badgeResultDelayMs = 200; ///< time the base "writes the badge" before its 0xDD result
    /// Status of the 0xDD that ends a badge update: -1 by the image's soundness
    /// (2 succeeded, 3 failed), -2 none at all, else this status (0 wrong screen
    /// type, 1 authentication error).
    int badgeResult = -1;
    bool doubleAcks = false;      ///< acknowledge every chunk twice, in one write
    std::vector<BaseSimExtraBytes> extraBytes; ///< stray bytes written with chosen answers
    /// Raw bytes written instead of the answer frame of a code (e.g. a malformed frame).
    std::map<std::uint8_t, ByteArray> rawAnswers;
    int chatterMs = 0;            ///< when > 0, write chatterFrame every chatterMs, whatever else happens
    ByteArray chatterFrame {0x89, 0x00, 0x42, 0x00, 0x00, 0x98};
    int hangUpAfterChunk = -1;    ///< after acknowledging this many chunks of a transfer, hang up like an unplugged base (<0: never)
    int writeDelayMs = 0;         ///< time the base takes to write a badge: the last chunk of an image is acknowledged this much later
    /// A file saying whether a badge lies on the base: "on" or "off", read at each
    /// badge version query (0xA5), so a test or a person can lay a badge on and lift it.
    /// No file (or another text) leaves noBadge as it is.
    QString badgeControlFile;
    /// Faults injected on request (read when the base starts): see BaseFaultSpec.
    BaseFaultSpec faults;
    std::uint64_t faultSeed = 1;
};

/// One frame the simulated base received, stuffing removed.
struct BaseSimFrame {
    std::uint8_t code = 0;
    ByteArray payload;
};

/// One complete image received with 0xAA + 0xBB chunks.
struct BaseSimImage {
    int typeCode = 0;   ///< third byte of the 0xAA start payload
    ByteArray data;     ///< the chunk data joined in order
    int chunks = 0;
};

enum class BaseSimTarget { Base, Badge };

/// One firmware image received with 0xA1/0xCC + 0xBB chunks.
struct BaseSimFirmware {
    BaseSimTarget target = BaseSimTarget::Base;
    std::uint16_t announcedLength = 0; ///< low 16 bits of the image length, from the start payload
    std::uint16_t announcedCrc = 0;
    std::uint16_t version = 0;         ///< major << 8 | minor
    ByteArray data;
    int chunks = 0;
    bool lengthMatches = false;
    bool crcMatches = false;
    bool succeeded = false; ///< the result the base reported (0xA2 0 / 0xDD 2)
};

/// The simulated NFC base: serves a pseudo-terminal, reads frames on its own
/// thread and answers like the real base; it records and checks everything
/// it receives. Every accessor is thread-safe. The hooks run on the
/// simulator's thread.
class BaseSimulator {
public:
    explicit BaseSimulator(BaseSimOptions options = {});
    ~BaseSimulator();
    BaseSimulator(const BaseSimulator&) = delete;
    BaseSimulator& operator=(const BaseSimulator&) = delete;

    /// Opens the pseudo-terminal and starts serving; throws KvellisError.
    void start();
    /// Stops the thread and closes the pseudo-terminal; called by the destructor.
    void stop();
    /// The device path to open, e.g. "/dev/pts/3"; empty before start() and
    /// while an unplug fault keeps the base away.
    QString portPath() const;

    BaseSimOptions options() const;
    void setOptions(const BaseSimOptions& options);

    using ImageHook = std::function<void(int typeCode, const ByteArray& data)>;
    /// Called with each completed image.
    void setImageHook(ImageHook hook);
    using LogSink = std::function<void(const QString& line)>;
    /// Receives one line per frame received or sent and per violation.
    void setLogSink(LogSink sink);

    using PortHook = std::function<void(const QString& path)>;
    /// Called with the port's path when the base starts serving and each time an
    /// unplug fault takes the port away (empty path) and brings it back under a
    /// new name.
    void setPortHook(PortHook hook);
    using FaultHook = std::function<void(BaseFault kind, const QString& countsText)>;
    /// Called with each injected fault and the counts so far (FaultInjector::countsText).
    void setFaultHook(FaultHook hook);
    /// Faults injected so far of that kind.
    int faultsInjected(BaseFault kind) const;

    /// Sends a frame the base was not asked for (e.g. a 0xDD badge report),
    /// whatever the options say about answering.
    void sendUnsolicited(std::uint8_t code, const ByteArray& payload);

    std::vector<BaseSimFrame> receivedFrames() const;
    /// Codes of the frames received, in order.
    std::vector<std::uint8_t> receivedCodes() const;
    std::vector<BaseSimImage> receivedImages() const;
    std::vector<BaseSimFirmware> receivedFirmware() const;
    /// Protocol violations seen so far, one readable line each.
    QStringList violations() const;
    /// Number of answer frames written so far.
    int answersSent() const;
    /// Number of write calls made on the port (a split answer takes one per byte).
    int writesMade() const;
    /// Forgets what was received (frames, images, firmware, violations).
    void clearRecords();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
