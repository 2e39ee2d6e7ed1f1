#pragma once

#include "link/ByteArray.h"
#include "link/Device.h"
#include "log/KvellisError.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>

class BaseLink;
class StringTable;

/// Largest firmware image the chunk numbering can carry (16-bit chunk count of 1000-byte chunks).
inline constexpr qint64 kMaxFirmwareImageSize = qint64(0xFFFF) * 1000;

/// The whole firmware file at path; a file that cannot be read, is empty or is
/// too large throws KvellisError.
ByteArray readFirmwareImage(const QString& path);

/// The end of a firmware update, or of its transfer alone: what happened and
/// the message that whoever started it shows.
struct FirmwareUpdateResult {
    enum class End {
        Updated,        ///< the device reported its new firmware ("dOTASucMsg" / "pOTASucMsg")
        AlreadyLatest,  ///< nothing newer than the device's version
        NoVersion,      ///< the device did not tell its version
        Busy,           ///< a transfer was under way, or the base refused the start ("waitNFCOffMsg")
        Declined,       ///< the person did not take the offer; nothing to show
        DownloadFailed, ///< the person left after the download failed; error says why
        Failed,         ///< the service, its reply, the firmware file or the port failed; error says why
        TransferFailed, ///< the transfer started and ended without success; key says why
        Cancelled,      ///< cancel() ended it; nothing to show
    };
    End end = End::Failed;
    Device device = Device::Badge;
    QString key;                           ///< string-table key of the message, when one fits
    std::optional<KvellisError> error;     ///< the message otherwise
    MessageKind kind = MessageKind::Error; ///< the box the message is shown in

    bool succeeded() const { return end == End::Updated; }
    /// The message to show in the table's language; empty when there is none.
    QString message(const StringTable& strings) const;
};
Q_DECLARE_METATYPE(FirmwareUpdateResult)

/// One firmware transfer to the base or the badge on it, for the firmware
/// update and kvellis-cli ota alike: start() hands the image to the link (on
/// whatever thread it lives) and returns at once; progress follows each chunk
/// and finished() comes exactly once, when the device reported its result, the
/// link refused or failed, or on cancel().
class FirmwareTransfer : public QObject {
    Q_OBJECT
public:
    /// The link must outlive the transfer.
    explicit FirmwareTransfer(BaseLink& link, QObject* parent = nullptr);
    ~FirmwareTransfer() override;

    /// Sends image to device announcing version (major byte high). False, and
    /// nothing else, while a transfer of this object runs.
    bool start(Device device, const ByteArray& image, quint16 version);
    /// The same for the firmware file at path, read first: a file that cannot
    /// be used ends the transfer at once (Failed) with nothing sent.
    bool start(Device device, const QString& path, quint16 version);
    /// Ends the transfer under way: no further chunk goes out. finished() follows
    /// with End::Cancelled.
    void cancel();

    bool isRunning() const { return m_stage != Stage::Idle; }

signals:
    /// The link took the start: the firmware goes out.
    void started();
    /// A chunk was written (number from 1 of total).
    void progress(int number, int total);
    /// All of a badge's firmware reached the base, which writes it into the badge.
    void badgeWriting();
    void finished(const FirmwareUpdateResult& result);

private:
    enum class Stage { Idle, Starting, Sending };

    void finish(FirmwareUpdateResult result);

    BaseLink& m_link;
    Device m_device = Device::Badge;
    Stage m_stage = Stage::Idle;
};
