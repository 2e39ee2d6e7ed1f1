#pragma once

#include "link/Device.h"

#include <QString>
#include <QtGlobal>

/// The device's number in the update service's query ("type=1" the base, "type=2" the badge).
constexpr int updateServiceType(Device device)
{
    return device == Device::Base ? 1 : 2;
}

/// The members of an update-check reply that the program reads. The reply is
/// read by name; member order and extra members do not matter.
struct OtaInfo {
    QString version;   ///< "major.minor" as received (may have more parts)
    QString descEn;    ///< empty when absent
    QString descCn;    ///< empty when absent
    bool hasDescEn = false;
    bool hasDescCn = false;
    QString fileUrl;
    qint32 fileSize = 0;
    QString fileMd5;

    /// Parses the reply text. Throws KvellisError with a message naming the
    /// fault: not a JSON object, a needed member missing or of the wrong type.
    static OtaInfo parse(const QString& replyText);

    /// The description for a user-interface locale id: "desc_en" for 1033,
    /// "desc_cn" for 2052, empty for any other. Throws KvellisError when the
    /// needed description is missing from the reply.
    QString description(int languageId) const;
};

/// Turns "major.minor[.more]" into the version word: (major & 0xFF) << 8 |
/// (minor & 0xFF); pieces after the second are ignored. Throws KvellisError
/// when there is no point or a piece is not a decimal number.
quint16 versionToWord(const QString& text);
