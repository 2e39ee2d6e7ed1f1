/*
 * Lists the machine's cameras through QMediaDevices, adds the test camera at the end when asked,
 * and opens either kind by id. System ids get a "system:" prefix so they cannot clash with the
 * test camera's id. QtCameraDevice links a QCamera into a capture session that draws into a video
 * widget. The widget's sink keeps the latest frame, which is converted to RGB888 only when
 * grabbed.
 */
#include "app/capture/SystemCameraProvider.h"

#include "app/capture/TestCamera.h"

#include <QTimer>
#include <QVideoSink>
#include <QVideoWidget>

namespace {

const QString kTestCameraId = QStringLiteral("test-camera");
const QString kSystemIdPrefix = QStringLiteral("system:");

} // namespace

QtCameraDevice::QtCameraDevice(const QCameraDevice& device, QWidget* previewParent)
    : m_device(device), m_camera(device), m_video(new QVideoWidget(previewParent))
{
    m_video->setAspectRatioMode(Qt::KeepAspectRatio);
    m_session.setCamera(&m_camera);
    m_session.setVideoOutput(m_video.data());
    // The sink emits on the media thread; the context object queues the
    // frame to this thread, so grabbing needs no lock.
    connect(m_video->videoSink(), &QVideoSink::videoFrameChanged, this,
            [this](const QVideoFrame& frame) { m_frame = frame; });
    // Only real errors become failed; the detail text goes along for the log.
    connect(&m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString& text) {
        if (error != QCamera::NoError)
            emit failed(text);
    });
}

QtCameraDevice::~QtCameraDevice()
{
    m_camera.stop();
    // The session is detached from output and camera before the widget is deleted, so it no longer
    // refers to them.
    m_session.setVideoOutput(nullptr);
    m_session.setCamera(nullptr);
    // Through QPointer: if the preview parent already deleted the widget, data() is null and the
    // delete does nothing.
    delete m_video.data();
}

void QtCameraDevice::start()
{
    // The failure is posted to the event loop, so handlers connected after start() still receive
    // it.
    if (m_device.isNull()) {
        QTimer::singleShot(0, this, [this] { emit failed(QStringLiteral("camera no longer present")); });
        return;
    }
    m_camera.start();
}

QWidget* QtCameraDevice::preview() const
{
    return m_video.data();
}

QImage QtCameraDevice::latestFrame() const
{
    if (!m_frame.isValid())
        return {};
    const QImage image = m_frame.toImage();
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_RGB888);
}

SystemCameraProvider::SystemCameraProvider(bool withTestCamera, QObject* parent)
    : CameraProvider(parent), m_withTestCamera(withTestCamera)
{
    connect(&m_devices, &QMediaDevices::videoInputsChanged, this, &CameraProvider::camerasChanged);
}

QList<CameraInfo> SystemCameraProvider::cameras() const
{
    QList<CameraInfo> list;
    // The devices are read again on every call, so the list follows plugged cameras.
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        list.append({kSystemIdPrefix + QString::fromUtf8(device.id()), device.description()});
    if (m_withTestCamera)
        list.append({kTestCameraId, m_testCameraName});
    return list;
}

std::unique_ptr<CameraDevice> SystemCameraProvider::open(const QString& id, QWidget* previewParent)
{
    if (m_withTestCamera && id == kTestCameraId)
        return std::make_unique<TestCamera>(TestCameraSpec{m_testCameraName}, previewParent);
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        // A camera unplugged since it was listed finds no match and gives null.
        if (kSystemIdPrefix + QString::fromUtf8(device.id()) == id)
            return std::make_unique<QtCameraDevice>(device, previewParent);
    }
    return nullptr;
}
