#pragma once

#include "designer/LayerTypes.h"

#include <QAbstractListModel>
#include <QImage>
#include <QSize>

#include <vector>

class DesignDocument;
class StringTable;

/// The rows of the layer list: the topmost layer first, layer 0 last. Each
/// row has its layer's name (display and accessible text), a thumbnail
/// (decoration) and whether it is the current layer. Once attached, it
/// follows the editing service's signals; it never changes the design.
class LayerListModel : public QAbstractListModel {
    Q_OBJECT
public:
    /// Whether the row is the current layer (bool).
    static constexpr int CurrentRole = Qt::UserRole + 1;
    static constexpr QSize kThumbSize{52, 36};

    LayerListModel(const DesignDocument& document, const StringTable& strings, QObject* parent = nullptr);

    /// Starts following the design; until then the model has no rows.
    void attach();
    bool isAttached() const { return m_attached; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    /// The layer a row shows, and the row of a layer (-1 when out of range).
    int layerIndexOfRow(int row) const;
    int rowOfLayer(int layerIndex) const;
    /// The name shown for a layer.
    QString layerName(int layerIndex) const;

private:
    void rebuild();
    void refreshRow(int layerIndex);
    void refreshHighlight();
    QImage thumbnail(int layerIndex) const;

    struct Row {
        QImage thumb;
        QString name;
    };
    const DesignDocument& m_doc;
    const StringTable& m_strings;
    bool m_attached = false;
    std::vector<Row> m_rows; // top to bottom
    int m_current = -1;      // the current layer's index when last shown
};
