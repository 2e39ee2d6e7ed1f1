#pragma once

#include "designer/LayerTypes.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <optional>

class DesignDocument;
class InPlaceTextEditor;
class StringTable;

/// The design view: shows the design at 100 % (a chessboard of 6-pixel squares
/// where the background is none), grips on the current layer, and turns the
/// mouse and keys into requests to the editing service: select the topmost
/// selectable layer under the mouse (never layer 0), move it, resize it by its
/// eight grips. It never writes a layer itself; it repaints from the service's
/// signals and keeps one rendered picture per layer, redrawn only when that
/// layer's look changed, so a drag only moves pictures.
class DesignView : public QWidget {
    Q_OBJECT
public:
    enum Grip { NoGrip = -1, TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left };
    static constexpr int kGripSize = 5;
    static constexpr int kChessSquare = 6;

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

    /// The grip of the current layer at a point of the view, if it shows grips.
    Grip gripAt(const QPoint& pos) const;
    /// Where a grip of a box is drawn (a kGripSize square centred on the edge).
    static QRect gripRect(const QRect& box, Grip grip);
    /// A box resized by dragging one grip by delta. Corner grips keep the
    /// proportions when keepAspect is set (pictures and photos).
    static QRect resizedBox(const QRect& start, Grip grip, const QPoint& delta, bool keepAspect);

signals:
    /// A mouse button went down on the view (after the selection was made).
    void mousePressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint& pos);
    void doubleClicked(const QPoint& pos);
    /// Delete was pressed: the window removes the current layer by its rules.
    void removeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    const QImage& layerPicture(int index);
    void followDesignSize();
    void updateCursor(const QPoint& pos);
    bool showsGrips() const;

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

    enum class Drag { None, Move, Resize } m_drag = Drag::None;
    Grip m_grip = NoGrip;
    QPoint m_pressPos;
    QRect m_pressBox;
    bool m_keepAspect = false;
};
