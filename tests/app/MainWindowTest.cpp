/*
 * Drives the main designer window through the shared fixture, which opens a fresh English window
 * for every test in SetUp. Most tests call newDesign296 to make a 296×128 badge and set the design
 * zone to a fixed 576×606, so layout, ruler and clamping expectations can be exact pixel numbers.
 * Layers are added straight through the document. Mouse, keyboard and accessibility input then go
 * to the design view, the layer list and the buttons. Results are read back from the document and
 * its undo stack, from captions and labels, and from grabbed images, where the dark helper counts
 * a pixel as ink.
 */
#include "MainWindowFixture.h"
#include "WindowControls.h"
#include "app/DesignRulers.h"
#include "app/DesignView.h"
#include "app/LayerListView.h"
#include "app/TfrmMain.h"
#include "designer/DesignRecords.h"
#include "i18n/StringTable.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QAccessible>
#include <QSpinBox>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A 296×128 badge type, the design size every geometry figure below derives from.
BadgeType badge296()
{
    return {QStringLiteral("2.9 inch BWR"), 296, 128, {0xFF000000, 0xFFFFFFFF, 0xFFFF0000}, 1};
}

// Only the kind and the rectangle are set; every other field keeps what DesignLayer(kind) gives
// it.
DesignLayer box(LayerKind kind, int x, int y, int w, int h)
{
    DesignLayer l(kind);
    l.posX = x;
    l.posY = y;
    l.width = w;
    l.height = h;
    return l;
}

// A grey threshold of 128 counts anti-aliased edges consistently as ink or not.
bool dark(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 128;
}

/// A main window without language.dat (English captions) and without ports.
class MainWindowTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        openWindow();
    }

    void newDesign296()
    {
        window->newDesign(badge296());
        // The zone of the reference layout: 576 × 606 pixels of scroll box.
        control<QScrollArea>(*window, "scrlbxDesignZone")->resize(576, 606);
    }

    // Returns the new layer's index; "test" is the undo entry's text.
    int add(const DesignLayer& l) { return window->document().addLayer(l, QStringLiteral("test")); }
    const DesignLayer& layer(int index) const { return window->document().image().layer(index); }

    /// A drag on the design view with the left button, in view pixels.
    void drag(QPoint from, QPoint to)
    {
        DesignView* view = control<DesignView>(*window, "ImageEnView");
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(view, from + (to - from) / 2);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    }
};

} // namespace

TEST_F(MainWindowTest, BeforeTheFirstDesignOnlyTheSilverZoneAndTheSidePanelShow)
{
    // No layer is named before a design exists, nor is one listed or placed.
    EXPECT_EQ(control<QLabel>(*window, "lblSelectedLayer")->text(), QString());
    EXPECT_EQ(control<LayerListView>(*window, "ImageEnLayerMView")->rowCount(), 0);
    // Looked up with findChild so a missing box fails this check instead of crashing.
    for (const char* name : {"spnLayerX", "spnLayerY", "spnLayerW", "spnLayerH"}) {
        auto* field = window->findChild<QSpinBox*>(QLatin1String(name));
        ASSERT_NE(field, nullptr) << name;
        EXPECT_FALSE(field->isEnabled()) << name;
        EXPECT_EQ(field->text().trimmed(), QString()) << name;
    }
    EXPECT_FALSE(control<QTabWidget>(*window, "pgcLayerStyle")->isEnabled());
    EXPECT_FALSE(control<QScrollArea>(*window, "scrlbxDesignZone")->isVisible());
    EXPECT_FALSE(control<DesignRuler>(*window, "pnlDesignZoneHRuler")->isVisible());
    EXPECT_TRUE(control<QWidget>(*window, "pnlDesignZone")->isVisible());
    EXPECT_FALSE(control<QAction>(*window, "actUndo")->isEnabled());
    EXPECT_FALSE(control<QAction>(*window, "actRedo")->isEnabled());

    // The commands that need a design wait for one; New and Open do not.
    const std::initializer_list<QPushButton*> needDesign = {control<QPushButton>(*window, "btnText"), control<QPushButton>(*window, "btnShape"), control<QPushButton>(*window, "btnBarcode"),
                                                            control<QPushButton>(*window, "btnImg"), control<QPushButton>(*window, "btnCapture"), control<QPushButton>(*window, "btnBatch"),
                                                            control<QPushButton>(*window, "btnSaveAs"), control<QPushButton>(*window, "btnSend"), control<QPushButton>(*window, "btnRemove")};
    for (QPushButton* b : needDesign)
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(control<QPushButton>(*window, "btnNew")->isEnabled());
    EXPECT_TRUE(control<QPushButton>(*window, "btnOpen")->isEnabled());
    newDesign296();
    for (QPushButton* b : needDesign)
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
}

