/*
 * Stateless helpers on ByteArray: appending and copying bytes, a little-endian word out and a
 * big-endian word in, hexadecimal text in both directions, a CRC-16 over a buffer, rounding up,
 * and an MD5 digest of a file.
 */
#include "link/UtilsCommon.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <stdexcept>

void AddByte(ByteArray& bytes, std::uint8_t value)
{
    bytes.push_back(value);
}

void AddBytes(ByteArray& destination, const ByteArray& source)
{
    destination.insert(destination.end(), source.begin(), source.end());
}

void CopyBytes(const ByteArray& source, std::ptrdiff_t sourceIndex, ByteArray& destination,
               std::ptrdiff_t destinationIndex, std::ptrdiff_t count)
{
    // Only the source range is bounded here; the destination just needs a non-negative start,
    // because it grows to fit.
    if (sourceIndex < 0 || count < 0 || destinationIndex < 0
        || sourceIndex + count > static_cast<std::ptrdiff_t>(source.size()))
        throw std::out_of_range("Assertion failure: CopyBytes source range outside the source");
    // For example, with a destination of size 4, destinationIndex 3 and count 5, end is 8. The
    // destination is zero-filled up to 8 and bytes 0 to 2 are kept.
    const auto end = static_cast<std::size_t>(destinationIndex + count);
    if (destination.size() < end)
        destination.resize(end);
    std::copy_n(source.begin() + sourceIndex, count, destination.begin() + destinationIndex);
}

ByteArray WordToBytes(std::uint16_t value)
{
    // For example, 0x1234 gives {0x34, 0x12}.
    return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
}

QString BytesToHexStr(const ByteArray& bytes, std::size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    // A count beyond the array is clamped, so reading never runs past the end.
    count = std::min(count, bytes.size());
    QString text;
    text.reserve(static_cast<qsizetype>(count * 2));
    for (std::size_t i = 0; i < count; ++i) {
        // The high nibble comes first, so 0x3A gives "3A".
        text.append(QLatin1Char(digits[bytes[i] >> 4]));
        text.append(QLatin1Char(digits[bytes[i] & 0x0F]));
    }
    return text;
}

QString BytesToHexStr(const ByteArray& bytes)
{
    return BytesToHexStr(bytes, bytes.size());
}

namespace {
int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}
} // namespace

ByteArray HexStrToBytes(const QString& text, int count)
{
    // count counts hexadecimal digits, so an odd count drops its last digit: 5 gives 2 bytes. A
    // negative count gives an empty array.
    const int size = std::max(count, 0) / 2;
    ByteArray bytes(static_cast<std::size_t>(size), 0);
    for (int i = 0; i < size; ++i) {
        const qsizetype at = qsizetype(i) * 2;
        // Reading stops when the text has no full pair left at this position.
        if (at + 1 >= text.size())
            break;
        const int high = hexDigitValue(text.at(at));
        const int low = hexDigitValue(text.at(at + 1));
        if (high < 0 || low < 0)
            break;
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return bytes;
}

std::uint16_t ReadBigEndianWord(std::uint8_t first, std::uint8_t second)
{
    // For example, 0x12 and 0x34 give 0x1234; the byte is promoted to int before the shift, so its
    // bits are kept.
    return static_cast<std::uint16_t>(first << 8 | second);
}

std::uint16_t CalcCRC16(const ByteArray& bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t b : bytes) {
        // Each byte enters the high half, most significant bit first. Each bit step shifts out the
        // top bit and XORs in 0x1021 when that bit was set.
        crc ^= static_cast<std::uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

int RoundUp(double x)
{
    const double whole = std::floor(x);
    // For example, 2.3 gives 2 + 1 = 3, and 4.0 gives exactly 4.
    return static_cast<int>(whole) + (x > whole ? 1 : 0);
}

QString GetFileMD5(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    // addData with a device reads the file to its end; it returns false when reading fails.
    if (!hash.addData(&file))
        return {};
    // toHex gives lower-case digits; toUpper turns them into the 32 upper-case digits.
    return QString::fromLatin1(hash.result().toHex().toUpper());
}
