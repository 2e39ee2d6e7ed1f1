#pragma once

#include "app/capture/CameraProvider.h"

#include <QPointer>
#include <QSize>
#include <QTimer>

/// How a test camera behaves when started.
enum class TestCameraBehaviour {
    Working,       ///< delivers generated frames
    FailsToStart,  ///< reports failed() as a camera that cannot be opened does
};

/// A test camera as it is plugged in.
struct TestCameraSpec {
    QString name = QStringLiteral("Test camera");
    TestCameraBehaviour behaviour = TestCameraBehaviour::Working;
    QSize frameSize{640, 480};
};

/// Frame number n of a test camera: stripes that move from frame to frame, so a
/// live preview is seen to be live, and a simple face in the middle to select.
/// 24-bit RGB.
QImage testCameraFrame(QSize size, int frameNumber);

/// A camera without hardware: generated frames on a timer, so the whole
/// capture path can be tried and tested on a machine without a camera.
class TestCamera : public CameraDevice {
    Q_OBJECT
public:
    TestCamera(TestCameraSpec spec, QWidget* previewParent);
    ~TestCamera() override;

    void start() override;
    QWidget* preview() const override;
    QImage latestFrame() const override;

    bool isRunning() const { return m_timer.isActive(); }
    /// Stops delivering frames and reports failed(), as an unplugged camera does.
    void unplug();

private:
    void nextFrame();

    TestCameraSpec m_spec;
    QPointer<QWidget> m_preview;
    QTimer m_timer;
    int m_frameNumber = 0;
    QImage m_frame;
};

/// A machine whose only cameras are test cameras, plugged in and out at will;
/// it counts the cameras that are open, so a test sees that a window released
/// its camera.
class TestCameraProvider : public CameraProvider {
    Q_OBJECT
public:
    explicit TestCameraProvider(const QList<TestCameraSpec>& plugged = {}, QObject* parent = nullptr);

    QList<CameraInfo> cameras() const override;
    std::unique_ptr<CameraDevice> open(const QString& id, QWidget* previewParent) override;

    /// Adds a camera at the end of the list; returns its id.
    QString plugIn(const TestCameraSpec& spec);
    /// Removes a camera; an open one stops and reports failed().
    void unplug(const QString& id);

    /// Cameras opened and not yet deleted.
    int openCameraCount() const;

private:
    struct Plugged {
        QString id;
        TestCameraSpec spec;
    };
    QList<Plugged> m_plugged;
    QList<std::pair<QString, QPointer<TestCamera>>> m_opened;
    int m_nextId = 1;
};
