// The design surface as a person uses it: zoom, several layers at once, the
// clipboard, alignment, snapping and turning pictures, driven by mouse and keys.
#include "app/DesignRulers.h"
#include "app/DesignView.h"
#include "WindowControls.h"
#include "app/EditActions.h"
#include "app/InPlaceTextEditor.h"
#include "app/LayerListView.h"
#include "app/TfrmMain.h"
#include "app/ViewZoom.h"
#include "designer/DesignRecords.h"
#include "i18n/StringTable.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives the main window's design surface with synthesised mouse, wheel and key events, then
// checks the document's layers, selection and undo stack, the rulers, the layer list and what a
// screen reader sees. Each test gets a fresh TfrmMain from the fixture, with its own temporary
// resource folder and string table, a new design and snapping switched on. The fixture makes that
// window active, because shortcuts reach only the active window. Helpers map design points onto
// the view at the current zoom, send held-button moves and wheel events straight to the view, and
// look up widgets by accessible name. This first helper returns the default 296x128 badge type
// that most tests design on.
BadgeType badge296()
{
    return {QStringLiteral("2.9\" BWR 296x128"), 296, 128, {0xFF000000, 0xFFFFFFFF, 0xFFFF0000}, 1};
}

// Builds a bare Shape layer with only its position and size set, for tests that need plain
// rectangles to pick, move and align.
DesignLayer shape(int x, int y, int w, int h)
{
    DesignLayer l(LayerKind::Shape);
    l.posX = x;
    l.posY = y;
    l.width = w;
    l.height = h;
    return l;
}

class DesignSurfaceTest : public ::testing::Test {
protected:
    // Shows and exposes the window before newDesign, so sizes and fit-to-window zoom are computed
    // on a real window. Snapping is switched on here, so a test that needs exact, unsnapped moves
    // must turn it off on the view itself.
    std::unique_ptr<TfrmMain> makeWindow(const BadgeType& type = badge296())
    {
        MainWindowOptions options;
        // Points the window's resources at the fixture's QTemporaryDir, which is removed when the
        // fixture is destroyed.
        options.resourceDir = dir.path();
        auto w = std::make_unique<TfrmMain>(strings, options);
        w->show();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions
        // returning void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        w->newDesign(type);
        w->findChild<ViewZoom*>()->setSnapping(true);
        activate(*w);
        return w;
    }
    /// Shortcuts reach the active window only.
    static void activate(TfrmMain& w)
    {
        w.activateWindow();
        QApplication::setActiveWindow(&w);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    // Every test starts with a default 296x128 window. A test needing another badge reassigns
    // window, which destroys the first one.
    void SetUp() override { window = makeWindow(); }

    DesignDocument& doc() { return window->document(); }
    DesignView* view() { return control<DesignView>(*window, "ImageEnView"); }
    QRect rect(int i) { return doc().image().layer(i).rect(); }
    int add(const DesignLayer& l) { return doc().addLayer(l, QStringLiteral("add")); }
    /// Where a design point shows on the view, at the zoom in use.
    QPoint at(QPoint designPoint) { return view()->toView(QRect(designPoint, QSize(1, 1))).center(); }
    // ASSERT on a disabled action makes the test fail, instead of a trigger that silently does
    // nothing.
    void trigger(TfrmMain& w, const char* action)
    {
        auto* a = w.findChild<QAction*>(QLatin1String(action));
        ASSERT_NE(a, nullptr) << action;
        ASSERT_TRUE(a->isEnabled()) << action;
        a->trigger();
    }
    /// A mouse move with the button held and modifiers, which QTest's mouseMove does not carry.
    void dragTo(QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Qt describes a move with a held button as button NoButton and buttons LeftButton. The
        // event is sent straight to the view, so no real cursor or window-system state is
        // involved.
        QMouseEvent move(QEvent::MouseMove, QPointF(pos), view()->mapToGlobal(QPointF(pos)), Qt::NoButton, Qt::LeftButton,
                         modifiers);
        QApplication::sendEvent(view(), &move);
    }
    void wheel(QPoint pos, int angle, Qt::KeyboardModifiers modifiers)
    {
        // angleDelta is (0, angle), so 120 is one wheel notch. pixelDelta stays empty, as it is
        // for a mouse wheel.
        QWheelEvent event(QPointF(pos), view()->mapToGlobal(QPointF(pos)), QPoint(), QPoint(0, angle), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view(), &event);
    }
    /// The control a screen reader finds by that name.
    QWidget* byAccessibleName(const QString& name)
    {
        // Walks every child widget of the window and returns the first whose accessible name
        // matches; it returns null if none does.
        for (QWidget* w : window->findChildren<QWidget*>())
            if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w); a && a->text(QAccessible::Name) == name)
                return w;
        return nullptr;
    }

    QTemporaryDir dir;
    StringTable strings;
    std::unique_ptr<TfrmMain> window;
};

