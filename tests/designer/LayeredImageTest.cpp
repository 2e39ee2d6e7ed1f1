/*
 * Tests LayeredImage, the layer list behind the designer view. It covers adding layers of each
 * kind with their default place and size, the selection and removal rules and the events they
 * emit, and clearing, copying and flattening onto layer 0. It also checks the role each layer
 * gets. Every test builds a fresh LayeredImage, which already holds layer 0, and removal never
 * takes that layer. EventLog is connected only after setup, so the order of logged signals
 * reflects just the calls under test.
 */
#include "designer/LayeredImage.h"
#include "log/KvellisError.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Makes a one-colour bitmap for picture layers; qRgb gives an opaque colour, so merged pixels
// replace what lies below them.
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
        // Each layerEvent is appended as (index, event) in the order emitted, and the tests
        // compare whole expected vectors against it.
        QObject::connect(&image, &LayeredImage::layerEvent, [this](int l, LayerEvent e) { events.emplace_back(l, e); });
        QObject::connect(&image, &LayeredImage::selectionChanged, [this] { ++selectionChanges; });
    }
};

} // namespace

// The layerAdded handler runs inside addLayer, with the new layer already current and already of
// its kind. What it sets stays, and the caller's own assignments come after it.
TEST(LayeredImageModel, NewLayerHandlerRunsInsideAddBeforeTheCallerSetsValues)
{
    LayeredImage image;
    std::vector<std::pair<int, LayerKind>> seen;
    QObject::connect(&image, &LayeredImage::layerAdded, [&](int index, LayerKind kind) {
        seen.emplace_back(index, kind);
        EXPECT_EQ(image.currentIndex(), index);
        EXPECT_EQ(image.layer(index).kind(), kind);
        if (kind == LayerKind::Text)
            image.currentLayer().text = QStringLiteral("Text");
        // index <= 0 is false for both layers added here, so neither ends up locked, as checked
        // below for layer s.
        image.currentLayer().locked = index <= 0;
    });

    // Layer 0 already exists, so the first added layer gets index 1 and the second gets index 2.
    const int t = image.addLayer(LayerKind::Text, 40, 40, 120, 42);
    EXPECT_EQ(image.layer(t).text, QStringLiteral("Text")); // the handler's value stays
    image.layer(t).alignment = TextAlignment::Center;
    const int s = image.addLayer(LayerKind::Shape);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(1, LayerKind::Text));
    EXPECT_EQ(seen[1], std::make_pair(2, LayerKind::Shape));
    EXPECT_EQ(s, 2);
    EXPECT_EQ(image.layerCount(), 3);
    EXPECT_EQ(image.currentIndex(), 2);
    EXPECT_EQ(image.layer(t).rect(), QRect(40, 40, 120, 42));
    EXPECT_EQ(image.indexOf(image.layer(s)), 2);
    EXPECT_FALSE(image.layer(s).locked);
    // Only the newest layer is selected.
    EXPECT_FALSE(image.layer(t).selected);
    EXPECT_TRUE(image.layer(s).selected);
}

// With viewSize 296×128 a new layer is centred: a 100×100 shape goes to ((296−100)/2, (128−100)/2)
// = (98, 14).
TEST(LayeredImageModel, DefaultPlaceAndSize)
{
    LayeredImage image;
    // A position of -1 and a size of 0 ask for the defaults; before viewSize is set, the default
    // place is (0, 0).
    const int a = image.addLayer(LayerKind::Shape, -1, -1, 0, 0);
    EXPECT_EQ(image.layer(a).rect(), QRect(0, 0, 100, 100)); // no view size yet
    image.viewSize = QSize(296, 128);
    const int b = image.addLayer(LayerKind::Shape);
    EXPECT_EQ(image.layer(b).rect(), QRect(98, 14, 100, 100));
    // The 400×50 picture is wider than 296, so x becomes 0 instead of going negative, while y is
    // still centred at (128−50)/2 = 39.
    const int c = image.addLayer(solid(400, 50, qRgb(1, 2, 3)));
    EXPECT_EQ(image.layer(c).rect(), QRect(0, 39, 400, 50)); // wider than the view: left edge at 0
    // The explicit x of 7 is kept; y = -1 is centred using the text default height of 42, giving
    // (128−42)/2 = 43.
    const int d = image.addLayer(LayerKind::Text, 7, -1);
    EXPECT_EQ(image.layer(d).rect(), QRect(7, 43, 120, 42));
}

