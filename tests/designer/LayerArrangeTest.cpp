// Arranging several layers: the geometry functions and the editing service's
// group edits, each one undo step.
#include "designer/DesignDocument.h"
#include "designer/LayerArrange.h"
#include "designer/TemplateFile.h"
#include "log/KvellisError.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace LayerArrange;

// Declared in Qt's namespace so that gtest finds PrintTo for QRect through argument-dependent
// lookup and prints failing rects readably.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << "QRect(" << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
}
QT_END_NAMESPACE

namespace {

// The same 296 by 128 design that GroupEditTest creates.
const QSize kDesign(296, 128);

TEST(LayerArrangeTest, AlignsEveryEdgeAndCentreToTheReference)
{
    const std::vector<QRect> boxes = {QRect(10, 20, 30, 10), QRect(100, 50, 50, 20)};
    const QRect ref(5, 10, 200, 100);
    struct Row {
        Align how;
        QRect first, second;
    };
    // Traced against ref (5, 10, 200, 100), whose right edge is 205, bottom 110, centre x 105 and
    // middle y 60. Right gives 205 - 30 = 175 and 205 - 50 = 155. Centre gives 105 - 15 = 90 and
    // 105 - 25 = 80. Bottom gives 100 and 90, and Middle gives 55 and 50. The other axis is left
    // unchanged.
    const Row rows[] = {
        {Align::Left, QRect(5, 20, 30, 10), QRect(5, 50, 50, 20)},
        {Align::Right, QRect(175, 20, 30, 10), QRect(155, 50, 50, 20)},
        {Align::Centre, QRect(90, 20, 30, 10), QRect(80, 50, 50, 20)},
        {Align::Top, QRect(10, 10, 30, 10), QRect(100, 10, 50, 20)},
        {Align::Bottom, QRect(10, 100, 30, 10), QRect(100, 90, 50, 20)},
        {Align::Middle, QRect(10, 55, 30, 10), QRect(100, 50, 50, 20)},
    };
    for (const Row& row : rows) {
        const auto out = aligned(boxes, row.how, ref);
        EXPECT_EQ(out[0], row.first) << int(row.how);
        EXPECT_EQ(out[1], row.second) << int(row.how);
    }
}

TEST(LayerArrangeTest, DistributesEqualGapsKeepingTheOutermost)
{
    // Gaps: total span 0..200, widths 20+40+20 = 80, two gaps of 60.
    const std::vector<QRect> boxes = {QRect(180, 0, 20, 5), QRect(0, 10, 20, 5), QRect(30, 20, 40, 5)};
    // The output stays in input order even though spacing is worked out in x order, so index 2 is
    // the box that moves.
    const auto h = distributed(boxes, Axis::Horizontal);
    EXPECT_EQ(h[0], boxes[0]);
    EXPECT_EQ(h[1], boxes[1]);
    // Sorted by x, the middle box follows the leftmost: 0 + 20 + 60 = 80.
    EXPECT_EQ(h[2], QRect(80, 20, 40, 5));
    const std::vector<QRect> two = {QRect(0, 0, 5, 5), QRect(50, 50, 5, 5)};
    // Two boxes have no inner box to space, so they come back unchanged.
    EXPECT_EQ(distributed(two, Axis::Vertical), two);
}

TEST(LayerArrangeTest, SnapsToTheNearestLineWithinTolerance)
{
    // Targets come from the design's edges and centre lines and from the other layer's box, whose
    // edges are 200, 240, 10 and 50.
    const SnapTargets targets = snapTargets(kDesign, {QRect(200, 10, 40, 40)});
    // Centre 148 is the badge's centre line; the box's centre is 3 away.
    Snap s = snap(QRect(135, 70, 20, 10), targets, 4.0);
    // The box's centre x is 135 + 10 = 145, and 148 - 145 = 3 is within tolerance 4.
    EXPECT_EQ(s.shift.x(), 3);
    EXPECT_EQ(s.guideX, 148);
    // Bottom edge 50 of the other layer: the box's top at 52 snaps up.
    EXPECT_EQ(s.shift.y(), 0);
    // Its top at 52 is 2 from the other layer's bottom at 50, so the shift is -2.
    s = snap(QRect(20, 52, 10, 10), targets, 4.0);
    EXPECT_EQ(s.shift.y(), -2);
    EXPECT_EQ(s.guideY, 50);
    // Beyond the tolerance nothing snaps.
    s = snap(QRect(20, 30, 10, 10), targets, 1.0);
    EXPECT_EQ(s.shift, QPoint(0, 0));
    EXPECT_FALSE(s.guideX.has_value());
    // A resized right edge only snaps by that edge.
    s = snap(QRect(1, 80, 197, 5), targets, 4.0, SnapRight);
    // With SnapRight only the right edge 198 is compared, and it meets 200; the left edge 1 would
    // meet the design edge 0.
    EXPECT_EQ(s.shift.x(), 2); // not -1, which the left edge would give
    EXPECT_EQ(s.guideX, 200);
}

// The shift is 0 when no existing box matches the pasted one. Otherwise it grows in steps of 10
// until the position is free: one occupied step gives 10, two give 20. At the corner box (276,
// 108), which already touches 296 and 128, the clamp pulls the shift back to 0.
TEST(LayerArrangeTest, PastesInPlaceWhenFreeElseTenFurtherAndInsideTheDesign)
{
    EXPECT_EQ(pasteShift({QRect(10, 10, 20, 20)}, {QRect(50, 50, 20, 20)}, kDesign), QPoint(0, 0));
    EXPECT_EQ(pasteShift({QRect(10, 10, 20, 20)}, {QRect(10, 10, 20, 20)}, kDesign), QPoint(10, 10));
    EXPECT_EQ(pasteShift({QRect(10, 10, 20, 20)}, {QRect(10, 10, 20, 20), QRect(20, 20, 20, 20)}, kDesign), QPoint(20, 20));
    // At the corner the shifted copy is pulled back inside.
    EXPECT_EQ(pasteShift({QRect(276, 108, 20, 20)}, {QRect(276, 108, 20, 20)}, kDesign), QPoint(0, 0));
}

TEST(LayerArrangeTest, TurningSwapsTheBoxAroundItsCentreInsideTheDesign)
{
    // The box keeps its centre (130, 50) and swaps width and height, so 20 by 60 starts at 130 -
    // 10 = 120 and 50 - 30 = 20.
    EXPECT_EQ(turnedBox(QRect(100, 40, 60, 20), Turn::Right, kDesign), QRect(120, 20, 20, 60));
    EXPECT_EQ(turnedBox(QRect(100, 40, 60, 20), Turn::FlipVertical, kDesign), QRect(100, 40, 60, 20));
    // Around centre (50, 10) the 100-high box would start at y -40; it is clamped to 0.
    EXPECT_EQ(turnedBox(QRect(0, 0, 100, 20), Turn::Left, kDesign), QRect(40, 0, 20, 100));
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::white);
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    // Turning right moves the red top-left pixel of the 3 by 2 picture to (1, 0) of the 2 by 3
    // result; turning left moves it to (0, 2), and each flip mirrors it along one axis.
    const QImage right = turnedPicture(picture, Turn::Right);
    EXPECT_EQ(right.size(), QSize(2, 3));
    EXPECT_EQ(right.pixel(1, 0), qRgb(255, 0, 0)); // top-left goes to top-right
    EXPECT_EQ(turnedPicture(picture, Turn::Left).pixel(0, 2), qRgb(255, 0, 0));
    EXPECT_EQ(turnedPicture(picture, Turn::FlipHorizontal).pixel(2, 0), qRgb(255, 0, 0));
    EXPECT_EQ(turnedPicture(picture, Turn::FlipVertical).pixel(0, 1), qRgb(255, 0, 0));
}

