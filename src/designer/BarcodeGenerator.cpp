#include "designer/BarcodeGenerator.h"

#include "i18n/UserMessage.h"
#include "log/KvellisError.h"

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

/// The first character of `data` that `allowed` refuses, or nothing.
std::optional<QString> firstRefused(const QString& data, bool (*allowed)(char32_t))
{
    for (const char32_t c : data.toUcs4()) {
        if (!allowed(c))
            return QString::fromUcs4(&c, 1);
    }
    return std::nullopt;
}

bool isDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

/// ISO 8859-1: what Code 128 can carry, the upper half through its FNC4 shift.
bool isLatin1(char32_t c)
{
    return c <= 0xFF;
}

/// The check digit of the first twelve digits of an EAN-13.
int ean13CheckDigit(const QString& digits)
{
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (digits[i].unicode() - u'0') * (i % 2 == 0 ? 1 : 3);
    return (10 - sum % 10) % 10;
}

} // namespace

QString BarcodeGenerator::displayName(BarcodeSymbology s)
{
    switch (s) {
    case BarcodeSymbology::QrCode: return QStringLiteral("QR Code");
    case BarcodeSymbology::Ean13: return QStringLiteral("EAN-13");
    case BarcodeSymbology::Code128: return QStringLiteral("Code 128");
    case BarcodeSymbology::Interleaved2of5: return QStringLiteral("Interleaved 2 of 5");
    }
    return QStringLiteral("QR Code");
}

std::optional<KvellisError> BarcodeGenerator::refusal(BarcodeSymbology s, const QString& data)
{
    if (data.isEmpty())
        return keyedError(u"strBarcodeNoData");
    switch (s) {
    case BarcodeSymbology::QrCode: break; // any text, as UTF-8 bytes
    case BarcodeSymbology::Ean13:
        if (const auto bad = firstRefused(data, isDigit))
            return keyedError(u"strBarcodeDigitsOnly", {displayName(s), *bad});
        // The library's EAN takes any length up to 13 and quietly makes an
        // EAN-8 or an add-on of shorter data.
        if (data.size() != 12 && data.size() != 13)
            return keyedError(u"strEan13Length", {QString::number(data.size())});
        if (data.size() == 13 && data[12].unicode() - u'0' != ean13CheckDigit(data))
            return keyedError(u"strEan13CheckDigit", {data.left(12), QString::number(ean13CheckDigit(data)), data.right(1)});
        break;
    case BarcodeSymbology::Code128:
        if (const auto bad = firstRefused(data, isLatin1))
            return keyedError(u"strCode128Latin1", {*bad});
        break;
    case BarcodeSymbology::Interleaved2of5:
        if (const auto bad = firstRefused(data, isDigit))
            return keyedError(u"strBarcodeDigitsOnly", {displayName(s), *bad});
        break;
    }
    return std::nullopt;
}

int BarcodeGenerator::zintSymbolType(BarcodeSymbology s)
{
    switch (s) {
    case BarcodeSymbology::QrCode: return BARCODE_QRCODE;
    case BarcodeSymbology::Ean13: return BARCODE_EANX;
    case BarcodeSymbology::Code128: return BARCODE_CODE128;
    case BarcodeSymbology::Interleaved2of5: return BARCODE_C25INTER;
    }
    return BARCODE_QRCODE;
}

void BarcodeGenerator::setSymbology(BarcodeSymbology s)
{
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
    if (auto refused = refusal(m_symbology, m_inputText))
        throw *refused;
    if (m_symbology == BarcodeSymbology::Ean13 && m_inputText.size() == 13)
        symbol->symbology = BARCODE_EANX_CHK; // the last digit is the check digit, verified above
    symbol->height = static_cast<float>(m_barHeight);
    symbol->scale = static_cast<float>(m_scale);
    symbol->show_hrt = m_showText ? 1 : 0;
    std::strcpy(symbol->fgcolour, "000000");
    std::strcpy(symbol->bgcolour, "ffffff");
    symbol->fontsize = 8;
    symbol->whitespace_width = 0;
    symbol->whitespace_height = 0;
    symbol->border_width = 0;
    symbol->input_mode = DATA_MODE;
    symbol->output_options = 0;

    // Code 128 carries ISO 8859-1 bytes; UTF-8 bytes there would read as
    // other characters. A QR code carries the text's UTF-8 bytes.
    const QByteArray data = m_symbology == BarcodeSymbology::Code128 ? m_inputText.toLatin1() : m_inputText.toUtf8();
    const int rc = ZBarcode_Encode_and_Buffer(symbol.get(), reinterpret_cast<const unsigned char*>(data.constData()),
                                              static_cast<int>(data.size()), 0);
    // Warnings below ZINT_ERROR still give a picture. The library's own text
    // starts with its error number: people get the reason in our words.
    if (rc == ZINT_ERROR_TOO_LONG)
        throw keyedError(u"strBarcodeTooLong", {displayName(m_symbology), QString::number(m_inputText.size())});
    if (rc >= ZINT_ERROR)
        throw keyedError(u"strBarcodeRefused", {displayName(m_symbology)});
    if (!symbol->bitmap || symbol->bitmap_width <= 0 || symbol->bitmap_height <= 0)
        throw KvellisError(QStringLiteral("The barcode library returned no picture"));

    const int w = symbol->bitmap_width;
    const int h = symbol->bitmap_height;
    QImage image(w, h, QImage::Format_RGB32);
    const unsigned char* src = symbol->bitmap;
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x, src += 3)
            line[x] = qRgb(src[0], src[1], src[2]);
    }
    m_picture = image;
    m_dirty = false;
    return m_picture;
}
