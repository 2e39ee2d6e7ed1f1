#pragma once

#include "app/capture/CameraProvider.h"
#include "app/capture/TestCamera.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QVideoFrame>

class QVideoWidget;

/// A camera of the machine through Qt Multimedia: the capture session draws
/// into a video widget, whose sink also hands us every frame; the latest one is
/// kept and converted only when it is grabbed.
class QtCameraDevice : public CameraDevice {
    Q_OBJECT
public:
    QtCameraDevice(const QCameraDevice& device, QWidget* previewParent);
    ~QtCameraDevice() override;

    void start() override;
    QWidget* preview() const override;
    QImage latestFrame() const override;

private:
    QCameraDevice m_device;
    QCamera m_camera;  // declared before the session, which refers to it
    QMediaCaptureSession m_session;
    QPointer<QVideoWidget> m_video;
    QVideoFrame m_frame;
};

/// The cameras of the machine, following cameras plugged in or out, and the
/// test camera at the end of the list when asked for (--test-camera).
class SystemCameraProvider : public CameraProvider {
    Q_OBJECT
public:
    explicit SystemCameraProvider(bool withTestCamera, QObject* parent = nullptr);

    /// The test camera's name in the list, in the user's language.
    void setTestCameraName(const QString& name) { m_testCameraName = name; }

    QList<CameraInfo> cameras() const override;
    std::unique_ptr<CameraDevice> open(const QString& id, QWidget* previewParent) override;

private:
    bool m_withTestCamera;
    QString m_testCameraName = TestCameraSpec().name;
    QMediaDevices m_devices;  // its videoInputsChanged tells of plugged cameras
};
