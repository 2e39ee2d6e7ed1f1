#include "designer/LayeredImage.h"
#include "log/KvellisError.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

QImage solid(int w, int h, QRgb rgb)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(rgb);
    return image;
}

struct EventLog {
    std::vector<std::pair<int, LayerEvent>> events;
    int selectionChanges = 0;
    explicit EventLog(LayeredImage& image)
    {
        QObject::connect(&image, &LayeredImage::OnLayerNotifyEx, [this](int l, LayerEvent e) { events.emplace_back(l, e); });
        QObject::connect(&image, &LayeredImage::OnLayerSelectionChange, [this] { ++selectionChanges; });
    }
};

} // namespace

TEST(LayeredImageModel, NewLayerHandlerRunsInsideAddBeforeTheCallerSetsValues)
{
    LayeredImage image;
    std::vector<std::pair<int, LayerKind>> seen;
    QObject::connect(&image, &LayeredImage::OnNewLayer, [&](int index, LayerKind kind) {
        seen.emplace_back(index, kind);
        EXPECT_EQ(image.LayersCurrent(), index);
        EXPECT_EQ(image.layer(index).Kind(), kind);
        if (kind == LayerKind::Text)
            image.currentLayer().Text = QStringLiteral("Text");
        image.currentLayer().Locked = index <= 0;
    });

    const int t = image.LayersAdd(LayerKind::Text, 40, 40, 120, 42);
    EXPECT_EQ(image.layer(t).Text, QStringLiteral("Text")); // the handler's value stays
    image.layer(t).Alignment = TextAlignment::Center;
    const int s = image.LayersAdd(LayerKind::Shape);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(1, LayerKind::Text));
    EXPECT_EQ(seen[1], std::make_pair(2, LayerKind::Shape));
    EXPECT_EQ(s, 2);
    EXPECT_EQ(image.LayersCount(), 3);
    EXPECT_EQ(image.LayersCurrent(), 2);
    EXPECT_EQ(image.layer(t).LayerRect(), QRect(40, 40, 120, 42));
    EXPECT_EQ(image.LayerIndex(image.layer(s)), 2);
    EXPECT_FALSE(image.layer(s).Locked);
    // Only the newest layer is selected.
    EXPECT_FALSE(image.layer(t).Selected);
    EXPECT_TRUE(image.layer(s).Selected);
}

TEST(LayeredImageModel, DefaultPlaceAndSize)
{
    LayeredImage image;
    const int a = image.LayersAdd(LayerKind::Shape, -1, -1, 0, 0);
    EXPECT_EQ(image.layer(a).LayerRect(), QRect(0, 0, 100, 100)); // no view size yet
    image.ViewSize = QSize(296, 128);
    const int b = image.LayersAdd(LayerKind::Shape);
    EXPECT_EQ(image.layer(b).LayerRect(), QRect(98, 14, 100, 100));
    const int c = image.LayersAdd(solid(400, 50, qRgb(1, 2, 3)));
    EXPECT_EQ(image.layer(c).LayerRect(), QRect(0, 39, 400, 50)); // wider than the view: left edge at 0
    const int d = image.LayersAdd(LayerKind::Text, 7, -1);
    EXPECT_EQ(image.layer(d).LayerRect(), QRect(7, 43, 120, 42));
}