TEST_F(MainWindowTest, CaptionsComeFromTheStringTableInEnglishWithoutATranslationFile)
{
    // Without a translation file, each caption is the string table's English text.
    const std::pair<QAbstractButton*, const char*> buttons[] = {
        {control<QPushButton>(*window, "btnSend"), "Send"},       {control<QPushButton>(*window, "btnNew"), "New"},         {control<QPushButton>(*window, "btnOpen"), "Open"},
        {control<QPushButton>(*window, "btnSaveAs"), "Save"},     {control<QPushButton>(*window, "btnText"), "Text"},       {control<QPushButton>(*window, "btnImg"), "Image"},
        {control<QPushButton>(*window, "btnCapture"), "Capture"}, {control<QPushButton>(*window, "btnBarcode"), "Barcode"}, {control<QPushButton>(*window, "btnShape"), "Shape"},
        {control<QPushButton>(*window, "btnRemove"), "Remove"},   {control<QPushButton>(*window, "btnDevOTA"), "Dev OTA"},  {control<QPushButton>(*window, "btnPedOTA"), "Base OTA"},
    };
    for (const auto& [b, caption] : buttons)
        EXPECT_EQ(b->text(), QString::fromUtf8(caption)) << b->objectName().toStdString();
    EXPECT_EQ(control<QGroupBox>(*window, "grpAction")->title(), QStringLiteral("Action"));
    EXPECT_EQ(control<QGroupBox>(*window, "grplayers")->title(), QStringLiteral("Layer"));
    EXPECT_EQ(control<QGroupBox>(*window, "grpComm")->title(), QStringLiteral("Serial Port"));
    EXPECT_EQ(control<QLabel>(*window, "lblPort")->text(), QStringLiteral("Serial Port:"));
    EXPECT_EQ(control<QTabWidget>(*window, "pgcLayerStyle")->tabText(0), QStringLiteral("General"));
    EXPECT_EQ(control<QTabWidget>(*window, "pgcLayerStyle")->tabText(3), QStringLiteral("Barcode"));
}

TEST_F(MainWindowTest, EveryControlCarriesAnAccessibleName)
{
    // A text layer is added so that the text-style controls are visible and get checked too.
    newDesign296();
    add(box(LayerKind::Text, 40, 40, 120, 42));
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // This bool shadows the control<> helper only inside the loop body; the helper is used
        // again after the loop.
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)
                             || qobject_cast<QTabWidget*>(w) || qobject_cast<DesignView*>(w)
                             || qobject_cast<LayerListView*>(w) || qobject_cast<DesignRuler*>(w)
                             || qobject_cast<QGroupBox*>(w) || w->objectName() == QStringLiteral("lblRectangle");
        // Hidden widgets and Qt's own internal children, whose object names start with qt_, are
        // skipped.
        if (control && w->isVisibleTo(window.get()) && !w->objectName().startsWith(QStringLiteral("qt_"))) {
            // What a screen reader reads: a label without a name of its own reads its text.
            const QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(a, nullptr) << w->objectName().toStdString();
            EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
    }
    EXPECT_EQ(control<DesignView>(*window, "ImageEnView")->accessibleName(), QStringLiteral("Design"));
    EXPECT_EQ(control<LayerListView>(*window, "ImageEnLayerMView")->accessibleName(), QStringLiteral("Layers"));
    EXPECT_EQ(control<QComboBox>(*window, "nrDeviceBox1")->accessibleName(), QStringLiteral("Serial port"));
}

TEST_F(MainWindowTest, CaptionedControlsAreRenamedWhenTheLanguageChanges)
{
    newDesign296();
    QHash<QString, QString> translated;
    // Each key's text gets a "T " prefix, so any label showing it after the language change is
    // known to be freshly captioned.
    for (const QString& key : strings.keys())
        translated.insert(key.toLower(), QStringLiteral("T ") + strings.text(key));
    strings.applyTranslations(translated);
    // Re-applies every caption from the string table, which now holds the translations.
    window->TranslationChanged();
    int checked = 0;
    for (QLabel* l : window->findChildren<QLabel*>()) {
        if (l->text().startsWith(QStringLiteral("T "))) {
            // What a screen reader reads is the label's current caption.
            const QAccessibleInterface* a = QAccessible::queryAccessibleInterface(l);
            ASSERT_NE(a, nullptr) << l->objectName().toStdString();
            EXPECT_EQ(a->text(QAccessible::Name), l->text()) << l->objectName().toStdString();
            ++checked;
        }
    }
    // Requires several labels to have been checked, so an empty loop cannot pass.
    EXPECT_GT(checked, 5);
}

