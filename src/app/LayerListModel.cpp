/*
 * A list model that shows the design's layers in reverse order. Each row holds a cached name and
 * thumbnail built from the DesignDocument. Nothing is connected until attach(). After that, order
 * and document changes rebuild every row, content and background changes refresh one row, and
 * selection changes move the current-row flag. Row and layer indexes convert both ways as count -
 * 1 - i over the cached row count, so they match the rows last built rather than the live
 * document.
 */
#include "app/LayerListModel.h"

#include "app/pages/ShapePage.h"
#include "designer/DesignDocument.h"
#include "designer/ShapeCatalogue.h"
#include "i18n/StringTable.h"

#include <QColor>

#include <algorithm>

LayerListModel::LayerListModel(const DesignDocument& document, const StringTable& strings, QObject* parent)
    : QAbstractListModel(parent), m_doc(document), m_strings(strings)
{
}

void LayerListModel::attach()
{
    // Repeated calls do nothing, so the signals are never connected twice.
    if (m_attached)
        return;
    m_attached = true;
    connect(&m_doc, &DesignDocument::orderChanged, this, &LayerListModel::rebuild);
    connect(&m_doc, &DesignDocument::documentChanged, this, &LayerListModel::rebuild);
    connect(&m_doc, &DesignDocument::selectionChanged, this, &LayerListModel::refreshHighlight);
    connect(&m_doc, &DesignDocument::backgroundChanged, this, [this] { refreshRow(0); });
    // Only layerChanged with the LayerContentChanged bit set refreshes a row; refreshRow ignores
    // an index that maps to no row.
    connect(&m_doc, &DesignDocument::layerChanged, this, [this](LayerId id, unsigned what) {
        // A move leaves a layer's picture as it was: nothing to redraw here.
        if (what & LayerContentChanged)
            refreshRow(m_doc.indexOf(id));
    });
    rebuild();
}

int LayerListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so any valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LayerListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return row.name;
    case Qt::DecorationRole: return row.thumb;
    // m_current is updated only in rebuild() and refreshHighlight(), so this flag follows the last
    // signal handled.
    case CurrentRole: return layerIndexOfRow(index.row()) == m_current;
    default: return {};
    }
}

int LayerListModel::layerIndexOfRow(int row) const
{
    const int count = int(m_rows.size());
    // With 4 rows, row 0 shows layer 3 and row 3 shows layer 0; anything out of range gives -1,
    // and rowOfLayer below applies the same formula the other way.
    return row >= 0 && row < count ? count - 1 - row : -1;
}

int LayerListModel::rowOfLayer(int layerIndex) const
{
    const int count = int(m_rows.size());
    return layerIndex >= 0 && layerIndex < count ? count - 1 - layerIndex : -1;
}

QString LayerListModel::layerName(int index) const
{
    const DesignLayer& l = m_doc.image().layer(index);
    auto firstLine = [](const QString& text) {
        // Only the first line is used, trimmed and cut to 40 characters with an ellipsis added
        // after the cut.
        const QString line = text.section(u'\n', 0, 0).trimmed();
        return line.size() > 40 ? line.left(40) + QStringLiteral("…") : line;
    };
    switch (layerRole(l, index)) {
    case LayerRole::Background: return m_strings.text(u"strLayerBackground");
    case LayerRole::Picture: return m_strings.text(u"strLayerPicture");
    case LayerRole::Photo: return m_strings.text(u"strLayerPhoto");
    case LayerRole::Barcode: {
        const auto record = l.barcodeRecord();
        // A barcode layer without a record is named with an empty argument.
        return m_strings.format(u"strLayerBarcode", {record ? record->data() : QString()});
    }
    case LayerRole::Text: return m_strings.format(u"strLayerText", {firstLine(l.text)});
    case LayerRole::Shape: return m_strings.format(u"strLayerShape", {ShapePage::shapeName(m_strings, l.shape)});
    case LayerRole::Line: return m_strings.text(u"strLayerLine");
    case LayerRole::Polyline: return m_strings.text(u"strLayerPolyline");
    }
    return {};
}

QImage LayerListModel::thumbnail(int index) const
{
    const LayeredImage& image = m_doc.image();
    if (index == 0) {
        // Layer 0 is a plain swatch in the badge's proportions, white when there is no background
        // colour; a 1000×500 badge fits into 52×36 as 52×26, and zero sizes are raised to 1 first.
        const QSize design(std::max(1, m_doc.badgeType().width), std::max(1, m_doc.badgeType().height));
        const QSize fit = design.scaled(kThumbSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        QImage t(fit, QImage::Format_RGB32);
        t.fill(image.background == kLayerColorNone ? QColor(Qt::white) : QColor::fromRgb(layerColorToRgb(image.background)));
        return t;
    }
    // Every other layer is rendered at its bounds' proportions scaled into the thumbnail size,
    // never smaller than 1×1.
    const QSize size = m_doc.layerBounds(index).size().expandedTo(QSize(1, 1));
    const QSize fit = size.scaled(kThumbSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return image.renderLayer(index, fit.width(), fit.height());
}

void LayerListModel::rebuild()
{
    // No rows before the first design: there is no layer to show.
    const int count = m_attached && m_doc.hasDesign() ? m_doc.image().layerCount() : 0;
    // The model is reset around the change of m_rows, so views drop every old index. Layer i goes
    // into slot count - 1 - i, which puts the topmost layer first.
    beginResetModel();
    m_rows.assign(std::size_t(count), Row{});
    for (int layer = 0; layer < count; ++layer)
        m_rows[std::size_t(count - 1 - layer)] = Row{thumbnail(layer), layerName(layer)};
    m_current = m_doc.currentIndex();
    endResetModel();
}

void LayerListModel::refreshRow(int layerIndex)
{
    const int row = rowOfLayer(layerIndex);
    // The live layer count is checked too, because the cached rows may be older than the document.
    if (row < 0 || layerIndex >= m_doc.image().layerCount())
        return;
    m_rows[std::size_t(row)] = Row{thumbnail(layerIndex), layerName(layerIndex)};
    emit dataChanged(index(row), index(row));
}

void LayerListModel::refreshHighlight()
{
    // The old highlighted row is found before m_current changes, so both the old row and the new
    // one repaint.
    const int before = rowOfLayer(m_current);
    m_current = m_doc.currentIndex();
    const int now = rowOfLayer(m_current);
    if (before >= 0)
        emit dataChanged(index(before), index(before), {CurrentRole});
    if (now < 0)
        return;
    // Names follow text edits that did not change the picture's size.
    Row& row = m_rows[std::size_t(now)];
    // Layer 0's name never changes, so it is skipped. When another layer's name differs, a
    // full-row dataChanged also covers CurrentRole, which is why the function returns there.
    if (m_current > 0 && m_current < m_doc.image().layerCount()) {
        const QString name = layerName(m_current);
        if (name != row.name) {
            row.name = name;
            emit dataChanged(index(now), index(now));
            return;
        }
    }
    emit dataChanged(index(now), index(now), {CurrentRole});
}
