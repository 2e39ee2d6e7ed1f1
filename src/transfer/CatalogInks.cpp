#include "transfer/CatalogInks.h"

#include "log/DebugOutput.h"
#include "log/KvellisError.h"

BadgePalette catalogInks(const QString& configPath, const QString& typeName, const BadgePalette& palette)
{
    try {
        const auto item = ProductCatalog(configPath).find(typeName);
        if (item && item->palette == palette)
            return item->inks;
    } catch (const KvellisError& e) {
        // The preview then shows the palette's colours; the error is the catalog's, met elsewhere.
        debugOutput(e.message());
    }
    return {};
}
