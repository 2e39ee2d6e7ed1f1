#pragma once

#include "log/KvellisError.h"

#include <vector>

class BadgeImageBuilder;

/// Something wrong with a barcode as the badge will show it. The text is a
/// string-table entry (userMessage() gives it in the user's language).
struct BarcodeWarning {
    enum class Kind { Unreadable, ModulesTooSmall, ReadsOtherData, UnevenModules };
    int layer = 0;
    Kind kind = Kind::Unreadable;
    KvellisError text;
};

/// Checks every visible barcode layer of a design before it is sent: the
/// picture the badge will show (flattened, reduced to the badge's colours and
/// drawn in its inks) is cut to the layer and decoded with an independent
/// decoder (ZXing). A code that does not decode to its data, or whose modules
/// are below kMinModulePixels on the badge, gets a warning naming it; so does a
/// QR code whose modules are scaled by a factor that is not a whole number.
class BarcodeCheck {
public:
    static constexpr double kMinModulePixels = 2.0;

    /// Throws KvellisError when the design cannot be flattened (as sending would).
    static std::vector<BarcodeWarning> run(const BadgeImageBuilder& builder);
};
