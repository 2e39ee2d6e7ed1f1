#pragma once

#include "ota/FirmwareUpdate.h"

#include <QString>

class StringTable;

/// The steps of a firmware update that decide what to say and offer (used by
/// FirmwareUpdate).
namespace UpdateSteps {

/// The message when the device did not tell its version: the badge's or the base's.
QString noVersionText(int ATypeIndex, const StringTable& strings);

/// The message when a transfer is already under way on the link.
QString busyText(const StringTable& strings);

/// What the update-check reply means for a device at version `current`.
struct Decision {
    bool alreadyLatest = false;
    /// The "already the latest version" text when alreadyLatest.
    QString message;
    /// The offer otherwise.
    UpdateOffer offer;
};

/// Parses the reply, compares the version words (numerically, a downgrade is
/// never offered) and makes the offer's texts in the chosen language.
/// httpStatus is the reply's status (0: none), named in a parse error.
/// Throws KvellisError for a reply that is not a usable update-check reply.
Decision decide(int ATypeIndex, const QString& current, const QString& reply, int httpStatus,
                const StringTable& strings, int languageId);

} // namespace UpdateSteps