TEST_F(MainWindowTest, ASmallDesignIsCentredWithTheRulerOriginOnItsFirstPixel)
{
    newDesign296();
    EXPECT_EQ(control<QWidget>(*window, "pnlDesignWorkArea")->geometry(), QRect(124, 223, 328, 160));
    EXPECT_EQ(control<DesignView>(*window, "ImageEnView")->geometry(), QRect(16, 16, 296, 128));
    EXPECT_EQ(control<DesignRuler>(*window, "pnlDesignZoneHRuler")->geometry().startPos, 140);
    EXPECT_EQ(control<DesignRuler>(*window, "pnlDesignZoneVRuler")->geometry().startPos, 239);
    EXPECT_EQ(control<QLabel>(*window, "lblSelectedLayer")->text(), QStringLiteral("Layer 0 (Background)"));
    EXPECT_TRUE(control<QTabWidget>(*window, "pgcLayerStyle")->isEnabled());

    // A larger zone re-centres the work area and moves the origin with it.
    control<QScrollArea>(*window, "scrlbxDesignZone")->resize(600, 606);
    // The work area is 328 wide, so (600−328)/2=136, and the ruler origin follows to 136+16=152.
    EXPECT_EQ(control<QWidget>(*window, "pnlDesignWorkArea")->pos(), QPoint(136, 223));
    EXPECT_EQ(control<DesignRuler>(*window, "pnlDesignZoneHRuler")->geometry().startPos, 152);
}

TEST_F(MainWindowTest, TheHorizontalRulerHasItsTicksNumbersAndMarkerWhereTheDesignIs)
{
    newDesign296();
    DesignRuler* ruler = control<DesignRuler>(*window, "pnlDesignZoneHRuler");
    ASSERT_GE(ruler->width(), 200);
    const QImage image = ruler->grab().toImage();
    const int H = ruler->height();
    ASSERT_EQ(H, 18);
    // Counts ink upward from the row above the base line. The base line itself (row H−1) is not
    // counted, so a full-height tick measures H−1=17.
    auto tickLength = [&](int x) {
        int n = 0;
        for (int y = H - 2; y >= 0 && dark(image, x, y); --y)
            ++n;
        return n;
    };
    // The origin is at x=140. Every 50 units gets a full tick, every 25 a 6-pixel tick and every 5
    // a 4-pixel tick.
    EXPECT_EQ(tickLength(140), 17); // 0: full height
    EXPECT_EQ(tickLength(165), 6);  // 25
    EXPECT_EQ(tickLength(145), 4);  // 5
    EXPECT_EQ(tickLength(190), 17); // 50
    EXPECT_EQ(tickLength(90), 17);  // 50 left of the origin
    EXPECT_EQ(tickLength(141), 0);
    for (int x = 0; x < ruler->width(); ++x)
        EXPECT_TRUE(dark(image, x, H - 1)) << x; // the base line
    // The numbers stand right of their ticks: "0" after 140, "50" after 190.
    auto inkIn = [&](int x0, int x1) {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = 1; y < 11; ++y)
                n += dark(image, x, y);
        return n;
    };
    EXPECT_GT(inkIn(142, 150), 0);
    EXPECT_GT(inkIn(192, 205), inkIn(142, 150)); // two digits hold more ink than one
    // The gap between "0" and the tick at 165 holds no ink.
    EXPECT_EQ(inkIn(150, 160), 0);
    // Left of the origin the numbers carry a minus sign: "-50" after 90 holds
    // more ink than "50" after 190, and starts with a dash.
    EXPECT_GT(inkIn(92, 110), inkIn(192, 210));
    // Counts ink rows in a three-column strip. A dash is only one or two rows high, while a digit
    // fills most of the band.
    auto dashAt = [&](int x0) {
        int rowsWithInk = 0;
        for (int y = 1; y < 11; ++y) {
            bool any = false;
            for (int x = x0; x < x0 + 3; ++x)
                any = any || dark(image, x, y);
            rowsWithInk += any;
        }
        return rowsWithInk;
    };
    EXPECT_GE(dashAt(92), 1);
    EXPECT_LE(dashAt(92), 2) << "a dash is one or two rows high";
    // The tracking marker on the first column: every second pixel.
    EXPECT_TRUE(dark(image, 0, 1));
    EXPECT_FALSE(dark(image, 0, 2));
    EXPECT_TRUE(dark(image, 0, 3));
}