// Filling the source after addLayer does not reach the layer's picture, and picture layers support
// neither border nor fill.
TEST(LayeredImageModel, PictureLayerHoldsACopyOfTheBitmap)
{
    LayeredImage image;
    QImage source = solid(30, 20, qRgb(255, 0, 0));
    const int i = image.addLayer(source, 5, 6);
    source.fill(qRgb(0, 255, 0));
    const DesignLayer& l = image.layer(i);
    EXPECT_EQ(l.kind(), LayerKind::Image);
    EXPECT_EQ(l.rect(), QRect(5, 6, 30, 20));
    EXPECT_EQ(l.picture().pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_FALSE(l.supports(LayerFeature::Border));
    EXPECT_FALSE(l.supports(LayerFeature::Fill));
}

// Four shapes at indices 1 to 4, with widths 10 to 13, so each one can be identified by its width
// after removals.
TEST(LayeredImageModel, RemoveTakesTheSelectedLayersOrTheCurrentOneAndNeverLayerZero)
{
    LayeredImage image;
    for (int i = 0; i < 4; ++i)
        image.addLayer(LayerKind::Shape, 0, 0, 10 + i, 10);
    // Connected after the adds, so only the removals below are logged.
    EventLog log(image);

    // Layers 1 and 3 selected while 2 is current: both selected go.
    image.selectLayer(1);
    // The false keeps layer 1 selected alongside layer 3, as the removal of both shows.
    image.selectLayer(3, false);
    image.setCurrentIndex(2);
    log.events.clear();
    // Removed events go from the highest index down (3, then 1), so each reported index is the
    // layer's position at that moment. Widths 11 and 13 are left at indices 1 and 2.
    image.removeSelected();
    ASSERT_EQ(image.layerCount(), 3);
    EXPECT_EQ(image.layer(1).width, 11);
    EXPECT_EQ(image.layer(2).width, 13);
    EXPECT_EQ((std::vector<std::pair<int, LayerEvent>>{{3, LayerEvent::Removed}, {1, LayerEvent::Removed}}), log.events);

    // Nothing selected: the current layer goes, the one below becomes current.
    image.deselectAll();
    image.setCurrentIndex(2);
    // With nothing selected, the current layer (width 13 at index 2) goes and index 1 becomes
    // current.
    image.removeSelected();
    EXPECT_EQ(image.layerCount(), 2);
    EXPECT_EQ(image.currentIndex(), 1);

    // Layer 0 stays, even when selected or current.
    image.deselectAll();
    image.setCurrentIndex(0);
    // Being current, being selected or being removed by index never takes layer 0, so the count
    // stays at 2.
    image.removeSelected();
    image.selectLayer(0);
    image.removeSelected();
    image.removeLayer(0);
    EXPECT_EQ(image.layerCount(), 2);
    // An index past the end throws KvellisError instead of being ignored.
    EXPECT_THROW(image.removeLayer(5), KvellisError);
}

// selectLayer without a second argument is exclusive, so selecting 2 first deselects 1. That gives
// three events but only two selectionChanged signals, one for each call that changed something.
TEST(LayeredImageModel, SelectionEvents)
{
    LayeredImage image;
    image.addLayer(LayerKind::Text);
    image.addLayer(LayerKind::Shape);
    image.deselectAll();
    EventLog log(image);
    image.selectLayer(1);
    image.selectLayer(2);
    image.selectLayer(2); // no change, no event
    EXPECT_EQ((std::vector<std::pair<int, LayerEvent>>{{1, LayerEvent::Selected}, {1, LayerEvent::Deselected}, {2, LayerEvent::Selected}}), log.events);
    EXPECT_EQ(log.selectionChanges, 2);
    EXPECT_EQ(image.currentIndex(), 2);
    // notifyLayer passes any event through layerEvent unchanged.
    image.notifyLayer(2, LayerEvent::Moving);
    EXPECT_EQ(log.events.back(), std::make_pair(2, LayerEvent::Moving));
}

// clear keeps one layer but resets it to a locked 1×1 picture with no user data and tag 0, even
// after resizeBackground and manual edits. The background field keeps the value it was given.
TEST(LayeredImageModel, ClearAllResetsLayerZeroAndDropsTheRest)
{
    LayeredImage image;
    image.background = 0x0000FF;
    image.resizeBackground(50, 40, 0x00FF00);
    DesignLayer& bg = image.layer(0);
    bg.userData.assign(268, 7);
    bg.locked = false;
    bg.tag = 9;
    image.addLayer(LayerKind::Text);
    image.addLayer(LayerKind::Shape);

    image.clear();
    ASSERT_EQ(image.layerCount(), 1);
    const DesignLayer& reset = image.layer(0);
    EXPECT_EQ(reset.userDataSize(), 0);
    EXPECT_TRUE(reset.locked);
    EXPECT_EQ(reset.tag, 0);
    EXPECT_EQ(reset.rect(), QRect(0, 0, 1, 1));
    EXPECT_EQ(reset.picture().size(), QSize(1, 1));
    EXPECT_EQ(image.currentIndex(), 0);
    EXPECT_EQ(image.background, 0x0000FFu); // the view's own colour is not part of the layers
}

// addCopy emits layerAdded once and gives a layer equal by == to the source, including guid,
// userData and font. Later edits to either one stay separate.
TEST(LayeredImageModel, AddCopyTakesEveryPropertyOfTheSource)
{
    LayeredImage design;
    const int t = design.addLayer(LayerKind::Text, 3, 4, 50, 20);
    DesignLayer& src = design.layer(t);
    src.text = QStringLiteral("Name");
    src.font.bold = true;
    src.fillColor = 0x00FF00;
    src.tag = 17;
    src.userData = {1, 2, 3};
    src.guid = photoLayerGuid();

    LayeredImage offscreen;
    int newLayerEvents = 0;
    QObject::connect(&offscreen, &LayeredImage::layerAdded, [&](int, LayerKind) { ++newLayerEvents; });
    const int c = offscreen.addCopy(src);
    EXPECT_EQ(newLayerEvents, 1);
    EXPECT_TRUE(offscreen.layer(c) == src);
    offscreen.layer(c).antiAlias = false;
    EXPECT_TRUE(src.antiAlias); // a copy, not a reference

    // Copying a layer of the same list.
    const int again = design.addCopy(design.layer(t));
    EXPECT_EQ(design.layer(again).text, QStringLiteral("Name"));
}

// On a 20×10 white background, the red 4×4 at (2,3) covers x 2–5 and y 3–6, so (5,6) is red and
// (6,6) is white. The green 10×10 at (15,−5) is clipped to x 15–19 and y 0–4, so (19,4) is green
// and (19,5) is white.
TEST(LayeredImageModel, MergeAllFlattensOntoTheBackgroundLayerAndCutsOffTheRest)
{
    LayeredImage image;
    image.resizeBackground(20, 10, 0xFFFFFF);
    image.addLayer(solid(4, 4, qRgb(255, 0, 0)), 2, 3);
    const int hidden = image.addLayer(solid(4, 4, qRgb(0, 0, 255)), 10, 3);
    image.layer(hidden).visible = false;
    image.addLayer(solid(10, 10, qRgb(0, 255, 0)), 15, -5); // half outside

    // mergeAll leaves only layer 0, still 20×10, and skips hidden layers.
    image.mergeAll();
    ASSERT_EQ(image.layerCount(), 1);
    EXPECT_EQ(image.layer(0).picture().size(), QSize(20, 10));
    // backgroundPixel returns RGB without alpha, hence 0xFF0000 for opaque red.
    EXPECT_EQ(image.backgroundPixel(2, 3), 0xFF0000u);
    EXPECT_EQ(image.backgroundPixel(5, 6), 0xFF0000u);
    EXPECT_EQ(image.backgroundPixel(6, 6), 0xFFFFFFu);
    EXPECT_EQ(image.backgroundPixel(11, 4), 0xFFFFFFu); // invisible layers are not merged
    EXPECT_EQ(image.backgroundPixel(19, 0), 0x00FF00u);
    EXPECT_EQ(image.backgroundPixel(19, 4), 0x00FF00u);
    EXPECT_EQ(image.backgroundPixel(19, 5), 0xFFFFFFu);
    // x = 20 is one past the width and throws.
    EXPECT_THROW(image.backgroundPixel(20, 0), KvellisError);
}

// A single black pixel merged at (0,0) of a 3×2 image moves to (2,0) when mirrored, then to (2,1)
// when flipped.
TEST(LayeredImageModel, MirrorAndFlipTheBackgroundLayer)
{
    LayeredImage image;
    image.resizeBackground(3, 2, 0xFFFFFF);
    image.addLayer(solid(1, 1, qRgb(0, 0, 0)), 0, 0);
    image.mergeAll();
    image.mirrorBackground();
    EXPECT_EQ(image.backgroundPixel(2, 0), 0x000000u);
    EXPECT_EQ(image.backgroundPixel(0, 0), 0xFFFFFFu);
    image.flipBackground();
    EXPECT_EQ(image.backgroundPixel(2, 1), 0x000000u);
    EXPECT_EQ(image.backgroundPixel(2, 0), 0xFFFFFFu);
}

// layerRole looks at index first, then kind, then guid. An image at index 0 is Background whatever
// its marker, and other images are Photo or Barcode only with those marker guids. Other kinds map
// straight to their role, so a text layer carrying the barcode marker is still Text.
TEST(LayeredImageModel, RolesFollowKindIndexAndMarker)
{
    struct Case {
        LayerKind kind;
        int index;
        LayerGuid guid;
        LayerRole role;
    };
    // A guid that is neither marker guid; an image carrying it is a plain picture, just like one
    // with an empty guid.
    const LayerGuid other = *LayerGuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    const Case cases[] = {
        {LayerKind::Image, 0, barcodeLayerGuid(), LayerRole::Background},
        {LayerKind::Image, 1, LayerGuid(), LayerRole::Picture},
        {LayerKind::Image, 2, other, LayerRole::Picture},
        {LayerKind::Image, 3, photoLayerGuid(), LayerRole::Photo},
        {LayerKind::Image, 4, barcodeLayerGuid(), LayerRole::Barcode},
        {LayerKind::Text, 5, barcodeLayerGuid(), LayerRole::Text},
        {LayerKind::Shape, 6, LayerGuid(), LayerRole::Shape},
        {LayerKind::Line, 7, LayerGuid(), LayerRole::Line},
        {LayerKind::Polyline, 8, LayerGuid(), LayerRole::Polyline},
    };
    for (const Case& c : cases) {
        DesignLayer l(c.kind);
        l.guid = c.guid;
        // The index is streamed so that a failure names its case.
        EXPECT_EQ(layerRole(l, c.index), c.role) << c.index;
    }
}
