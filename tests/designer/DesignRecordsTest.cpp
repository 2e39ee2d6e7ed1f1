/*
 * Fixes the byte layout of the two fixed-size records the designer stores: TemplateRecord is 268
 * bytes and BarcodeRecord is 264 bytes. Each holds a length-prefixed UTF-8 text and little-endian
 * 32-bit integers at fixed offsets. fromBytes accepts only the exact size. A record that was read
 * writes back every byte unchanged, so each setter rewrites only its own field. Texts are cut to
 * at most 255 bytes without splitting a character; layer GUID markers and the layer colour
 * conversion are checked as well.
 */
#include "designer/DesignRecords.h"
#include "designer/LayerTypes.h"

#include <gtest/gtest.h>

namespace {

// Narrows each int to a byte, so the test tables can be written as plain numbers.
ByteArray bytesOf(std::initializer_list<int> values)
{
    ByteArray out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Copies length bytes from offset; the caller keeps offset + length within b.
ByteArray slice(const ByteArray& b, std::size_t offset, std::size_t length)
{
    return ByteArray(b.begin() + static_cast<std::ptrdiff_t>(offset), b.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

} // namespace

TEST(DesignRecords, TemplateRecordLayout)
{
    TemplateRecord r;
    r.setTypeName(QStringLiteral("2.9 BWR"));
    r.setBackground(0x0000FF);
    r.setWidth(296);
    r.setHeight(128);
    const ByteArray b = r.toBytes();
    // Layout: byte 0 is the name length and the name starts at byte 1, in a field that ends by
    // offset 256. Background is at 256, width at 260 and height at 264, each four bytes
    // little-endian. So 296 = 0x128 is stored as 28 01 00 00.
    ASSERT_EQ(b.size(), 268u);
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(slice(b, 1, 7), bytesOf({'2', '.', '9', ' ', 'B', 'W', 'R'}));
    EXPECT_EQ(slice(b, 256, 12), bytesOf({0xFF, 0, 0, 0, 0x28, 0x01, 0, 0, 0x80, 0, 0, 0}));
    EXPECT_EQ(r.typeName(), QStringLiteral("2.9 BWR"));
    EXPECT_EQ(r.width(), 296);
    EXPECT_EQ(r.height(), 128);
    EXPECT_EQ(r.background(), 0x0000FFu);
}

TEST(DesignRecords, RecordsKeepEveryByteTheyRead)
{
    // Distinct byte patterns fill every position, including ones no getter reads, so any byte the
    // record drops or rewrites shows up in the comparison.
    ByteArray t(268);
    ByteArray c(264);
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = static_cast<std::uint8_t>(i * 53 + 5);
    // Only the length bytes are set to small values so that the texts fit inside their fields.
    t[0] = 3; // name length
    c[1] = 4; // data length
    const auto tr = TemplateRecord::fromBytes(t);
    const auto cr = BarcodeRecord::fromBytes(c);
    ASSERT_TRUE(tr && cr);
    EXPECT_EQ(tr->toBytes(), t);
    EXPECT_EQ(cr->toBytes(), c);
    EXPECT_EQ(tr->typeNameBytes(), slice(t, 1, 3));
    EXPECT_EQ(cr->dataBytes(), slice(c, 2, 4));

    // A changed field touches only its own bytes.
    TemplateRecord changed = *tr;
    changed.setBackground(0x123456);
    ByteArray expected = t;
    expected[256] = 0x56;
    expected[257] = 0x34;
    expected[258] = 0x12;
    expected[259] = 0x00;
    EXPECT_EQ(changed.toBytes(), expected);

    // Any size other than the exact record size is refused, including the other record's size and
    // an empty array.
    EXPECT_FALSE(TemplateRecord::fromBytes(ByteArray(264)));
    EXPECT_FALSE(TemplateRecord::fromBytes(ByteArray(269)));
    EXPECT_FALSE(BarcodeRecord::fromBytes(ByteArray(268)));
    EXPECT_FALSE(BarcodeRecord::fromBytes({}));
}

TEST(DesignRecords, BarcodeRecordLayout)
{
    // A default record has symbology 0, no text shown, height 30 and empty data.
    BarcodeRecord fresh;
    EXPECT_EQ(fresh.symbology(), 0);
    EXPECT_FALSE(fresh.showText());
    EXPECT_EQ(fresh.height(), 30);
    EXPECT_EQ(fresh.data(), QString());

    BarcodeRecord r;
    r.setSymbology(1);
    r.setData(QStringLiteral("5901234123457"));
    r.setShowText(true);
    // A height with four distinct bytes shows the byte order at offsets 260 to 263. Byte 0 holds
    // the symbology, byte 1 the data length, the data starts at byte 2, and byte 257 holds the
    // show-text flag.
    r.setHeight(0x01020304);
    const ByteArray b = r.toBytes();
    ASSERT_EQ(b.size(), 264u);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 13);
    EXPECT_EQ(slice(b, 2, 13), ByteArray({'5', '9', '0', '1', '2', '3', '4', '1', '2', '3', '4', '5', '7'}));
    EXPECT_EQ(b[257], 1);
    EXPECT_EQ(slice(b, 260, 4), bytesOf({4, 3, 2, 1}));
    // Symbology 255 is kept as written, not clamped to a known value.
    r.setSymbology(255); // the panel with no item selected
    EXPECT_EQ(BarcodeRecord::fromBytes(r.toBytes())->symbology(), 255);
}

TEST(DesignRecords, TextsAreCutTo255BytesBetweenCharacters)
{
    struct Case {
        QString text;
        std::size_t bytes;
    };
    const QString han(QChar(0x4E2D)); // three bytes in UTF-8
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // four bytes, a surrogate pair
    // Traced: 300 ASCII bytes are cut to 255. 85 three-byte characters fill exactly 255. "a" plus
    // 84 of them makes 253, where one more would make 256. "ab" plus 63 four-byte characters makes
    // 254, and "abc" plus 63 makes 255.
    const Case cases[] = {
        {QString(300, u'x'), 255},
        {han.repeated(85), 255},
        {QStringLiteral("a") + han.repeated(100), 253},
        {QStringLiteral("ab") + emoji.repeated(70), 254},
        {QStringLiteral("abc") + emoji.repeated(70), 255},
        {QString(), 0},
    };
    for (const Case& c : cases) {
        TemplateRecord r;
        r.setTypeName(c.text);
        EXPECT_EQ(r.typeNameBytes().size(), c.bytes) << c.text.left(4).toStdString();
        // The decoded text must be a prefix of the input and contain no replacement character,
        // which shows that no character was split. The barcode data field must cut the same way.
        EXPECT_EQ(c.text.left(r.typeName().size()), r.typeName());
        EXPECT_FALSE(r.typeName().contains(QChar::ReplacementCharacter));
        BarcodeRecord b;
        b.setData(c.text);
        EXPECT_EQ(b.dataBytes().size(), c.bytes);
        EXPECT_EQ(b.data(), r.typeName());
    }
}

TEST(DesignRecords, LayerMarkers)
{
    // The stored bytes and the brace form are each compared against fixed values.
    EXPECT_EQ(barcodeLayerGuid().bytes, (std::array<std::uint8_t, 16>{0xBB, 0x3D, 0x39, 0xCC, 0x87, 0x1F, 0x0D, 0x22, 0xD5,
                                                                       0xA9, 0xC4, 0x76, 0x0A, 0x49, 0xC4, 0x98}));
    EXPECT_EQ(photoLayerGuid().toString(), QStringLiteral("{2EA0A1C7-1D1B-4CC9-83C2-DD1BD337BD46}"));
    EXPECT_EQ(barcodeLayerGuid().toString(), QStringLiteral("{CC393DBB-1F87-220D-D5A9-C4760A49C498}"));
    // fromString also accepts lowercase text without braces.
    EXPECT_EQ(LayerGuid::fromString(QStringLiteral("cc393dbb-1f87-220d-d5a9-c4760a49c498")), barcodeLayerGuid());
    EXPECT_NE(barcodeLayerGuid(), photoLayerGuid());
    EXPECT_TRUE(LayerGuid().isNull());
    // Rejected: an empty string, one digit short, a non-hex digit, and digits without dashes
    // followed by extra characters.
    for (const char* bad : {"", "{CC393DBB-1F87-220D-D5A9-C4760A49C49}", "{CC393DBB-1F87-220D-D5A9-C4760A49C49G}",
                            "CC393DBB1F87220DD5A9C4760A49C498XXXX"})
        EXPECT_FALSE(LayerGuid::fromString(QString::fromLatin1(bad))) << bad;
}

TEST(DesignRecords, ColourConversion)
{
    // A layer colour holds red in its low byte. Conversion to QRgb swaps the red and blue bytes
    // and adds opaque alpha; the reverse drops alpha, so 0xFF112233 becomes 0x332211.
    EXPECT_EQ(layerColorToRgb(0x0000FF), 0xFFFF0000u); // red in the low byte
    EXPECT_EQ(rgbToLayerColor(0xFF112233u), 0x332211u);
}
