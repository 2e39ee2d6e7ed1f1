#pragma once

#include "link/ByteArray.h"

#include <QString>

#include <cstddef>
#include <cstdint>

// Byte, hexadecimal, checksum and digest helpers shared by the link, the image
// transfer and the firmware update.

/// Appends one byte.
void AddByte(ByteArray& bytes, std::uint8_t value);

/// Appends the whole source; nothing happens when it is empty.
void AddBytes(ByteArray& destination, const ByteArray& source);

/// Copies count bytes of source, from sourceIndex on, into destination from
/// destinationIndex on; the destination grows when the range reaches past its end.
/// A source range outside the source is a programming error: throws std::out_of_range.
void CopyBytes(const ByteArray& source, std::ptrdiff_t sourceIndex, ByteArray& destination,
               std::ptrdiff_t destinationIndex, std::ptrdiff_t count);

/// The word as two bytes, low byte first.
ByteArray WordToBytes(std::uint16_t value);

/// Two upper-case hexadecimal digits per byte, no separators, for the first
/// count bytes (at most the whole array).
QString BytesToHexStr(const ByteArray& bytes, std::size_t count);
QString BytesToHexStr(const ByteArray& bytes);

/// count / 2 bytes read as hexadecimal pairs from the start of text; reading stops
/// at the first pair that is not two hexadecimal digits, and the bytes not written
/// stay 0.
ByteArray HexStrToBytes(const QString& text, int count);

/// The first byte is the high byte.
std::uint16_t ReadBigEndianWord(std::uint8_t first, std::uint8_t second);

/// CRC-16/CCITT-FALSE: polynomial 0x1021, initial value 0xFFFF, no reflection,
/// no final XOR.
std::uint16_t CalcCRC16(const ByteArray& bytes);

/// For x >= 0: the whole part of x, plus 1 when x has a fractional part.
int RoundUp(double x);

/// MD5 digest of the file as 32 upper-case hexadecimal digits, read in pieces;
/// empty text when the file cannot be read (it then never equals a digest).
QString GetFileMD5(const QString& fileName);
