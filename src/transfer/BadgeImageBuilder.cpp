#include "transfer/BadgeImageBuilder.h"

#include "designer/LayeredImage.h"
#include "log/DebugOutput.h"
#include "log/KvellisError.h"
#include "transfer/BadgeEncoding.h"

#include <QCoreApplication>

BadgeImageBuilder::BadgeImageBuilder(const LayeredImage& design) : m_design(design) {}

QImage BadgeImageBuilder::flattenDesign() const
{
    if (FLayoutWidth <= 0 || FLayoutHeight <= 0)
        throw KvellisError(QCoreApplication::translate("BadgeImageBuilder",
            "The design has no size (%1 × %2): create or open a template first.").arg(FLayoutWidth).arg(FLayoutHeight));

    LayeredImage offscreen;
    offscreen.Background = m_design.Background;
    offscreen.BackgroundStyle = m_design.BackgroundStyle;
    offscreen.ViewSize = QSize(FLayoutWidth, FLayoutHeight);

    // Dither targets only the colours the layout can store, like the final mapping.
    const BadgePalette ditherPalette = layoutPalette(FPalette, FTypeVal);
    for (int i = 0; i < m_design.LayersCount(); ++i) {
        const DesignLayer& layer = m_design.layer(i);
        if (layer.Kind() != ielkImage) {
            const int copy = offscreen.LayersAddCopy(layer);
            if (layer.Kind() == ielkText)
                offscreen.layer(copy).AntiAlias = false;
            continue;
        }
        const QImage rendered = m_design.renderLayer(i, layer.Width, layer.Height);
        debugOutput(QStringLiteral("Bitbmp Infor: Width:%1 , Height:%2").arg(rendered.width()).arg(rendered.height()));
        if (i == 0) {
            // The background layer's own pixels never reach the badge.
            offscreen.resizeBackground(FLayoutWidth, FLayoutHeight, m_design.Background);
        } else if (layer.Tag == 1) {
            QImage dithered;
            DitherToPalette(rendered, dithered, ditherPalette, kDitherStrength);
            const int added = offscreen.LayersAdd(dithered.convertToFormat(QImage::Format_RGB32), layer.PosX, layer.PosY);
            DesignLayer& copy = offscreen.layer(added);
            copy.PosX = layer.PosX;
            copy.PosY = layer.PosY;
            copy.Visible = layer.Visible;
        } else {
            offscreen.LayersAddCopy(layer);
        }
    }
    offscreen.LayersMergeAll();
    return offscreen.layer(0).Picture().convertToFormat(QImage::Format_RGB32);
}

ByteArray BadgeImageBuilder::BuildImageBuffer() const
{
    return encodeBadgePicture(flattenDesign(), FPalette, FTypeVal);
}

QImage BadgeImageBuilder::previewImage() const
{
    const QImage flat = flattenDesign();
    if (layoutColourCount(FTypeVal) == 0)
        return flat;
    return decodeBadgeBuffer(encodeBadgePicture(flat, FPalette, FTypeVal), FTypeVal, flat.width(), flat.height(), FPalette);
}
