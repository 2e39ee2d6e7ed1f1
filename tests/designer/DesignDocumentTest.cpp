/*
 * Tests DesignDocument, the editing service over a layered badge design in which layer 0 is the
 * background and added layers stack above it. The fixture starts each test on a fresh 296 by 128
 * design. Geometry edits run as begin, any number of updates, then end; they are clamped to the
 * design and recorded as one undo step. Undo steps find their layer by LayerId, so they still work
 * after reorders and removals. The modified flag follows the undo stack's clean point. Opening a
 * file either replaces the whole design or throws KvellisError and leaves the design as it was.
 */
#include "designer/DesignDocument.h"
#include "log/KvellisError.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// The catalog entry every test here designs on, in the field order the save/open test reads back:
// name, width 296, height 128, a three-colour palette and type value 1.
BadgeType badge296()
{
    return {QStringLiteral("2.9 inch BWR"), 296, 128, {0xFF000000, 0xFFFFFFFF, 0xFFFF0000}, 1};
}

// Builds a layer of the given kind whose rect() is QRect(x, y, w, h), which the clamp cases
// compare against directly.
DesignLayer box(LayerKind kind, int x, int y, int w, int h)
{
    DesignLayer l(kind);
    l.posX = x;
    l.posY = y;
    l.width = w;
    l.height = h;
    return l;
}

class DesignDocumentTest : public ::testing::Test {
protected:
    // newDesign leaves only background layer 0, so the first addLayer returns index 1 and the
    // layer count becomes 2.
    void SetUp() override { doc.newDesign(badge296()); }

    /// A drag as the view drives it: press, many moves, release.
    void drag(int index, GeometryEdit kind, const std::vector<QRect>& steps)
    {
        // An ASSERT inside this void helper ends only the helper and marks the test failed; the
        // caller's expectations still run, against an unedited layer.
        ASSERT_TRUE(doc.beginGeometryEdit(index, kind));
        for (const QRect& r : steps)
            doc.updateGeometryEdit(r);
        doc.endGeometryEdit();
    }

    DesignDocument doc;
};

// One clamp scenario: the layer starts at start, the drag sends proposed as its single update, and
// the layer must end at expected. operator<< lets gtest print a failing case by its name.
struct ClampCase {
    const char* name;
    GeometryEdit kind;
    QRect start;
    QRect proposed;
    QRect expected;
    friend std::ostream& operator<<(std::ostream& os, const ClampCase& c) { return os << c.name; }
};

class GeometryClamp : public DesignDocumentTest, public ::testing::WithParamInterface<ClampCase> {};

} // namespace

TEST_P(GeometryClamp, KeepsTheLayerInsideTheDesign)
{
    const ClampCase& c = GetParam();
    // The layer is a Shape, so the clamp is checked without any kind-specific limits such as the
    // barcode resize rule.
    const int index = doc.addLayer(box(LayerKind::Shape, c.start.x(), c.start.y(), c.start.width(), c.start.height()),
                                   QStringLiteral("Shape"));
    drag(index, c.kind, {c.proposed});
    EXPECT_EQ(doc.image().layer(index).rect(), c.expected);
}

