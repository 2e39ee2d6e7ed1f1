#pragma once

#include "ota/FirmwareUpdate.h"

#include <QString>

class StringTable;

/// The steps of a firmware update that decide what to say and offer (used by
/// FirmwareUpdate).
namespace UpdateSteps {

/// The string-table key of the message when the device did not tell its version.
QString noVersionKey(Device device);

/// What the update-check reply means for a device at version `current`.
struct Decision {
    bool alreadyLatest = false;
    /// The string-table key of the "already the latest version" message when alreadyLatest.
    QString messageKey;
    /// The offer otherwise.
    UpdateOffer offer;
};

/// Parses the reply, compares the version words (numerically, a downgrade is
/// never offered) and makes the offer's texts in the chosen language.
/// httpStatus is the reply's status (0: none), named in a parse error.
/// Throws KvellisError for a reply that is not a usable update-check reply.
Decision decide(Device device, const QString& current, const QString& reply, int httpStatus,
                const StringTable& strings, int languageId);

} // namespace UpdateSteps
