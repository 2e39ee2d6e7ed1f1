/*
 * Copies palette and type code from the catalog item named AName; no match leaves both unchanged.
 */
#include "transfer/ProductSelection.h"

bool ProductSelection::LoadProductItem(const ProductCatalog& catalog, const QString& AName)
{
    const auto item = catalog.find(AName);
    if (!item)
        return false;
    FPalette = item->palette;
    FTypeVal = item->typeVal;
    return true;
}
