#pragma once

#include "designer/BadgeType.h"
#include "designer/DesignRecords.h"
#include "designer/LayeredImage.h"
#include "designer/NewLayer.h"

#include <QObject>
#include <QRect>
#include <QRgb>
#include <QString>
#include <QUndoStack>

#include <functional>
#include <optional>
#include <vector>

namespace DocumentCommands {
class GeometryCommand;
class LayerValueCommand;
class BackgroundCommand;
class PresenceCommand;
class OrderCommand;
} // namespace DocumentCommands

/// What changed of a layer (flags of DesignDocument::layerChanged).
enum LayerChange : unsigned {
    LayerGeometryChanged = 1u, ///< place or size only: its pixels are the same
    LayerContentChanged = 2u,  ///< anything that changes how it looks
};

/// How a mouse or key edit changes a layer's box.
enum class GeometryEdit { Move, Resize };

/// The editing service: owns the design (the layers and the document fields),
/// its file name and modified state, and the undo history. Every change of the
/// design goes through it, so the window, the command line and the tests change
/// a design the same way, each change is one undo step, and views only listen
/// to its signals. UI-free.
class DesignDocument : public QObject {
    Q_OBJECT
public:
    explicit DesignDocument(QObject* parent = nullptr);
    ~DesignDocument() override;

    // ---- The design --------------------------------------------------------
    const LayeredImage& image() const { return m_image; }
    /// False until the first New or Open.
    bool hasDesign() const { return m_hasDesign; }
    /// The badge type the design is for: the size from the template record,
    /// palette and type code from the catalog (empty and 0 when the type was
    /// not found), the name as the template record stores it.
    const BadgeType& badgeType() const { return m_badge; }
    /// The type name of the template record, empty without a design.
    QString typeName() const;
    /// The template record of the background layer, if it carries one.
    std::optional<TemplateRecord> templateRecord() const;
    /// Whether the design's type was found in the catalog when it was made or
    /// opened; palette and type code are only meaningful when it was.
    bool typeKnown() const { return m_typeKnown; }
    /// The file the design was last opened from or saved to; empty for a new one.
    const QString& fileName() const { return m_fileName; }
    /// Changed since it was made, opened or saved (undoing back to that point
    /// makes it unmodified again).
    bool isModified() const { return !m_undo.isClean(); }
    QUndoStack& undoStack() { return m_undo; }

    // ---- Frozen while it is sent ------------------------------------------------
    /// While frozen (the design is being sent) every edit is refused, whichever
    /// command asks for it, and nothing is undone or redone: the design on its
    /// way to the badge stays the design shown. Selecting is still allowed.
    void setFrozen(bool frozen);
    bool isFrozen() const { return m_frozen; }
    /// Undo and Redo wait: a drag is under way or the design is frozen.
    bool historyLocked() const { return m_frozen || geometryEditActive(); }

    // ---- Whole designs (each clears the history) -------------------------------
    /// A new design for a badge type: white background, the template record on
    /// layer 0, no other layer.
    void newDesign(const BadgeType& type);
    /// Reads and checks the whole file before anything changes: a damaged,
    /// foreign or newer file, or one whose background carries no template
    /// record or no usable size, throws KvellisError and leaves the current
    /// design as it was. `lookup` finds the stored type name in the catalog;
    /// without a match the design opens with typeKnown() false, an empty
    /// palette and type code 0.
    void open(const QString& path, const std::function<std::optional<BadgeType>(const QString& name)>& lookup);
    /// Writes the background colour into the template record, then the file
    /// (atomically). Marks the design unmodified. Throws KvellisError.
    void save(const QString& path);

    // ---- Layers by id ----------------------------------------------------------
    LayerId layerId(int index) const { return m_image.layerId(index); }
    int indexOf(LayerId id) const { return m_image.indexOfId(id); }
    int currentIndex() const { return m_image.currentIndex(); }
    LayerId currentId() const { return m_image.layerId(m_image.currentIndex()); }
    /// The one box of a layer for hit-testing, grips and drawing.
    QRect layerBounds(int index) const { return m_image.layerBounds(index); }
    /// A linear barcode keeps the size the barcode library gives it; layer 0 is
    /// never resized. Everything else may be.
    bool canResize(int index) const;
    /// The topmost visible, selectable layer above 0 whose box holds the point,
    /// or -1.
    int layerAt(const QPoint& designPoint) const;

