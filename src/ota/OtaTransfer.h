#pragma once

#include "link/ByteArray.h"

#include <QString>
#include <QtGlobal>

class BaseLink;

/// Largest firmware image the chunk numbering can carry (16-bit chunk count of 1000-byte chunks).
inline constexpr qint64 kMaxOtaImageSize = qint64(0xFFFF) * 1000;

/// The whole firmware file AFilename; a file that cannot be read, is empty or is
/// too large throws KvellisError.
ByteArray readFirmwareImage(const QString& AFilename);

/// Starts the OTA transfer of the firmware file AFilename announcing version AVer
/// (major byte high): ATypeIndex 1 the base, any other value the badge. The whole
/// file is read first; a file that cannot be read, is empty or is too large
/// throws KvellisError before anything is sent. Returns false when the link
/// refused because a transfer is under way (it has shown "waitNFCOffMsg");
/// otherwise returns once the start command is written, and the link's
/// transferEnded signal tells the outcome.
bool DoOTAUpdate(BaseLink& link, int ATypeIndex, const QString& AFilename, quint16 AVer);
