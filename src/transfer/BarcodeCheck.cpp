#include "transfer/BarcodeCheck.h"

#include "designer/DesignRecords.h"
#include "designer/LayeredImage.h"
#include "i18n/UserMessage.h"
#include "transfer/BadgeImageBuilder.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

/// White around the code: a decoder needs a quiet zone, and what surrounds a
/// layer on the badge is the design's business, not the code's.
constexpr int kQuietZone = 16;

/// The narrowest run of dark or light pixels across the code's picture at
/// `row`: one module (one bar width) in the picture's own pixels.
int narrowestRun(const QImage& picture, int row)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    const uchar* line = grey.constScanLine(std::clamp(row, 0, grey.height() - 1));
    int best = grey.width();
    int run = 1;
    for (int x = 1; x < grey.width(); ++x) {
        if ((line[x] < 128) == (line[x - 1] < 128)) {
            ++run;
        } else {
            best = std::min(best, run);
            run = 1;
        }
    }
    return std::max(1, std::min(best, run));
}

ZXing::BarcodeFormat formatOf(std::uint8_t symbology)
{
    switch (static_cast<BarcodeSymbology>(symbology)) {
    case BarcodeSymbology::QrCode: return ZXing::BarcodeFormat::QRCode;
    case BarcodeSymbology::Ean13: return ZXing::BarcodeFormat::EAN13;
    case BarcodeSymbology::Code128: return ZXing::BarcodeFormat::Code128;
    case BarcodeSymbology::Interleaved2of5: return ZXing::BarcodeFormat::ITF;
    }
    return ZXing::BarcodeFormat::None; // 255: the panel had no item selected
}

/// Whether what was read is the layer's data: EAN-13 adds its check digit to
/// twelve digits, Interleaved 2 of 5 a leading zero to an odd count.
bool sameData(std::uint8_t symbology, const QString& read, const QString& data)
{
    if (read == data)
        return true;
    switch (static_cast<BarcodeSymbology>(symbology)) {
    case BarcodeSymbology::Ean13: return data.size() == 12 && read.size() == 13 && read.startsWith(data);
    case BarcodeSymbology::Interleaved2of5: return read == QLatin1Char('0') + data;
    default: return false;
    }
}

std::optional<QString> decode(const QImage& shown, const QRect& area, ZXing::BarcodeFormat format)
{
    QImage canvas(area.width() + 2 * kQuietZone, area.height() + 2 * kQuietZone, QImage::Format_Grayscale8);
    canvas.fill(255);
    {
        QPainter painter(&canvas);
        painter.drawImage(kQuietZone, kQuietZone, shown.copy(area).convertToFormat(QImage::Format_Grayscale8));
    }
    ZXing::DecodeHints hints;
    hints.setFormats(format);
    hints.setTryHarder(true);
    hints.setTryRotate(false);
    const ZXing::ImageView view(canvas.constBits(), canvas.width(), canvas.height(), ZXing::ImageFormat::Lum,
                                int(canvas.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return std::nullopt;
    return QString::fromStdString(result.text());
}

} // namespace

std::vector<BarcodeWarning> BarcodeCheck::run(const BadgeImageBuilder& builder)
{
    std::vector<BarcodeWarning> warnings;
    const LayeredImage& design = builder.design();
    QImage shown;
    for (int i = 1; i < design.layerCount(); ++i) {
        const DesignLayer& layer = design.layer(i);
        if (layerRole(layer, i) != LayerRole::Barcode || !layer.visible || layer.picture().isNull())
            continue;
        const auto record = BarcodeRecord::fromBytes(layer.userData);
        if (!record || formatOf(record->symbology()) == ZXing::BarcodeFormat::None)
            continue; // no symbology chosen: nothing is drawn to check
        const QString data = record->data();
        const bool qr = record->symbology() == std::uint8_t(BarcodeSymbology::QrCode);
        auto warn = [&](BarcodeWarning::Kind kind, QStringView qrKey, QStringView barKey, QStringList args) {
            warnings.push_back({i, kind, keyedError(qr ? qrKey : barKey, args)});
        };

        // Module size on the badge: the picture's narrowest run scaled to the layer.
        const QImage& picture = layer.picture();
        const int run = narrowestRun(picture, qr ? picture.height() / 2 : picture.height() / 3);
        const double across = double(layer.width) * run / picture.width();
        const double down = double(layer.height) * run / picture.height();
        const double module = qr ? std::min(across, down) : across;

        if (shown.isNull())
            shown = builder.previewImage();
        const QRect area = layer.rect() & shown.rect();
        const auto read = area.isEmpty() ? std::nullopt : decode(shown, area, formatOf(record->symbology()));
        const bool readable = read && sameData(record->symbology(), *read, data);
        if (module < kMinModulePixels)
            warn(BarcodeWarning::Kind::ModulesTooSmall, u"strQrModulesTooSmall", u"strBarcodeBarsTooThin", {data});
        else if (!read)
            warn(BarcodeWarning::Kind::Unreadable, u"strQrUnreadable", u"strBarcodeUnreadable", {data});
        else if (!readable)
            warn(BarcodeWarning::Kind::ReadsOtherData, u"strQrReadsOther", u"strBarcodeReadsOther", {data, *read});

        // Unequal modules: some rows and columns of pixels get one more pixel than others.
        const double whole = std::round(module);
        if (qr && module >= 1.0 && (std::fabs(across - whole) > 0.01 || std::fabs(down - whole) > 0.01)) {
            const double low = std::max(1.0, std::floor(module));
            warnings.push_back({i, BarcodeWarning::Kind::UnevenModules,
                                keyedError(u"strQrUnevenModules", {data, QString::number(module, 'f', 2), QString::number(low),
                                                                   QString::number(low + 1)})});
        }
    }
    return warnings;
}