// Traced against the 296 by 128 design. A 120-wide move stops at x = 296 - 120 = 176, and a
// 42-high one at y = 128 - 42 = 86. A 400-wide layer ends with its right edge on the design's: x =
// 296 - 400 = -104. A resize keeps the edge opposite the grip. The left grip, from right edge 140,
// gives x 0 and width 140. The top grip, from bottom edge 40, gives y 0 and height 40. From x 200
// the right grip allows width 96. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    DesignDocument, GeometryClamp,
    ::testing::Values(
        ClampCase{"MovePastRightEdge", GeometryEdit::Move, {40, 40, 120, 42}, {400, 40, 120, 42}, {176, 40, 120, 42}},
        ClampCase{"MovePastTopEdge", GeometryEdit::Move, {40, 40, 120, 42}, {40, -30, 120, 42}, {40, 0, 120, 42}},
        ClampCase{"MovePastLeftAndBottom", GeometryEdit::Move, {40, 40, 120, 42}, {-5, 500, 120, 42}, {0, 86, 120, 42}},
        ClampCase{"WiderThanTheDesignEndsOnTheRightEdge", GeometryEdit::Move, {0, 0, 400, 50}, {30, 0, 400, 50},
                  {-104, 0, 400, 50}},
        ClampCase{"ResizeByLeftGripPastLeftEdge", GeometryEdit::Resize, {20, 10, 120, 30}, {-30, 10, 170, 30},
                  {0, 10, 140, 30}},
        ClampCase{"ResizeByTopGripPastTopEdge", GeometryEdit::Resize, {20, 10, 120, 30}, {20, -20, 120, 60},
                  {20, 0, 120, 40}},
        ClampCase{"ResizeByRightGripPastRightEdge", GeometryEdit::Resize, {200, 10, 50, 30}, {200, 10, 150, 30},
                  {200, 10, 96, 30}},
        ClampCase{"ResizeInsideIsKept", GeometryEdit::Resize, {20, 10, 50, 30}, {20, 10, 80, 60}, {20, 10, 80, 60}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesignDocumentTest, ADragIsOneUndoStepAndUndoPutsTheLayerBackExactly)
{
    const int index = doc.addLayer(box(LayerKind::Text, 40, 40, 120, 42), QStringLiteral("Text"));
    const int stepsBefore = doc.undoStack().count();
    // Three intermediate rects arrive through updateGeometryEdit, but only the span from begin to
    // end is recorded.
    drag(index, GeometryEdit::Move, {{45, 41, 120, 42}, {60, 50, 120, 42}, {90, 70, 120, 42}});
    EXPECT_EQ(doc.image().layer(index).rect(), QRect(90, 70, 120, 42));
    EXPECT_EQ(doc.undoStack().count(), stepsBefore + 1);

    // Undo must restore the rect captured at begin, not any intermediate one, and redo the last
    // update.
    doc.undoStack().undo();
    EXPECT_EQ(doc.image().layer(index).rect(), QRect(40, 40, 120, 42));
    doc.undoStack().redo();
    EXPECT_EQ(doc.image().layer(index).rect(), QRect(90, 70, 120, 42));
}

TEST_F(DesignDocumentTest, TypingIsOneStepPerBurstAndLayerWhileOtherStepsStaySeparate)
{
    const int a = doc.addLayer(box(LayerKind::Text, 10, 10, 80, 20), QStringLiteral("Text"));
    const int b = doc.addLayer(box(LayerKind::Text, 10, 40, 80, 20), QStringLiteral("Text"));
    const int start = doc.undoStack().count();
    const QString before = doc.image().layer(a).text;
    // The last argument groups edits: consecutive edits of one layer that carry the same nonzero
    // value merge into one step. Here 7, 7, 7 give one step.
    for (const QString& typed : {QStringLiteral("A"), QStringLiteral("Ad"), QStringLiteral("Ada")})
        doc.setLayerText(a, typed, QStringLiteral("Edit Text"), 7);
    EXPECT_EQ(doc.undoStack().count(), start + 1);
    // Another burst, another layer, or a step without a burst: each a step of its own.
    doc.setLayerText(a, QStringLiteral("Ada L"), QStringLiteral("Edit Text"), 8);
    doc.setLayerText(b, QStringLiteral("B"), QStringLiteral("Edit Text"), 8);
    doc.setLayerText(b, QStringLiteral("Bo"), QStringLiteral("Edit Text"), 0);
    doc.setLayerText(b, QStringLiteral("Bob"), QStringLiteral("Edit Text"), 0);
    EXPECT_EQ(doc.undoStack().count(), start + 5);
    // The same words again are no step; a shape's words are not changed.
    doc.setLayerText(b, QStringLiteral("Bob"), QStringLiteral("Edit Text"), 0);
    EXPECT_EQ(doc.undoStack().count(), start + 5);
    const int shape = doc.addLayer(box(LayerKind::Shape, 100, 10, 20, 20), QStringLiteral("Shape"));
    // setLayerText on a Shape leaves its text empty.
    doc.setLayerText(shape, QStringLiteral("x"), QStringLiteral("Edit Text"), 0);
    EXPECT_EQ(doc.image().layer(shape).text, QString());

    // Undoing back to the index at start passes all five steps; redo then replays the first,
    // merged burst, so a reads "Ada" rather than "A".
    while (doc.undoStack().index() > start)
        doc.undoStack().undo();
    EXPECT_EQ(doc.image().layer(a).text, before);
    doc.undoStack().redo();
    EXPECT_EQ(doc.image().layer(a).text, QStringLiteral("Ada"));

    // Typed and typed back within one burst leaves no step behind.
    const int now = doc.undoStack().index();
    // The burst goes "Ada" to "Adam" and back to "Ada"; the test asserts the stack index is
    // unchanged afterwards.
    doc.setLayerText(a, QStringLiteral("Adam"), QStringLiteral("Edit Text"), 9);
    doc.setLayerText(a, QStringLiteral("Ada"), QStringLiteral("Edit Text"), 9);
    EXPECT_EQ(doc.undoStack().index(), now);
}

TEST_F(DesignDocumentTest, StepsFollowTheLayerByIdAcrossReorderAndRemove)
{
    const int a = doc.addLayer(box(LayerKind::Shape, 10, 10, 20, 20), QStringLiteral("A"));
    // The id is taken before any reorder so that it can locate A after its index changes.
    const LayerId idA = doc.layerId(a);
    drag(a, GeometryEdit::Move, {{30, 30, 20, 20}});
    const int b = doc.addLayer(box(LayerKind::Shape, 50, 10, 20, 20), QStringLiteral("B"));
    const LayerId idB = doc.layerId(b);
    // Moving B to index 1 pushes A up to index 2.
    ASSERT_TRUE(doc.moveLayerInOrder(b, 1)); // B under A now
    EXPECT_EQ(doc.layerId(1), idB);
    EXPECT_EQ(doc.layerId(2), idA);

    ASSERT_TRUE(doc.removeLayer(doc.indexOf(idA)));
    EXPECT_EQ(doc.image().layerCount(), 2);
    // Undoing the removal puts A back at index 2 with the rect from its drag.
    doc.undoStack().undo(); // A comes back, with its id and on top
    ASSERT_EQ(doc.indexOf(idA), 2);
    EXPECT_EQ(doc.image().layer(2).rect(), QRect(30, 30, 20, 20));
    doc.undoStack().undo(); // the reorder
    EXPECT_EQ(doc.layerId(1), idA);
    EXPECT_EQ(doc.layerId(2), idB);
    doc.undoStack().undo(); // adding B
    // After B's addition is undone, the drag's step still finds A through idA, and undoing it
    // returns A to its starting rect.
    doc.undoStack().undo(); // the drag of A, found by id
    EXPECT_EQ(doc.image().layerCount(), 2);
    EXPECT_EQ(doc.image().layer(doc.indexOf(idA)).rect(), QRect(10, 10, 20, 20));
}

TEST_F(DesignDocumentTest, LayerZeroIsNeitherDraggedRemovedNorReordered)
{
    doc.addLayer(box(LayerKind::Shape, 10, 10, 20, 20), QStringLiteral("A"));
    // Every edit aimed at the background fails: dragging it, removing it, or moving any layer into
    // or out of index 0.
    EXPECT_FALSE(doc.beginGeometryEdit(0, GeometryEdit::Move));
    EXPECT_FALSE(doc.removeLayer(0));
    EXPECT_FALSE(doc.moveLayerInOrder(1, 0));
    EXPECT_FALSE(doc.moveLayerInOrder(0, 1));
    EXPECT_EQ(doc.image().layerCount(), 2);
}

TEST_F(DesignDocumentTest, OnlyAQrBarcodeAmongBarcodesCanBeResized)
{
    // Each symbology value is written into a BarcodeRecord on a layer marked with
    // barcodeLayerGuid; only value 0 allows resizing, and beginGeometryEdit agrees with canResize.
    for (std::uint8_t symbology : {0, 1, 2, 3}) {
        DesignLayer l = box(LayerKind::Image, 10, 10, 40, 40);
        l.guid = barcodeLayerGuid();
        BarcodeRecord record;
        record.setSymbology(symbology);
        l.userData = record.toBytes();
        const int index = doc.addLayer(l, QStringLiteral("Barcode"));
        EXPECT_EQ(doc.canResize(index), symbology == 0) << int(symbology);
        EXPECT_EQ(doc.beginGeometryEdit(index, GeometryEdit::Resize), symbology == 0);
        doc.endGeometryEdit();
    }
    // A plain Image layer without the barcode marker can be resized.
    EXPECT_TRUE(doc.canResize(doc.addLayer(box(LayerKind::Image, 0, 0, 10, 10), QStringLiteral("Picture"))));
}

TEST_F(DesignDocumentTest, ModifiedFollowsTheCleanStepAcrossSaveAndUndo)
{
    QTemporaryDir dir;
    // The spy counts modifiedChanged emissions; the steps below change the flag five times, and at
    // least four emissions are required.
    QSignalSpy modified(&doc, &DesignDocument::modifiedChanged);
    EXPECT_FALSE(doc.isModified());
    const int index = doc.addLayer(box(LayerKind::Shape, 10, 10, 20, 20), QStringLiteral("A"));
    EXPECT_TRUE(doc.isModified());
    doc.save(dir.filePath(QStringLiteral("a.wt")));
    EXPECT_FALSE(doc.isModified());
    // The nudge lands above the save's clean point, so undoing it returns to clean, and a second
    // undo goes below it.
    doc.nudgeLayer(index, 1, 0);
    EXPECT_TRUE(doc.isModified());
    doc.undoStack().undo();
    EXPECT_FALSE(doc.isModified());
    doc.undoStack().undo(); // past the save
    EXPECT_TRUE(doc.isModified());
    EXPECT_GE(modified.count(), 4);

    // newDesign clears the undo history as well as the layers.
    doc.newDesign(badge296()); // history cleared
    EXPECT_FALSE(doc.isModified());
    EXPECT_FALSE(doc.undoStack().canUndo());
}

TEST_F(DesignDocumentTest, NudgeMovesByTheKeyStepWithTheMovingRule)
{
    // Traced: x 170 + 10 = 180 exceeds 296 - 120 = 176 and stops there; y 5 - 10 = -5 stops at 0.
    const int index = doc.addLayer(box(LayerKind::Shape, 170, 5, 120, 42), QStringLiteral("A"));
    doc.nudgeLayer(index, 10, 0);
    EXPECT_EQ(doc.image().layer(index).posX, 176);
    doc.nudgeLayer(index, 0, -10);
    EXPECT_EQ(doc.image().layer(index).posY, 0);
    const int steps = doc.undoStack().count();
    // A nudge that the clamp turns into no movement pushes no step.
    doc.nudgeLayer(index, 0, -1); // already at the edge: no step
    EXPECT_EQ(doc.undoStack().count(), steps);
}

TEST_F(DesignDocumentTest, SaveAndOpenKeepSizeTypeBackgroundAndBarcodeRecord)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("round.wt"));
    DesignLayer code = box(LayerKind::Image, 10, 10, 40, 40);
    code.guid = barcodeLayerGuid();
    BarcodeRecord record;
    record.setData(QStringLiteral("4006381333931"));
    record.setSymbology(1);
    record.setHeight(44);
    code.userData = record.toBytes();
    doc.addLayer(code, QStringLiteral("Barcode"));
    // The background is given as a layer colour value; it must read back as the same 0x0000FF.
    doc.setBackgroundColor(0x0000FF, QStringLiteral("Background"));
    doc.save(path);

    DesignDocument other;
    // The lookup returns the catalog entry only for the saved type name, so width, height, palette
    // and type value come from the catalog.
    other.open(path, [](const QString& name) -> std::optional<BadgeType> {
        return name == badge296().name ? std::optional<BadgeType>(badge296()) : std::nullopt;
    });
    EXPECT_TRUE(other.typeKnown());
    EXPECT_EQ(other.badgeType().width, 296);
    EXPECT_EQ(other.badgeType().height, 128);
    EXPECT_EQ(other.badgeType().typeVal, 1);
    EXPECT_EQ(other.badgeType().palette, badge296().palette);
    EXPECT_EQ(other.image().background, 0x0000FFu);
    // The barcode layer's userData must survive the round trip byte for byte.
    EXPECT_EQ(other.image().layer(1).userData, record.toBytes());
    EXPECT_EQ(other.fileName(), path);
    EXPECT_FALSE(other.isModified());
}

