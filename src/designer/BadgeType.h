#pragma once

#include <QRgb>
#include <QString>

#include <vector>

/// A badge palette: position in the list = colour index stored in the badge buffer.
using BadgePalette = std::vector<QRgb>;

/// A badge type as the designer and the encoder need it: the catalog's name,
/// the size in pixels, the palette and the type code, in plain values (the
/// catalog item gives one with ProductItem::badgeType()).
struct BadgeType {
    QString name;
    int width = 0;
    int height = 0;
    BadgePalette palette;
    int typeVal = 0;

    friend bool operator==(const BadgeType&, const BadgeType&) = default;
};