TEST(LayerArrangeTest, LayerListEncodingKeepsEveryPropertyAndRejectsForeignBytes)
{
    DesignLayer text(LayerKind::Text);
    text.text = QStringLiteral("Ada 李");
    text.font.bold = true;
    text.posX = 7;
    text.selected = true;
    DesignLayer barcode(LayerKind::Image);
    BarcodeRecord record;
    record.setData(QStringLiteral("123456"));
    barcode.makeBarcode(record);
    QImage picture(4, 3, QImage::Format_ARGB32);
    picture.fill(qRgba(1, 2, 3, 255));
    barcode.setPicture(picture);
    barcode.pictureColumn = QStringLiteral("photo");
    // Text with a non-ASCII character, a barcode with its record, a picture and a picture column
    // go through layersToBytes and layersFromBytes together.
    const auto back = TemplateFile::layersFromBytes(TemplateFile::layersToBytes({text, barcode}));
    ASSERT_EQ(back.size(), 2u);
    // selected does not come back from the round trip, so it is cleared on the original before
    // comparing.
    text.selected = false;
    EXPECT_TRUE(back[0] == text);
    EXPECT_TRUE(back[1] == barcode);
    EXPECT_EQ(back[1].barcodeRecord()->data(), QStringLiteral("123456"));
    // Flipping one middle byte must be detected and refused with KvellisError, as must bytes that
    // were never a layer list.
    QByteArray bytes = TemplateFile::layersToBytes({text});
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
    EXPECT_THROW(TemplateFile::layersFromBytes(bytes), KvellisError);
    EXPECT_THROW(TemplateFile::layersFromBytes(QByteArray("not layers at all")), KvellisError);
}

