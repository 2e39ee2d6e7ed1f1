#include "app/LayerListView.h"

#include "designer/DesignDocument.h"
#include "designer/ShapeCatalogue.h"
#include "i18n/StringTable.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

/// One row of the list: painted, reachable by screen readers under the layer's
/// name; the list handles its mouse.
class LayerRow : public QWidget {
public:
    explicit LayerRow(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(LayerListView::kRowHeight);
    }

    void set(const QImage& thumb, const QString& name)
    {
        m_thumb = thumb;
        m_name = name;
        setAccessibleName(name);
        update();
    }
    void setName(const QString& name)
    {
        if (name == m_name)
            return;
        m_name = name;
        setAccessibleName(name);
        update();
    }
    void setCurrent(bool current)
    {
        if (current == m_current)
            return;
        m_current = current;
        update();
    }
    QRect thumbRect() const
    {
        return QRect(4, (height() - LayerListView::kThumbSize.height()) / 2, LayerListView::kThumbSize.width(),
                     LayerListView::kThumbSize.height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QPalette& pal = palette();
        p.fillRect(rect(), m_current ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
        const QRect t = thumbRect();
        p.fillRect(t, Qt::white);
        if (!m_thumb.isNull())
            p.drawImage(t.topLeft() + QPoint((t.width() - m_thumb.width()) / 2, (t.height() - m_thumb.height()) / 2),
                        m_thumb);
        p.setPen(QColor(160, 160, 160));
        p.drawRect(t.adjusted(0, 0, -1, -1));
        p.setPen(m_current ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
        const QRect textRect(t.right() + 8, 0, width() - t.right() - 12, height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(m_name, Qt::ElideRight, textRect.width()));
        p.setPen(QColor(220, 220, 220));
        p.drawLine(0, height() - 1, width(), height() - 1);
    }

private:
    QImage m_thumb;
    QString m_name;
    bool m_current = false;
};

LayerListView::LayerListView(DesignDocument& document, const StringTable& strings, QWidget* parent)
    : QWidget(parent), m_doc(document), m_strings(strings)
{
    setObjectName(QStringLiteral("ImageEnLayerMView"));
    setAccessibleName(strings.text(u"strAccLayers"));
    setMinimumWidth(120);
    m_dropMarker = new QWidget(this);
    m_dropMarker->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_dropMarker->setAutoFillBackground(true);
    QPalette pal = m_dropMarker->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
    m_dropMarker->setPalette(pal);
    m_dropMarker->hide();
}

LayerListView::~LayerListView() = default;

void LayerListView::attach()
{
    if (m_attached)
        return;
    m_attached = true;
    connect(&m_doc, &DesignDocument::orderChanged, this, &LayerListView::rebuild);
    connect(&m_doc, &DesignDocument::documentChanged, this, &LayerListView::rebuild);
    connect(&m_doc, &DesignDocument::selectionChanged, this, &LayerListView::refreshHighlight);
    connect(&m_doc, &DesignDocument::backgroundChanged, this, [this] { refreshRow(0); });
    connect(&m_doc, &DesignDocument::layerChanged, this, [this](LayerId id, unsigned what) {
        // A move leaves a layer's picture as it was: nothing to redraw here.
        if (what & LayerContentChanged)
            refreshRow(m_doc.indexOf(id));
    });
    rebuild();
}

QString LayerListView::layerName(int index) const
{
    const DesignLayer& l = m_doc.image().layer(index);
    auto firstLine = [](const QString& text) {
        const QString line = text.section(u'\n', 0, 0).trimmed();
        return line.size() > 40 ? line.left(40) + QStringLiteral("…") : line;
    };
    switch (layerRole(l, index)) {
    case LayerRole::Background: return m_strings.text(u"strLayerBackground");
    case LayerRole::Picture: return m_strings.text(u"strLayerPicture");
    case LayerRole::Photo: return m_strings.text(u"strLayerPhoto");
    case LayerRole::Barcode: {
        const auto record = BarcodeRecord::fromBytes(l.UserData);
        return m_strings.format(u"strLayerBarcode", {record ? record->data() : QString()});
    }
    case LayerRole::Text: return m_strings.format(u"strLayerText", {firstLine(l.Text)});
    case LayerRole::Shape: return m_strings.format(u"strLayerShape", {ShapeCatalogue::shapeName(l.Shape)});
    case LayerRole::Line: return m_strings.text(u"strLayerLine");
    case LayerRole::Polyline: return m_strings.text(u"strLayerPolyline");
    }
    return {};
}

QImage LayerListView::thumbnail(int index) const
{
    const LayeredImage& image = m_doc.image();
    if (index == 0) {
        QImage t(kThumbSize, QImage::Format_RGB32);
        const QSize design(std::max(1, m_doc.FLayoutWidth()), std::max(1, m_doc.FLayoutHeight()));
        const QSize fit = design.scaled(kThumbSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        t = QImage(fit, QImage::Format_RGB32);
        t.fill(image.Background == kLayerColorNone ? QColor(Qt::white) : QColor::fromRgb(layerColorToRgb(image.Background)));
        return t;
    }
    const QSize size = m_doc.layerBounds(index).size().expandedTo(QSize(1, 1));
    const QSize fit = size.scaled(kThumbSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return image.renderLayer(index, fit.width(), fit.height());
}

void LayerListView::rebuild()
{
    const int count = m_attached ? m_doc.image().LayersCount() : 0;
    while (int(m_rows.size()) > count) {
        delete m_rows.back();
        m_rows.pop_back();
    }
    while (int(m_rows.size()) < count) {
        auto* row = new LayerRow(this);
        row->show();
        m_rows.push_back(row);
    }
    setFixedHeight(std::max(kRowHeight, count * kRowHeight));
    for (int r = 0; r < count; ++r) {
        m_rows[std::size_t(r)]->setGeometry(0, r * kRowHeight, width(), kRowHeight);
        refreshRow(count - 1 - r);
    }
    refreshHighlight();
}

void LayerListView::refreshRow(int layerIndex)
{
    const int count = int(m_rows.size());
    if (layerIndex < 0 || layerIndex >= count || layerIndex >= m_doc.image().LayersCount())
        return;
    m_rows[std::size_t(count - 1 - layerIndex)]->set(thumbnail(layerIndex), layerName(layerIndex));
}

void LayerListView::refreshHighlight()
{
    const int count = int(m_rows.size());
    const int current = m_doc.currentIndex();
    for (int r = 0; r < count; ++r)
        m_rows[std::size_t(r)]->setCurrent(count - 1 - r == current);
    // Names follow text edits that did not change the picture's size.
    if (current > 0 && current < count)
        m_rows[std::size_t(count - 1 - current)]->setName(layerName(current));
}

QRect LayerListView::rowRect(int layerIndex) const
{
    const int count = int(m_rows.size());
    if (layerIndex < 0 || layerIndex >= count)
        return {};
    return QRect(0, (count - 1 - layerIndex) * kRowHeight, width(), kRowHeight);
}

int LayerListView::layerIndexAt(const QPoint& pos) const
{
    const int count = int(m_rows.size());
    if (pos.x() < 0 || pos.x() >= width() || pos.y() < 0)
        return -1;
    const int r = pos.y() / kRowHeight;
    return r < count ? count - 1 - r : -1;
}

bool LayerListView::outsideDropArea(const QPoint& pos) const
{
    QWidget* area = m_dropArea ? m_dropArea : const_cast<LayerListView*>(this);
    return !area->rect().contains(area == this ? pos : mapTo(area, pos));
}

void LayerListView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_attached)
        return;
    m_pressPos = event->position().toPoint();
    m_pressLayer = layerIndexAt(m_pressPos);
    m_dragging = false;
    if (m_pressLayer >= 0)
        m_doc.selectLayer(m_pressLayer);
}

void LayerListView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressLayer <= 0 || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint pos = event->position().toPoint();
    if (!m_dragging && (pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    m_dragging = true;
    if (outsideDropArea(pos)) {
        m_dropLayer = -1;
        setCursor(Qt::ForbiddenCursor);
    } else {
        const int at = layerIndexAt(QPoint(std::clamp(pos.x(), 0, width() - 1), std::max(0, pos.y())));
        m_dropLayer = std::max(1, at < 0 ? 1 : at);
        setCursor(Qt::DragMoveCursor);
    }
    showDropMarker();
}

void LayerListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool dragging = m_dragging;
    const int from = m_pressLayer;
    m_dragging = false;
    m_pressLayer = -1;
    unsetCursor();
    showDropMarker();
    if (!dragging || from <= 0)
        return;
    if (outsideDropArea(event->position().toPoint()))
        m_doc.removeLayer(from);
    else if (m_dropLayer > 0 && m_dropLayer != from)
        m_doc.moveLayerInOrder(from, m_dropLayer);
}

void LayerListView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
}

void LayerListView::showDropMarker()
{
    if (!m_dragging || m_dropLayer <= 0) {
        m_dropMarker->hide();
        return;
    }
    // A line where the dragged layer will land, above the rows.
    const QRect target = rowRect(m_dropLayer);
    const int y = m_dropLayer < m_pressLayer ? target.bottom() : target.top();
    m_dropMarker->setGeometry(0, std::max(0, y - 1), width(), 3);
    m_dropMarker->show();
    m_dropMarker->raise();
}

bool LayerListView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = layerIndexAt(help->pos());
        if (index >= 0) {
            const int count = int(m_rows.size());
            LayerRow* row = m_rows[std::size_t(count - 1 - index)];
            const bool onThumb = row->thumbRect().contains(row->mapFrom(this, help->pos()));
            QString tip = layerName(index);
            if (onThumb && index > 0)
                tip += u'\n' + m_strings.text(u"strLayerListHint");
            QToolTip::showText(help->globalPos(), tip, this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    if (event->type() == QEvent::Resize) {
        for (std::size_t r = 0; r < m_rows.size(); ++r)
            m_rows[r]->setGeometry(0, int(r) * kRowHeight, width(), kRowHeight);
    }
    return QWidget::event(event);
}
