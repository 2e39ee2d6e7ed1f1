// A picture layer's dithering choice: its names, which layers it applies to,
// and how template files keep it (an optional item that older files lack).
#include "designer/DesignRecords.h"
#include "designer/DitherChoice.h"
#include "designer/TemplateFile.h"
#include "log/KvellisError.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

QImage smallPicture()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(90, 120, 200));
    return image;
}

TemplateContents designWith(const DesignLayer& picture)
{
    TemplateContents contents;
    contents.layers.emplace_back(LayerKind::Image);
    contents.layers.push_back(picture);
    return contents;
}

DesignLayer pictureLayer(std::int32_t tag)
{
    DesignLayer layer(LayerKind::Image);
    layer.setPicture(smallPicture());
    layer.tag = tag;
    return layer;
}

} // namespace

TEST(DitherChoice, CommandLineNamesNameEveryMethodOnce)
{
    const QStringList names = ditherMethodNames();
    ASSERT_EQ(names.size(), kDitherMethodCount);
    EXPECT_EQ(names, (QStringList{"none", "fs75", "fs", "atkinson", "stucki", "sierra", "sierra-lite", "jjn", "bayer4", "bayer8"}));
    for (int i = 0; i < kDitherMethodCount; ++i) {
        const auto method = static_cast<DitherMethod>(i);
        EXPECT_EQ(ditherMethodFromName(ditherMethodName(method)), method) << i;
    }
    for (const char* bad : {"", "FS75", "floyd", "bayer16", " none"})
        EXPECT_FALSE(ditherMethodFromName(QString::fromLatin1(bad))) << bad;
}

TEST(DitherChoice, OnlyPicturesAndPhotosAreEverDithered)
{
    DesignLayer picture = pictureLayer(1);
    EXPECT_EQ(effectiveDither(picture, 1), DitherChoice{});
    EXPECT_TRUE(effectiveDither(picture, 1)->isClassic());
    picture.tag = 0;
    EXPECT_EQ(effectiveDither(picture, 1), DitherChoice{DitherMethod::None});
    const DitherChoice atkinson{DitherMethod::Atkinson, true, 60, true};
    setLayerDither(picture, atkinson);
    EXPECT_EQ(picture.tag, 1); // programs that only read the Tag still dither it
    EXPECT_EQ(effectiveDither(picture, 1), atkinson);
    // Switched through the Tag alone (the panel's None / Dither), the Tag decides.
    picture.tag = 0;
    EXPECT_EQ(effectiveDither(picture, 1), DitherChoice{DitherMethod::None});
    setLayerDither(picture, DitherChoice{DitherMethod::None, false, 100, true});
    EXPECT_EQ(picture.tag, 0);
    EXPECT_EQ(effectiveDither(picture, 1), (DitherChoice{DitherMethod::None, false, 100, true}));
    picture.tag = 1;
    EXPECT_EQ(effectiveDither(picture, 1), DitherChoice{});

    DesignLayer photo = pictureLayer(1);
    photo.guid = photoLayerGuid();
    EXPECT_EQ(effectiveDither(photo, 2), DitherChoice{});

    // Whatever they carry, these never are.
    DesignLayer barcode = pictureLayer(1);
    barcode.guid = barcodeLayerGuid();
    barcode.dither = atkinson;
    EXPECT_FALSE(effectiveDither(barcode, 1));
    DesignLayer background = pictureLayer(1);
    background.dither = atkinson;
    EXPECT_FALSE(effectiveDither(background, 0));
    for (LayerKind kind : {LayerKind::Text, LayerKind::Shape, LayerKind::Line, LayerKind::Polyline}) {
        DesignLayer layer(kind);
        layer.tag = 1;
        layer.dither = atkinson;
        EXPECT_FALSE(effectiveDither(layer, 1)) << int(kind);
    }
}

