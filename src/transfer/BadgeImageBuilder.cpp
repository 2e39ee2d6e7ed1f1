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
    if (!layer.Visible)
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
    const QImage& picture = layer.Picture();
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
    if (FLayoutWidth <= 0 || FLayoutHeight <= 0)
        throw keyedError(u"errDesignNoSize", {QString::number(FLayoutWidth), QString::number(FLayoutHeight)});

    LayeredImage offscreen;
    offscreen.Background = m_design.Background;
    offscreen.BackgroundStyle = m_design.BackgroundStyle;
    offscreen.ViewSize = QSize(FLayoutWidth, FLayoutHeight);

    // Sizes come from template files: refuse what would exhaust memory before
    // allocating any of it. The canvas and every Dither picture, at its layer
    // size, stay in memory until the merge.
    qint64 pixels = qint64(FLayoutWidth) * FLayoutHeight;
    for (int i = 1; i < m_design.LayersCount(); ++i) {
        const DesignLayer& layer = m_design.layer(i);
        if (needsDither(layer, i))
            pixels += qint64(std::max(1, layer.Width)) * std::max(1, layer.Height);
    }
    if (pixels > kMaxRenderPixels)
        throw keyedError(u"errDesignTooLarge", {QString::number(pixels / 1000000), QString::number(kMaxRenderPixels / 1000000)});

    // Dither targets only the colours the layout can store, like the final mapping.
    const BadgePalette ditherPalette = layoutPalette(FPalette, FTypeVal);
    // A Dither picture over the whole badge with nothing visible above it is
    // the flattened design: drawn over the canvas it is copied pixel for
    // pixel. Then nothing below it is drawn, no canvas is filled, and the
    // picture stays indexed, a quarter of the memory.
    const int cover = coveringDitherLayer();
    QImage covering;
    for (int i = 0; i < m_design.LayersCount(); ++i) {
        const DesignLayer& layer = m_design.layer(i);
        if (cover > 0 && layer.Kind() != LayerKind::Image)
            continue;
        if (layer.Kind() != LayerKind::Image) {
            const int copy = offscreen.LayersAddCopy(layer);
            if (layer.Kind() == LayerKind::Text)
                offscreen.layer(copy).AntiAlias = false;
            continue;
        }
        // Every picture layer is traced at the size it renders to; only a
        // visible Dither picture needs its pixels rendered.
        const int width = std::max(1, layer.Width);
        const int height = std::max(1, layer.Height);
        debugOutput(QStringLiteral("Bitbmp Infor: Width:%1 , Height:%2").arg(width).arg(height));
        if (cover > 0) {
            if (i == cover)
                covering = ditherToIndexed(ditherSource(layer, i, width, height), ditherPalette, *needsDither(layer, i), FInks);
        } else if (i == 0) {
            // The background layer's own pixels never reach the badge.
            offscreen.resizeBackground(FLayoutWidth, FLayoutHeight, m_design.Background);
        } else if (const auto choice = needsDither(layer, i)) {
            // Diffused straight to RGB32 and handed over without a copy: a
            // badge-sized picture costs milliseconds per copy.
            DesignLayer dithered(LayerKind::Image);
            dithered.setPicture(ditherToColours(ditherSource(layer, i, width, height), ditherPalette, *choice, FInks));
            dithered.Width = dithered.Picture().width();
            dithered.Height = dithered.Picture().height();
            dithered.PosX = layer.PosX;
            dithered.PosY = layer.PosY;
            const int added = offscreen.LayersAddCopy(dithered);
            DesignLayer& copy = offscreen.layer(added);
            copy.PosX = layer.PosX;
            copy.PosY = layer.PosY;
        } else {
            offscreen.LayersAddCopy(layer);
        }
    }
    if (cover > 0)
        return covering;
    offscreen.LayersMergeAll();
    return offscreen.layer(0).Picture().convertToFormat(QImage::Format_RGB32);
}

int BadgeImageBuilder::coveringDitherLayer() const
{
    for (int i = m_design.LayersCount() - 1; i > 0; --i) {
        const DesignLayer& layer = m_design.layer(i);
        if (!layer.Visible)
            continue;
        const bool covers = layer.PosX == 0 && layer.PosY == 0 && layer.Width == FLayoutWidth && layer.Height == FLayoutHeight;
        return needsDither(layer, i) && covers ? i : -1;
    }
    return -1;
}

ByteArray BadgeImageBuilder::BuildImageBuffer() const
{
    return encodeBadgePicture(flattenForBadge(), FPalette, FTypeVal);
}

QImage BadgeImageBuilder::previewImage() const
{
    return previewIndexed().convertToFormat(QImage::Format_RGB32);
}

QImage BadgeImageBuilder::previewIndexed() const
{
    if (layoutColourCount(FTypeVal) == 0)
        return flattenDesign();
    const QImage flat = flattenForBadge();
    QImage shown = decodeBadgeBufferIndexed(encodeBadgePicture(flat, FPalette, FTypeVal), FTypeVal, flat.width(), flat.height(), FPalette);
    // The buffer holds palette indexes; the panel shows them in its inks.
    if (FInks.size() == FPalette.size() && !FInks.empty()) {
        const BadgePalette inks = layoutPalette(FInks, FTypeVal);
        shown.setColorTable(QList<QRgb>(inks.begin(), inks.end()));
    }
    return shown;
}