TEST(LayeredImageModel, PictureLayerHoldsACopyOfTheBitmap)
{
    LayeredImage image;
    QImage source = solid(30, 20, qRgb(255, 0, 0));
    const int i = image.LayersAdd(source, 5, 6);
    source.fill(qRgb(0, 255, 0));
    const DesignLayer& l = image.layer(i);
    EXPECT_EQ(l.Kind(), LayerKind::Image);
    EXPECT_EQ(l.LayerRect(), QRect(5, 6, 30, 20));
    EXPECT_EQ(l.Picture().pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_FALSE(l.SupportsFeature(LayerFeature::Border));
    EXPECT_FALSE(l.SupportsFeature(LayerFeature::Fill));
}

TEST(LayeredImageModel, RemoveTakesTheSelectedLayersOrTheCurrentOneAndNeverLayerZero)
{
    LayeredImage image;
    for (int i = 0; i < 4; ++i)
        image.LayersAdd(LayerKind::Shape, 0, 0, 10 + i, 10);
    EventLog log(image);

    // Layers 1 and 3 selected while 2 is current: both selected go.
    image.selectLayer(1);
    image.selectLayer(3, false);
    image.setLayersCurrent(2);
    log.events.clear();
    image.LayersRemove();
    ASSERT_EQ(image.LayersCount(), 3);
    EXPECT_EQ(image.layer(1).Width, 11);
    EXPECT_EQ(image.layer(2).Width, 13);
    EXPECT_EQ((std::vector<std::pair<int, LayerEvent>>{{3, LayerEvent::Removed}, {1, LayerEvent::Removed}}), log.events);

    // Nothing selected: the current layer goes, the one below becomes current.
    image.deselectAll();
    image.setLayersCurrent(2);
    image.LayersRemove();
    EXPECT_EQ(image.LayersCount(), 2);
    EXPECT_EQ(image.LayersCurrent(), 1);

    // Layer 0 stays, even when selected or current.
    image.deselectAll();
    image.setLayersCurrent(0);
    image.LayersRemove();
    image.selectLayer(0);
    image.LayersRemove();
    image.LayersRemove(0);
    EXPECT_EQ(image.LayersCount(), 2);
    EXPECT_THROW(image.LayersRemove(5), KvellisError);
}

TEST(LayeredImageModel, SelectionEvents)
{
    LayeredImage image;
    image.LayersAdd(LayerKind::Text);
    image.LayersAdd(LayerKind::Shape);
    image.deselectAll();
    EventLog log(image);
    image.selectLayer(1);
    image.selectLayer(2);
    image.selectLayer(2); // no change, no event
    EXPECT_EQ((std::vector<std::pair<int, LayerEvent>>{{1, LayerEvent::Selected}, {1, LayerEvent::Deselected}, {2, LayerEvent::Selected}}), log.events);
    EXPECT_EQ(log.selectionChanges, 2);
    EXPECT_EQ(image.LayersCurrent(), 2);
    image.notifyLayer(2, LayerEvent::Moving);
    EXPECT_EQ(log.events.back(), std::make_pair(2, LayerEvent::Moving));
}

TEST(LayeredImageModel, ClearAllResetsLayerZeroAndDropsTheRest)
{
    LayeredImage image;
    image.Background = 0x0000FF;
    image.resizeBackground(50, 40, 0x00FF00);
    DesignLayer& bg = image.layer(0);
    bg.UserData.assign(268, 7);
    bg.Locked = false;
    bg.Tag = 9;
    image.LayersAdd(LayerKind::Text);
    image.LayersAdd(LayerKind::Shape);

    image.ClearAll();
    ASSERT_EQ(image.LayersCount(), 1);
    const DesignLayer& reset = image.layer(0);
    EXPECT_EQ(reset.UserDataLen(), 0);
    EXPECT_TRUE(reset.Locked);
    EXPECT_EQ(reset.Tag, 0);
    EXPECT_EQ(reset.LayerRect(), QRect(0, 0, 1, 1));
    EXPECT_EQ(reset.Picture().size(), QSize(1, 1));
    EXPECT_EQ(image.LayersCurrent(), 0);
    EXPECT_EQ(image.Background, 0x0000FFu); // the view's own colour is not part of the layers
}

TEST(LayeredImageModel, AddCopyTakesEveryPropertyOfTheSource)
{
    LayeredImage design;
    const int t = design.LayersAdd(LayerKind::Text, 3, 4, 50, 20);
    DesignLayer& src = design.layer(t);
    src.Text = QStringLiteral("Name");
    src.Font.Bold = true;
    src.FillColor = 0x00FF00;
    src.Tag = 17;
    src.UserData = {1, 2, 3};
    src.Guid = PhotoLayerGuid();

    LayeredImage offscreen;
    int newLayerEvents = 0;
    QObject::connect(&offscreen, &LayeredImage::OnNewLayer, [&](int, LayerKind) { ++newLayerEvents; });
    const int c = offscreen.LayersAddCopy(src);
    EXPECT_EQ(newLayerEvents, 1);
    EXPECT_TRUE(offscreen.layer(c) == src);
    offscreen.layer(c).AntiAlias = false;
    EXPECT_TRUE(src.AntiAlias); // a copy, not a reference

    // Copying a layer of the same list.
    const int again = design.LayersAddCopy(design.layer(t));
    EXPECT_EQ(design.layer(again).Text, QStringLiteral("Name"));
}

TEST(LayeredImageModel, MergeAllFlattensOntoTheBackgroundLayerAndCutsOffTheRest)
{
    LayeredImage image;
    image.resizeBackground(20, 10, 0xFFFFFF);
    image.LayersAdd(solid(4, 4, qRgb(255, 0, 0)), 2, 3);
    const int hidden = image.LayersAdd(solid(4, 4, qRgb(0, 0, 255)), 10, 3);
    image.layer(hidden).Visible = false;
    image.LayersAdd(solid(10, 10, qRgb(0, 255, 0)), 15, -5); // half outside

    image.LayersMergeAll();
    ASSERT_EQ(image.LayersCount(), 1);
    EXPECT_EQ(image.layer(0).Picture().size(), QSize(20, 10));
    EXPECT_EQ(image.backgroundPixel(2, 3), 0xFF0000u);
    EXPECT_EQ(image.backgroundPixel(5, 6), 0xFF0000u);
    EXPECT_EQ(image.backgroundPixel(6, 6), 0xFFFFFFu);
    EXPECT_EQ(image.backgroundPixel(11, 4), 0xFFFFFFu); // invisible layers are not merged
    EXPECT_EQ(image.backgroundPixel(19, 0), 0x00FF00u);
    EXPECT_EQ(image.backgroundPixel(19, 4), 0x00FF00u);
    EXPECT_EQ(image.backgroundPixel(19, 5), 0xFFFFFFu);
    EXPECT_THROW(image.backgroundPixel(20, 0), KvellisError);
}

TEST(LayeredImageModel, MirrorAndFlipTheBackgroundLayer)
{
    LayeredImage image;
    image.resizeBackground(3, 2, 0xFFFFFF);
    image.LayersAdd(solid(1, 1, qRgb(0, 0, 0)), 0, 0);
    image.LayersMergeAll();
    image.mirrorBackground();
    EXPECT_EQ(image.backgroundPixel(2, 0), 0x000000u);
    EXPECT_EQ(image.backgroundPixel(0, 0), 0xFFFFFFu);
    image.flipBackground();
    EXPECT_EQ(image.backgroundPixel(2, 1), 0x000000u);
    EXPECT_EQ(image.backgroundPixel(2, 0), 0xFFFFFFu);
}

TEST(LayeredImageModel, RolesFollowKindIndexAndMarker)
{
    struct Case {
        LayerKind kind;
        int index;
        LayerGuid guid;
        LayerRole role;
    };
    const LayerGuid other = *LayerGuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    const Case cases[] = {
        {LayerKind::Image, 0, BarcodeLayerGuid(), LayerRole::Background},
        {LayerKind::Image, 1, LayerGuid(), LayerRole::Picture},
        {LayerKind::Image, 2, other, LayerRole::Picture},
        {LayerKind::Image, 3, PhotoLayerGuid(), LayerRole::Photo},
        {LayerKind::Image, 4, BarcodeLayerGuid(), LayerRole::Barcode},
        {LayerKind::Text, 5, BarcodeLayerGuid(), LayerRole::Text},
        {LayerKind::Shape, 6, LayerGuid(), LayerRole::Shape},
        {LayerKind::Line, 7, LayerGuid(), LayerRole::Line},
        {LayerKind::Polyline, 8, LayerGuid(), LayerRole::Polyline},
    };
    for (const Case& c : cases) {
        DesignLayer l(c.kind);
        l.Guid = c.guid;
        EXPECT_EQ(layerRole(l, c.index), c.role) << c.index;
    }
}