// A Shape layer at the given rect, used for both the fixture's layers and pasted ones.
DesignLayer shape(int x, int y, int w, int h)
{
    DesignLayer l(LayerKind::Shape);
    l.posX = x;
    l.posY = y;
    l.width = w;
    l.height = h;
    return l;
}

class GroupEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Layers 1, 2 and 3 sit above background layer 0 at known rects that the group tests trace
        // from.
        doc.newDesign({QStringLiteral("2.9"), 296, 128, {}, 1});
        for (const QRect& r : {QRect(10, 10, 20, 20), QRect(50, 30, 20, 20), QRect(100, 60, 30, 30)})
            doc.addLayer(shape(r.x(), r.y(), r.width(), r.height()), QStringLiteral("add"));
    }
    // Reads the current rect at index i, so after a restack it follows whatever layer now sits
    // there.
    QRect rect(int i) const { return doc.image().layer(i).rect(); }
    DesignDocument doc;
};

TEST_F(GroupEditTest, SelectionTogglesAndSelectAllSkipsTheBackground)
{
    // Toggling adds or removes one index and moves the current index to the last layer toggled on;
    // toggling 3 off returns it to 1.
    doc.selectLayer(1);
    doc.toggleSelected(3);
    EXPECT_EQ(doc.selectedIndexes(), (std::vector<int>{1, 3}));
    EXPECT_EQ(doc.currentIndex(), 3);
    doc.toggleSelected(3);
    EXPECT_EQ(doc.selectedIndexes(), (std::vector<int>{1}));
    EXPECT_EQ(doc.currentIndex(), 1);
    // selectAll covers every index from 1 and leaves layer 0 unselected.
    doc.selectAll();
    EXPECT_EQ(doc.selectedIndexes(), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(doc.image().layer(0).selected);
}

TEST_F(GroupEditTest, DraggingOneOfTheSelectionMovesAllAsOneStepInsideTheDesign)
{
    doc.selectAll();
    const int steps = doc.undoStack().count();
    ASSERT_TRUE(doc.beginGeometryEdit(2, GeometryEdit::Move));
    doc.updateGeometryEdit(QRect(55, 35, 20, 20));
    // The drag moves layer 2 by (200, 5), but layer 3's right edge at 130 limits the group to 296
    // - 130 = 166. Layer 3 goes to 266 and layer 1 to 176, and each moves down 5.
    doc.updateGeometryEdit(QRect(250, 35, 20, 20)); // the group's right edge would pass 296
    doc.endGeometryEdit();
    EXPECT_EQ(doc.undoStack().count(), steps + 1);
    EXPECT_EQ(rect(3), QRect(266, 65, 30, 30));
    EXPECT_EQ(rect(1), QRect(176, 15, 20, 20));
    doc.undoStack().undo();
    EXPECT_EQ(rect(1), QRect(10, 10, 20, 20));
    EXPECT_EQ(rect(3), QRect(100, 60, 30, 30));
}

TEST_F(GroupEditTest, NudgeRemoveAndRestackAreOneStepEach)
{
    doc.selectLayers({1, 3});
    const int steps = doc.undoStack().count();
    // Layer 1 at x 10 can move only 10 left, and the whole group gets that shift, so layer 3 goes
    // from 100 to 90.
    doc.nudgeLayers(doc.selectedIndexes(), -20, 0); // layer 1 stops at the edge, so both move 10
    EXPECT_EQ(rect(1).x(), 0);
    EXPECT_EQ(rect(3).x(), 90);
    // The order becomes background, old 3, old 1, old 2, so index 1 now holds the rect that was at
    // 3.
    doc.restack({1, 2}, DesignDocument::Restack::ToFront, QStringLiteral("front"));
    EXPECT_EQ(rect(1), QRect(90, 60, 30, 30));
    EXPECT_EQ(rect(2), QRect(0, 10, 20, 20));
    EXPECT_EQ(rect(3), QRect(50, 30, 20, 20));
    // The two top layers are already in front, so the call returns false and pushes no step.
    EXPECT_FALSE(doc.restack({2, 3}, DesignDocument::Restack::ToFront, QStringLiteral("front")));
    // Moving index 3 down one place swaps it with index 2.
    doc.restack({3}, DesignDocument::Restack::Down, QStringLiteral("down"));
    EXPECT_EQ(rect(2), QRect(50, 30, 20, 20));
    EXPECT_EQ(doc.removeLayers({1, 2}, QStringLiteral("cut")), 2);
    EXPECT_EQ(doc.image().layerCount(), 2);
    // The four steps are the nudge, the front restack, the down restack and the removal.
    EXPECT_EQ(doc.undoStack().count(), steps + 4);
    // Three undos reverse the removal and both restacks, which leaves the post-nudge state.
    doc.undoStack().undo();
    doc.undoStack().undo();
    doc.undoStack().undo();
    EXPECT_EQ(rect(1), QRect(0, 10, 20, 20));
    EXPECT_EQ(rect(3), QRect(90, 60, 30, 30));
}

TEST_F(GroupEditTest, InsertedLayersBecomeTheSelectionAndUndoAsOne)
{
    const int steps = doc.undoStack().count();
    // Inserted layers go at the top as indexes 4 and 5, become the selection, and share one undo
    // step.
    const auto added = doc.insertLayers({shape(1, 2, 3, 4), shape(5, 6, 7, 8)}, QStringLiteral("paste"));
    EXPECT_EQ(added, (std::vector<int>{4, 5}));
    EXPECT_EQ(doc.selectedIndexes(), added);
    EXPECT_EQ(rect(5), QRect(5, 6, 7, 8));
    EXPECT_EQ(doc.undoStack().count(), steps + 1);
    doc.undoStack().undo();
    EXPECT_EQ(doc.image().layerCount(), 4);
    doc.undoStack().redo();
    EXPECT_EQ(rect(4), QRect(1, 2, 3, 4));
}

} // namespace

namespace {

TEST(LayerArrangeTest, SharedSettingsCopyOnlyWhatChanged)
{
    DesignLayer before(LayerKind::Text);
    before.text = QStringLiteral("Ada");
    DesignLayer after = before;
    after.font.bold = true;
    after.borderWidth = 3;
    DesignLayer other(LayerKind::Text);
    other.text = QStringLiteral("Grace");
    other.font.size = 30;
    other.posX = 77;
    // Only fields that differ between before and after are copied to other: here bold and
    // borderWidth. other keeps its own size, text and position.
    copyChangedSettings(before, after, other);
    EXPECT_TRUE(other.font.bold);
    EXPECT_EQ(other.borderWidth, 3);
    EXPECT_EQ(other.font.size, 30); // unchanged on the current layer: each keeps its own
    EXPECT_EQ(other.text, QStringLiteral("Grace"));
    EXPECT_EQ(other.posX, 77);
}

} // namespace