TEST_F(MainWindowTest, TheVerticalRulerStacksItsNumbers)
{
    newDesign296();
    DesignRuler* ruler = control<DesignRuler>(*window, "pnlDesignZoneVRuler");
    // The ruler reaches at least the bottom of the work area, 239+160.
    ASSERT_GE(ruler->height(), 239 + 160);
    const QImage image = ruler->grab().toImage();
    const int W = ruler->width();
    // Same measurement as the horizontal ruler, with columns counted leftward from W−2.
    auto tickLength = [&](int y) {
        int n = 0;
        for (int x = W - 2; x >= 0 && dark(image, x, y); --x)
            ++n;
        return n;
    };
    // The vertical origin is at y=239; the ticks at 264 and 244 are for 25 and 5.
    EXPECT_EQ(tickLength(239), 17);
    EXPECT_EQ(tickLength(264), 6);
    EXPECT_EQ(tickLength(244), 4);
    // "150" at 389: three characters, one under the other, at x 4.
    auto inkRows = [&](int y0, int y1) {
        int rows = 0;
        for (int y = y0; y < y1; ++y) {
            bool any = false;
            for (int x = 3; x < 13; ++x)
                any = any || dark(image, x, y);
            rows += any;
        }
        return rows;
    };
    EXPECT_GT(inkRows(391, 430), inkRows(241, 255)); // "150" is taller than "0"
    // The rows between "0" and the tick at 264 hold no ink.
    EXPECT_EQ(inkRows(253, 262), 0);
}

TEST_F(MainWindowTest, DraggingALayerStopsAtTheDesignsEdgesAndIsOneUndoStep)
{
    newDesign296();
    const int index = add(box(LayerKind::Text, 40, 40, 120, 42));
    const int steps = window->document().undoStack().count();
    // The drag moves by +400,−100, giving 440,−60. It is clamped to x=296−120=176 and y=0, so the
    // layer stays inside the design.
    drag({60, 60}, {460, -40});
    EXPECT_EQ(layer(index).posX, 176);
    EXPECT_EQ(layer(index).posY, 0);
    // The whole drag, with its intermediate moves, adds exactly one undo step.
    EXPECT_EQ(window->document().undoStack().count(), steps + 1);
    EXPECT_EQ(control<QLabel>(*window, "lblRectangle")->text(), QStringLiteral("X: 176, Y: 0, W: 120, H: 42"));

    ASSERT_TRUE(control<QAction>(*window, "actUndo")->isEnabled());
    control<QAction>(*window, "actUndo")->trigger();
    EXPECT_EQ(layer(index).rect(), QRect(40, 40, 120, 42));
    EXPECT_TRUE(control<QAction>(*window, "actRedo")->isEnabled());
    control<QAction>(*window, "actRedo")->trigger();
    EXPECT_EQ(layer(index).rect(), QRect(176, 0, 120, 42));
}

TEST_F(MainWindowTest, ThePanelLabelFollowsADragLiveAndTheLayerAfterwards)
{
    newDesign296();
    const int index = add(box(LayerKind::Shape, 40, 40, 50, 50));
    DesignView* view = control<DesignView>(*window, "ImageEnView");
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, {50, 50});
    QTest::mouseMove(view, {60, 55});
    // During the drag the label already shows 40+10 by 40+5, before the release commits anything.
    EXPECT_EQ(control<QLabel>(*window, "lblRectangle")->text(), QStringLiteral("X: 50, Y: 45, W: 50, H: 50"));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, {60, 55});
    EXPECT_EQ(control<QLabel>(*window, "lblSelectedLayer")->text(), QStringLiteral("Layer %1 (Shape)").arg(index));
}

TEST_F(MainWindowTest, APictureWiderThanTheDesignEndsOnItsRightEdge)
{
    newDesign296();
    const int index = add(box(LayerKind::Image, 0, 10, 400, 50));
    // Moving to x=30 would leave the wide picture's right end inside the design. The rule puts its
    // right edge on the design's: 296−400=−104.
    drag({100, 30}, {130, 30});
    EXPECT_EQ(layer(index).posX, -104);
}

TEST_F(MainWindowTest, GripsResizeWithTheEdgeRules)
{
    newDesign296();
    const int left = add(box(LayerKind::Shape, 20, 40, 120, 40));
    // The left edge stops at 0 and the right edge stays at 140, so the width becomes 140.
    drag({20, 60}, {-30, 60}); // the left grip past the left edge
    EXPECT_EQ(layer(left).posX, 0);
    EXPECT_EQ(layer(left).width, 140);

    const int right = add(box(LayerKind::Shape, 200, 40, 50, 40));
    // The right edge would reach 350 but stops at 296, so the width is 296−200=96.
    drag({249, 60}, {349, 60}); // the right grip past the right edge
    EXPECT_EQ(layer(right).posX, 200);
    EXPECT_EQ(layer(right).width, 96);
}

