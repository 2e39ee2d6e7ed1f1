#include "link/FrameCodec.h"
#include "link/UtilsCommon.h"

#include <gtest/gtest.h>

namespace {
ByteArray hex(const char* text)
{
    const QString t = QString::fromLatin1(text).remove(' ');
    return HexStrToBytes(t, static_cast<int>(t.size()));
}
} // namespace

TEST(FrameCodec, BuildsFramesWithStuffedLengthAndPayload)
{
    struct Case { std::uint8_t code; ByteArray payload; ByteArray expected; };
    const Case cases[] = {
        {0xA3, {}, hex("89 00 A3 00 00 98")},
        {0xAA, {0x00, 0x00, 0x01}, hex("89 00 AA 03 00 00 00 01 98")},
        {0xAA, {0x00, 0x00, 0x03}, hex("89 00 AA 03 00 00 00 03 98")},
        {0xBB, {0x89, 0x88, 0x98, 0x00}, hex("89 00 BB 04 00 88 89 88 88 88 98 00 98")},
        // Markers as code are never stuffed.
        {0x89, {}, hex("89 00 89 00 00 98")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(buildFrame(c.code, c.payload), c.expected) << BytesToHexStr(c.expected).toStdString();

    // 136 payload bytes: the length 0x88 is itself stuffed.
    const ByteArray frame136 = buildFrame(0xBB, ByteArray(136, 0x01));
    EXPECT_EQ(ByteArray(frame136.begin(), frame136.begin() + 6), hex("89 00 BB 88 88 00"));
    EXPECT_EQ(frame136.size(), 6u + 136u + 1u);

    const ByteArray frame1004 = buildFrame(0xBB, ByteArray(1004, 0x00));
    EXPECT_EQ(frame1004[3], 0xEC);
    EXPECT_EQ(frame1004[4], 0x03);
    EXPECT_EQ(frame1004.size(), 1010u);

    // Length modulo 65536.
    const ByteArray huge = buildFrame(0xBB, ByteArray(65536 + 2, 0x00));
    EXPECT_EQ(huge[3], 0x02);
    EXPECT_EQ(huge[4], 0x00);
}

TEST(FrameCodec, ReaderReturnsWholeUnstuffedFramesWhateverTheSplit)
{
    // Stuffed bytes in the length field and at payload offsets 5, 6 and 7.
    ByteArray payload(136, 0x11);
    payload[0] = 0x89;
    payload[1] = 0x98;
    payload[2] = 0x88;
    const ByteArray a = buildFrame(0xBB, payload);
    const ByteArray b = hex("89 00 A3 02 00 01 08 98");
    const ByteArray c = buildFrame(0xDD, {0x02});

    ByteArray stream = hex("00 13 98 88");   // garbage before the first frame
    AddBytes(stream, a);
    AddBytes(stream, hex("FF 00"));          // garbage between frames
    AddBytes(stream, b);
    AddBytes(stream, c);                     // back to back

    // Every split: one piece, single bytes, and every two-piece cut.
    std::vector<std::vector<std::size_t>> splits{{stream.size()}, std::vector<std::size_t>(stream.size(), 1)};
    for (std::size_t cut = 1; cut < stream.size(); ++cut)
        splits.push_back({cut, stream.size() - cut});

    for (const auto& sizes : splits) {
        FrameReader reader;
        std::vector<LinkFrame> frames;
        std::size_t at = 0;
        for (const std::size_t n : sizes) {
            for (LinkFrame& f : reader.feed(stream.data() + at, n))
                frames.push_back(std::move(f));
            at += n;
        }
        ASSERT_EQ(frames.size(), 3u) << "pieces " << sizes.size() << " first " << sizes.front();
        EXPECT_EQ(frames[0].code, 0xBB);
        EXPECT_EQ(frames[0].payload, payload);
        EXPECT_EQ(frames[0].lengthField, 136);
        EXPECT_EQ(frames[0].raw[5], 0x89);
        EXPECT_EQ(frames[0].raw[6], 0x98);
        EXPECT_EQ(frames[0].raw[7], 0x88);
        EXPECT_EQ(frames[0].raw.size(), 6u + 136u);
        EXPECT_EQ(frames[1].raw, b);
        EXPECT_EQ(frames[1].payload, (ByteArray{0x01, 0x08}));
        EXPECT_EQ(frames[2].code, 0xDD);
        EXPECT_EQ(frames[2].payload, ByteArray{0x02});
        EXPECT_FALSE(reader.inFrame());
    }
}

TEST(FrameCodec, ReaderRecoversFromBrokenFramesAndKeepsShortOnes)
{
    FrameReader reader;
    // A frame cut off by a new start marker is dropped; the new one is read.
    auto frames = reader.feed(hex("89 00 AA 03 00 89 00 A3 02 00 02 0A 98"));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].code, 0xA3);
    EXPECT_EQ(frames[0].payload, (ByteArray{0x02, 0x0A}));
    EXPECT_GT(reader.discardedBytes(), 0u);

    // An end marker in place of the code ends a broken frame.
    frames = reader.feed(hex("89 98 89 00 AA 01 00 00 98"));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].code, 0xAA);
    EXPECT_TRUE(frames[0].hasByteAt(5));
    EXPECT_FALSE(frames[0].hasByteAt(6));

    // Frames too short for their offsets still come out; the reader of the
    // offsets decides. No length at all:
    frames = reader.feed(hex("89 00 AA 98"));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].hasLength);
    EXPECT_FALSE(frames[0].hasByteAt(5));
    EXPECT_TRUE(frames[0].payload.empty());
    // Empty payload: offset 5 is the end marker, not a payload byte.
    frames = reader.feed(hex("89 00 AA 00 00 98"));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].hasLength);
    EXPECT_FALSE(frames[0].hasByteAt(5));

    // A partial frame waits for the rest.
    EXPECT_TRUE(reader.feed(hex("89 00 A5 03 00 02")).empty());
    EXPECT_TRUE(reader.inFrame());
    frames = reader.feed(hex("01 05 98"));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, (ByteArray{0x02, 0x01, 0x05}));
}

TEST(FrameCodec, ReaderDropsRunawayFrames)
{
    FrameReader reader;
    reader.feed(ByteArray{kFrameStart, 0x00, 0xBB});
    const ByteArray filler(FrameReader::kMaxBody + 10, 0x11);
    EXPECT_TRUE(reader.feed(filler).empty());
    EXPECT_FALSE(reader.inFrame());
    const auto frames = reader.feed(hex("89 00 A3 02 00 01 08 98"));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].code, 0xA3);
}
