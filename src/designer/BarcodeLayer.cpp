#include "designer/BarcodeLayer.h"

#include "designer/BarcodeGenerator.h"
#include "designer/DesignLayer.h"

void drawBarcodeLayer(DesignLayer& layer, BarcodeGenerator& generator, BarcodeFit fit, BarcodeSymbology unsetSymbology)
{
    const BarcodeRecord record = layer.barcodeRecord().value_or(BarcodeRecord());
    const BarcodeSymbology symbology = record.symbology() <= static_cast<std::uint8_t>(BarcodeSymbology::Interleaved2of5)
        ? static_cast<BarcodeSymbology>(record.symbology())
        : unsetSymbology;
    generator.setSymbology(symbology);
    generator.setInputText(record.data());
    generator.setShowText(record.showText());
    generator.setBarHeight(record.height());
    generator.setScale(1);
    layer.setPicture(QImage());
    const QImage picture = generator.picture(); // throws on rejected data
    if (fit == BarcodeFit::NaturalSize || symbology != BarcodeSymbology::QrCode) {
        layer.Width = picture.width();
        layer.Height = picture.height();
    }
    layer.setPicture(picture);
}