TEST_F(MainWindowTest, ALinearBarcodeMovesButDoesNotResizeAndAQrCodeResizes)
{
    newDesign296();
    // Symbology 1 is the linear code, which cannot be resized; 0 is the QR code, which can.
    for (std::uint8_t symbology : {std::uint8_t(1), std::uint8_t(0)}) {
        DesignLayer code = box(LayerKind::Image, 60, 30, 80, 40);
        // The barcode GUID and the serialized record together make the view treat this image layer
        // as a barcode.
        code.guid = barcodeLayerGuid();
        BarcodeRecord record;
        record.setSymbology(symbology);
        code.userData = record.toBytes();
        const int index = add(code);
        window->document().selectLayer(index);
        EXPECT_EQ(control<DesignView>(*window, "ImageEnView")->resizeEnabled(), symbology == 0);
        // 139,69 is the layer's last pixel, 60+80−1 by 30+40−1. With resizing off, the same drag
        // moves the layer by +20 instead.
        drag({139, 69}, {159, 79}); // the bottom-right grip
        if (symbology == 0) {
            EXPECT_GT(layer(index).width, 80);
            EXPECT_EQ(layer(index).posX, 60);
        } else {
            EXPECT_EQ(layer(index).width, 80); // moved instead
            EXPECT_EQ(layer(index).posX, 80);
        }
        // Removed so the next symbology starts with the same layers.
        window->document().removeLayer(index);
    }
}