TEST(DitherChoice, EveryChoiceSurvivesSaveAndLoad)
{
    const DitherChoice cases[] = {
        {DitherMethod::None, false, 100, true},
        {DitherMethod::FloydSteinberg75, true, 100, false},
        {DitherMethod::FloydSteinberg, false, 0, false},
        {DitherMethod::Atkinson, true, 55, true},
        {DitherMethod::Stucki, false, 100, false},
        {DitherMethod::Sierra, true, 1, false},
        {DitherMethod::SierraLite, false, 99, true},
        {DitherMethod::JarvisJudiceNinke, true, 100, true},
        {DitherMethod::Bayer4, false, 70, false},
        {DitherMethod::Bayer8, true, 100, true},
    };
    for (const DitherChoice& choice : cases) {
        DesignLayer layer = pictureLayer(0);
        setLayerDither(layer, choice);
        const TemplateContents back = TemplateFile::fromBytes(TemplateFile::toBytes(designWith(layer)));
        ASSERT_EQ(back.layers.size(), 2u);
        EXPECT_EQ(back.layers[1].dither, choice) << ditherMethodName(choice.method).toStdString();
        EXPECT_EQ(back.layers[1].tag, layer.tag);
        EXPECT_TRUE(back.layers[1].pictureColumn.isEmpty());
        EXPECT_FALSE(back.layers[0].dither);
    }

    // Beside a picture column, both come back.
    DesignLayer both = pictureLayer(1);
    both.pictureColumn = QStringLiteral("Photo");
    both.dither = DitherChoice{DitherMethod::Bayer8};
    const TemplateContents back = TemplateFile::fromBytes(TemplateFile::toBytes(designWith(both)));
    EXPECT_EQ(back.layers[1], both);
}

TEST(DitherChoice, AFileWithoutTheChoiceReadsAsBeforeAndIsWrittenAsBefore)
{
    // A file as older versions write it: Tag 1 and no choice item.
    const DesignLayer old = pictureLayer(1);
    const QByteArray oldBytes = TemplateFile::toBytes(designWith(old));
    const TemplateContents back = TemplateFile::fromBytes(oldBytes);
    EXPECT_FALSE(back.layers[1].dither);
    EXPECT_EQ(effectiveDither(back.layers[1], 1), DitherChoice{}); // Floyd-Steinberg 0.75, as always

    // The choice adds bytes only when present: the same layer with a choice is
    // longer, and without it again byte for byte the old file.
    DesignLayer chosen = old;
    chosen.dither = DitherChoice{DitherMethod::Stucki};
    const QByteArray newBytes = TemplateFile::toBytes(designWith(chosen));
    EXPECT_EQ(newBytes.size(), oldBytes.size() + 4 + 4 + 3); // empty column blob, choice blob
    chosen.dither.reset();
    EXPECT_EQ(TemplateFile::toBytes(designWith(chosen)), oldBytes);

    // A choice on a layer that cannot be dithered is not written at all.
    TemplateContents text = designWith(pictureLayer(0));
    DesignLayer words(LayerKind::Text);
    words.dither = DitherChoice{DitherMethod::Atkinson};
    text.layers.push_back(words);
    EXPECT_FALSE(TemplateFile::fromBytes(TemplateFile::toBytes(text)).layers[2].dither);
}

TEST(DitherChoice, AnUnknownChoiceIsRefusedAsDamaged)
{
    DesignLayer layer = pictureLayer(1);
    layer.dither = DitherChoice{DitherMethod::Sierra, false, 100, false};
    const QByteArray good = TemplateFile::toBytes(designWith(layer));
    // The choice is the last three bytes before the checksum: method, flags, strength.
    struct Case {
        const char* name;
        int offsetFromEnd;
        char value;
    };
    const Case cases[] = {{"method", 7, char(kDitherMethodCount)}, {"flags", 6, char(4)}, {"strength", 5, char(101)}};
    for (const Case& c : cases) {
        QByteArray bad = good;
        bad[bad.size() - c.offsetFromEnd] = c.value;
        // Reseal: the checksum covers everything before it.
        const qsizetype end = bad.size() - 4;
        std::uint32_t crc = 0xFFFFFFFFu;
        for (qsizetype i = 0; i < end; ++i) {
            crc ^= static_cast<std::uint8_t>(bad[i]);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        crc = ~crc;
        for (int i = 0; i < 4; ++i)
            bad[end + i] = static_cast<char>(crc >> (8 * i));
        EXPECT_THROW(TemplateFile::fromBytes(bad), KvellisError) << c.name;
    }
}
