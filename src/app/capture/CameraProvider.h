#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QWidget;

/// A video input as the camera box lists it.
struct CameraInfo {
    QString id;    ///< stable while the device is plugged in
    QString name;  ///< the device's own name, shown as it is

    friend bool operator==(const CameraInfo&, const CameraInfo&) = default;
};

/// One opened camera: a live preview inside a widget of the window and the
/// latest frame on request. Deleting it stops the camera and releases it.
class CameraDevice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CameraDevice() override = default;

    /// Starts the camera and its preview. A camera that cannot be opened says
    /// so by failed(), at once or later (also when it is unplugged while running).
    virtual void start() = 0;
    /// The widget the live video is drawn into; owned by the device.
    virtual QWidget* preview() const = 0;
    /// The latest frame as 24-bit RGB (QImage::Format_RGB888) in the camera's
    /// own size; null while no frame has arrived.
    virtual QImage latestFrame() const = 0;

signals:
    /// The camera could not be opened or stopped working; detail is for the log.
    void failed(const QString& detail);
};

/// The video inputs of the machine, and a way to open one.
class CameraProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CameraProvider() override = default;

    /// The cameras in the order the camera box lists them.
    virtual QList<CameraInfo> cameras() const = 0;
    /// Opens the camera with the id; its preview widget becomes a child of
    /// previewParent. Null when no such camera is listed.
    virtual std::unique_ptr<CameraDevice> open(const QString& id, QWidget* previewParent) = 0;

signals:
    /// A camera was plugged in or out.
    void camerasChanged();
};