TEST_F(MainWindowTest, KeysNudgeAndDeleteTheCurrentLayer)
{
    newDesign296();
    const int index = add(box(LayerKind::Shape, 40, 40, 50, 50));
    control<DesignView>(*window, "ImageEnView")->setFocus();
    // A plain arrow nudges by 1 pixel and Shift with an arrow by 10, giving 41,50.
    QTest::keyClick(control<DesignView>(*window, "ImageEnView"), Qt::Key_Right);
    QTest::keyClick(control<DesignView>(*window, "ImageEnView"), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(layer(index).rect(), QRect(41, 50, 50, 50));
    QTest::keyClick(control<DesignView>(*window, "ImageEnView"), Qt::Key_Delete);
    EXPECT_EQ(window->document().image().layerCount(), 1);
    // Delete on layer 0 does nothing, so the count stays 1.
    QTest::keyClick(control<DesignView>(*window, "ImageEnView"), Qt::Key_Delete); // layer 0 stays
    EXPECT_EQ(window->document().image().layerCount(), 1);
}

TEST_F(MainWindowTest, ClickingSelectsTheTopmostLayerAndNeverLayerZero)
{
    newDesign296();
    const int low = add(box(LayerKind::Shape, 10, 10, 60, 60));
    const int high = add(box(LayerKind::Shape, 40, 40, 60, 60));
    // The point 50,50 lies in both shapes (10–70 and 40–100); the later-added, topmost one wins.
    QTest::mouseClick(control<DesignView>(*window, "ImageEnView"), Qt::LeftButton, Qt::NoModifier, {50, 50});
    EXPECT_EQ(window->document().currentIndex(), high);
    QTest::mouseClick(control<DesignView>(*window, "ImageEnView"), Qt::LeftButton, Qt::NoModifier, {15, 15});
    EXPECT_EQ(window->document().currentIndex(), low);
    // A click on empty design makes layer 0 current without marking it selected.
    QTest::mouseClick(control<DesignView>(*window, "ImageEnView"), Qt::LeftButton, Qt::NoModifier, {250, 110});
    EXPECT_EQ(window->document().currentIndex(), 0);
    EXPECT_FALSE(layer(0).selected);
    EXPECT_EQ(control<QLabel>(*window, "lblSelectedLayer")->text(), QStringLiteral("Layer 0 (Background)"));
}

TEST_F(MainWindowTest, TheLayerListReordersByDraggingAndDropsOutsideItChangeNothing)
{
    newDesign296();
    const int a = add(box(LayerKind::Shape, 10, 10, 20, 20));
    const int b = add(box(LayerKind::Text, 50, 10, 60, 20));
    LayerListView* list = control<LayerListView>(*window, "ImageEnLayerMView");
    ASSERT_EQ(list->rowCount(), 3);
    // Layer ids survive reordering while indices change, so positions are checked by id.
    const LayerId idA = window->document().layerId(a);
    const LayerId idB = window->document().layerId(b);
    // The top row is the top layer: the text.
    EXPECT_EQ(list->rowRect(b).top(), 0);

    auto listDrag = [&](QPoint from, QPoint to) {
        // The rows take the mouse on the list's viewport.
        QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, from);
        // A short first move comes before the jump to the target, so the list sees motion between
        // press and release.
        QTest::mouseMove(list->viewport(), from + QPoint(0, 10));
        QTest::mouseMove(list->viewport(), to);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    };
    // Dropping the text on the shape's row puts it beneath the shape: the text goes to index 1,
    // the shape to 2.
    listDrag(list->rowRect(b).center(), list->rowRect(a).center()); // the text under the shape
    EXPECT_EQ(window->document().indexOf(idB), 1);
    EXPECT_EQ(window->document().indexOf(idA), 2);
    EXPECT_EQ(list->layerName(2), QStringLiteral("Shape: Ellipse"));

    // Layer 0 is neither moved nor a place to move to.
    listDrag(list->rowRect(0).center(), list->rowRect(2).center());
    EXPECT_EQ(window->document().indexOf(idA), 2);
    // Dropping on layer 0's row places the layer just above the background, at index 1.
    listDrag(list->rowRect(2).center(), list->rowRect(0).center());
    EXPECT_EQ(window->document().indexOf(idA), 1);

    // Out of the list, onto the design: nothing happens; Delete and Remove take layers away.
    const int steps = window->document().undoStack().count();
    // The target is the design view's point mapped into the list viewport's coordinates.
    listDrag(list->rowRect(1).center(), list->viewport()->mapFromGlobal(control<DesignView>(*window, "ImageEnView")->mapToGlobal(QPoint(100, 60))));
    listDrag(list->rowRect(1).center(), QPoint(list->width() / 2, -200));
    EXPECT_EQ(window->document().indexOf(idA), 1);
    EXPECT_EQ(list->rowCount(), 3);
    // Drops outside the list change nothing and add no undo step.
    EXPECT_EQ(window->document().undoStack().count(), steps);

    // A click selects.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->rowRect(2).center());
    EXPECT_EQ(window->document().currentId(), idB);

    // Screen readers read the rows as list items named like their label, top first.
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::List);
    QStringList names;
    for (int i = 0; i < access->childCount(); ++i) {
        QAccessibleInterface* row = access->child(i);
        ASSERT_NE(row, nullptr);
        // Only list items are collected; other accessible children of the list are skipped.
        if (row->role() != QAccessible::ListItem)
            continue;
        names << row->text(QAccessible::Name);
    }
    // Rows read top first, which is layer index 2, then 1, then 0.
    EXPECT_EQ(names, (QStringList{list->layerName(2), list->layerName(1), list->layerName(0)}));
}

TEST_F(MainWindowTest, TheViewShowsTheDesignWithAChessboardWhereTheBackgroundIsNone)
{
    newDesign296();
    add(box(LayerKind::Shape, 100, 20, 40, 40));
    DesignLayer fill = layer(1);
    // The expected pixel below shows this value as pure red, so red is the low byte in this field.
    fill.fillColor = 0x0000FF; // red
    fill.borderWidth = 0;
    fill.shape = 4;            // rectangle
    fill.antiAlias = false;
    window->document().setLayer(1, fill, QStringLiteral("fill"));
    QImage shown = control<DesignView>(*window, "ImageEnView")->grab().toImage();
    // 120,40 lies inside the shape at 100–140, 20–60; 5,5 shows the white background.
    EXPECT_EQ(shown.pixel(120, 40), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(5, 5), qRgb(255, 255, 255));

    window->document().setBackgroundColor(kLayerColorNone, QStringLiteral("bg"));
    shown = control<DesignView>(*window, "ImageEnView")->grab().toImage();
    // Squares are 6 pixels. x=1 and x=7 fall in neighbouring squares; x=13 is two squares on, and
    // 7,7 is diagonal, so both match x=1.
    EXPECT_NE(shown.pixel(1, 1), shown.pixel(7, 1)); // neighbouring 6-pixel squares differ
    EXPECT_EQ(shown.pixel(1, 1), shown.pixel(13, 1));
    EXPECT_EQ(shown.pixel(1, 1), shown.pixel(7, 7));
}

