#pragma once

#include <QMetaType>
#include <QString>

/// Which device an exchange is for: the badge lying on the NFC base, or the base itself.
enum class Device { Badge, Base };

/// What a transfer on the link carries: a badge's picture, or firmware for one device.
enum class Transfer { Image, BadgeFirmware, BaseFirmware };

constexpr Transfer firmwareTransfer(Device device)
{
    return device == Device::Base ? Transfer::BaseFirmware : Transfer::BadgeFirmware;
}

constexpr bool isFirmware(Transfer transfer)
{
    return transfer != Transfer::Image;
}

/// How a transfer ended. The link says only this; transferEndKey() gives the
/// string-table key that whoever started the transfer shows.
enum class TransferEnd {
    Succeeded,           ///< the image was taken, or the device reported its new firmware
    BaseBusy,            ///< the base refused the start: a transfer of its own runs
    NoAnswer,            ///< no awaited answer within the time-out
    PortLost,            ///< the port went away (unplugged)
    DataRefused,         ///< the base did not take a chunk
    UpdateFailed,        ///< the device reported a failed firmware update
    WrongScreenType,     ///< the badge refused the update: another screen type
    AuthenticationError, ///< the badge refused the update: not authenticated
    Cancelled,           ///< ended by its caller; nothing to show
};

/// A report of the base about the badge that no transfer awaited (0xDD).
enum class BadgeReport { WrongScreenType, AuthenticationError };

/// The kind of box a message is shown in.
enum class MessageKind { Information, Error };

/// The string-table key of a transfer's end; empty for Cancelled.
QString transferEndKey(Transfer transfer, TransferEnd end);
/// Information for the ends that are not faults (success, a busy base), else Error.
MessageKind transferEndKind(TransferEnd end);
/// The string-table key of a badge report.
QString badgeReportKey(BadgeReport report);

Q_DECLARE_METATYPE(Device)
Q_DECLARE_METATYPE(Transfer)
Q_DECLARE_METATYPE(TransferEnd)
Q_DECLARE_METATYPE(BadgeReport)
Q_DECLARE_METATYPE(MessageKind)
