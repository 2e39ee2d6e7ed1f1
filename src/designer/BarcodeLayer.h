#pragma once

#include "designer/DesignRecords.h"

#include <QRect>

#include <optional>

class BarcodeGenerator;
class DesignLayer;

/// How a redrawn barcode layer takes its size.
enum class BarcodeFit : std::uint8_t {
    /// The layer takes the picture's size (the property panel).
    NaturalSize,
    /// A linear barcode takes the picture's size; a QR code, which may be
    /// resized, keeps its box (the list merge).
    KeepQrCodeBox,
};

/// The one barcode renderer of the designer: draws a barcode layer from its
/// record (symbology, data, bar height, show text; scale 1) with `generator`
/// and puts the picture into the layer, sized by `fit`. A record without a
/// chosen symbology (255) is drawn as `unsetSymbology`. Throws KvellisError
/// with the library's text when it rejects the data; the layer then holds no
/// picture and keeps its size until accepted data comes.
void drawBarcodeLayer(DesignLayer& layer, BarcodeGenerator& generator, BarcodeFit fit,
                      BarcodeSymbology unsetSymbology);

/// The part of the design a scanner needs clear around a drawn barcode: the
/// code's bars (or modules) widened by its quiet zone, in design pixels, and
/// that zone's width. A linear code needs it beside the bars (ten modules;
/// EAN-13 eleven before and seven after), a QR code four modules all round.
struct BarcodeClearArea {
    QRect area;
    int pixels = 0; ///< the quiet zone's width beside the code
};
/// Nothing for a layer that is not a barcode or holds no picture.
std::optional<BarcodeClearArea> barcodeClearArea(const DesignLayer& layer);