TEST_F(MainWindowTest, ATypedDevicePathIsTheChosenPort)
{
    control<QComboBox>(*window, "nrDeviceBox1")->setEditText(QStringLiteral("/dev/pts/77"));
    // Return commits the typed text as the chosen port and updates the status label.
    QTest::keyClick(control<QComboBox>(*window, "nrDeviceBox1"), Qt::Key_Return);
    EXPECT_EQ(window->chosenPort(), QStringLiteral("/dev/pts/77"));
    EXPECT_EQ(control<QLabel>(*window, "lblStatusPort")->text(), QStringLiteral("Port: /dev/pts/77"));
}

TEST(MainWindowStart, APortGivenAtStartIsChosenAsTyped)
{
    QTemporaryDir dir;
    StringTable strings;
    MainWindowOptions options;
    options.resourceDir = dir.path();
    options.port = QStringLiteral("/dev/pts/55");
    // The port comes from the options without the window being shown.
    TfrmMain window(strings, options);
    EXPECT_EQ(window.chosenPort(), QStringLiteral("/dev/pts/55"));
    EXPECT_EQ(control<QComboBox>(window, "nrDeviceBox1")->currentText(), QStringLiteral("/dev/pts/55"));
    EXPECT_EQ(control<QLabel>(window, "lblStatusPort")->text(), QStringLiteral("Port: /dev/pts/55"));
}

TEST_F(MainWindowTest, TheLayerListTakesUpDownAndDelete)
{
    newDesign296();
    const int low = add(box(LayerKind::Shape, 10, 10, 20, 20));
    const int high = add(box(LayerKind::Shape, 40, 40, 20, 20));
    LayerListView* list = control<LayerListView>(*window, "ImageEnLayerMView");
    list->setFocus();
    // Tab focus must be allowed, so a keyboard user can reach the list.
    ASSERT_NE(list->focusPolicy() & Qt::TabFocus, 0);
    // The added layer starts as current, so Down moves from high to low.
    QTest::keyClick(list, Qt::Key_Down); // the rows run topmost first: down is the layer below
    EXPECT_EQ(window->document().currentIndex(), low);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(window->document().currentIndex(), 0);
    QTest::keyClick(list, Qt::Key_Down); // layer 0 is the last row
    EXPECT_EQ(window->document().currentIndex(), 0);
    QTest::keyClick(list, Qt::Key_Delete); // and is never removed
    EXPECT_EQ(window->document().image().layerCount(), 3);
    // Three Ups go 0 → low → high, and the last stays on the top row.
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(window->document().currentIndex(), high);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(window->document().image().layerCount(), 2);
    EXPECT_EQ(list->rowCount(), 2);
    // Undo restores the deleted layer.
    control<QAction>(*window, "actUndo")->trigger();
    EXPECT_EQ(window->document().image().layerCount(), 3);
}

TEST_F(MainWindowTest, AThinFrameMarksTheDesignsEdgeOnTheWhiteMargin)
{
    newDesign296();
    QWidget* area = control<QWidget>(*window, "pnlDesignWorkArea");
    const QRect design = control<DesignView>(*window, "ImageEnView")->geometry();
    ASSERT_EQ(design.size(), QSize(296, 128));
    // The grab is in work-area coordinates, which is also the coordinate system of the design
    // view's geometry.
    const QImage shown = area->grab().toImage();
    const QRgb frame = QColor(128, 128, 128).rgb();
    EXPECT_EQ(shown.pixel(design.left() - 1, design.center().y()), frame);
    EXPECT_EQ(shown.pixel(design.right() + 1, design.center().y()), frame);
    EXPECT_EQ(shown.pixel(design.center().x(), design.top() - 1), frame);
    EXPECT_EQ(shown.pixel(design.center().x(), design.bottom() + 1), frame);
    // The margin beyond stays white, and the design's own pixels are the design's.
    EXPECT_EQ(shown.pixel(design.left() - 4, design.center().y()), qRgb(255, 255, 255));
    // The design's own edge pixel is the new design's white background, not the frame.
    EXPECT_EQ(shown.pixel(design.left(), design.center().y()), qRgb(255, 255, 255));
}

