/*
 * Draws a barcode with the zint library from settings kept on the generator. Each setter raises
 * the dirty flag only when its value really changes, and picture() returns the cached image while
 * the flag is down. Otherwise it configures a fresh zint symbol, encodes the text's UTF-8 bytes
 * and copies the library's RGB bitmap into an RGB32 QImage. Every failure throws before the cache
 * or the flag is touched, so the previous picture stays and the next call tries again.
 */
#include "designer/BarcodeGenerator.h"

#include "i18n/UserMessage.h"
#include "log/KvellisError.h"

#include <QRegularExpression>

#include <zint.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

/// Owns one zint_symbol; released on every path, errors included.
struct ZintSymbolDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using ZintSymbol = std::unique_ptr<zint_symbol, ZintSymbolDeleter>;

} // namespace

// Strips a leading "Error NNN:" or "Warning:", in any case, and capitalises the rest: "Error 310:
// input too long" becomes "Input too long". Text without that prefix only gets its first letter
// raised.
QString withoutLibraryCode(const QString& libraryText)
{
    // "Error 310: Input too long" — the number means nothing to a person.
    static const QRegularExpression code(QStringLiteral("^\\s*(Error|Warning)\\s*\\d*\\s*:\\s*"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString text = libraryText;
    text.remove(code);
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

int BarcodeGenerator::zintSymbolType(BarcodeSymbology s)
{
    switch (s) {
    case BarcodeSymbology::QrCode: return BARCODE_QRCODE;
    case BarcodeSymbology::Ean13: return BARCODE_EANX;
    case BarcodeSymbology::Code128: return BARCODE_CODE128;
    case BarcodeSymbology::Interleaved2of5: return BARCODE_C25INTER;
    }
    // Reached only for a value outside the four named symbologies, which is then drawn as a QR
    // code.
    return BARCODE_QRCODE;
}

void BarcodeGenerator::setSymbology(BarcodeSymbology s)
{
    // An equal value leaves the dirty flag alone so the cached picture survives. Every setter
    // below works the same way.
    if (s != m_symbology) {
        m_symbology = s;
        m_dirty = true;
    }
}

void BarcodeGenerator::setInputText(const QString& text)
{
    if (text != m_inputText) {
        m_inputText = text;
        m_dirty = true;
    }
}

void BarcodeGenerator::setBarHeight(int height)
{
    if (height != m_barHeight) {
        m_barHeight = height;
        m_dirty = true;
    }
}

void BarcodeGenerator::setScale(double scale)
{
    if (scale != m_scale) {
        m_scale = scale;
        m_dirty = true;
    }
}

void BarcodeGenerator::setShowText(bool on)
{
    if (on != m_showText) {
        m_showText = on;
        m_dirty = true;
    }
}

QImage BarcodeGenerator::picture()
{
    if (!m_dirty && !m_picture.isNull())
        return m_picture;

    ZintSymbol symbol(ZBarcode_Create());
    if (!symbol)
        throw KvellisError(QStringLiteral("The barcode library is out of memory"));
    symbol->symbology = zintSymbolType(m_symbology);
    if (m_symbology == BarcodeSymbology::Ean13) {
        // The library's EAN takes any length up to 13 and quietly makes an
        // EAN-8 or an add-on of shorter data: an EAN-13 takes 12 digits, or
        // 13 whose last is the check digit the library then verifies.
        const bool digitsOnly = std::all_of(m_inputText.begin(), m_inputText.end(),
                                            [](QChar c) { return c >= u'0' && c <= u'9'; });
        // Only all-digit input is counted here: "12345678" throws with count 8. Input containing
        // any non-digit is left for the library to refuse.
        if (digitsOnly && m_inputText.size() != 12 && m_inputText.size() != 13) {
            const QString count = QString::number(m_inputText.size());
            throw KvellisError(QStringLiteral("Error: an EAN-13 takes 12 digits, or 13 with the check digit (%1 given)").arg(count),
                               QStringLiteral("strEan13Length"), {count});
        }
        // Thirteen characters switch to the type that treats the last digit as a check digit and
        // verifies it.
        if (m_inputText.size() == 13)
            symbol->symbology = BARCODE_EANX_CHK;
    }
    symbol->height = static_cast<float>(m_barHeight);
    symbol->scale = static_cast<float>(m_scale);
    symbol->show_hrt = m_showText ? 1 : 0;
    std::strcpy(symbol->fgcolour, "000000");
    std::strcpy(symbol->bgcolour, "ffffff");
    symbol->fontsize = 8;
    symbol->whitespace_width = 0;
    symbol->whitespace_height = 0;
    symbol->border_width = 0;
    // The UTF-8 bytes are handed to the library as raw data, without conversion.
    symbol->input_mode = DATA_MODE;
    symbol->output_options = 0;

    const QByteArray data = m_inputText.toUtf8();
    const int rc = ZBarcode_Encode_and_Buffer(symbol.get(), reinterpret_cast<const unsigned char*>(data.constData()),
                                              static_cast<int>(data.size()), 0);
    if (rc >= ZINT_ERROR) // warnings below ZINT_ERROR still give a picture
        throw keyedError(u"strBarcodeRefused", {withoutLibraryCode(QString::fromUtf8(symbol->errtxt))});
    if (!symbol->bitmap || symbol->bitmap_width <= 0 || symbol->bitmap_height <= 0)
        throw KvellisError(QStringLiteral("The barcode library returned no picture"));

    const int w = symbol->bitmap_width;
    const int h = symbol->bitmap_height;
    QImage image(w, h, QImage::Format_RGB32);
    const unsigned char* src = symbol->bitmap;
    // The bitmap holds three bytes (red, green, blue) per pixel with rows back to back. That is
    // why src steps by 3 and is never reset per row.
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x, src += 3)
            line[x] = qRgb(src[0], src[1], src[2]);
    }
    // The cache and the flag are updated only after a full success.
    m_picture = image;
    m_dirty = false;
    return m_picture;
}
