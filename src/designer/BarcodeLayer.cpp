/*
 * Connects barcode layers to the shared generator and measures what they draw. drawBarcodeLayer
 * copies a layer's record into the generator, takes the picture and sizes the layer.
 * barcodeClearArea reads the stored picture back, finds the dark bars and takes the narrowest bar
 * or gap as one module. It then scales these from picture pixels into the layer's design box and
 * widens them by the quiet zone.
 */
#include "designer/BarcodeLayer.h"

#include "designer/BarcodeGenerator.h"
#include "designer/DesignLayer.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace {

bool dark(QRgb p)
{
    return qGray(p) < 128;
}

/// The first and last dark column of a picture's row, and its narrowest run
/// of dark or light pixels between them (one module).
struct RowExtent {
    int first = -1;
    int last = -1;
    int module = 1;
};

// Runs are counted only between the first and last dark pixel, so outer white never counts. A row
// of 2-pixel modules, DDLLDD, gives runs 2, 2, 2 and a module of 2. best starts at the whole span,
// so a single solid run yields its own width.
RowExtent rowExtent(const QImage& picture, int y)
{
    RowExtent e;
    const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < picture.width(); ++x) {
        if (dark(line[x])) {
            if (e.first < 0)
                e.first = x;
            e.last = x;
        }
    }
    if (e.first < 0)
        return e;
    int best = e.last - e.first + 1;
    int run = 1;
    for (int x = e.first + 1; x <= e.last; ++x) {
        if (dark(line[x]) == dark(line[x - 1])) {
            ++run;
        } else {
            best = std::min(best, run);
            run = 1;
        }
    }
    e.module = std::max(1, std::min(best, run));
    return e;
}

} // namespace

void drawBarcodeLayer(DesignLayer& layer, BarcodeGenerator& generator, BarcodeFit fit, BarcodeSymbology unsetSymbology)
{
    const BarcodeRecord record = layer.barcodeRecord().value_or(BarcodeRecord());
    // Codes above the last named symbology, such as the unset 255, fall back to unsetSymbology.
    const BarcodeSymbology symbology = record.symbology() <= static_cast<std::uint8_t>(BarcodeSymbology::Interleaved2of5)
        ? static_cast<BarcodeSymbology>(record.symbology())
        : unsetSymbology;
    generator.setSymbology(symbology);
    generator.setInputText(record.data());
    generator.setShowText(record.showText());
    generator.setBarHeight(record.height());
    generator.setScale(1);
    // The picture is cleared first so that a throw from picture() leaves the layer empty but at
    // its old size.
    layer.setPicture(QImage());
    const QImage picture = generator.picture(); // throws on rejected data
    // Only a QR code under KeepQrCodeBox keeps the layer's width and height.
    if (fit == BarcodeFit::NaturalSize || symbology != BarcodeSymbology::QrCode) {
        layer.width = picture.width();
        layer.height = picture.height();
    }
    layer.setPicture(picture);
}

std::optional<BarcodeClearArea> barcodeClearArea(const DesignLayer& layer)
{
    const auto record = layer.barcodeRecord();
    const QImage picture = layer.picture().convertToFormat(QImage::Format_RGB32);
    if (!layer.isBarcode() || !record || picture.isNull() || layer.width <= 0 || layer.height <= 0)
        return std::nullopt;
    const auto symbology = static_cast<BarcodeSymbology>(record->symbology());
    const bool qr = symbology == BarcodeSymbology::QrCode || record->symbology() > std::uint8_t(BarcodeSymbology::Interleaved2of5);
    // A linear code's bars are measured a third of the way down, above the
    // text under them (EAN-13 puts its first digit in its own quiet zone).
    int top = picture.height(), bottom = -1;
    RowExtent bars = rowExtent(picture, qr ? picture.height() / 2 : picture.height() / 3);
    if (bars.first < 0)
        return std::nullopt;
    // A QR code takes its top, bottom and widest horizontal extent from every row. Its module
    // still comes from the middle row.
    if (qr) {
        for (int y = 0; y < picture.height(); ++y) {
            const RowExtent e = rowExtent(picture, y);
            if (e.first >= 0) {
                top = std::min(top, y);
                bottom = y;
                bars.first = std::min(bars.first, e.first);
                bars.last = std::max(bars.last, e.last);
            }
        }
    }
    // A 100-pixel picture in a 200-wide layer gives sx 2, so a 1-pixel module becomes 2 design
    // pixels and ten modules add 20 beside the bars.
    const double sx = double(layer.width) / picture.width();
    const double sy = double(layer.height) / picture.height();
    const double module = bars.module * sx;
    int before = 10, after = 10;
    if (qr)
        before = after = 4;
    else if (symbology == BarcodeSymbology::Ean13)
        before = 11, after = 7;
    // floor on the near edge and ceil on the far edge round the area outward.
    const int left = static_cast<int>(std::floor(layer.posX + bars.first * sx - before * module));
    const int right = static_cast<int>(std::ceil(layer.posX + (bars.last + 1) * sx + after * module));
    int areaTop = layer.posY;
    int areaBottom = layer.posY + layer.height;
    if (qr) {
        areaTop = static_cast<int>(std::floor(layer.posY + top * sy - before * module));
        areaBottom = static_cast<int>(std::ceil(layer.posY + (bottom + 1) * sy + after * module));
    }
    // A QRect built from two points includes both corners, hence the minus one. The zone width
    // uses the larger side: 11 modules for EAN-13.
    return BarcodeClearArea{QRect(QPoint(left, areaTop), QPoint(right - 1, areaBottom - 1)),
                            static_cast<int>(std::ceil(std::max(before, after) * module))};
}