TEST_F(MainWindowTest, OnALowScreenTheColumnsScrollAndTheWindowNeverGrowsByItself)
{
    newDesign296();
    window->resize(1280, 720);
    QTest::qWait(20); // the layout's pending resize
    // The minimum height must fit in 600, or a low screen would force the window taller.
    EXPECT_LE(window->minimumSizeHint().height(), 600);
    const QSize size = window->size();
    ASSERT_EQ(size, QSize(1280, 720));

    // Every kind of layer shown in turn: the pages' sizes no longer push the window.
    add(box(LayerKind::Text, 10, 10, 60, 30));
    add(box(LayerKind::Shape, 20, 20, 40, 40));
    DesignLayer code = box(LayerKind::Image, 30, 30, 40, 40);
    code.guid = barcodeLayerGuid();
    add(code);
    add(box(LayerKind::Image, 40, 40, 40, 40));
    // Indices 1 to 4 are the four added kinds, then the background, then the shape again. Each
    // selection changes the property page, and no page may change the window's size.
    for (int i : {1, 2, 3, 4, 0, 2}) {
        window->document().selectLayer(i);
        QTest::qWait(5);
        EXPECT_EQ(window->size(), size) << i;
    }

    // Lower still: the property column scrolls rather than squeezing its controls.
    window->resize(1280, 480);
    QTest::qWait(20);
    auto* column = window->findChild<QScrollArea*>(QStringLiteral("scrlFormat"));
    ASSERT_NE(column, nullptr);
    // A positive maximum proves the column scrolls.
    EXPECT_GT(column->verticalScrollBar()->maximum(), 0);
    QWidget* props = window->findChild<QWidget*>(QStringLiteral("pnlLayerProps"));
    ASSERT_NE(props, nullptr);
    // Controls keep at least their minimum height instead of being squeezed.
    EXPECT_GE(props->height(), props->minimumSizeHint().height());
    ASSERT_NE(window->findChild<QScrollArea*>(QStringLiteral("scrlSide")), nullptr);
}

TEST_F(MainWindowTest, RemoveOnTheBackgroundSaysWhyItCannot)
{
    newDesign296();
    ASSERT_EQ(window->document().currentIndex(), 0);
    // Layer 0 is current, so Remove refuses and explains why in the status bar.
    QTest::mouseClick(control<QPushButton>(*window, "btnRemove"), Qt::LeftButton);
    EXPECT_EQ(window->document().image().layerCount(), 1);
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith(QStringLiteral("The background is the badge itself")))
        << window->statusBar()->currentMessage().toStdString();
    const int index = add(box(LayerKind::Shape, 10, 10, 20, 20));
    window->document().selectLayer(index);
    QTest::mouseClick(control<QPushButton>(*window, "btnRemove"), Qt::LeftButton);
    // Once a shape is selected, Remove takes it away and the count returns to 1.
    EXPECT_EQ(window->document().image().layerCount(), 1);
}

// On a 1024 × 600 screen (run once more on such a screen) the window opens
// inside the free area, menu bar reachable, and the badge preview in view.
TEST_F(MainWindowTest, SmallScreenTheWindowFitsTheAvailableArea)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Only the exact 1024×600 free area runs this check.
    if (available.size() != QSize(1024, 600))
        GTEST_SKIP() << "runs on the 1024 × 600 screen";
    EXPECT_TRUE(available.contains(window->frameGeometry())) << window->frameGeometry().width() << "x"
                                                             << window->frameGeometry().height();
    // At least 48 pixels of the free height must remain beyond the window's client area.
    EXPECT_LE(window->height() + 48, available.height());
    const QRect menu(window->menuBar()->mapToGlobal(QPoint(0, 0)), window->menuBar()->size());
    EXPECT_TRUE(available.contains(menu));
    newDesign296();
    // Every button of the side strip is on screen.
    for (const QPushButton* b : {control<QPushButton>(*window, "btnSend"), control<QPushButton>(*window, "btnNew"), control<QPushButton>(*window, "btnRemove")}) {
        const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
        EXPECT_TRUE(available.contains(r)) << b->objectName().toStdString();
    }
}

// On a 1280 × 720 screen the window is about 1264 × 672: the badge preview
// stays in view below the format column, which scrolls instead.
TEST_F(MainWindowTest, TheBadgePreviewStaysInViewOnALowWindow)
{
    newDesign296();
    window->resize(1264, 672);
    auto* preview = window->findChild<QGroupBox*>(QStringLiteral("grpBadgePreview"));
    ASSERT_NE(preview, nullptr);
    // Waits until the resize has taken effect and the preview is shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->isVisible() && window->height() == 672; }));
    // A zero wait processes any pending layout events before the geometry is read.
    QTest::qWait(0);
    const QRect inWindow(preview->mapTo(window.get(), QPoint(0, 0)), preview->size());
    EXPECT_TRUE(window->rect().contains(inWindow)) << inWindow.y() << "+" << inWindow.height();
    // The preview's whole rectangle is visible, unclipped by the scroll area or its neighbours.
    EXPECT_EQ(preview->visibleRegion().boundingRect(), preview->rect());
    EXPECT_GE(control<QLabel>(*window, "lblBadgePreview")->height(), 100);
}
