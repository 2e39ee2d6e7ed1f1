#pragma once

#include "designer/DesignDocument.h"
#include "designer/MailMerge.h"
#include "events/EventSql.h"
#include "transfer/ProductCatalog.h"

#include <QString>

#include <memory>

/// An event as a desk needs it: the design made from the template's bytes,
/// the badge type from the catalog, and the list as a table in the event's
/// row order (row n is the event's row n). UI-free.
struct EventDesign {
    EventInfo info;
    std::unique_ptr<DesignDocument> doc = std::make_unique<DesignDocument>();
    ProductItem item;
    DataTable table;

    /// Throws KvellisError when the template cannot be opened or its badge type is not in the catalog.
    static std::unique_ptr<EventDesign> make(EventInfo info, const std::vector<EventRow>& rows, const QString& catalogPath);
};

/// The desk's label when none is given: the machine's name.
QString defaultDeskLabel();
