#pragma once

#include "designer/DesignLayer.h"
#include "designer/LayerArrange.h"
#include "designer/LayerTypes.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QPainter;

#include <optional>

class DesignDocument;
class InPlaceTextEditor;
class StringTable;

/// The design view: shows the design at a zoom (a chessboard of 6-pixel squares
/// where the background is none), grips on the current layer, and turns the
/// mouse and keys into requests to the editing service: select the topmost
/// selectable layer under the mouse (never layer 0), Ctrl/Shift-click to add or
/// take one from the selection, a rectangle drawn on empty design to select
/// several, move the selection, resize the current layer by its eight grips,
/// snapping to the badge and the other layers. Moves stay whole design pixels;
/// grips keep their screen size. It never writes a layer itself; it repaints
/// from the service's signals and keeps one picture per layer rendered at the
/// zoom, redrawn only when that layer's look or the zoom changed.
class DesignView : public QWidget {
    Q_OBJECT
public:
    enum Grip { NoGrip = -1, TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left };
    static constexpr int kGripSize = 5;
    static constexpr int kChessSquare = 6;
    /// How near (screen pixels) an edge or centre must come to snap.
    static constexpr int kSnapDistance = 4;

    /// The string table gives the names of the undo steps the view makes itself.
    DesignView(DesignDocument& document, const StringTable& strings, QWidget* parent = nullptr);

    /// The mouse may move layers, resize them, or both (`MouseInteractLayers`).
    void setMouseInteract(bool move, bool resize);
    bool moveEnabled() const { return m_move; }
    bool resizeEnabled() const { return m_resize; }

    /// Starts editing the words of the current layer in place, when it is a
    /// text layer; false otherwise. The caret goes to `at` (view coordinates)
    /// when given.
    bool editCurrentText(std::optional<QPoint> at = {});
    /// The in-place editor of text layers (hidden when no text is edited).
    InPlaceTextEditor* textEditor() const { return m_textEditor; }
    /// Screen pixels per design pixel.
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    /// A design box where it shows on the view, and a view point in design pixels.
    QRect toView(const QRect& designBox) const;
    QPoint toDesign(const QPointF& viewPos) const;
    /// Snapping while dragging and resizing (Alt held skips it).
    void setSnapping(bool on) { m_snapping = on; }
    bool snapping() const { return m_snapping; }
    /// The lines (design pixels) the current drag snapped to, for the guides.
    std::optional<int> guideX() const { return m_guideX; }
    std::optional<int> guideY() const { return m_guideY; }

    /// The grip of the current layer at a point of the view, if it shows grips.
    Grip gripAt(const QPoint& pos) const;
    /// Where a grip of a box is drawn (a kGripSize square centred on the edge).
    static QRect gripRect(const QRect& box, Grip grip);
    /// A box resized by dragging one grip by delta. Corner grips keep the
    /// proportions when keepAspect is set (pictures and photos).
    static QRect resizedBox(const QRect& start, Grip grip, const QPoint& delta, bool keepAspect);
    /// A text layer as it is drawn `zoom` times its size into a box of `size`
    /// view pixels: the font, the smallest size and the border scaled.
    static DesignLayer zoomedText(const DesignLayer& layer, double zoom, const QSize& size);

signals:
    /// A mouse button went down on the view (after the selection was made).
    void mousePressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint& pos);
    void doubleClicked(const QPoint& pos);
    /// Delete was pressed: the window removes the current layer by its rules.
    void removeRequested();
    /// The wheel turned with Ctrl held (angle in eighths of a degree) at a point of the view.
    void zoomWheel(int angle, const QPoint& pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    const QImage& layerPicture(int index, const QSize& size);
    void beginMove(int index);
    void finishBand(Qt::KeyboardModifiers modifiers);
    void followDesignSize();
    void updateCursor(const QPoint& pos);
    bool showsGrips() const;
    /// The current layer's grips, in view coordinates.
    void paintGrips(QPainter& p) const;

    void textEditFinished(LayerId id, const QString& text);

    DesignDocument& m_doc;
    const StringTable& m_strings;
    InPlaceTextEditor* m_textEditor;
    bool m_move = true;
    bool m_resize = true;
    struct Cached {
        QImage picture;
        QSize size;
    };
    QHash<LayerId, Cached> m_cache;

    enum class Drag { None, Move, Resize, Band } m_drag = Drag::None;
    Grip m_grip = NoGrip;
    QPoint m_pressPos;
    QRect m_pressBox;
    QRect m_pressUnion; // the whole moving selection at the press
    QRect m_band;       // the selection rectangle, view pixels
    bool m_keepAspect = false;
    double m_zoom = 1.0;
    bool m_snapping = true;
    LayerArrange::SnapTargets m_targets;
    std::optional<int> m_guideX;
    std::optional<int> m_guideY;
};
