/*
 * Tests the byte helpers: hex text in both directions, little-endian words beside the one
 * big-endian reader, the CRC-16, appending and copying bytes, rounding up to whole chunks, and the
 * MD5 of a file. Each test includes empty, short or bad input.
 */
#include "link/UtilsCommon.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

TEST(UtilsCommon, HexTextRoundTripsAndStopsAtTheFirstBadPair)
{
    EXPECT_EQ(BytesToHexStr(ByteArray{0x0A, 0xFF}), QStringLiteral("0AFF"));
    // The second argument caps how many bytes are written: 2 of 3 bytes gives 0AFF, and a cap of 5
    // on a single byte gives just 01.
    EXPECT_EQ(BytesToHexStr(ByteArray{0x0A, 0xFF, 0x10}, 2), QStringLiteral("0AFF"));
    EXPECT_EQ(BytesToHexStr(ByteArray{0x01}, 5), QStringLiteral("01"));
    EXPECT_EQ(BytesToHexStr(ByteArray{}), QString());

    struct Case { const char* text; int count; ByteArray expected; };
    // count is a number of characters, so count / 2 bytes come back: 6 gives 3 bytes, 3 gives 1
    // and 0 gives none. A bad pair such as 1G leaves its byte and all later ones zero, and text
    // shorter than count also leaves zeros.
    const Case cases[] = {
        {"000003", 6, {0x00, 0x00, 0x03}},
        {"1G", 2, {0x00}},
        {"abCD", 4, {0xAB, 0xCD}},
        {"00001", 6, {0x00, 0x00, 0x00}},   // odd text: the last half pair is not a pair
        {"000012", 6, {0x00, 0x00, 0x12}},
        {"0000012", 6, {0x00, 0x00, 0x01}}, // two-digit type code: first six characters only
        {"12Zz34", 6, {0x12, 0x00, 0x00}},  // bytes after the bad pair stay 0
        {"", 4, {0x00, 0x00}},
        {"FFFF", 3, {0xFF}},
        {"FF", 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexStrToBytes(QString::fromLatin1(c.text), c.count), c.expected) << c.text;
}

TEST(UtilsCommon, WordsAreLittleEndianExceptTheBigEndianReader)
{
    EXPECT_EQ(WordToBytes(0x03EC), (ByteArray{0xEC, 0x03}));
    EXPECT_EQ(WordToBytes(0), (ByteArray{0x00, 0x00}));
    EXPECT_EQ(ReadBigEndianWord(0x01, 0x03), 0x0103);
    // Exchanging the bytes of version 1.3 and writing low byte first puts the major first.
    const std::uint16_t version = 0x0103;
    // 0x0103 splits into low byte 0x03 and high byte 0x01. Read as big-endian they give 0x0301,
    // whose low byte 0x01 is written first.
    EXPECT_EQ(WordToBytes(ReadBigEndianWord(version & 0xFF, version >> 8)), (ByteArray{0x01, 0x03}));
}

TEST(UtilsCommon, Crc16IsCcittFalse)
{
    const QByteArray check("123456789");
    // 0x29B1 is the CCITT-FALSE check value for "123456789". Empty input returns the start value
    // 0xFFFF unchanged.
    EXPECT_EQ(CalcCRC16(ByteArray(check.begin(), check.end())), 0x29B1);
    EXPECT_EQ(CalcCRC16({}), 0xFFFF);
    EXPECT_EQ(CalcCRC16({0x00}), 0xE1F0);
}

TEST(UtilsCommon, AppendAndCopy)
{
    ByteArray bytes{1};
    AddByte(bytes, 2);
    AddBytes(bytes, {});
    AddBytes(bytes, {3, 4});
    EXPECT_EQ(bytes, (ByteArray{1, 2, 3, 4}));

    ByteArray destination{9, 9};
    // Copies 3 bytes from offset 1 into destination at offset 1, which grows it from 2 to 4 bytes.
    // A count of 0 starting at the very end of the source is allowed.
    CopyBytes(bytes, 1, destination, 1, 3);
    EXPECT_EQ(destination, (ByteArray{9, 2, 3, 4}));
    CopyBytes(bytes, 4, destination, 0, 0);
    EXPECT_EQ(destination, (ByteArray{9, 2, 3, 4}));

    // Offset 2 plus 3 bytes runs past the 4-byte source, and -1 is negative. Both throw without
    // writing, as the unchanged destination shows.
    EXPECT_THROW(CopyBytes(bytes, 2, destination, 0, 3), std::out_of_range);
    EXPECT_THROW(CopyBytes(bytes, -1, destination, 0, 1), std::out_of_range);
    EXPECT_EQ(destination, (ByteArray{9, 2, 3, 4}));
}

TEST(UtilsCommon, RoundUpCountsChunks)
{
    struct Case { double x; int expected; };
    const Case cases[] = {{0.0, 0}, {1.0, 1}, {2.5, 3}, {3.0, 3}, {0.001, 1}, {70.0, 70}, {69.999, 70}};
    for (const Case& c : cases)
        EXPECT_EQ(RoundUp(c.x), c.expected) << c.x;
    // 70000 / 1000.0 is exactly 70 and must not gain an extra chunk, while 2500 bytes need 3
    // chunks.
    EXPECT_EQ(RoundUp(70000 / 1000.0), 70);
    EXPECT_EQ(RoundUp(2500 / 1000.0), 3);
}

TEST(UtilsCommon, FileMd5IsUpperCaseHexOfTheWholeFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath("empty.bin");
    const QString big = dir.filePath("big.bin");
    {
        QFile f(empty);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QFile g(big);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        // Larger than any read piece, so the digest covers more than one read.
        g.write(QByteArray(300000, 'a'));
    }
    // The empty file gives the well-known MD5 of no bytes, and a missing file gives empty text.
    EXPECT_EQ(GetFileMD5(empty), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
    const QString fromQt = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray(300000, 'a'), QCryptographicHash::Md5).toHex().toUpper());
    EXPECT_EQ(GetFileMD5(big), fromQt);
    EXPECT_EQ(GetFileMD5(dir.filePath("missing.bin")), QString());
}
