// Photo capture from the main window with the generated test camera.
#include "WaitFor.h"
#include "WindowControls.h"
#include "MainWindowFixture.h"
#include "app/DesignView.h"
#include "app/TfrmMain.h"
#include "app/capture/TfrmCapture.h"
#include "i18n/StringTable.h"

#include "capture/CaptureDriving.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives photo capture from the main window with the test camera on. It checks that a capture adds
// one photo layer, placed at 4 : 3 inside the design. It also checks that double-clicking that
// layer captures again in place, as a single undo step. SetUp opens the window; captureWindow
// finds the capture dialog that is showing, and captureSquare plays the person's part in it, then
// waits for it to close. A design must exist first, since the capture button opens nothing without
// one.
class PhotoCommandsTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowOptions options;
        // Set before openWindow so the window is built with the test camera.
        options.testCamera = true;
        openWindow(options);
    }

    TfrmCapture* captureWindow() const
    {
        // Only a visible capture window counts, so one that is closed but still parented to the
        // main window is not returned; null means none is showing.
        for (TfrmCapture* w : window->findChildren<TfrmCapture*>())
            if (w->isVisible())
                return w;
        return nullptr;
    }

    /// In the open capture window: F5, a 300 × 300 box, double-click in it.
    void captureSquare()
    {
        TfrmCapture* capture = captureWindow();
        ASSERT_NE(capture, nullptr);
        // The click takes the still, and its picture must be non-null before a box can be drawn on
        // it.
        QTest::mouseClick(capture->findChild<QPushButton*>(QStringLiteral("btnCapture")), Qt::LeftButton); // Catch[F5]
        auto* still = capture->findChild<CaptureImageView*>(QStringLiteral("ievPreview"));
        ASSERT_NE(still, nullptr);
        ASSERT_FALSE(still->picture().isNull());
        // The corners are 300 apart on each axis, and the double-click at (250, 230) is the box's
        // midpoint.
        drag(still, viewPointOf(still, {100, 80}), viewPointOf(still, {400, 380}));
        QTest::mouseDClick(still, Qt::LeftButton, Qt::NoModifier, viewPointOf(still, {250, 230}));
        // The following layer checks must not run before the dialog has closed and the photo is
        // placed.
        KV_WAIT_TRUE(captureWindow() == nullptr, 5000);
    }

    const DesignLayer& current() const { return window->document().image().currentLayer(); }

};

} // namespace

TEST_F(PhotoCommandsTest, CaptureAddsAPhotoLayerAndDoubleClickRecapturesInPlace)
{
    // Without a design the click must open nothing.
    QTest::mouseClick(control<QPushButton>(*window, "btnCapture"), Qt::LeftButton); // no design yet
    EXPECT_EQ(captureWindow(), nullptr);

    window->newDesign({QStringLiteral("2.9 BWR"), 296, 128, {0xFF000000, 0xFFFFFFFF, 0xFFFF0000}, 1});
    QTest::mouseClick(control<QPushButton>(*window, "btnCapture"), Qt::LeftButton);
    ASSERT_NE(captureWindow(), nullptr);
    QTest::mouseClick(control<QPushButton>(*window, "btnCapture"), Qt::LeftButton); // one capture window at a time
    EXPECT_EQ(window->findChildren<TfrmCapture*>().size(), 1);
    captureSquare();
    // Two layers after the capture: the photo is added beside the existing content.
    ASSERT_EQ(window->document().image().layerCount(), 2);
    // The 296 × 128 badge is smaller than 240 × 180: the photo fits inside it at 4 : 3.
    EXPECT_EQ(current().rect(), QRect(40, 2, 168, 126));
    EXPECT_EQ(current().guid, photoLayerGuid());

    // Moved to (100, 50), then captured again: the same place as far as the design allows.
    DesignLayer moved = current();
    // Only x, y and width change; the height stays 126.
    moved.posX = 100;
    moved.posY = 50;
    moved.width = 80;
    window->document().setLayer(1, moved, QStringLiteral("move"));
    const QImage before = current().picture();
    // (120, 70) lies inside the moved box, which spans x 100–180 and y 50–176.
    QTest::mouseDClick(control<DesignView>(*window, "ImageEnView"), Qt::LeftButton, Qt::NoModifier, {120, 70});
    ASSERT_NE(captureWindow(), nullptr);
    captureSquare();
    EXPECT_EQ(window->document().image().layerCount(), 2);
    // x stays 100, which fits because 100 + 168 = 268 ≤ 296. y would end at 50 + 126 = 176 > 128,
    // so it is pulled up to 128 − 126 = 2. The width goes back to the photo's 168.
    EXPECT_EQ(current().rect(), QRect(100, 2, 168, 126));
    // The stack count before undo is compared with the index after it.
    const int steps = window->document().undoStack().count();
    control<QAction>(*window, "actUndo")->trigger(); // the re-capture is one step
    EXPECT_EQ(current().rect(), QRect(100, 50, 80, 126));
    EXPECT_EQ(current().picture(), before);
    // One undo step undoes the whole re-capture.
    EXPECT_EQ(window->document().undoStack().index(), steps - 1);
}

TEST_F(PhotoCommandsTest, DoubleClickOnAnotherLayerOpensNothing)
{
    // The design has a text layer but no photo layer, so the double-click finds no photo to
    // recapture.
    window->newDesign({QStringLiteral("2.9 BWR"), 296, 128, {0xFF000000, 0xFFFFFFFF, 0xFFFF0000}, 1});
    QTest::mouseClick(control<QPushButton>(*window, "btnText"), Qt::LeftButton);
    QTest::mouseDClick(control<DesignView>(*window, "ImageEnView"), Qt::LeftButton, Qt::NoModifier, {60, 60});
    EXPECT_EQ(captureWindow(), nullptr);
}