TEST_F(DesignSurfaceTest, CtrlWheelZoomKeepsTheLayerUnderTheMouseAndTheBoxTakesATypedZoom)
{
    // A design wider than the zone from the start, so every step scrolls.
    window = makeWindow({QStringLiteral("7.5"), 800, 480, {0xFF000000, 0xFFFFFFFF}, 5});
    const int index = add(shape(440, 230, 20, 20));
    // The mouse sits on the centre of the 20x20 layer, which spans 440..459 by 230..249.
    const QPoint mouse = at({450, 240});
    QWidget* viewport = control<QScrollArea>(*window, "scrlbxDesignZone")->viewport();
    // The spot is kept in viewport coordinates, because scrolling moves the view inside the
    // viewport. Each wheel event recomputes the view-local point from that same screen spot.
    const QPoint onScreen = view()->mapTo(viewport, mouse);
    for (int i = 0; i < 5; ++i) // 125, 150, 200, 300, 400 %
        wheel(view()->mapFrom(viewport, onScreen), 120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view()->zoom(), 4.0);
    // At 4x the view is 3200x1920 pixels.
    EXPECT_EQ(view()->size(), QSize(800 * 4, 480 * 4));
    const QPoint under = view()->mapFrom(viewport, onScreen);
    // Under the same screen spot there is still the layer, within two design pixels of its centre
    // (450, 240), so the zoom anchored on the mouse.
    EXPECT_EQ(doc().layerAt(view()->toDesign(under)), index);
    EXPECT_LE((view()->toDesign(under) - QPoint(450, 240)).manhattanLength(), 2);
    // The plain wheel does not zoom.
    wheel(under, 120, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(view()->zoom(), 4.0);

    // A screen reader meets the box's edit field, named "Zoom", reading the zoom in use.
    QWidget* zoomField = byAccessibleName(QStringLiteral("Zoom"));
    ASSERT_NE(zoomField, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(zoomField)->text(QAccessible::Value), QStringLiteral("400 %"));
    // The accessible edit field is the combo box's line edit, so its parent is the zoom box.
    auto* box = qobject_cast<QComboBox*>(zoomField->parentWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentText(), QStringLiteral("400 %"));
    // Selecting all first makes the typed text replace the current entry instead of appending to
    // it.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("200 %"));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(view()->zoom(), 2.0);
    // At 200 % a tick every 5 design pixels is 5 × 2 = 10 screen pixels apart.
    EXPECT_DOUBLE_EQ(control<DesignRuler>(*window, "pnlDesignZoneHRuler")->geometry().advance, 10.0); // a tick every 5 design pixels
    box->lineEdit()->selectAll();
    // Text that is not a zoom leaves the zoom at 2.0 and puts the box back to "200 %".
    QTest::keyClicks(box->lineEdit(), QStringLiteral("lots"));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(view()->zoom(), 2.0);
    EXPECT_EQ(box->currentText(), QStringLiteral("200 %"));
    // Keys: Ctrl+0 is 100 %, Ctrl+- steps down, Ctrl+9 fits the badge.
    view()->setFocus();
    QTest::keyClick(window.get(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view()->zoom(), 1.0);
    QTest::keyClick(window.get(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view()->zoom(), 0.75);
    EXPECT_EQ(control<DesignRuler>(*window, "pnlDesignZoneHRuler")->geometry().scaleFactor, 2); // ticks every 10 design pixels rather than 3.75 screen pixels apart
    // At 0.75 a tick every 10 design pixels is 10 × 0.75 = 7.5 screen pixels apart.
    EXPECT_DOUBLE_EQ(control<DesignRuler>(*window, "pnlDesignZoneHRuler")->geometry().advance, 7.5);
    QTest::keyClick(window.get(), Qt::Key_9, Qt::ControlModifier);
    EXPECT_LT(view()->zoom(), 0.75);
    // The fitted view plus its left offset on both sides fits inside the scroll area with less
    // than 8 pixels to spare, so the badge is centred and nearly fills the width.
    EXPECT_LE(view()->width() + 2 * view()->x(), control<QScrollArea>(*window, "scrlbxDesignZone")->width());
    EXPECT_GT(view()->width() + 2 * view()->x() + 8, control<QScrollArea>(*window, "scrlbxDesignZone")->width());
    // The badge preview is the badge's own picture at every zoom.
    window->refreshPreview();
    // The preview stays at the badge's design size, 800x480, after the zoom has changed several
    // times.
    EXPECT_EQ(window->badgePreview().size(), QSize(800, 480));
}

TEST_F(DesignSurfaceTest, ADragAt400PercentMovesByWholeDesignPixelsAndGripsKeepTheirSize)
{
    window->findChild<ViewZoom*>()->setPercent(400);
    // Snapping is off, so only rounding to whole design pixels shapes the move.
    view()->setSnapping(false);
    const int index = add(shape(20, 20, 40, 30));
    doc().selectLayer(index);
    const QPoint press = at({30, 30});
    QTest::mousePress(view(), Qt::LeftButton, {}, press);
    dragTo(press + QPoint(10, 7)); // 2.5 and 1.75 design pixels
    // 2.5 rounds to 3 and 1.75 to 2, so the layer moves from (20,20) to (23,22).
    EXPECT_EQ(rect(index), QRect(23, 22, 40, 30));
    // Each move is measured from the press and not added to the last one, so a quarter pixel
    // rounds to zero and the layer goes back to (20,20).
    dragTo(press + QPoint(1, 1)); // a quarter pixel: no move at all
    EXPECT_EQ(rect(index), QRect(20, 20, 40, 30));
    // 41 / 4 = 10.25 rounds to 10 and -1 / 4 to 0, which gives (30,20).
    dragTo(press + QPoint(41, -1));
    QTest::mouseRelease(view(), Qt::LeftButton, {}, press + QPoint(41, -1));
    EXPECT_EQ(rect(index), QRect(30, 20, 40, 30));
    EXPECT_EQ(doc().undoStack().undoText(), strings.text(u"strUndoMove"));
    // The grip stays kGripSize screen pixels at 400 %.
    const QRect onView = view()->toView(rect(index));
    // 40x30 design pixels at 4x are 160x120 screen pixels.
    EXPECT_EQ(onView.size(), QSize(160, 120));
    EXPECT_EQ(view()->gripAt(onView.topLeft()), DesignView::TopLeft);
    // A point a full kGripSize away from the corner on both axes is already off the grip, so the
    // grip did not grow with the zoom.
    EXPECT_EQ(view()->gripAt(onView.topLeft() + QPoint(DesignView::kGripSize, DesignView::kGripSize)), DesignView::NoGrip);
    // A resize by a grip also stays whole design pixels.
    const QPoint grip = view()->toView(rect(index)).bottomRight();
    QTest::mousePress(view(), Qt::LeftButton, {}, grip);
    // 6 / 4 = 1.5 rounds up to 2 and 9 / 4 = 2.25 rounds down to 2, so 40x30 becomes 42x32.
    dragTo(grip + QPoint(6, 9));
    QTest::mouseRelease(view(), Qt::LeftButton, {}, grip + QPoint(6, 9));
    EXPECT_EQ(rect(index).size(), QSize(42, 32));
}

TEST_F(DesignSurfaceTest, CopyPasteBetweenTwoDocumentsKeepsEveryPropertyAndRecord)
{
    DesignLayer text(LayerKind::Text);
    text.text = QStringLiteral("Ada Lovelace 李");
    text.font.bold = true;
    text.font.size = 17;
    text.alignment = TextAlignment::Center;
    text.posX = 12;
    text.posY = 8;
    text.width = 150;
    text.height = 30;
    // The lambda is handed the added layer and overwrites it with text, so every field set above
    // is what the document holds.
    const int t = doc().addLayer(text, QStringLiteral("add"), [&](DesignLayer& l) { l = text; });
    DesignLayer barcode(LayerKind::Image);
    BarcodeRecord record;
    record.setSymbology(58);
    record.setData(QStringLiteral("https://example.org/ada"));
    barcode.makeBarcode(record);
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::black);
    barcode.setPicture(picture);
    barcode.posX = 200;
    barcode.posY = 50;
    barcode.width = 40;
    barcode.height = 40;
    // The barcode layer carries both its BarcodeRecord and a 40x40 black picture, so the paste has
    // to keep both.
    const int b = doc().addLayer(barcode, QStringLiteral("add"), [&](DesignLayer& l) { l = barcode; });
    // Ctrl+A selects both added layers but leaves the background at index 0 out.
    QTest::keyClick(view(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(doc().selectedIndexes(), (std::vector<int>{t, b}));
    trigger(*window, "actCopy");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The layers travel in the program's own MIME format, and a rendered image rides alongside it.
    EXPECT_TRUE(data->hasFormat(QString::fromLatin1(EditActions::kLayersMimeType)));
    EXPECT_TRUE(data->hasImage()); // other programs get a picture

    // makeWindow activates the new window, so later shortcuts on the first window need activate()
    // again.
    auto other = makeWindow();
    other->document().addLayer(shape(12, 8, 150, 30), QStringLiteral("add")); // takes the text's spot
    trigger(*other, "actPaste");
    const DesignDocument& second = other->document();
    // Background plus the shape plus the two pasted layers makes four.
    ASSERT_EQ(second.image().layerCount(), 4);
    DesignLayer pastedText = second.image().layer(2);
    DesignLayer pastedCode = second.image().layer(3);
    // The text's spot (12,8) is taken, so the whole group is offset by (10,10) and the barcode
    // lands at (210,60) too.
    EXPECT_EQ(pastedText.rect(), QRect(22, 18, 150, 30)); // +10, +10: the spot was taken
    EXPECT_EQ(pastedCode.rect(), QRect(210, 60, 40, 40));
    // Taking back the offset and clearing selected lets operator== compare every other field with
    // the originals.
    pastedText.posX -= 10;
    pastedText.posY -= 10;
    pastedCode.posX -= 10;
    pastedCode.posY -= 10;
    pastedText.selected = pastedCode.selected = false;
    DesignLayer originalText = doc().image().layer(t), originalCode = doc().image().layer(b);
    originalText.selected = originalCode.selected = false;
    EXPECT_TRUE(pastedText == originalText);
    EXPECT_TRUE(pastedCode == originalCode);
    ASSERT_TRUE(pastedCode.barcodeRecord().has_value());
    EXPECT_EQ(pastedCode.barcodeRecord()->data(), QStringLiteral("https://example.org/ada"));
    EXPECT_EQ(second.selectedIndexes(), (std::vector<int>{2, 3}));
    EXPECT_EQ(other->document().undoStack().undoText(), strings.text(u"strPaste"));
    // Cut takes them away as one step; a picture on the clipboard pastes as a picture layer.
    trigger(*window, "actCut");
    EXPECT_EQ(doc().image().layerCount(), 1);
    // setMimeData gives the clipboard ownership of this object.
    auto* image = new QMimeData;
    image->setImageData(picture);
    QGuiApplication::clipboard()->setMimeData(image);
    trigger(*window, "actPaste");
    ASSERT_EQ(doc().image().layerCount(), 2);
    EXPECT_EQ(layerRole(doc().image().layer(1), 1), LayerRole::Picture);
    EXPECT_EQ(doc().image().layer(1).picture().size(), QSize(40, 40));
    // Duplicate copies the layer beside itself.
    activate(*window);
    QTest::keyClick(view(), Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(doc().image().layerCount(), 3);
    // The duplicate is placed 10 pixels right and down from the layer it copies.
    EXPECT_EQ(rect(2), rect(1).translated(10, 10));
}

TEST_F(DesignSurfaceTest, AThreeLayerSelectionMovesAndAlignsAsOneUndoStep)
{
    const int a = add(shape(10, 10, 20, 20));
    const int b = add(shape(60, 40, 30, 20));
    const int c = add(shape(120, 70, 20, 30));
    view()->setSnapping(false);
    // A plain click selects a, Ctrl-click adds b and Shift-click adds c.
    QTest::mouseClick(view(), Qt::LeftButton, {}, at({15, 15}));
    QTest::mouseClick(view(), Qt::LeftButton, Qt::ControlModifier, at({70, 45}));
    QTest::mouseClick(view(), Qt::LeftButton, Qt::ShiftModifier, at({125, 80}));
    ASSERT_EQ(doc().selectedIndexes(), (std::vector<int>{a, b, c}));
    // The undo index is remembered so the step counts below are relative.
    int steps = doc().undoStack().index();
    // The drag starts on b but moves all three selected layers by (10,5), in two moves that still
    // make one undo step.
    QTest::mousePress(view(), Qt::LeftButton, {}, at({70, 45}));
    dragTo(at({75, 47}));
    dragTo(at({80, 50}));
    QTest::mouseRelease(view(), Qt::LeftButton, {}, at({80, 50}));
    EXPECT_EQ(rect(a), QRect(20, 15, 20, 20));
    EXPECT_EQ(rect(b), QRect(70, 45, 30, 20));
    EXPECT_EQ(rect(c), QRect(130, 75, 20, 30));
    EXPECT_EQ(doc().undoStack().index(), steps + 1);
    // Align Left puts every selected layer on the leftmost left edge, a's x of 20.
    trigger(*window, "actAlignLeft");
    EXPECT_EQ(rect(a).x(), 20);
    EXPECT_EQ(rect(b).x(), 20);
    EXPECT_EQ(rect(c).x(), 20);
    EXPECT_EQ(doc().undoStack().index(), steps + 2);
    EXPECT_EQ(doc().undoStack().undoText(), QStringLiteral("Align Left"));
    // An arrow key moves every selected layer by one pixel, as its own undo step.
    QTest::keyClick(view(), Qt::Key_Right);
    EXPECT_EQ(rect(b).x(), 21);
    EXPECT_EQ(rect(c).x(), 21);
    EXPECT_EQ(doc().undoStack().index(), steps + 3);
    // Two undos take back the arrow and the alignment, but the drag stays, so b and c are back at
    // their dragged places.
    doc().undoStack().undo();
    doc().undoStack().undo();
    EXPECT_EQ(rect(b), QRect(70, 45, 30, 20));
    EXPECT_EQ(rect(c), QRect(130, 75, 20, 30));
    // Ctrl/Shift-click takes one out again; a rectangle on empty design picks what it touches.
    QTest::mouseClick(view(), Qt::LeftButton, Qt::ControlModifier, at({75, 50}));
    EXPECT_EQ(doc().selectedIndexes(), (std::vector<int>{a, c}));
    // The band spans x 2..90 and y 52..120. It touches only b, which spans y 45..64. a, at y
    // 15..34, is above it, and c, at x 130 on, is right of it.
    QTest::mousePress(view(), Qt::LeftButton, {}, at({2, 120}));
    dragTo(at({90, 52}));
    QTest::mouseRelease(view(), Qt::LeftButton, {}, at({90, 52}));
    EXPECT_EQ(doc().selectedIndexes(), (std::vector<int>{b}));
    QTest::keyClick(view(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(doc().selectedIndexes(), (std::vector<int>{a, b, c}));
    // Ctrl+A leaves the background layer at index 0 unselected.
    EXPECT_FALSE(doc().image().layer(0).selected);
    steps = doc().undoStack().index();
    // Delete removes all three selected layers in one undo step, leaving the background.
    QTest::keyClick(view(), Qt::Key_Delete);
    EXPECT_EQ(doc().image().layerCount(), 1);
    EXPECT_EQ(doc().undoStack().index(), steps + 1);
}

TEST_F(DesignSurfaceTest, ADragSnapsToTheBadgeCentreAndAltPreventsIt)
{
    // The badge is 296 wide, so its centre is at 148.
    const int index = add(shape(100, 10, 40, 20)); // centre 120; the badge's is 148
    // The same drag runs twice, without and with Alt. An undo between the runs puts the layer back
    // at x 100.
    for (const bool alt : {false, true}) {
        doc().selectLayer(index);
        const QPoint press = at({110, 15});
        QTest::mousePress(view(), Qt::LeftButton, {}, press);
        dragTo(press + QPoint(26, 0), alt ? Qt::AltModifier : Qt::NoModifier); // centre to 146
        if (alt) {
            EXPECT_EQ(rect(index).x(), 126);
            EXPECT_FALSE(view()->guideX().has_value());
        } else {
            // Moving 26 puts the centre at 146, close enough to 148 that the layer snaps: 148 - 20
            // = 128.
            EXPECT_EQ(rect(index).x(), 128); // centre on 148
            EXPECT_EQ(view()->guideX(), 148);
        }
        QTest::mouseRelease(view(), Qt::LeftButton, {}, press + QPoint(26, 0));
        EXPECT_FALSE(view()->guideX().has_value()); // the guide goes with the mouse
        doc().undoStack().undo();
    }
    // Switched off in the View menu, nothing snaps.
    trigger(*window, "actSnapping");
    EXPECT_FALSE(view()->snapping());
    trigger(*window, "actSnapping");
    EXPECT_TRUE(view()->snapping());
}

TEST_F(DesignSurfaceTest, ARotatedPictureKeepsItsCentre)
{
    DesignLayer picture(LayerKind::Image);
    // A single red pixel at (0,0) on white shows where the picture's corner goes after each turn.
    QImage pixels(60, 20, QImage::Format_RGB32);
    pixels.fill(Qt::white);
    pixels.setPixel(0, 0, qRgb(255, 0, 0));
    picture.setPicture(pixels);
    const int index = doc().addLayer(picture, QStringLiteral("add"), [](DesignLayer& l) {
        l.posX = 100;
        l.posY = 40;
        l.width = 60;
        l.height = 20;
    });
    doc().selectLayer(index);
    // Twice the centre keeps odd sizes in whole numbers: (100,40)*2 + (60,20) = (260,100).
    const QPoint centre2 = rect(index).topLeft() * 2 + QPoint(rect(index).width(), rect(index).height());
    trigger(*window, "actRotateRight");
    const QRect turned = rect(index);
    EXPECT_EQ(turned.size(), QSize(20, 60));
    // The turned 20x60 layer keeps that doubled centre, so its top-left is ((260-20)/2,
    // (100-60)/2) = (120,20).
    EXPECT_EQ(turned.topLeft() * 2 + QPoint(turned.width(), turned.height()), centre2);
    const QImage& now = doc().image().layer(index).picture();
    EXPECT_EQ(now.size(), QSize(20, 60));
    // A right turn takes the top-left pixel to the top-right, which is x 19 in a 20-wide picture.
    EXPECT_EQ(now.pixel(19, 0), qRgb(255, 0, 0));
    EXPECT_EQ(doc().undoStack().undoText(), strings.text(u"strRotateRight"));
    // A horizontal flip mirrors x 19 back to x 0.
    trigger(*window, "actFlipH");
    EXPECT_EQ(doc().image().layer(index).picture().pixel(0, 0), qRgb(255, 0, 0));
    // Two undos take back the flip and the turn, restoring both the rectangle and the pixels.
    doc().undoStack().undo();
    doc().undoStack().undo();
    EXPECT_EQ(rect(index), QRect(100, 40, 60, 20));
    EXPECT_EQ(doc().image().layer(index).picture().pixel(0, 0), qRgb(255, 0, 0));
    // Not for other kinds.
    doc().selectLayer(add(shape(1, 1, 5, 5)));
    EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("actRotateLeft"))->isEnabled());
}

} // namespace

namespace {

/// The layer rows a screen reader finds in the list named "Layers", top row first.
std::vector<QAccessibleInterface*> layerRows(QWidget* list)
{
    // Only children with the ListItem role count as rows; any other accessible children of the
    // list are skipped.
    std::vector<QAccessibleInterface*> rows;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list);
    for (int i = 0; a && i < a->childCount(); ++i)
        if (a->child(i)->role() == QAccessible::ListItem)
            rows.push_back(a->child(i));
    return rows;
}

} // namespace

TEST_F(DesignSurfaceTest, TheListShowsEverySelectedLayerTheMenuNamesTheStepAndAClickBesideTheBadgeDeselects)
{
    const int a = add(shape(10, 10, 20, 20));
    const int b = add(shape(60, 40, 30, 20));
    const int c = add(shape(120, 70, 20, 30));
    view()->setSnapping(false);
    // The layer list is found by its object name.
    LayerListView* list = control<LayerListView>(*window, "ImageEnLayerMView");
    // Rows run from the topmost layer down: row of layer i is count - 1 - i.
    auto rowOf = [&](int layer) { return doc().image().layerCount() - 1 - layer; };
    // Reads each row's selection state from the accessibility tree, not from the widget, so it
    // checks what a screen reader would report.
    auto selectedRows = [&] {
        std::vector<int> rows;
        const auto all = layerRows(list);
        for (std::size_t r = 0; r < all.size(); ++r)
            if (all[r]->state().selected)
                rows.push_back(int(r));
        return rows;
    };

    // A rectangle drawn on the design: every layer it picks shows selected in the list.
    QTest::mousePress(view(), Qt::LeftButton, {}, at({2, 2}));
    dragTo(at({150, 110}));
    QTest::mouseRelease(view(), Qt::LeftButton, {}, at({150, 110}));
    ASSERT_EQ(doc().selectedIndexes(), (std::vector<int>{a, b, c}));
    // With the background there are four layers, so c, b and a sit in rows 0, 1 and 2.
    EXPECT_EQ(selectedRows(), (std::vector<int>{rowOf(c), rowOf(b), rowOf(a)}));

    // Ctrl-click on a row takes that layer out, as on the design.
    const QPoint rowB(20, rowOf(b) * LayerListView::kRowHeight + LayerListView::kRowHeight / 2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowB);
    EXPECT_EQ(doc().selectedIndexes(), (std::vector<int>{a, c}));
    EXPECT_EQ(selectedRows(), (std::vector<int>{rowOf(c), rowOf(a)}));
    // A second Ctrl-click on the same row puts b back into the selection.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowB);
    EXPECT_EQ(doc().selectedIndexes(), (std::vector<int>{a, b, c}));

    // The Edit menu names the step Undo takes back and Redo does again.
    trigger(*window, "actAlignTop");
    EXPECT_EQ(control<QAction>(*window, "actUndo")->text(), QStringLiteral("Undo Align Top"));
    control<QAction>(*window, "actUndo")->trigger();
    EXPECT_EQ(control<QAction>(*window, "actRedo")->text(), QStringLiteral("Redo Align Top"));
    // After every step is undone, the Undo item names no step.
    while (doc().undoStack().canUndo())
        doc().undoStack().undo();
    EXPECT_EQ(control<QAction>(*window, "actUndo")->text(), QStringLiteral("Undo"));

    // A click on the grey zone beside the badge deselects ...
    auto* zone = window->findChild<QScrollArea*>(QStringLiteral("scrlbxDesignZone"));
    ASSERT_NE(zone, nullptr);
    doc().selectLayers({a, c});
    QWidget* canvas = zone->widget();
    // Thirty pixels up and left of the view's corner, in the canvas's coordinates, lies in the
    // grey beside the badge.
    const QPoint beside = view()->mapTo(canvas, QPoint(0, 0)) - QPoint(30, 30);
    ASSERT_TRUE(canvas->rect().contains(beside));
    // The click goes to whatever child widget is under the spot, or to the canvas when none is.
    QTest::mouseClick(canvas->childAt(beside) ? canvas->childAt(beside) : canvas, Qt::LeftButton, {}, beside);
    EXPECT_TRUE(doc().selectedIndexes().empty());
    // Deselecting leaves the background at index 0 as the current layer.
    EXPECT_EQ(doc().currentIndex(), 0);
    // Only the rows of a and c are checked; the background's row may still show as selected.
    for (int row : selectedRows())
        EXPECT_TRUE(row != rowOf(a) && row != rowOf(c)) << row;

    // ... and ends an edit in place, keeping the words.
    DesignLayer text(LayerKind::Text);
    text.posX = 20;
    text.posY = 20;
    text.width = 120;
    text.height = 30;
    text.text = QStringLiteral("Text");
    const int t = add(text);
    doc().selectLayer(t);
    // editCurrentText returns true once an in-place edit of the current text layer has started.
    ASSERT_TRUE(view()->editCurrentText());
    InPlaceTextEditor* editor = view()->textEditor();
    QTest::keyClicks(editor, QStringLiteral("Ada"));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, beside);
    EXPECT_FALSE(editor->isEditing());
    // The layer text is exactly the typed "Ada", so the click beside the badge committed the edit,
    // and the old "Text" did not remain.
    EXPECT_EQ(doc().image().layer(t).text, QStringLiteral("Ada"));
}

TEST_F(DesignSurfaceTest, BoldWordsStayBoldAtEveryZoom)
{
    DesignLayer name(LayerKind::Text);
    name.posX = 10;
    name.posY = 30;
    name.width = 200;
    name.height = 44;
    name.text = QStringLiteral("Ada Lovelace");
    name.font.size = 20;
    name.font.bold = true;
    const int index = add(name);
    // Selecting the background keeps the text layer unselected, so its frame and grips are not
    // counted as ink.
    doc().selectLayer(0);
    // The ink of the words: the dark pixels where the layer shows on the view.
    auto ink = [&] {
        // Grabs only the part of the view over the layer's bounds and counts pixels with a grey
        // level under 128.
        const QImage shown = view()->grab(view()->toView(doc().layerBounds(index))).toImage();
        int dark = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                dark += qGray(shown.pixel(x, y)) < 128;
        return dark;
    };
    const int at100 = ink();
    ASSERT_GT(at100, 0);
    window->findChild<ViewZoom*>()->setPercent(200);
    const int at200 = ink();
    // Twice the size is four times the ink; thin strokes lost their bold.
    EXPECT_GT(at200, at100 * 3.4);
    EXPECT_LT(at200, at100 * 4.6);
}

// A picture's corner grip keeps its proportions; with Shift it is free.
TEST_F(DesignSurfaceTest, APicturesCornerKeepsItsProportionsAndShiftFreesThem)
{
    DesignLayer picture(LayerKind::Image);
    picture.posX = 20;
    picture.posY = 20;
    picture.width = 80;
    picture.height = 40;
    QImage pixels(80, 40, QImage::Format_RGB32);
    pixels.fill(Qt::red);
    picture.setPicture(pixels);
    const int index = add(picture);
    doc().selectLayer(index);
    // Both passes drag the bottom-right grip 40 to the right and 4 down. The undo at the end of
    // each pass restores the 80x40 picture for the next one.
    for (const bool shift : {false, true}) {
        SCOPED_TRACE(shift ? "with Shift" : "without Shift");
        const QRect before = rect(index);
        const QPoint corner = view()->toView(before).bottomRight();
        const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
        QTest::mousePress(view(), Qt::LeftButton, Qt::NoModifier, corner);
        const QPoint to = at(before.bottomRight() + QPoint(40, 4));
        // Two moves, halfway and then at the end, so the resize sees a real drag path rather than
        // one jump.
        dragTo(corner + (to - corner) / 2, modifiers);
        dragTo(to, modifiers);
        QTest::mouseRelease(view(), Qt::LeftButton, modifiers, to);
        const QRect after = rect(index);
        ASSERT_GT(after.width(), before.width());
        if (shift)
            EXPECT_NEAR(after.height(), before.height() + 4, 2) << "free: the height follows the mouse";
        else
            EXPECT_NEAR(double(after.width()) / after.height(), 2.0, 0.06) << after.width() << "x" << after.height();
        doc().undoStack().undo();
    }
}

// A barcode whose data was refused has no picture; it stays in sight as a
// marked box with its grips.
TEST_F(DesignSurfaceTest, ABarcodeWithRefusedDataShowsAsAPlaceholderBox)
{
    DesignLayer l(LayerKind::Image);
    // The barcode GUID and a record with symbology 0 and empty data give a barcode layer that has
    // no picture.
    l.guid = barcodeLayerGuid();
    l.posX = 40;
    l.posY = 20;
    l.width = 60;
    l.height = 60;
    BarcodeRecord r;
    r.setSymbology(0);
    r.setData(QString());
    l.userData = r.toBytes();
    ASSERT_TRUE(l.picture().isNull());
    const int index = add(l);
    doc().selectLayer(index);
    const QImage shot = view()->grab().toImage();
    const QRect box = view()->toView(rect(index));
    int marked = 0;
    // A 3-pixel inset skips the box's outline and grips. More than half of what remains must not
    // be white.
    for (int y = box.top() + 3; y < box.bottom() - 3; ++y)
        for (int x = box.left() + 3; x < box.right() - 3; ++x)
            marked += shot.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_GT(marked, box.width() * box.height() / 2) << "the box is filled, not white";
    // Its grips are there: dragging the corner resizes it.
    const QPoint corner = box.bottomRight();
    QTest::mousePress(view(), Qt::LeftButton, Qt::NoModifier, corner);
    // The resize is sent as two moves and a release, as a real drag would be.
    dragTo(corner + QPoint(10, 10));
    dragTo(corner + QPoint(20, 20));
    QTest::mouseRelease(view(), Qt::LeftButton, Qt::NoModifier, corner + QPoint(20, 20));
    EXPECT_GT(rect(index).width(), 60);
}

// Ctrl+wheel zooms over the grey zone around the badge too.
TEST_F(DesignSurfaceTest, CtrlWheelOverTheGreyZoneZooms)
{
    auto* zoom = window->findChild<ViewZoom*>();
    ASSERT_NE(zoom, nullptr);
    const int before = zoom->percent();
    QWidget* viewport = control<QScrollArea>(*window, "scrlbxDesignZone")->viewport();
    const QPoint grey(3, 3); // the zone's corner, off the badge and its margin
    // The corner point is checked to lie outside the view, in the coordinates of the view's
    // parent, so the wheel really lands on the grey.
    ASSERT_FALSE(view()->geometry().contains(view()->parentWidget()->mapFrom(viewport, grey)));
    QWheelEvent event(QPointF(grey), viewport->mapToGlobal(QPointF(grey)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    // The event goes to the scroll area's viewport, not the view.
    QApplication::sendEvent(viewport, &event);
    EXPECT_GT(zoom->percent(), before);
}

// A New or an Open starts the design whole in the window, whatever the zoom was.
TEST_F(DesignSurfaceTest, ANewDesignFitsTheWindowInsteadOfKeepingTheOldZoom)
{
    auto* zoom = window->findChild<ViewZoom*>();
    zoom->setPercent(400);
    // After 400 %, a new 296x128 design comes back to 100 %, since it fits at its own size.
    window->newDesign(badge296());
    EXPECT_EQ(zoom->percent(), 100) << "a small badge at its own size";
    // The 800x480 design must shrink below 100 % so that the whole view fits within the viewport.
    window->newDesign({QStringLiteral("7.5\" BWR 800x480"), 800, 480, {0xFF000000, 0xFFFFFFFF, 0xFFFF0000}, 5});
    EXPECT_LT(zoom->percent(), 100);
    const QSize shown = view()->size();
    const QSize room = control<QScrollArea>(*window, "scrlbxDesignZone")->viewport()->size();
    EXPECT_LE(shown.width(), room.width());
    EXPECT_LE(shown.height(), room.height());
}

// A rubber band starts anywhere in the design zone: on the grey area and the
// white margin too, and picks the layers it touches on the badge.
TEST_F(DesignSurfaceTest, ARubberBandStartsOnTheGreyZoneAndOnTheMargin)
{
    const int a = add(shape(10, 10, 30, 20));
    const int b = add(shape(200, 80, 30, 20));
    QWidget* viewport = control<QScrollArea>(*window, "scrlbxDesignZone")->viewport();
    QWidget* margin = control<QWidget>(*window, "pnlDesignWorkArea");
    // Sends a mouse event with an explicit button and held buttons to a given widget, as the
    // rubber band may start outside the view.
    auto send = [](QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    struct Start {
        const char* where;
        QWidget* widget;
        QPoint pos;
    };
    // One start lies 6 pixels up and left of the margin panel, in viewport coordinates; the other
    // lies 4 pixels inside the margin panel.
    const Start starts[] = {{"grey zone", viewport, margin->mapTo(viewport, QPoint(-6, -6))},
                            {"white margin", margin, QPoint(4, 4)}};
    for (const Start& s : starts) {
        SCOPED_TRACE(s.where);
        // Selecting the background first clears the previous pass's selection.
        doc().selectLayer(0);
        ASSERT_FALSE(view()->geometry().contains(margin->mapFrom(s.widget, s.pos)));
        // The end is design point (60,40), carried through global coordinates into the start
        // widget's own coordinates.
        const QPoint end = s.widget->mapFromGlobal(view()->mapToGlobal(at({60, 40})));
        send(s.widget, QEvent::MouseButtonPress, s.pos, Qt::LeftButton, Qt::LeftButton);
        send(s.widget, QEvent::MouseMove, (s.pos + end) / 2, Qt::NoButton, Qt::LeftButton);
        send(s.widget, QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
        send(s.widget, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
        // The band runs from outside the badge's top-left to (60,40). It touches a (10..39 by
        // 10..29) but not b at (200,80).
        EXPECT_EQ(doc().selectedIndexes(), (std::vector<int>{a}));
        EXPECT_FALSE(doc().image().layer(b).selected);
    }
    // A plain click there still leaves only the background chosen.
    send(viewport, QEvent::MouseButtonPress, margin->mapTo(viewport, QPoint(-6, -6)), Qt::LeftButton, Qt::LeftButton);
    send(viewport, QEvent::MouseButtonRelease, margin->mapTo(viewport, QPoint(-6, -6)), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(doc().selectedIndexes().empty());
    EXPECT_EQ(doc().currentIndex(), 0);
}

// A layer at the badge's corner has grips reaching into the margin: that part
// is drawn there and can be grabbed there.
TEST_F(DesignSurfaceTest, GripsPastTheBadgesEdgeAreDrawnInTheMarginAndCanBeGrabbed)
{
    const int index = add(shape(0, 0, 60, 40));
    doc().selectLayer(index);
    QWidget* margin = control<QWidget>(*window, "pnlDesignWorkArea");
    // The shape sits at (0,0), so its top-left grip is centred on the view's corner, half inside
    // the view and half in the margin.
    const QPoint corner = view()->pos(); // the top-left grip's centre, on the margin's side
    // Just under half a grip up and left of the corner: still on the grip, but outside the view.
    const QPoint outside = corner - QPoint(DesignView::kGripSize / 2 - 1, DesignView::kGripSize / 2 - 1);
    ASSERT_FALSE(view()->geometry().contains(outside));
    const QImage shot = margin->grab().toImage();
    int ink = 0;
    // The grip's black outline, left of and above the view's corner.
    for (int y = corner.y() - DesignView::kGripSize; y < corner.y(); ++y)
        for (int x = corner.x() - DesignView::kGripSize; x < corner.x(); ++x)
            ink += qGray(shot.pixel(x, y)) < 100;
    EXPECT_GT(ink, 0) << "the grip's outer part shows in the margin";

    auto send = [margin](QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(pos), margin->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(margin, &e);
    };
    // The drag ends over design point (10,8), in margin coordinates.
    const QPoint to = view()->pos() + at({10, 8});
    send(QEvent::MouseButtonPress, outside, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, (outside + to) / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    // Dragging the top-left grip inward narrows the layer and moves its left edge right.
    EXPECT_LT(rect(index).width(), 60) << "the top-left grip was taken from the margin";
    EXPECT_GT(rect(index).x(), 0);
}

// Shift+arrow moves by ten, and near the badge's edge as far as the badge
// allows, as a mouse drag does; one layer or several.
TEST_F(DesignSurfaceTest, ShiftArrowAtTheBadgesEdgeMovesAsFarAsTheBadgeAllows)
{
    const int a = add(shape(5, 40, 30, 20));
    const int b = add(shape(40, 104, 30, 20)); // 4 pixels above the bottom edge
    doc().selectLayer(a);
    view()->setFocus();
    // Shift+Left from x 5 moves the layer only 5, to the badge's edge at 0. Pressed again at 0, it
    // does not move.
    QTest::keyClick(view(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(rect(a).x(), 0);
    QTest::keyClick(view(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(rect(a).x(), 0);
    QTest::keyClick(view(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(rect(a).x(), 10);
    doc().selectLayer(b);
    // The badge is 128 high and b is 20 high, so its lowest y is 108: Shift+Down moves it only 4.
    QTest::keyClick(view(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(rect(b).y(), 108);
    doc().selectLayers({a, b});
    // With both selected, b cannot go lower, so the group does not move at all and a stays at y
    // 40.
    QTest::keyClick(view(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(rect(b).y(), 108);
    EXPECT_EQ(rect(a).y(), 40);
    // Going up there is room for the whole group, so both layers move the full ten.
    QTest::keyClick(view(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(rect(a).y(), 30);
    EXPECT_EQ(rect(b).y(), 98);
}
