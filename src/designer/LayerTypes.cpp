/*
 * Parses and prints the 16-byte layer identifier and supplies two fixed identifiers. fromString
 * and toString use the same byte order table, so text parsed and printed again yields the same
 * bytes, upper-cased and in braces.
 */
#include "designer/LayerTypes.h"

namespace {

// Returns one hex digit's value in either case, or -1 so the caller can reject the text.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

LayerGuid guidOf(const char* text)
{
    // The parse result is dereferenced unchecked, so this helper is only for well-formed literal
    // text.
    return *LayerGuid::fromString(QString::fromLatin1(text));
}

} // namespace

std::optional<LayerGuid> LayerGuid::fromString(const QString& text)
{
    QString t = text.trimmed();
    // Braces are removed only as a matching pair; text with one brace is then the wrong length and
    // rejected.
    if (t.startsWith(u'{') && t.endsWith(u'}'))
        t = t.mid(1, t.size() - 2);
    // 8-4-4-4-12 hexadecimal digits.
    if (t.size() != 36 || t[8] != u'-' || t[13] != u'-' || t[18] != u'-' || t[23] != u'-')
        return std::nullopt;
    // With the dashes gone 32 digits remain, read in pairs into bytes in text order.
    const QString hex = QString(t).remove(u'-');
    std::array<std::uint8_t, 16> plain{};
    for (int i = 0; i < 16; ++i) {
        const int hi = hexValue(hex[2 * i]);
        const int lo = hexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        plain[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    // The first three fields are kept little-endian, as in a Windows GUID.
    LayerGuid g;
    // Byte i of the result comes from text byte order[i], reversing the first 4-byte field and
    // each of the next two 2-byte fields: text starting 01020304-0506-0708 gives bytes 04 03 02 01
    // 06 05 08 07.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i)
        g.bytes[i] = plain[order[i]];
    return g;
}

QString LayerGuid::toString() const
{
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    QString out = QStringLiteral("{");
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += u'-';
        out += QStringLiteral("%1").arg(bytes[order[i]], 2, 16, QLatin1Char('0')).toUpper();
    }
    out += u'}';
    return out;
}

bool LayerGuid::isNull() const
{
    for (auto b : bytes)
        if (b != 0)
            return false;
    return true;
}

const LayerGuid& barcodeLayerGuid()
{
    static const LayerGuid g = guidOf("{CC393DBB-1F87-220D-D5A9-C4760A49C498}");
    return g;
}

const LayerGuid& photoLayerGuid()
{
    static const LayerGuid g = guidOf("{2EA0A1C7-1D1B-4CC9-83C2-DD1BD337BD46}");
    return g;
}
