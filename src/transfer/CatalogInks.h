#pragma once

#include "transfer/ProductCatalog.h"

/// The inks of a design's badge type, looked up in the catalog at `configPath`
/// by the type's name: the item's inks when its palette is the design's (a
/// design opened with another type's palette shows its own colours), empty
/// otherwise or when the catalog cannot be read. Previews only: nothing that
/// goes to the badge depends on it.
BadgePalette catalogInks(const QString& configPath, const QString& typeName, const BadgePalette& palette);
