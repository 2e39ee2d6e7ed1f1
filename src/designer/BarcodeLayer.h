#pragma once

#include "designer/DesignRecords.h"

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
