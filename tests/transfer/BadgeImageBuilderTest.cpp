#include "transfer/BadgeImageBuilder.h"

#include "TransferTestSupport.h"
#include "designer/LayeredImage.h"
#include "log/DebugOutput.h"
#include "log/KvellisError.h"
#include "transfer/BadgeEncoding.h"

#include <gtest/gtest.h>

namespace {

const QRgb kGrey = qRgb(100, 100, 100);

/// A fresh design as New leaves it: a white background of the badge's size.
struct Design {
    LayeredImage view;
    BadgeImageBuilder builder{view};

    Design(int w, int h, BadgePalette palette, int type)
    {
        view.viewSize = QSize(w, h);
        view.resizeBackground(w, h, 0xFFFFFF);
        builder.badge.width = w;
        builder.badge.height = h;
        builder.badge.palette = std::move(palette);
        builder.badge.typeVal = type;
    }

    int addPicture(const QImage& picture, int x, int y, int tag)
    {
        const int i = view.addLayer(picture, x, y);
        view.layer(i).posX = x;
        view.layer(i).posY = y;
        view.layer(i).tag = tag;
        return i;
    }
};

} // namespace

TEST(BadgeImageBuilder, DitherPicturesAreDiffusedBeforeTheMergeAndOthersKeepTheirColours)
{
    Design d(8, 4, {kBlack, kWhite}, 2);
    const int dither = d.addPicture(solid(2, 2, kGrey), 2, 1, 1);
    const int plain = d.addPicture(solid(2, 2, kGrey), 5, 1, 0);

    QImage flat = d.builder.flattenDesign();
    ASSERT_EQ(flat.size(), QSize(8, 4));
    // The worked example: grey 100 on black/white dithers to black, white / black, black.
    EXPECT_EQ(flat.pixel(2, 1), kBlack);
    EXPECT_EQ(flat.pixel(3, 1), kWhite);
    EXPECT_EQ(flat.pixel(2, 2), kBlack);
    EXPECT_EQ(flat.pixel(3, 2), kBlack);
    // Style None keeps its colour until the final mapping.
    for (int x = 5; x < 7; ++x)
        for (int y = 1; y < 3; ++y)
            EXPECT_EQ(flat.pixel(x, y), kGrey);
    EXPECT_EQ(flat.pixel(0, 0), kWhite);

    // An invisible Dither picture leaves no trace.
    d.view.layer(dither).visible = false;
    EXPECT_EQ(coloursOf(d.builder.flattenDesign().copy(2, 1, 2, 2)), std::set<QRgb>{kWhite});
    d.view.layer(dither).visible = true;

    // A shape above the dithered picture is not dithered.
    const int shape = d.view.addLayer(LayerKind::Shape, 2, 1, 2, 2);
    d.view.layer(shape).shape = 4; // rectangle
    d.view.layer(shape).fillColor = rgbToLayerColor(kGrey);
    d.view.layer(shape).borderColor = kLayerColorNone;
    d.view.layer(shape).antiAlias = false;
    flat = d.builder.flattenDesign();
    EXPECT_EQ(flat.pixel(2, 1), kGrey);
    EXPECT_EQ(flat.pixel(3, 2), kGrey);

    // The design itself keeps its layers.
    EXPECT_EQ(d.view.layerCount(), 4);
    EXPECT_EQ(d.view.layer(dither).tag, 1);
    EXPECT_EQ(d.view.layer(plain).posX, 5);
}