TEST_F(DesignDocumentTest, AFileThatCannotBeOpenedLeavesTheDesignAsItWas)
{
    QTemporaryDir dir;
    doc.addLayer(box(LayerKind::Shape, 10, 10, 20, 20), QStringLiteral("A"));
    const LayerId id = doc.layerId(1);

    const QString damaged = dir.filePath(QStringLiteral("damaged.wt"));
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a template at all");
    f.close();

    // A well-formed file whose background carries no template record.
    const QString noRecord = dir.filePath(QStringLiteral("norecord.wt"));
    // This image is well-formed but carries no template record, so open must reject it even though
    // it loads.
    LayeredImage bare;
    bare.resizeBackground(50, 20, 0xFFFFFF);
    bare.saveToFile(noRecord);

    // A garbage file, a file without a template record, and a missing file must each throw without
    // changing any layer, the badge type or the modified flag.
    for (const QString& path : {damaged, noRecord, dir.filePath(QStringLiteral("missing.wt"))}) {
        EXPECT_THROW(doc.open(path, {}), KvellisError) << path.toStdString();
        EXPECT_EQ(doc.image().layerCount(), 2);
        EXPECT_EQ(doc.layerId(1), id);
        EXPECT_EQ(doc.badgeType().width, 296);
        EXPECT_EQ(doc.badgeType().typeVal, 1);
        EXPECT_TRUE(doc.isModified());
    }
}

