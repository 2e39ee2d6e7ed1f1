#pragma once

#include "transfer/ProductCatalog.h"

/// The palette and type code of the current template, as the main window holds
/// them; `LoadProductItem` refreshes them from the catalog by badge type name.
class ProductSelection {
public:
    BadgePalette FPalette;
    int FTypeVal = 0;

    /// Takes palette and type code from the first catalog item named `AName`.
    /// When no item matches (or the catalog is empty) both keep their values.
    /// Returns whether an item matched. Throws KvellisError for a bad file.
    bool LoadProductItem(const ProductCatalog& catalog, const QString& AName);
};
