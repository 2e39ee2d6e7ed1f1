/*
 * A software camera for tests and demos. testCameraFrame paints drifting stripes and a face;
 * TestCamera makes one frame every 40 ms on a timer and shows it in its own preview widget.
 * TestCameraProvider holds a list of simulated plugged cameras and can plug in or unplug them at
 * run time. Unplugging emits camerasChanged, then makes each still-open camera with that id stop
 * and emit failed, as a real camera would. The provider tracks opened cameras only through
 * QPointer, so the caller's unique_ptr owns them.
 */
#include "app/capture/TestCamera.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>

namespace {

// 40 ms gives 25 frames a second.
constexpr int kFrameIntervalMs = 40;

/// Shows the latest frame of a test camera, shrunk to fit, as a video widget does.
class TestCameraPreview : public QWidget {
public:
    explicit TestCameraPreview(QWidget* parent) : QWidget(parent)
    {
        // Opaque painting is right because paintEvent fills the whole widget black first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void setFrame(const QImage& frame)
    {
        m_frame = frame;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (m_frame.isNull())
            return;
        // Unlike the capture view, this also enlarges: a 640 × 480 frame in a 400 × 400 widget is
        // drawn 400 × 300 at y = 50.
        const QSize s = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
        p.drawImage(target, m_frame);
    }

private:
    QImage m_frame;
};

} // namespace

QImage testCameraFrame(QSize size, int frameNumber)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(70, 110, 150));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // Diagonal stripes drifting to the right.
    const int period = 40;
    // Four pixels per frame, repeating every 10 frames: frame 12 gives shift 8.
    const int shift = (frameNumber * 4) % period;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 130, 170));
    // Each band is a parallelogram half a period wide that leans by the image height. Starting a
    // full height plus a period to the left lets the leaning bands also cover the bottom-left
    // corner.
    for (int x = -size.height() - period + shift; x < size.width(); x += period) {
        const QPolygon band({QPoint(x, size.height()), QPoint(x + period / 2, size.height()),
                             QPoint(x + period / 2 + size.height(), 0), QPoint(x + size.height(), 0)});
        p.drawPolygon(band);
    }

    // A face in the middle: hair, head, eyes, mouth.
    const double u = std::min(size.width(), size.height()) / 480.0;
    const QPointF c(size.width() / 2.0, size.height() / 2.0);
    p.setBrush(QColor(60, 40, 30));
    p.drawEllipse(c + QPointF(0, -25 * u), 118 * u, 130 * u);
    p.setBrush(QColor(235, 195, 160));
    p.drawEllipse(c, 100 * u, 130 * u);
    p.setBrush(QColor(30, 30, 30));
    p.drawEllipse(c + QPointF(-38 * u, -30 * u), 12 * u, 9 * u);
    p.drawEllipse(c + QPointF(38 * u, -30 * u), 12 * u, 9 * u);
    QPainterPath mouth;
    mouth.moveTo(c + QPointF(-40 * u, 50 * u));
    mouth.quadTo(c + QPointF(0, 85 * u), c + QPointF(40 * u, 50 * u));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(150, 40, 40), 6 * u, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(mouth);
    p.end();
    // RGB888 is the format latestFrame promises for every camera.
    return image.convertToFormat(QImage::Format_RGB888);
}

TestCamera::TestCamera(TestCameraSpec spec, QWidget* previewParent)
    : m_spec(std::move(spec)), m_preview(new TestCameraPreview(previewParent))
{
    m_timer.setInterval(kFrameIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TestCamera::nextFrame);
}

TestCamera::~TestCamera()
{
    m_timer.stop();
    // If the preview's parent already deleted it, the QPointer is null and the delete does
    // nothing.
    delete m_preview.data();
}

void TestCamera::start()
{
    // The failure is posted, not emitted here, so the timer never starts and handlers connected
    // after start() still receive it.
    if (m_spec.behaviour == TestCameraBehaviour::FailsToStart) {
        // Real cameras report this after start() has returned.
        QTimer::singleShot(0, this, [this] { emit failed(QStringLiteral("test camera set to fail")); });
        return;
    }
    // The first frame is there at once, so a grab right after opening has one.
    nextFrame();
    m_timer.start();
}

QWidget* TestCamera::preview() const
{
    return m_preview.data();
}

QImage TestCamera::latestFrame() const
{
    return m_frame;
}

void TestCamera::unplug()
{
    m_timer.stop();
    emit failed(QStringLiteral("test camera unplugged"));
}

void TestCamera::nextFrame()
{
    m_frame = testCameraFrame(m_spec.frameSize, m_frameNumber++);
    // The static_cast holds because the constructor always creates a TestCameraPreview. The
    // pointer is null once the widget is gone.
    if (auto* preview = static_cast<TestCameraPreview*>(m_preview.data()))
        preview->setFrame(m_frame);
}

TestCameraProvider::TestCameraProvider(const QList<TestCameraSpec>& plugged, QObject* parent)
    : CameraProvider(parent)
{
    for (const TestCameraSpec& spec : plugged)
        m_plugged.append({QStringLiteral("test:%1").arg(m_nextId++), spec});
}

QList<CameraInfo> TestCameraProvider::cameras() const
{
    QList<CameraInfo> list;
    for (const Plugged& p : m_plugged)
        list.append({p.id, p.spec.name});
    return list;
}

std::unique_ptr<CameraDevice> TestCameraProvider::open(const QString& id, QWidget* previewParent)
{
    for (const Plugged& p : m_plugged) {
        if (p.id == id) {
            auto camera = std::make_unique<TestCamera>(p.spec, previewParent);
            // Entries whose camera was deleted are dropped before a new one is added.
            m_opened.removeIf([](const auto& o) { return o.second.isNull(); });
            m_opened.append({id, QPointer<TestCamera>(camera.get())});
            return camera;
        }
    }
    return nullptr;
}

QString TestCameraProvider::plugIn(const TestCameraSpec& spec)
{
    const QString id = QStringLiteral("test:%1").arg(m_nextId++);
    m_plugged.append({id, spec});
    emit camerasChanged();
    return id;
}

void TestCameraProvider::unplug(const QString& id)
{
    const auto removed = m_plugged.removeIf([&](const Plugged& p) { return p.id == id; });
    // An unknown id changes nothing and emits nothing.
    if (removed == 0)
        return;
    emit camerasChanged();
    // Cameras opened under that id and still alive are stopped; deleted ones are skipped through
    // their null QPointer.
    for (const auto& [openedId, camera] : std::as_const(m_opened)) {
        if (openedId == id && camera)
            camera->unplug();
    }
}

int TestCameraProvider::openCameraCount() const
{
    // Counts only cameras that still exist, because deleted ones leave a null QPointer behind
    // until the next open prunes it.
    return int(std::count_if(m_opened.begin(), m_opened.end(), [](const auto& o) { return !o.second.isNull(); }));
}