    // ---- Selection (not an undo step) --------------------------------------------
    /// Makes the layer current and the only selected one (0 deselects all).
    void selectLayer(int index);
    /// Deselects every layer and keeps the current one current (applying a
    /// linear barcode's settings leaves it current but not selected).
    void deselectAll();

    // ---- Several layers (selection is not an undo step) --------------------------
    /// The selected layers above 0, bottom first.
    std::vector<int> selectedIndexes() const;
    /// What an edit of "the selection" acts on: the selected layers, or the
    /// current layer when none is selected; never layer 0.
    std::vector<int> targetIndexes() const;
    /// Adds a layer to the selection (it becomes current) or takes it out
    /// (the topmost other selected layer becomes current).
    void toggleSelected(int index);
    /// Makes exactly these layers (above 0) selected; the current layer stays
    /// current when it is among them, else the topmost becomes current.
    void selectLayers(const std::vector<int>& indexes);
    /// Selects every visible, selectable layer but the background.
    void selectAll();

    /// Names of the undo steps the service makes itself (Move, Resize,
    /// Remove, ...) by string-table key; English without it.
    void setUndoNames(std::function<QString(QStringView key)> names) { m_undoNames = std::move(names); }

    // ---- Editing (each call is one undo step) --------------------------------
    /// Appends a layer (position -1: the default place) and makes it current;
    /// the new-layer rule (NewLayer::applyRule, with `style`: the property
    /// panel's values), then `prepare` (the command's own defaults) run on its
    /// value before it is added. One undo step. Returns its index (-1 when
    /// nothing was added: the design is frozen).
    int addLayer(const DesignLayer& layer, const QString& undoText,
                 const std::function<void(DesignLayer&)>& prepare = {}, const NewLayer::Style& style = {});
    /// Removes a layer above 0 (layer 0 is never removed); false when nothing was removed.
    bool removeLayer(int index);
    /// Moves a layer in the stacking order; neither place may be 0.
    bool moveLayerInOrder(int from, int to);
    /// Replaces a layer's properties (kind and picture included) with `after`:
    /// one step per property-panel change; the changes of one burst (a slider
    /// being dragged) on the same layer make one step.
    void setLayer(int index, const DesignLayer& after, const QString& undoText,
                  LayerEditStep step = LayerEditStep::Single);
    /// Replaces the words of a text layer (other kinds are left alone). Calls
    /// with the same burst number (> 0) on the same layer, one after another,
    /// form one undo step; burst 0 is always a step of its own.
    void setLayerText(int index, const QString& text, const QString& undoText, int burst = 0);
    /// The view's background colour.
    void setBackgroundColor(LayerColor color, const QString& undoText);

    /// Removes these layers (layer 0 never); returns how many went.
    int removeLayers(const std::vector<int>& indexes, const QString& undoText);
    /// Gives layers new boxes (align, distribute, turn).
    void setBoxes(const std::vector<std::pair<int, QRect>>& boxes, const QString& undoText);
    /// Replaces several layers' properties (shared panel settings, turning pictures).
    void setLayers(const std::vector<std::pair<int, DesignLayer>>& values, const QString& undoText);
    /// Appends prepared layers as they are (a paste); they become the
    /// selection. Throws KvellisError, adding nothing, when their pictures do
    /// not fit a design. Returns their indexes.
    std::vector<int> insertLayers(const std::vector<DesignLayer>& layers, const QString& undoText);
    /// Moves layers to the top or bottom of the stack or one place up or down,
    /// keeping their order among themselves; layer 0 stays at the bottom.
    enum class Restack { ToFront, ToBack, Up, Down };
    bool restack(const std::vector<int>& indexes, Restack how, const QString& undoText);
    /// Moves layers by dx, dy as a group, kept inside the design; one step.
    void nudgeLayers(const std::vector<int>& indexes, int dx, int dy);

