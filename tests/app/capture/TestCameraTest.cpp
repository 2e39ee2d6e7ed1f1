/*
 * Checks the synthetic camera and the camera providers the capture window opens its devices
 * through. TestCamera draws its own frames, and a provider hands out cameras by id, counts the
 * open ones and reports cameras plugged in or out. SystemCameraProvider lists the test camera only
 * when constructed with true. The QtCameraDevice case shows that a device which does not exist
 * reports through the same failed signal.
 */
#include "app/capture/SystemCameraProvider.h"
#include "app/capture/TestCamera.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(TestCameraFrame, IsRgb24InTheAskedSizeWithAFaceAndMovingStripes)
{
    const QImage first = testCameraFrame({640, 480}, 0);
    // The second argument is a frame counter. Consecutive counters must give different frames,
    // which is where the moving stripes show.
    const QImage second = testCameraFrame({640, 480}, 1);
    EXPECT_EQ(first.size(), QSize(640, 480));
    EXPECT_EQ(first.format(), QImage::Format_RGB888);
    EXPECT_EQ(first.pixelColor(320, 260), QColor(235, 195, 160)); // the cheek
    EXPECT_NE(first, second);
    EXPECT_EQ(testCameraFrame({1920, 1080}, 0).size(), QSize(1920, 1080));
}

TEST(TestCamera, HasAFrameAsSoonAsItStartsAndKeepsDelivering)
{
    QWidget host;
    // An empty spec still gives a working 640 × 480 camera. Before start there is no frame, but
    // the preview widget already exists under the host.
    TestCamera camera({}, &host);
    EXPECT_TRUE(camera.latestFrame().isNull());
    ASSERT_NE(camera.preview(), nullptr);
    EXPECT_EQ(camera.preview()->parentWidget(), &host);
    camera.start();
    // The frame is there as soon as start returns, with no event loop run; the later wait shows
    // that new frames keep coming.
    EXPECT_EQ(camera.latestFrame().size(), QSize(640, 480));
    const QImage first = camera.latestFrame();
    EXPECT_TRUE(QTest::qWaitFor([&] { return camera.latestFrame() != first; }));
}

TEST(TestCamera, ACameraSetToFailReportsItAfterStartReturns)
{
    QWidget host;
    TestCamera camera({QStringLiteral("Broken"), TestCameraBehaviour::FailsToStart}, &host);
    QSignalSpy failed(&camera, &CameraDevice::failed);
    camera.start();
    // Nothing fails inside start: the failure comes later from the event loop, so a listener
    // connected right after start still sees it.
    EXPECT_EQ(failed.count(), 0);
    EXPECT_TRUE(failed.wait());
    EXPECT_TRUE(camera.latestFrame().isNull());
}

TEST(TestCamera, DeletingItDeletesItsPreview)
{
    QWidget host;
    auto camera = std::make_unique<TestCamera>(TestCameraSpec(), &host);
    // QPointer becomes null when the preview is deleted, which shows the camera deletes it while
    // the host is still alive.
    QPointer<QWidget> preview = camera->preview();
    camera.reset();
    EXPECT_TRUE(preview.isNull());
}

TEST(TestCameraProvider, ListsPlugsAndUnplugsAndCountsOpenCameras)
{
    TestCameraProvider provider({{QStringLiteral("A")}, {QStringLiteral("B")}});
    QSignalSpy changed(&provider, &CameraProvider::camerasChanged);
    ASSERT_EQ(provider.cameras().size(), 2);
    EXPECT_EQ(provider.cameras()[1].name, QStringLiteral("B"));

    QWidget host;
    auto camera = provider.open(provider.cameras()[1].id, &host);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(provider.openCameraCount(), 1);
    // An unknown id gives no camera and leaves the open count at one.
    EXPECT_EQ(provider.open(QStringLiteral("no-such-camera"), &host), nullptr);

    const QString c = provider.plugIn({QStringLiteral("C")});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(provider.cameras().last().name, QStringLiteral("C"));

    QSignalSpy failed(camera.get(), &CameraDevice::failed);
    // Unplugging B, the open camera, sends camerasChanged, fails the open device, and drops the
    // list from three cameras back to two.
    provider.unplug(provider.cameras()[1].id);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(provider.cameras().size(), 2);

    camera.reset();
    // Destroying the device brings the open count back to zero.
    EXPECT_EQ(provider.openCameraCount(), 0);
}

TEST(SystemCameraProvider, ListsTheTestCameraLastOnlyWhenAskedFor)
{
    SystemCameraProvider plain(false);
    for (const CameraInfo& info : plain.cameras())
        EXPECT_NE(info.name, QStringLiteral("Test camera"));

    SystemCameraProvider withTest(true);
    const QList<CameraInfo> cameras = withTest.cameras();
    ASSERT_FALSE(cameras.isEmpty());
    EXPECT_EQ(cameras.last().name, QStringLiteral("Test camera"));
    EXPECT_EQ(cameras.size(), plain.cameras().size() + 1);

    QWidget host;
    auto camera = withTest.open(cameras.last().id, &host);
    ASSERT_NE(camera, nullptr);
    camera->start();
    EXPECT_EQ(camera->latestFrame().size(), QSize(640, 480));
    // The plain provider cannot open the test camera's id, even though the other provider listed
    // it.
    EXPECT_EQ(plain.open(cameras.last().id, &host), nullptr);

    // The window names it in the user's language.
    withTest.setTestCameraName(QStringLiteral("测试摄像头"));
    EXPECT_EQ(withTest.cameras().last().name, QStringLiteral("测试摄像头"));
}

TEST(QtCameraDevice, ACameraThatIsNotThereReportsFailure)
{
    QWidget host;
    // A default-constructed QCameraDevice names no real camera. It still gets a preview, and its
    // failure comes through the failed signal after start.
    QtCameraDevice camera(QCameraDevice(), &host);
    ASSERT_NE(camera.preview(), nullptr);
    EXPECT_EQ(camera.preview()->parentWidget(), &host);
    QSignalSpy failed(&camera, &CameraDevice::failed);
    camera.start();
    EXPECT_TRUE(failed.wait());
    EXPECT_TRUE(camera.latestFrame().isNull());
}

} // namespace
