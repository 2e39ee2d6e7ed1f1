/*
 * Drives the capture dialog end to end using TestCameraProvider cameras. The fixture builds the
 * provider and dialog, attaches spies to finished and pictureCaptured, opens the dialog and waits
 * until it is active so keys and clicks reach it. Tests then find controls by object name. A
 * typical run grabs a still with F5, drags a box on the still view in picture coordinates and
 * double-clicks it. After that the dialog must have closed, released its camera and handed over
 * the crop that newPhotoLayer or recapturedPhotoLayer turn into a layer.
 */
#include "app/capture/CaptureImageView.h"
#include "CaptureDriving.h"
#include "app/capture/PhotoLayerValue.h"
#include "app/capture/TestCamera.h"
#include "app/capture/TfrmCapture.h"
#include "i18n/StringTable.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>

namespace {

class CaptureWindow : public ::testing::Test {
protected:
    // The spies are attached before open(), so a signal sent while the dialog opens is still
    // counted.
    void open(const QList<TestCameraSpec>& cameras)
    {
        provider = std::make_unique<TestCameraProvider>(cameras);
        window = std::make_unique<TfrmCapture>(*provider, strings);
        finished = std::make_unique<QSignalSpy>(window.get(), &QDialog::finished);
        captured = std::make_unique<QSignalSpy>(window.get(), &TfrmCapture::pictureCaptured);
        window->open();
        // An ASSERT inside this helper only returns from the helper, so the calling test goes on
        // after a failure here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    template <typename T>
    T* child(const char* name) const
    {
        // Gives null when no child has that object name; most callers dereference the result
        // directly.
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    QComboBox* cbbCamera() const { return child<QComboBox>("cbbCamera"); }
    CaptureImageView* ievPreview() const { return child<CaptureImageView>("ievPreview"); }
    QWidget* currentPage() const { return child<QStackedWidget>("pgcCapture")->currentWidget(); }
    // Null means no failure message box is currently a child of the window.
    QMessageBox* failBox() const { return window->findChild<QMessageBox*>(); }

    void pressF5() { QTest::keyClick(window.get(), Qt::Key_F5); }

    /// Grabs a frame and drags a selection from one picture point to another.
    void grabAndSelect(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        pressF5();
        // Both ends are given in picture pixels and turned into view points by viewPointOf, so
        // tests can state boxes regardless of how the still is scaled.
        drag(ievPreview(), viewPointOf(ievPreview(), from), viewPointOf(ievPreview(), to), modifiers);
    }

    void doubleClickPreview(QPoint picturePoint)
    {
        QTest::mouseDClick(ievPreview(), Qt::LeftButton, Qt::NoModifier, viewPointOf(ievPreview(), picturePoint));
    }

    // Members are destroyed in reverse order, so the spies and the window go before the provider
    // the window was given by reference.
    StringTable strings;
    std::unique_ptr<TestCameraProvider> provider;
    std::unique_ptr<TfrmCapture> window;
    std::unique_ptr<QSignalSpy> finished;
    std::unique_ptr<QSignalSpy> captured;
};

TEST_F(CaptureWindow, ShowsItsCaptionsAndNamesEveryControl)
{
    open({{QStringLiteral("Desk camera")}});
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Capture"));
    EXPECT_EQ(child<QPushButton>("btnCapture")->text(), QStringLiteral("Catch[F5]"));
    EXPECT_EQ(child<QLabel>("pnlHint")->text(),
              QStringLiteral("Tip: Please use the mouse to drag out the avatar selection in the image; "
                             "double-click the box to take it."));
    // The window asks for 960 × 581, reduced when the screen's available area minus a 16 × 48
    // margin is smaller.
    EXPECT_EQ(window->size(), QSize(960, 581).boundedTo(window->screen()->availableGeometry().size() - QSize(16, 48)));
    for (const char* name : {"cbbCamera", "btnCapture", "pnlVideoWindow", "pnlHint", "ievPreview", "btnUsePhoto", "btnRetake",
                             "btnCancelStill", "btnCancelVideo"})
        EXPECT_FALSE(child<QWidget>(name)->accessibleName().isEmpty()) << name;
    EXPECT_EQ(cbbCamera()->accessibleName(), QStringLiteral("Camera"));
}

TEST_F(CaptureWindow, OpensOnTheLastCameraWithItsLiveVideo)
{
    open({{QStringLiteral("Laptop camera")}, {QStringLiteral("Desk camera")}});
    EXPECT_EQ(cbbCamera()->count(), 2);
    EXPECT_EQ(cbbCamera()->currentText(), QStringLiteral("Desk camera"));
    // The video page shows first, on the last camera in the list.
    EXPECT_EQ(currentPage(), child<QWidget>("tsVideoWindow"));
    EXPECT_EQ(provider->openCameraCount(), 1);
    EXPECT_TRUE(window->isCameraOpen());
    auto* video = child<QWidget>("pnlVideoWindow");
    const QList<QWidget*> inside = video->findChildren<QWidget*>();
    // The only child of the video panel is taken to be the camera's preview.
    ASSERT_EQ(inside.size(), 1);
    EXPECT_TRUE(inside.first()->isVisible());
    EXPECT_GT(inside.first()->width(), window->width() - 60); // the video fills the window
    EXPECT_EQ(failBox(), nullptr);
}

TEST_F(CaptureWindow, ChoosingAnotherCameraOpensItInsteadOfTheFirst)
{
    open({{QStringLiteral("Laptop camera")}, {QStringLiteral("Desk camera")}});
    cbbCamera()->setCurrentIndex(0);
    // Switching cameras keeps exactly one camera open, and the video panel still holds one
    // preview.
    EXPECT_EQ(provider->openCameraCount(), 1);
    EXPECT_TRUE(window->isCameraOpen());
    EXPECT_EQ(child<QWidget>("pnlVideoWindow")->findChildren<QWidget*>().size(), 1);
}

struct GrabWay {
    const char* name;
    // Each way is given the open dialog and must leave the still page showing.
    std::function<void(TfrmCapture*)> grab;
};

std::ostream& operator<<(std::ostream& os, const GrabWay& w)
{
    return os << w.name;
}

class CaptureWindowGrab : public CaptureWindow, public ::testing::WithParamInterface<GrabWay> {};

TEST_P(CaptureWindowGrab, PutsTheLatestFrameOnTheStillPage)
{
    open({{QStringLiteral("Desk camera")}});
    GetParam().grab(window.get());
    EXPECT_EQ(currentPage(), child<QWidget>("tsPreview"));
    const QImage still = ievPreview()->picture();
    ASSERT_EQ(still.size(), QSize(640, 480));
    EXPECT_EQ(still.format(), QImage::Format_RGB888);
    // The cheek colour at the same coordinates as in testCameraFrame shows the still is the camera
    // frame in its own pixels.
    EXPECT_EQ(still.pixelColor(320, 260), QColor(235, 195, 160));
    EXPECT_FALSE(ievPreview()->hasSelection());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CaptureWindowGrab,
    ::testing::Values(GrabWay{"F5", [](TfrmCapture* w) { QTest::keyClick(w, Qt::Key_F5); }},
                      GrabWay{"button", [](TfrmCapture* w) {
                                  QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnCapture")),
                                                    Qt::LeftButton);
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureWindow, F5OnTheStillPageGrabsANewFrame)
{
    open({{QStringLiteral("Desk camera")}});
    grabAndSelect({100, 100}, {400, 400});
    ASSERT_TRUE(ievPreview()->hasSelection());
    const QImage first = ievPreview()->picture();
    pressF5();
    EXPECT_EQ(currentPage(), child<QWidget>("tsPreview"));
    EXPECT_FALSE(ievPreview()->hasSelection());
    // The video keeps running behind the still page: a later F5 shows a later frame.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        pressF5();
        return ievPreview()->picture() != first;
    }));
}

TEST_F(CaptureWindow, ASquareDragIsKeptAt4To3AndBecomesA240By180PhotoLayerAt40_40)
{
    open({{QStringLiteral("Desk camera")}});
    // The drag is 300 × 300 picture pixels. The box takes the larger extent at 4 : 3, so it
    // becomes 400 × 300 from the anchor.
    grabAndSelect({170, 90}, {470, 390});
    // The box keeps the photo's proportion without Shift: nothing is squashed later.
    ASSERT_EQ(ievPreview()->selection(), QRect(170, 90, 400, 300));
    // Copied before accepting, because the double-click closes the dialog.
    const QImage expected = ievPreview()->picture().copy(170, 90, 400, 300);

    // (320, 240) lies inside the 400 × 300 box at (170, 90).
    doubleClickPreview({320, 240});

    ASSERT_EQ(finished->count(), 1);
    EXPECT_EQ(finished->at(0).at(0).toInt(), int(QDialog::Accepted));
    ASSERT_EQ(captured->count(), 1);
    // The captured picture is the crop in frame pixels, 400 × 300; newPhotoLayer then squeezes it
    // to 240 × 180.
    EXPECT_EQ(window->capturedPicture(), expected);
    EXPECT_EQ(captured->at(0).at(0).value<QImage>(), expected);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(provider->openCameraCount(), 0);

    const auto layer = newPhotoLayer(window->capturedPicture());
    ASSERT_TRUE(layer.has_value());
    EXPECT_EQ(layer->rect(), QRect(40, 40, 240, 180));
    EXPECT_EQ(layer->guid, photoLayerGuid());
    EXPECT_EQ(layer->picture().size(), QSize(240, 180));
}

TEST_F(CaptureWindow, RecapturingAPhotoLayerAt100_50KeepsItsPlace)
{
    DesignLayer current(LayerKind::Image);
    current.posX = 100;
    current.posY = 50;
    current.width = 60;
    current.height = 45;
    current.guid = photoLayerGuid();
    // Index 1 is above the background, so this 60 × 45 layer counts as a photo layer to recapture.
    ASSERT_TRUE(isPhotoLayer(current, 1));

    open({{QStringLiteral("Desk camera")}});
    // A 400 × 300 drag is already 4 : 3, so the box is the drag itself.
    grabAndSelect({100, 100}, {500, 400});
    doubleClickPreview({300, 250});
    ASSERT_EQ(finished->count(), 1);
    ASSERT_EQ(window->capturedPicture().size(), QSize(400, 300));

    const auto layer = recapturedPhotoLayer(current, window->capturedPicture());
    ASSERT_TRUE(layer.has_value());
    // The layer keeps its (100, 50) corner but takes the 240 × 180 size instead of the old 60 ×
    // 45.
    EXPECT_EQ(layer->rect(), QRect(100, 50, 240, 180));
    EXPECT_EQ(layer->guid, photoLayerGuid());
}

TEST_F(CaptureWindow, AClickDoesNotReplaceTheSelection)
{
    open({{QStringLiteral("Desk camera")}});
    grabAndSelect({100, 100}, {400, 400});
    // A press and release at one point inside the box drags nothing, so the 400 × 300 box stays
    // and nothing is accepted.
    QTest::mouseClick(ievPreview(), Qt::LeftButton, Qt::NoModifier, viewPointOf(ievPreview(), {200, 200}));
    EXPECT_EQ(ievPreview()->selection(), QRect(100, 100, 400, 300));
    EXPECT_EQ(finished->count(), 0);
}

TEST_F(CaptureWindow, ShiftKeepsTheCropInThePhotoProportion)
{
    open({{QStringLiteral("Desk camera")}});
    // With Shift, the same 300 × 300 drag gives the same 400 × 300 box as without it.
    grabAndSelect({100, 100}, {400, 400}, Qt::ShiftModifier);
    const QRect selection = ievPreview()->selection();
    EXPECT_EQ(selection, QRect(100, 100, 400, 300));
    EXPECT_EQ(selection.width() * 3, selection.height() * 4);
}

TEST_F(CaptureWindow, LargeFramesAreShrunkAndTheCropIsInTheFramesOwnPixels)
{
    // The third spec field sets the frame size the test camera produces.
    open({{QStringLiteral("Full HD camera"), TestCameraBehaviour::Working, QSize(1920, 1080)}});
    pressF5();
    ASSERT_EQ(ievPreview()->picture().size(), QSize(1920, 1080));
    const QRectF drawn = ievPreview()->pictureRect();
    EXPECT_LE(drawn.width(), ievPreview()->width());
    EXPECT_LE(drawn.height(), ievPreview()->height());
    const double scale = drawn.width() / 1920.0;
    // Below 0.6, view and picture pixels clearly differ, so a selection kept in view pixels could
    // not pass the checks below.
    ASSERT_LT(scale, 0.6);

    // 150 × 120 view pixels from the picture's corner.
    const QPoint from = drawn.topLeft().toPoint();
    drag(ievPreview(), from, from + QPoint(150, 120));
    const QRect selection = ievPreview()->selection();
    // The view point nearest the corner is within one view pixel of it.
    EXPECT_LE(selection.left(), std::ceil(1 / scale));
    EXPECT_LE(selection.top(), std::ceil(1 / scale));
    // The tolerance of 4 covers rounding of the corner and of the 4 : 3 steps.
    EXPECT_NEAR(selection.width(), 160 / scale, 4.0); // the larger distance at 4 : 3 (120 high is 160 wide)
    EXPECT_EQ(selection.width() * 3, selection.height() * 4);

    // (50, 50) from the corner lies inside the 160 × 120 view-pixel box.
    QTest::mouseDClick(ievPreview(), Qt::LeftButton, Qt::NoModifier, from + QPoint(50, 50));
    ASSERT_EQ(finished->count(), 1);
    // The result keeps the selection's size in picture pixels, not the smaller size drawn on
    // screen.
    EXPECT_EQ(window->capturedPicture().size(), selection.size());
}

struct CloseWay {
    const char* name;
    std::function<void(TfrmCapture*)> close;
};

std::ostream& operator<<(std::ostream& os, const CloseWay& w)
{
    return os << w.name;
}

class CaptureWindowClose : public CaptureWindow, public ::testing::WithParamInterface<CloseWay> {};

TEST_P(CaptureWindowClose, WithoutASelectionGivesNothingAndReleasesTheCamera)
{
    open({{QStringLiteral("Desk camera")}});
    pressF5();
    // Without a box, a double-click leaves the dialog open and the camera running.
    doubleClickPreview({320, 240}); // no selection: nothing happens
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(finished->count(), 0);
    EXPECT_EQ(provider->openCameraCount(), 1);

    GetParam().close(window.get());
    ASSERT_EQ(finished->count(), 1);
    EXPECT_EQ(finished->at(0).at(0).toInt(), int(QDialog::Rejected));
    EXPECT_EQ(captured->count(), 0);
    EXPECT_TRUE(window->capturedPicture().isNull());
    EXPECT_FALSE(window->isCameraOpen());
    EXPECT_EQ(provider->openCameraCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CaptureWindowClose,
    ::testing::Values(CloseWay{"close_box", [](TfrmCapture* w) { w->close(); }},
                      CloseWay{"escape", [](TfrmCapture* w) { QTest::keyClick(w, Qt::Key_Escape); }},
                      CloseWay{"reject", [](TfrmCapture* w) { w->reject(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureWindow, DestroyingTheWindowReleasesTheCamera)
{
    open({{QStringLiteral("Desk camera")}});
    ASSERT_EQ(provider->openCameraCount(), 1);
    // Destroying the window without closing it first must also release the camera.
    window.reset();
    EXPECT_EQ(provider->openCameraCount(), 0);
}

TEST_F(CaptureWindow, WithoutACameraSaysNoCameraDetectedAndGivesNothing)
{
    // With an empty provider there is nothing to choose, the placeholder text shows, and no
    // failure box appears because nothing failed to open.
    open({});
    EXPECT_EQ(cbbCamera()->count(), 0);
    EXPECT_EQ(cbbCamera()->currentIndex(), -1);
    EXPECT_EQ(cbbCamera()->placeholderText(), QStringLiteral("No camera detected"));
    EXPECT_FALSE(window->isCameraOpen());
    EXPECT_EQ(failBox(), nullptr);

    // F5 still switches to the still page, but with a null picture, and a double-click there gives
    // nothing.
    pressF5();
    EXPECT_EQ(currentPage(), child<QWidget>("tsPreview"));
    EXPECT_TRUE(ievPreview()->picture().isNull());
    QTest::mouseDClick(ievPreview(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(finished->count(), 0);

    window->close();
    ASSERT_EQ(finished->count(), 1);
    EXPECT_EQ(finished->at(0).at(0).toInt(), int(QDialog::Rejected));
    EXPECT_TRUE(window->capturedPicture().isNull());
}

TEST_F(CaptureWindow, ACameraThatFailsToStartSaysFailedToOpenCameraAndAnotherCanBeChosen)
{
    // The failing camera is last in the list, so it is the one opened first. Its failure comes
    // later through the event loop, hence the waits.
    open({{QStringLiteral("Desk camera")}, {QStringLiteral("Broken camera"), TestCameraBehaviour::FailsToStart}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return failBox() != nullptr && failBox()->isVisible(); }));
    EXPECT_EQ(failBox()->text(), QStringLiteral("Failed to open camera"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(finished->count(), 0);
    EXPECT_FALSE(window->isCameraOpen());
    // The failed camera must end up released; the count is polled, like the box above.
    EXPECT_TRUE(QTest::qWaitFor([&] { return provider->openCameraCount() == 0; }));

    // Return presses the box's default button and closes it.
    QTest::keyClick(failBox(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return failBox() == nullptr; }));
    // The offscreen platform has no window manager to give the focus back.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // Choosing the working camera opens it; the next grab gives a 640 × 480 still and no new
    // failure box.
    cbbCamera()->setCurrentIndex(0);
    EXPECT_TRUE(window->isCameraOpen());
    pressF5();
    EXPECT_EQ(ievPreview()->picture().size(), QSize(640, 480));
    EXPECT_EQ(failBox(), nullptr);
}

TEST_F(CaptureWindow, FollowsCamerasPluggedInAndOut)
{
    open({});
    // A camera plugged into an empty window is selected and opened at once.
    const QString id = provider->plugIn({QStringLiteral("USB camera")});
    EXPECT_EQ(cbbCamera()->currentText(), QStringLiteral("USB camera"));
    EXPECT_TRUE(window->isCameraOpen());

    // Another camera plugged in leaves the running one alone.
    provider->plugIn({QStringLiteral("Second camera")});
    EXPECT_EQ(cbbCamera()->count(), 2);
    EXPECT_EQ(cbbCamera()->currentText(), QStringLiteral("USB camera"));
    EXPECT_EQ(provider->openCameraCount(), 1);

    // The running camera unplugged: the window moves to the one left.
    provider->unplug(id);
    EXPECT_EQ(cbbCamera()->count(), 1);
    EXPECT_EQ(cbbCamera()->currentText(), QStringLiteral("Second camera"));
    EXPECT_TRUE(window->isCameraOpen());
    EXPECT_EQ(provider->openCameraCount(), 1);

    // With the last camera gone, the window closes the device and shows no failure box.
    provider->unplug(provider->cameras().first().id);
    EXPECT_EQ(cbbCamera()->count(), 0);
    EXPECT_FALSE(window->isCameraOpen());
    EXPECT_EQ(provider->openCameraCount(), 0);
    EXPECT_EQ(failBox(), nullptr);
}

} // namespace

TEST_F(CaptureWindow, RetakeGoesBackToTheVideoAndCancelClosesWithoutAPhoto)
{
    open({{QStringLiteral("Desk camera")}});
    // The hint must keep naming the double-click that accepts the box.
    EXPECT_TRUE(child<QLabel>("pnlHint")->text().contains(QStringLiteral("double-click")));
    grabAndSelect({100, 100}, {400, 400});
    ASSERT_EQ(currentPage(), child<QWidget>("tsPreview"));
    // Retake returns to the live video, and the camera stays open for the next F5.
    QTest::mouseClick(child<QPushButton>("btnRetake"), Qt::LeftButton);
    EXPECT_EQ(currentPage(), child<QWidget>("tsVideoWindow"));
    EXPECT_EQ(provider->openCameraCount(), 1); // the video goes on
    EXPECT_EQ(finished->count(), 0);

    pressF5();
    ASSERT_EQ(currentPage(), child<QWidget>("tsPreview"));
    // Cancel on the still page rejects just like closing, and releases the camera.
    QTest::mouseClick(child<QPushButton>("btnCancelStill"), Qt::LeftButton);
    ASSERT_EQ(finished->count(), 1);
    EXPECT_EQ(finished->at(0).at(0).toInt(), int(QDialog::Rejected));
    EXPECT_EQ(captured->count(), 0);
    EXPECT_EQ(provider->openCameraCount(), 0);
}

TEST_F(CaptureWindow, CancelOnTheVideoPageClosesWithoutAPhoto)
{
    open({{QStringLiteral("Desk camera")}});
    // Cancel on the video page ends the dialog with no picture sent.
    QTest::mouseClick(child<QPushButton>("btnCancelVideo"), Qt::LeftButton);
    ASSERT_EQ(finished->count(), 1);
    EXPECT_EQ(captured->count(), 0);
}

// "Use photo" takes the box drawn, as the double-click does; without a box it
// takes the largest centred 4 : 3 part of the frame.
TEST_F(CaptureWindow, UsePhotoTakesTheBoxOrTheWholeFrameAt4To3)
{
    open({{QStringLiteral("Wide camera"), TestCameraBehaviour::Working, QSize(1280, 720)}});
    auto* use = child<QPushButton>("btnUsePhoto");
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use->accessibleName(), QStringLiteral("Use photo"));
    // A 400 × 300 drag on the 1280 × 720 still; the box is read back from the view rather than
    // assumed.
    grabAndSelect({100, 100}, {500, 400});
    const QRect box = ievPreview()->selection();
    ASSERT_FALSE(box.isEmpty());
    const QImage expected = ievPreview()->picture().copy(box);
    // Use photo accepts with the drawn box, just as a double-click would.
    QTest::mouseClick(use, Qt::LeftButton);
    ASSERT_EQ(finished->count(), 1);
    EXPECT_EQ(finished->at(0).at(0).toInt(), int(QDialog::Accepted));
    EXPECT_EQ(window->capturedPicture(), expected);
    EXPECT_EQ(provider->openCameraCount(), 0);
}

TEST_F(CaptureWindow, UsePhotoWithoutABoxTakesTheFrameCentredAt4To3)
{
    open({{QStringLiteral("Wide camera"), TestCameraBehaviour::Working, QSize(1280, 720)}});
    pressF5();
    ASSERT_FALSE(ievPreview()->hasSelection());
    const QImage frame = ievPreview()->picture();
    QTest::mouseClick(child<QPushButton>("btnUsePhoto"), Qt::LeftButton);
    ASSERT_EQ(captured->count(), 1);
    // A height of 720 at 4 : 3 is 960 wide; centred in 1280, it starts at (1280 − 960) / 2 = 160.
    EXPECT_EQ(window->capturedPicture().size(), QSize(960, 720));
    EXPECT_EQ(window->capturedPicture(), frame.copy(160, 0, 960, 720));
    // The photo layer it gives keeps those proportions.
    const auto layer = newPhotoLayer(window->capturedPicture());
    ASSERT_TRUE(layer.has_value());
    // newPhotoLayer gives 240 × 180, again 4 : 3.
    EXPECT_EQ(layer->rect().size(), QSize(240, 180));
}

TEST_F(CaptureWindow, SmallScreenTheWindowFitsWithItsButtons)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Runs only when the available screen area is exactly 1024 × 600; on any other screen the test
    // is skipped.
    if (available.size() != QSize(1024, 600))
        GTEST_SKIP() << "runs on the 1024 × 600 screen";
    open({{QStringLiteral("Desk camera")}});
    // 48 is the same height margin the window size rule subtracts.
    EXPECT_LE(window->height() + 48, available.height());
    pressF5();
    // The still page's buttons are checked after F5, so their page is the one laid out.
    for (const char* name : {"btnUsePhoto", "btnRetake", "btnCancelStill"}) {
        auto* button = child<QPushButton>(name);
        // Each button's own rect, mapped into window coordinates, must lie wholly inside the
        // window.
        const QRect inWindow(button->mapTo(window.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(window->rect().contains(inWindow)) << name;
    }
}
