/*
 * Writes a saved design for a test: a new design sized by the catalog's badge type, a text layer
 * showing the title before the ${Name} field in 14-point DejaVu Sans, and a 40 by 40 image layer
 * that takes its picture from the Ticket column and starts out as a plain grey 10 by 10 picture.
 */
#include "RoleTemplate.h"

#include "designer/DesignDocument.h"
#include "transfer/ProductCatalog.h"

#include <QImage>

namespace testsheets {

void writeRoleTemplate(const QString& path, const QString& configPath, const QString& badgeType, const QString& title)
{
    const ProductCatalog catalog(configPath);
    DesignDocument doc;
    // find() is dereferenced as returned, so badgeType must name a type in the catalog at
    // configPath.
    doc.newDesign(catalog.find(badgeType)->badgeType());
    // The command's own values run last when a layer is added: set them there.
    doc.addLayer(DesignLayer(LayerKind::Text), QStringLiteral("text"), [&title](DesignLayer& t) {
        t.text = title + QStringLiteral(" ${Name}");
        t.posX = 4;
        t.posY = 4;
        t.width = 200;
        t.height = 30;
        t.font.name = QStringLiteral("DejaVu Sans");
        t.font.size = 14;
    });
    QImage placeholder(10, 10, QImage::Format_RGB32);
    placeholder.fill(Qt::gray);
    DesignLayer picture(LayerKind::Image);
    picture.setPicture(placeholder);
    doc.addLayer(picture, QStringLiteral("photo"), [&placeholder](DesignLayer& photo) {
        photo.setPicture(placeholder);
        photo.posX = 210;
        photo.posY = 4;
        photo.width = 40;
        photo.height = 40;
        photo.pictureColumn = QStringLiteral("Ticket");
    });
    doc.save(path);
}

} // namespace testsheets