TEST(BadgeImageBuilder, LayerZeroIsNeverDitheredButReplacedByTheBackgroundColour)
{
    Design d(16, 4, {kBlack, kWhite}, 3);
    QImage noisy(16, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            noisy.setPixel(x, y, (x + y) % 2 ? kWhite : kRed);
    d.view.layer(0).setPicture(noisy);
    d.view.layer(0).tag = 1;
    d.view.background = rgbToLayerColor(kGrey);

    const QImage flat = d.builder.flattenDesign();
    EXPECT_EQ(coloursOf(flat), (std::set<QRgb>{kGrey}));
    // Grey 100 is nearer black: every bit of the single plane is 0.
    EXPECT_EQ(d.builder.buildImageBuffer(), ByteArray(8, 0x00));
}

TEST(BadgeImageBuilder, TextIsFlattenedWithoutAntiAliasing)
{
    Design d(120, 48, {kWhite, kBlack, kRed}, 1);
    const int t = d.view.addLayer(LayerKind::Text, 4, 4, 112, 40);
    DesignLayer& text = d.view.layer(t);
    text.text = QStringLiteral("Kvellis ag");
    text.font.name = QStringLiteral("DejaVu Sans");
    text.font.size = 18;
    text.font.color = rgbToLayerColor(kRed);
    text.borderColor = kLayerColorNone;
    text.fillColor = kLayerColorNone;
    text.antiAlias = true;

    // The design as shown blends the edges; the flattened picture must not.
    const std::set<QRgb> shown = coloursOf(d.view.renderDesign(120, 48));
    ASSERT_GT(shown.size(), 2u) << "the view should anti-alias text, or this test proves nothing";
    EXPECT_EQ(coloursOf(d.builder.flattenDesign()), (std::set<QRgb>{kWhite, kRed}));
    EXPECT_TRUE(d.view.layer(t).antiAlias);
}

TEST(BadgeImageBuilder, AWholeBadgeDitherPictureOnTopFlattensAsTheMergeWould)
{
    // A photo over the whole badge, a text and a picture under it; above it a
    // see-through picture, which draws nothing but when visible forces the merge.
    Design d(24, 12, {kBlack, kWhite, kRed}, 0);
    const int text = d.view.addLayer(LayerKind::Text, 2, 2, 20, 8);
    d.view.layer(text).text = QStringLiteral("x");
    d.addPicture(solid(4, 4, kRed), 3, 3, 0);
    QImage photo(24, 12, QImage::Format_RGB32);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x)
            photo.setPixel(x, y, qRgb(x * 10, y * 20, 128));
    d.addPicture(photo, 0, 0, 1);
    QImage clear(24, 12, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const int above = d.addPicture(clear, 0, 0, 0);

    const QImage merged = d.builder.flattenDesign();
    d.view.layer(above).visible = false;
    std::vector<QString> traces;
    QImage covered;
    {
        ScopedDebugOutputSink sink([&traces](const QString& t) { traces.push_back(t); });
        covered = d.builder.flattenDesign();
    }
    EXPECT_EQ(covered, merged);
    EXPECT_EQ(covered.format(), QImage::Format_RGB32);
    // Every picture layer is still traced, the background included.
    EXPECT_EQ(traces.size(), 4u);
}

TEST(BadgeImageBuilder, BufferIsTheFlattenedDesignEncodedAndCutToTheBadge)
{
    Design d(16, 8, {kWhite, kBlack, kRed}, 4);
    d.addPicture(solid(10, 10, kRed), 12, 5, 0); // reaches past the right and bottom edges

    std::vector<QString> traces;
    ByteArray buffer;
    {
        ScopedDebugOutputSink sink([&traces](const QString& t) { traces.push_back(t); });
        buffer = d.builder.buildImageBuffer();
    }
    const QImage flat = d.builder.flattenDesign();
    ASSERT_EQ(flat.size(), QSize(16, 8));
    EXPECT_EQ(flat.pixel(15, 7), kRed);
    EXPECT_EQ(flat.pixel(11, 7), kWhite);
    EXPECT_EQ(buffer, encodeBadgePicture(flat, d.builder.badge.palette, 4));
    EXPECT_EQ(qsizetype(buffer.size()), badgeBufferSize(4, 16, 8));
    // One trace per picture layer, the background included.
    EXPECT_EQ(traces, (std::vector<QString>{"Bitbmp Infor: Width:16 , Height:8", "Bitbmp Infor: Width:10 , Height:10"}));

    // The preview is what the badge shows: the buffer decoded back.
    EXPECT_EQ(d.builder.previewImage(), decodeBadgeBuffer(buffer, 4, 16, 8, d.builder.badge.palette));

    d.builder.badge.typeVal = 9;
    EXPECT_TRUE(d.builder.buildImageBuffer().empty());
}

TEST(BadgeImageBuilder, SizesBeyondReasonAreRefusedBeforeAnythingIsAllocated)
{
    // Sizes come from template files: a hostile one must not exhaust memory.
    struct Case {
        const char* what;
        int layoutW, layoutH;
        int layerW, layerH, tag;
        bool refused;
    };
    const Case cases[] = {
        {"a huge badge", 50000, 40000, 2, 2, 1, true},
        {"a huge Dither picture", 16, 8, 100000, 50000, 1, true},
        {"Dither pictures past the limit together", 16, 8, 3000, 3000, 1, true},
        {"a huge picture without Dither is only drawn where it shows", 16, 8, 100000, 50000, 0, false},
        {"large Dither pictures within the limit", 16, 8, 1500, 1000, 1, false},
    };
    for (const Case& c : cases) {
        Design d(16, 8, {kWhite, kBlack}, 2);
        d.builder.badge.width = c.layoutW;
        d.builder.badge.height = c.layoutH;
        const int first = d.addPicture(solid(2, 2, kBlack), 0, 0, c.tag);
        d.view.layer(first).width = c.layerW;
        d.view.layer(first).height = c.layerH;
        const int second = d.addPicture(solid(2, 2, kBlack), 0, 0, c.tag);
        d.view.layer(second).width = c.layerW;
        d.view.layer(second).height = c.layerH;
        if (c.refused) {
            try {
                d.builder.buildImageBuffer();
                ADD_FAILURE() << c.what << ": accepted";
            } catch (const KvellisError& e) {
                EXPECT_TRUE(e.message().contains("too large to send")) << c.what << ": " << e.message().toStdString();
            }
        } else {
            std::vector<QString> traces;
            ByteArray buffer;
            {
                ScopedDebugOutputSink sink([&traces](const QString& t) { traces.push_back(t); });
                buffer = d.builder.buildImageBuffer();
            }
            // Black everywhere: every bit set.
            EXPECT_EQ(buffer, ByteArray(16, 0xFF)) << c.what;
            ASSERT_EQ(traces.size(), 3u) << c.what;
            EXPECT_EQ(traces[1], QStringLiteral("Bitbmp Infor: Width:%1 , Height:%2").arg(c.layerW).arg(c.layerH)) << c.what;
        }
    }
}
