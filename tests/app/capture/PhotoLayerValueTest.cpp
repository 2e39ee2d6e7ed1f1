/*
 * Checks how a captured picture becomes a design layer: a new photo layer, a recaptured layer that
 * replaces an existing one, and the test that tells a photo layer from other layers. Pictures from
 * halves() have a red left half and a blue right half. A pixel near each edge therefore shows
 * whether the whole picture was scaled down or only part of it was kept.
 */
#include "app/capture/PhotoLayerValue.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

/// Left half red, right half blue, so scaling and cropping tell apart.
QImage halves(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(Qt::blue);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x)
            image.setPixelColor(x, y, Qt::red);
    return image;
}

TEST(PhotoLayerValue, A300By300CropBecomesA240By180PhotoLayerAt40_40)
{
    // A 300 × 300 square still comes out 240 × 180, so the layer size does not follow the crop's
    // own shape.
    const auto layer = newPhotoLayer(halves(300, 300));
    ASSERT_TRUE(layer.has_value());
    EXPECT_EQ(layer->kind(), LayerKind::Image);
    EXPECT_EQ(layer->rect(), QRect(40, 40, 240, 180));
    EXPECT_EQ(layer->guid, photoLayerGuid());
    // The fixed string pins the marker's value, so any change to photoLayerGuid() fails here.
    EXPECT_EQ(layer->guid.toString(), QStringLiteral("{2EA0A1C7-1D1B-4CC9-83C2-DD1BD337BD46}"));
    // Index 1 is above the background at index 0, which isPhotoLayer rejects.
    EXPECT_TRUE(isPhotoLayer(*layer, 1));
    // The whole crop is squeezed into 240 × 180, not cut to it.
    ASSERT_EQ(layer->picture().size(), QSize(240, 180));
    EXPECT_EQ(layer->picture().pixelColor(5, 90), QColor(Qt::red));
    EXPECT_EQ(layer->picture().pixelColor(234, 90), QColor(Qt::blue));
}

TEST(PhotoLayerValue, RecaptureKeepsThePlaceAndPropertiesAndResetsTheSize)
{
    DesignLayer current(LayerKind::Image);
    current.posX = 100;
    current.posY = 50;
    current.width = 120;
    current.height = 90;
    current.guid = photoLayerGuid();
    current.tag = 7;
    current.locked = true;
    QImage old(120, 90, QImage::Format_RGB32);
    old.fill(Qt::green);
    current.setPicture(old);

    // The old layer is 120 × 90 at (100, 50), with tag 7 and locked. The new one keeps the corner,
    // marker, tag and lock, but goes back to 240 × 180 with the new picture.
    const auto layer = recapturedPhotoLayer(current, halves(400, 300));
    ASSERT_TRUE(layer.has_value());
    EXPECT_EQ(layer->rect(), QRect(100, 50, 240, 180));
    EXPECT_EQ(layer->guid, photoLayerGuid());
    EXPECT_EQ(layer->tag, 7);
    EXPECT_TRUE(layer->locked);
    ASSERT_EQ(layer->picture().size(), QSize(240, 180));
    EXPECT_EQ(layer->picture().pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(layer->picture().pixelColor(234, 5), QColor(Qt::blue));
}

TEST(PhotoLayerValue, NoPictureGivesNoLayer)
{
    // A null image gives no layer from either builder and a null picture from photoLayerPicture.
    EXPECT_FALSE(newPhotoLayer(QImage()).has_value());
    EXPECT_FALSE(recapturedPhotoLayer(DesignLayer(LayerKind::Image), QImage()).has_value());
    EXPECT_TRUE(photoLayerPicture(QImage()).isNull());
}

struct RecaptureCase {
    const char* name;
    LayerKind kind;
    const LayerGuid* guid;
    int index;
    bool photo;
};

std::ostream& operator<<(std::ostream& os, const RecaptureCase& c)
{
    return os << c.name;
}

class IsPhotoLayer : public ::testing::TestWithParam<RecaptureCase> {};

TEST_P(IsPhotoLayer, OnlyMarkedPictureLayersAboveTheBackground)
{
    const RecaptureCase& c = GetParam();
    DesignLayer layer(c.kind);
    // A null guid pointer leaves the layer's default guid, as in plain_picture.
    if (c.guid)
        layer.guid = *c.guid;
    EXPECT_EQ(isPhotoLayer(layer, c.index), c.photo);
}

// Only the first row is a photo: it needs the photo marker, kind Image and an index above 0. The
// barcode marker, a Text layer or index 0 each make it false.
INSTANTIATE_TEST_SUITE_P(
    Layers, IsPhotoLayer,
    ::testing::Values(RecaptureCase{"photo", LayerKind::Image, &photoLayerGuid(), 2, true},
                      RecaptureCase{"photo_marker_on_background", LayerKind::Image, &photoLayerGuid(), 0, false},
                      RecaptureCase{"plain_picture", LayerKind::Image, nullptr, 2, false},
                      RecaptureCase{"barcode", LayerKind::Image, &barcodeLayerGuid(), 2, false},
                      RecaptureCase{"text_with_photo_marker", LayerKind::Text, &photoLayerGuid(), 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

TEST(PhotoLayerValue, OnABadgeSmallerThanThePhotoItFitsInsideAt4To3)
{
    // Each expected rect is the default 240 × 180 at (40, 40), shrunk to fit the design at 4 : 3
    // and then moved back inside it. On 296 × 128 the height limit gives 168 × 126, and 40 + 126
    // exceeds 128, so y becomes 128 − 126 = 2. On 200 × 200 the width limit gives 200 × 150, so x
    // becomes 0. An empty design size keeps the default.
    const struct { QSize design; QRect layer; } cases[] = {
        {QSize(296, 128), QRect(40, 2, 168, 126)},
        {QSize(400, 300), QRect(40, 40, 240, 180)},
        {QSize(200, 200), QRect(0, 40, 200, 150)},
        {QSize(), QRect(40, 40, 240, 180)},
    };
    for (const auto& c : cases) {
        const auto layer = newPhotoLayer(halves(300, 225), c.design);
        ASSERT_TRUE(layer.has_value());
        EXPECT_EQ(layer->rect(), c.layer) << c.design.width() << "x" << c.design.height();
        EXPECT_EQ(layer->picture().size(), c.layer.size());
    }
    // A photo captured again keeps its place as far as the design allows.
    DesignLayer placed = *newPhotoLayer(halves(300, 225));
    placed.posX = 100;
    placed.posY = 50;
    // The kept corner (100, 50) goes through the same fit. Since 50 + 126 exceeds 128, y drops to
    // 2, while x stays at 100.
    const auto again = recapturedPhotoLayer(placed, halves(300, 225), QSize(296, 128));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->rect(), QRect(100, 2, 168, 126));
}