    // ---- Mouse and keyboard geometry ----------------------------------------
    /// Starts a drag of a layer (its box when the mouse was pressed is kept, as
    /// resizing past the left or top edge needs it). Layer 0 cannot be dragged.
    /// Moving a selected layer moves every selected layer with it, kept inside
    /// the design as a group, and ends as one step.
    bool beginGeometryEdit(int index, GeometryEdit kind);
    bool geometryEditActive() const { return m_edit.index >= 0; }
    /// A new proposed box during the drag: kept inside the design by the moving
    /// or resizing rule, applied at once, announced as LayerEvent::Moving/LayerEvent::Resizing.
    /// Returns the box the layer now has.
    QRect updateGeometryEdit(const QRect& proposed);
    /// Ends the drag: one undo step for the whole drag when the box changed,
    /// announced as LayerEvent::Moved/LayerEvent::Resized.
    void endGeometryEdit();
    /// Moves a layer by dx, dy with the moving rule; one undo step.
    void nudgeLayer(int index, int dx, int dy);

    /// The moving rule: a layer inside the design when it fits; one larger than
    /// the design ends with its right (bottom) edge on the design's edge.
    static QRect clampMoving(QRect box, const QSize& design);
    /// The resizing rule: past the left/top edge the box starts at 0 and keeps
    /// the right/bottom edge it had when the mouse was pressed (pressRect);
    /// past the right/bottom edge it ends on the design's edge.
    static QRect clampResizing(QRect box, const QRect& pressRect, const QSize& design);

signals:
    /// A layer's geometry and/or look changed (LayerChange flags).
    void layerChanged(LayerId id, unsigned what);
    /// Layers were added, removed or reordered.
    void orderChanged();
    /// The current or selected layer changed.
    void selectionChanged();
    /// The whole design was replaced (New, Open) or its fields changed.
    void documentChanged();
    /// The view's background colour changed.
    void backgroundChanged();
    void modifiedChanged(bool modified);
    /// The design was written to this file.
    void saved(const QString& path);
    /// A layer was appended, whole (the new-layer rule, its style and the
    /// command's defaults applied), and is now current; before selectionChanged.
    void layerAdded(int index, LayerKind kind);
    /// A layer event while the user drags, selects or arranges (index
    /// negative for none).
    void layerEvent(int index, LayerEvent event);
    /// Something visible changed; views and previews repaint.
    void repaintNeeded();
    /// historyLocked() changed: a drag began or ended, or the design was frozen or thawed.
    void historyLockChanged(bool locked);

private:
    // The undo steps are the only writers that bypass the history.
    friend class DocumentCommands::GeometryCommand;
    friend class DocumentCommands::LayerValueCommand;
    friend class DocumentCommands::BackgroundCommand;
    friend class DocumentCommands::PresenceCommand;
    friend class DocumentCommands::OrderCommand;

    /// Sets a layer's box without an undo step and announces it.
    void applyGeometry(LayerId id, const QRect& box);
    void applyLayer(LayerId id, const DesignLayer& value);
    void applyBackground(LayerColor color);
    void applyRemove(LayerId id);
    void applyInsert(int index, const DesignLayer& layer, LayerId id);
    void applyMove(LayerId id, int to);

    void resetHistory();
    /// Forgets the drag under way, if any.
    void clearEdit();
    QString undoName(QStringView key, const QString& english) const;
    void setBox(DesignLayer& l, const QRect& box);

    LayeredImage m_image;
    QUndoStack m_undo;
    std::function<QString(QStringView key)> m_undoNames;
    bool m_hasDesign = false;
    bool m_frozen = false;
    BadgeType m_badge;
    bool m_typeKnown = false;
    QString m_fileName;

    struct Edit {
        int index = -1;
        LayerId id = kNoLayerId;
        GeometryEdit kind = GeometryEdit::Move;
        QRect pressRect;
        QRect current;
        /// A group move: every member's id, box and shown box at the press.
        struct Member {
            LayerId id;
            QRect pressRect;
            QRect pressShown;
        };
        std::vector<Member> group;
    } m_edit;
};
