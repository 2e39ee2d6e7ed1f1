// The main window as a person feels it: how long from start to the first
// painted window, and how long one step of a drag takes on a full design
// (the model update, the view repaint and the layer list update), which must
// stay well under a mouse event's interval for the layer to keep up.
#include "app/DesignRulers.h"
#include "app/DesignView.h"
#include "app/LayerListView.h"
#include "app/TfrmMain.h"
#include "app/ViewZoom.h"
#include "i18n/StringTable.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QWindow>
#include <QScrollArea>

#include <memory>

namespace {

/// Lets the platform expose the window, as a real start does before painting.
void waitExposed(QWidget& window)
{
    for (int i = 0; i < 1000 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents();
}

BadgeType badge800()
{
    return {QStringLiteral("7.5 inch 7 colour"), 800, 480,
            {0xFF000000, 0xFFFFFFFF, 0xFF00FF00, 0xFF0000FF, 0xFFFF0000, 0xFFFFFF00, 0xFFFF8000}, 5};
}

QImage photo(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x ^ y) & 0xFF));
    return image;
}

/// Twenty layers of every kind spread over an 800 × 480 design.
void fill(DesignDocument& doc)
{
    for (int i = 0; i < 20; ++i) {
        DesignLayer l(i % 3 == 0 ? LayerKind::Image : i % 3 == 1 ? LayerKind::Text : LayerKind::Shape);
        l.posX = 30 + (i % 5) * 150;
        l.posY = 20 + (i / 5) * 110;
        l.width = 140;
        l.height = 100;
        if (l.kind() == LayerKind::Image)
            l.setPicture(photo(280, 200));
        l.text = QStringLiteral("Ada Lovelace %1").arg(i);
        l.fillColor = 0x0000FF;
        doc.addLayer(l, QStringLiteral("bench"));
    }
}

/// A control of the window by its object name (looked up before the timed loop).
QWidget* control(const QObject& window, const char* name)
{
    return window.findChild<QWidget*>(QString::fromLatin1(name));
}

void BM_StartToFirstPaint(benchmark::State& state)
{
    QTemporaryDir dir;
    StringTable strings;
    MainWindowOptions options;
    options.resourceDir = dir.path();
    for (auto _ : state) {
        TfrmMain window(strings, options);
        window.show();
        waitExposed(window);
        window.repaint();
        benchmark::DoNotOptimize(window.grab());
    }
}
BENCHMARK(BM_StartToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_DragStepTwentyLayers(benchmark::State& state)
{
    QTemporaryDir dir;
    StringTable strings;
    MainWindowOptions options;
    options.resourceDir = dir.path();
    TfrmMain window(strings, options);
    window.show();
    waitExposed(window);
    window.newDesign(badge800());
    QCoreApplication::processEvents();
    fill(window.document());
    DesignDocument& doc = window.document();
    const int index = 10;
    doc.selectLayer(index);
    doc.beginGeometryEdit(index, GeometryEdit::Move);
    const QRect start = doc.layerBounds(index);
    QWidget* view = control(window, "ImageEnView");
    QWidget* layers = control(window, "ImageEnLayerMView");
    QWidget* rectangle = control(window, "lblRectangle");
    view->repaint();
    layers->repaint();
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 200;
        doc.updateGeometryEdit(start.translated(step, step / 2));
        view->repaint();
        layers->repaint();
        rectangle->repaint();
    }
    doc.endGeometryEdit();
    if (!view->isVisible())
        state.SkipWithError("the design view is not shown");
}
BENCHMARK(BM_DragStepTwentyLayers)->Unit(benchmark::kMicrosecond);

/// The window with the 800 × 480 design of twenty layers, shown at a zoom.
struct ZoomedWindow {
    explicit ZoomedWindow(int percent)
    {
        options.resourceDir = dir.path();
        window = std::make_unique<TfrmMain>(strings, options);
        window->resize(1280, 800);
        window->show();
        waitExposed(*window);
        window->newDesign(badge800());
        fill(window->document());
        window->findChild<ViewZoom*>()->setPercent(percent);
        QCoreApplication::processEvents();
    }
    QTemporaryDir dir;
    StringTable strings;
    MainWindowOptions options;
    std::unique_ptr<TfrmMain> window;
};

void mouse(QWidget* view, QEvent::Type type, QPoint pos)
{
    QMouseEvent event(type, QPointF(pos), view->mapToGlobal(QPointF(pos)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &event);
}

/// One mouse step of a drag at 400 % with snapping on: the mouse event (snap
/// to the badge and nineteen other layers, the model update) and the repaint
/// of the zone and the layer list.
void BM_DragStepSnapping400(benchmark::State& state)
{
    ZoomedWindow w(400);
    auto* view = w.window->findChild<DesignView*>(QStringLiteral("ImageEnView"));
    QWidget* layers = control(*w.window, "ImageEnLayerMView");
    QWidget* rectangle = control(*w.window, "lblRectangle");
    view->setSnapping(true);
    DesignDocument& doc = w.window->document();
    const int index = 10;
    doc.selectLayer(index);
    const QPoint press = view->toView(doc.layerBounds(index)).center();
    w.window->findChild<QScrollArea*>(QStringLiteral("scrlbxDesignZone"))->ensureVisible(press.x() + view->parentWidget()->x(), press.y() + view->parentWidget()->y());
    mouse(view, QEvent::MouseButtonPress, press);
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 200;
        mouse(view, QEvent::MouseMove, press + QPoint(step * 3, step));
        view->repaint();
        layers->repaint();
        rectangle->repaint();
    }
    mouse(view, QEvent::MouseButtonRelease, press);
    if (doc.undoStack().count() == 0 || !view->isVisible())
        state.SkipWithError("the drag did not happen");
}
BENCHMARK(BM_DragStepSnapping400)->Unit(benchmark::kMicrosecond);

/// One zoom step (300 % and 400 % in turn) with the repaint of the zone: every
/// layer in sight is rendered again at the new size.
void BM_ZoomStep(benchmark::State& state)
{
    ZoomedWindow w(400);
    auto* zoom = w.window->findChild<ViewZoom*>();
    QWidget* zone = w.window->findChild<QScrollArea*>(QStringLiteral("scrlbxDesignZone"))->viewport();
    QWidget* hRuler = control(*w.window, "pnlDesignZoneHRuler");
    QWidget* vRuler = control(*w.window, "pnlDesignZoneVRuler");
    bool in = false;
    for (auto _ : state) {
        in = !in;
        zoom->setPercent(in ? 300 : 400);
        zone->repaint();
        hRuler->repaint();
        vRuler->repaint();
    }
}
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
