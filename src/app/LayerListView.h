#pragma once

#include <QListView>
#include <QPoint>
#include <QString>

class DesignDocument;
class LayerListModel;
class StringTable;

/// The layer list: a thumbnail and the name of every layer, the topmost layer
/// first and layer 0 at the bottom, the current one highlighted; its rows
/// come from a LayerListModel, so screen readers read them as list items
/// named like their label. A click selects; dragging a row onto another
/// changes the order, dragging it out of the list deletes it. Layer 0 stays at
/// the bottom and is neither moved nor deleted. Every change goes to the
/// editing service, and the list follows the service's signals once it is
/// attached. The list is as high as its rows; the window scrolls it. The
/// keyboard works it too: Up, Down and Delete.
class LayerListView : public QListView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;

    LayerListView(DesignDocument& document, const StringTable& strings, QWidget* parent = nullptr);
    ~LayerListView() override;

    /// Starts following the design (`AttachedImageEnView`); until then the list is empty.
    void attach();
    bool isAttached() const;

    /// The rows, top to bottom, and where the row of a layer is (in the
    /// coordinates of the viewport, which takes the mouse).
    int rowCount() const;
    QRect rowRect(int layerIndex) const;
    /// The name shown for a layer.
    QString layerName(int layerIndex) const;
    /// The area a dragged row can be dropped in (the visible list); dropped
    /// outside it the row goes back where it was.
    void setDropArea(QWidget* area) { m_dropArea = area; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    /// Up and Down make the layer above or below current, Delete removes the
    /// current layer (never layer 0).
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void fitHeight();
    /// Puts the item selection on the current layer's row.
    void followCurrentLayer();
    int layerIndexAt(const QPoint& pos) const;
    bool outsideDropArea(const QPoint& pos) const;
    void showDropMarker();

    DesignDocument& m_doc;
    const StringTable& m_strings;
    LayerListModel* m_model;
    QWidget* m_dropArea = nullptr;
    QWidget* m_dropMarker = nullptr;

    int m_pressLayer = -1;
    QPoint m_pressPos;
    bool m_dragging = false;
    bool m_following = false;
    int m_dropLayer = -1; // where the dragged row would go, -1: out (delete)
};