TEST_F(DesignDocumentTest, ATypeMissingFromTheCatalogOpensWithoutPaletteOrCode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.wt"));
    doc.save(path);
    DesignDocument other;
    // The previous design has type value 5, so a value of 0 afterwards shows that none of its type
    // carries over.
    other.newDesign({QStringLiteral("7 colour"), 800, 480, {0xFF000000, 0xFFFFFFFF}, 5});
    // The lookup finds no type, so the name read from the file is kept while the palette stays
    // empty and typeKnown is false.
    other.open(path, [](const QString&) { return std::nullopt; });
    EXPECT_FALSE(other.typeKnown());
    EXPECT_TRUE(other.badgeType().palette.empty());
    EXPECT_EQ(other.badgeType().typeVal, 0); // never the previous design's code
    EXPECT_EQ(other.typeName(), badge296().name);
}

TEST_F(DesignDocumentTest, TheNewLayerRuleAndThePanelValuesRunBeforeTheCommandDefaults)
{
    std::vector<QString> order;
    // The style callback runs first; it sees the text the new-layer rule set and sets locked,
    // which the command's defaults later reset to false.
    const NewLayer::Style style = [&](DesignLayer& l) {
        order.push_back(QStringLiteral("style"));
        EXPECT_EQ(l.text, QStringLiteral("Text")); // the rule's text comes first
        l.font.bold = true;
        l.locked = true; // the rule decides this after the panel
    };
    // Whoever hears of the new layer meets it whole: styled and prepared.
    int heard = 0;
    // The layerAdded handler checks that the layer is already styled and prepared when the signal
    // arrives, and counts that it arrives exactly once.
    QObject::connect(&doc, &DesignDocument::layerAdded, &doc, [&](int added, LayerKind) {
        ++heard;
        EXPECT_TRUE(doc.image().layer(added).wordWrap);
        EXPECT_TRUE(doc.image().layer(added).font.bold);
    });
    DesignLayer hidden = box(LayerKind::Text, 40, 40, 120, 42);
    // The layer is passed in hidden; the command's defaults make it visible and selectable.
    hidden.visible = false;
    const int index = doc.addLayer(
        hidden, QStringLiteral("Text"),
        [&](DesignLayer& l) {
            order.push_back(QStringLiteral("prepare"));
            l.wordWrap = true;
        },
        style);
    EXPECT_EQ(heard, 1);
    const DesignLayer& l = doc.image().layer(index);
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("style"), QStringLiteral("prepare")}));
    EXPECT_EQ(l.text, QStringLiteral("Text"));
    EXPECT_TRUE(l.font.bold);
    EXPECT_TRUE(l.wordWrap);
    EXPECT_TRUE(l.visible);
    EXPECT_TRUE(l.selectable);
    EXPECT_FALSE(l.locked);
    doc.undoStack().undo();
    // Redo must add the same prepared layer again without running the callbacks.
    doc.undoStack().redo(); // the redone layer is the prepared one
    EXPECT_TRUE(doc.image().layer(index).wordWrap);
    EXPECT_EQ(doc.image().layer(index).text, QStringLiteral("Text"));
}

TEST_F(DesignDocumentTest, HitTestingFindsTheTopmostSelectableLayerAndNeverLayerZero)
{
    const int low = doc.addLayer(box(LayerKind::Shape, 10, 10, 50, 50), QStringLiteral("A"));
    const int high = doc.addLayer(box(LayerKind::Shape, 30, 30, 50, 50), QStringLiteral("B"));
    // Point (40, 40) lies in both boxes, and the higher index wins; (15, 15) lies only in the
    // lower box, and (200, 100) in neither, which gives -1.
    EXPECT_EQ(doc.layerAt({40, 40}), high);
    EXPECT_EQ(doc.layerAt({15, 15}), low);
    EXPECT_EQ(doc.layerAt({200, 100}), -1);
    DesignLayer hidden = doc.image().layer(high);
    hidden.selectable = false;
    // Clearing selectable through setLayer makes hit testing skip the top layer and return the one
    // beneath it.
    doc.setLayer(high, hidden, QStringLiteral("Lock"));
    EXPECT_EQ(doc.layerAt({40, 40}), low);
}
