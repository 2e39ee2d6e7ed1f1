#include "transfer/BadgeImageBuilder.h"

#include "i18n/UserMessage.h"

#include "designer/LayeredImage.h"
#include "log/DebugOutput.h"
#include "log/KvellisError.h"
#include "transfer/BadgeEncoding.h"
#include "transfer/Dither.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// The reduction a layer needs before the merge: a visible picture or photo
// whose choice is more than the nearest colour by RGB distance (that one the
// final mapping gives anyway). An invisible picture would be dropped by the
// merge; the background, barcodes, text and shapes are never dithered.
std::optional<DitherChoice> needsDither(const DesignLayer& layer, int index)
{
    if (!layer.visible)
        return std::nullopt;
    const auto choice = effectiveDither(layer, index);
    if (!choice || (choice->method == DitherMethod::None && !choice->perceptual))
        return std::nullopt;
    return choice;
}

} // namespace

BadgeImageBuilder::BadgeImageBuilder(const LayeredImage& design) : m_design(design) {}

QImage BadgeImageBuilder::ditherSource(const DesignLayer& layer, int index, int width, int height) const
{
    // An opaque picture already at its layer's size would be drawn onto the
    // white canvas pixel for pixel: the diffusion reads it as it is.
    const QImage& picture = layer.picture();
    if (picture.size() == QSize(width, height)
        && (picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_RGB888))
        return picture;
    return m_design.renderLayer(index, width, height);
}

QImage BadgeImageBuilder::flattenDesign() const
{
    return flattenForBadge().convertToFormat(QImage::Format_RGB32);
}

QImage BadgeImageBuilder::flattenForBadge() const
{
    if (badge.width <= 0 || badge.height <= 0)
        throw keyedError(u"errDesignNoSize", {QString::number(badge.width), QString::number(badge.height)});

    LayeredImage offscreen;
    offscreen.background = m_design.background;
    offscreen.backgroundStyle = m_design.backgroundStyle;
    offscreen.viewSize = QSize(badge.width, badge.height);

    // Sizes come from template files: refuse what would exhaust memory before
    // allocating any of it. The canvas and every Dither picture, at its layer
    // size, stay in memory until the merge.
    qint64 pixels = qint64(badge.width) * badge.height;
    for (int i = 1; i < m_design.layerCount(); ++i) {
        const DesignLayer& layer = m_design.layer(i);
        if (needsDither(layer, i))
            pixels += qint64(std::max(1, layer.width)) * std::max(1, layer.height);
    }
    if (pixels > kMaxRenderPixels)
        throw keyedError(u"errDesignTooLarge", {QString::number(pixels / 1000000), QString::number(kMaxRenderPixels / 1000000)});

    // Dither targets only the colours the layout can store, like the final mapping.
    const BadgePalette ditherPalette = layoutPalette(badge.palette, badge.typeVal);
    // A Dither picture over the whole badge with nothing visible above it is
    // the flattened design: drawn over the canvas it is copied pixel for
    // pixel. Then nothing below it is drawn, no canvas is filled, and the
    // picture stays indexed, a quarter of the memory.
    const int cover = coveringDitherLayer();
    QImage covering;
    for (int i = 0; i < m_design.layerCount(); ++i) {
        const DesignLayer& layer = m_design.layer(i);
        if (cover > 0 && layer.kind() != LayerKind::Image)
            continue;
        if (layer.kind() != LayerKind::Image) {
            const int copy = offscreen.addCopy(layer);
            if (layer.kind() == LayerKind::Text)
                offscreen.layer(copy).antiAlias = false;
            continue;
        }
        // Every picture layer is traced at the size it renders to; only a
        // visible Dither picture needs its pixels rendered.
        const int width = std::max(1, layer.width);
        const int height = std::max(1, layer.height);
        debugOutput(QStringLiteral("Bitbmp Infor: Width:%1 , Height:%2").arg(width).arg(height));
        if (cover > 0) {
            if (i == cover)
                covering = ditherToIndexed(ditherSource(layer, i, width, height), ditherPalette, *needsDither(layer, i), inks);
        } else if (i == 0) {
            // The background layer's own pixels never reach the badge.
            offscreen.resizeBackground(badge.width, badge.height, m_design.background);
        } else if (const auto choice = needsDither(layer, i)) {
            // Diffused straight to RGB32 and handed over without a copy: a
            // badge-sized picture costs milliseconds per copy.
            DesignLayer dithered(LayerKind::Image);
            dithered.setPicture(ditherToColours(ditherSource(layer, i, width, height), ditherPalette, *choice, inks));
            dithered.width = dithered.picture().width();
            dithered.height = dithered.picture().height();
            dithered.posX = layer.posX;
            dithered.posY = layer.posY;
            const int added = offscreen.addCopy(dithered);
            DesignLayer& copy = offscreen.layer(added);
            copy.posX = layer.posX;
            copy.posY = layer.posY;
        } else {
            offscreen.addCopy(layer);
        }
    }
    if (cover > 0)
        return covering;
    offscreen.mergeAll();
    return offscreen.layer(0).picture().convertToFormat(QImage::Format_RGB32);
}

int BadgeImageBuilder::coveringDitherLayer() const
{
    for (int i = m_design.layerCount() - 1; i > 0; --i) {
        const DesignLayer& layer = m_design.layer(i);
        if (!layer.visible)
            continue;
        const bool covers = layer.posX == 0 && layer.posY == 0 && layer.width == badge.width && layer.height == badge.height;
        return needsDither(layer, i) && covers ? i : -1;
    }
    return -1;
}

ByteArray BadgeImageBuilder::buildImageBuffer() const
{
    return encodeBadgePicture(flattenForBadge(), badge.palette, badge.typeVal);
}

QImage BadgeImageBuilder::previewImage() const
{
    return previewIndexed().convertToFormat(QImage::Format_RGB32);
}

QImage BadgeImageBuilder::previewIndexed() const
{
    if (layoutColourCount(badge.typeVal) == 0)
        return flattenDesign();
    const QImage flat = flattenForBadge();
    QImage shown = decodeBadgeBufferIndexed(encodeBadgePicture(flat, badge.palette, badge.typeVal), badge.typeVal, flat.width(), flat.height(), badge.palette);
    // The buffer holds palette indexes; the panel shows them in its inks.
    if (inks.size() == badge.palette.size() && !inks.empty()) {
        const BadgePalette shownInks = layoutPalette(inks, badge.typeVal);
        shown.setColorTable(QList<QRgb>(shownInks.begin(), shownInks.end()));
    }
    return shown;
}
