#pragma once

#include "designer/LayerTypes.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <vector>

class DesignDocument;
class StringTable;
class LayerRow;

/// The layer list: a thumbnail and the name of every layer, the topmost layer
/// first and layer 0 at the bottom, the current one highlighted. A click
/// selects; dragging a row onto another changes the order, dragging it out of
/// the list deletes it. Layer 0 stays at the bottom and is neither moved nor
/// deleted. Every change goes to the editing service, and the list follows the
/// service's signals once it is attached.
class LayerListView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;
    static constexpr QSize kThumbSize{52, 36};

    LayerListView(DesignDocument& document, const StringTable& strings, QWidget* parent = nullptr);
    ~LayerListView() override;

    /// Starts following the design (`AttachedImageEnView`); until then the list is empty.
    void attach();
    bool isAttached() const { return m_attached; }

    /// The rows, top to bottom, and where the row of a layer is.
    int rowCount() const { return int(m_rows.size()); }
    QRect rowRect(int layerIndex) const;
    /// The name shown for a layer.
    QString layerName(int layerIndex) const;
    /// The area outside of which a dragged row is deleted (the visible list).
    void setDropArea(QWidget* area) { m_dropArea = area; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void refreshRow(int layerIndex);
    void refreshHighlight();
    QImage thumbnail(int layerIndex) const;
    int layerIndexAt(const QPoint& pos) const;
    bool outsideDropArea(const QPoint& pos) const;
    void showDropMarker();

    DesignDocument& m_doc;
    const StringTable& m_strings;
    bool m_attached = false;
    std::vector<LayerRow*> m_rows; // top to bottom
    QWidget* m_dropArea = nullptr;
    QWidget* m_dropMarker = nullptr;

    int m_pressLayer = -1;
    QPoint m_pressPos;
    bool m_dragging = false;
    int m_dropLayer = -1; // where the dragged row would go, -1: out (delete)
};
