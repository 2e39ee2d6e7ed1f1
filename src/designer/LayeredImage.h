#pragma once

#include "designer/DesignLayer.h"

#include <QImage>
#include <QSize>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

/// The layered design: an ordered list of layers (index 0 at the bottom, the
/// background layer, always present), a current layer, the view's background
/// colour and style, and the operations the designer, the badge encoding and
/// the command-line tool need. UI-free: widgets show it and forward the user's
/// mouse actions through notifyLayer(); an off-screen copy is simply another
/// instance.
///
/// Events are direct Qt signals, so a handler of layerAdded runs inside
/// addLayer, before the caller sets its own values.
class LayeredImage : public QObject {
    Q_OBJECT
public:
    explicit LayeredImage(QObject* parent = nullptr);
    ~LayeredImage() override;

    // ---- The list ---------------------------------------------------------
    int layerCount() const { return static_cast<int>(m_layers.size()); }
    DesignLayer& layer(int index);
    const DesignLayer& layer(int index) const;
    /// Index of the current layer (always valid).
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    DesignLayer& currentLayer() { return layer(m_current); }
    const DesignLayer& currentLayer() const { return layer(m_current); }
    /// Index of a layer held by this image, or -1 (indexOf).
    int indexOf(const DesignLayer& l) const;
    /// The stable id of the layer at index (ids are never reused in one image).
    LayerId layerId(int index) const;
    /// Index of the layer with that id, or -1 when it is not in the list.
    int indexOfId(LayerId id) const;
    /// The box a layer occupies in design pixels: its rectangle, or for a text
    /// layer with auto size the size its text needs. Hit-testing, grips and
    /// drawing all use this one box.
    QRect layerBounds(int index) const;

    // ---- The view ---------------------------------------------------------
    LayerColor background = 0xFFFFFF;
    ViewBackgroundStyle backgroundStyle = ViewBackgroundStyle::Solid;
    /// Size of the view in design pixels (the design's size); layers added
    /// at the default place are centred in it. Empty: placed at (0, 0).
    QSize viewSize;

    // ---- Operations ---------------------------------------------------------
    /// Every operation that puts a picture into the design (a picture layer, a
    /// copy of one, the background's size) throws KvellisError, and changes
    /// nothing, when the picture is larger than a template file holds
    /// (TemplateFile::checkPictureFits): a design that is saved always opens again.
    /// Appends a layer of a kind, makes it current, fires layerAdded and
    /// returns its index. A position of -1 means a default place (centred on
    /// the background layer, not above or left of it), a size of 0 a default
    /// size (100 × 100; text 120 × 42). A picture layer starts with a white
    /// picture of its size.
    int addLayer(LayerKind kind, int posX = -1, int posY = -1, int width = 0, int height = 0);
    /// Appends a picture layer holding a copy of the bitmap, sized to it.
    int addLayer(const QImage& bitmap, int posX = -1, int posY = -1);
    /// The layer as it would be added: at least 1 × 1, and where its place is
    /// -1, centred in the view (never above or left of it).
    DesignLayer placedForAdding(DesignLayer layer) const;
    /// Appends a prepared layer (a position of -1: the default place), makes it
    /// current, fires layerAdded and returns its index.
    int addLayer(DesignLayer layer);
    /// Appends a layer of other's kind, copies all of other's properties into
    /// it (after layerAdded has run) and returns its index.
    int addCopy(const DesignLayer& other);
    /// Removes every selected layer above 0, or the current layer when none is
    /// selected; the background layer is never removed. Fires LayerEvent::Removed.
    void removeSelected();
    /// Removes one layer (not layer 0). Fires LayerEvent::Removed.
    void removeLayer(int index);
    /// Puts a layer back at index (1..count) under a known id, as undoing its
    /// removal does; it becomes current. Fires LayerEvent::Created.
    void insertLayer(int index, DesignLayer layer, LayerId id);
    /// Moves a layer from one place in the order to another; neither may be
    /// 0, the background stays at the bottom. Fires LayerEvent::Arranged.
    void moveLayer(int from, int to);
    /// Flattens: draws every visible layer onto the background layer's
    /// picture at the background layer's size and position, then drops all
    /// other layers. Pixels outside the background layer are cut off.
    void mergeAll();
    /// Drops layers 1..n and resets layer 0 to defaults: user data forgotten,
    /// locked, its picture blanked to 1 × 1 (transparent). Background and
    /// style of the view are left as they are.
    void clear();
    /// Asks the views to repaint (emits changed()).
    void requestRepaint();

    /// Makes one layer selected (exclusive: all others deselected), firing
    /// LayerEvent::Selected/LayerEvent::Deselected per change and selectionChanged when
    /// anything changed. The layer also becomes current.
    void selectLayer(int index, bool exclusive = true);
    void deselectAll();

    /// Reports a layer event (a widget calls this while the user drags).
    void notifyLayer(int index, LayerEvent event);

    // ---- Background layer ---------------------------------------------------
    /// Resizes the background layer's picture to width × height at (0, 0),
    /// filled with a colour.
    void resizeBackground(int width, int height, LayerColor fill);
    /// Mirrors the background layer's picture left to right.
    void mirrorBackground();
    /// Flips the background layer's picture top to bottom.
    void flipBackground();
    /// A pixel of the background layer's picture as 0x00RRGGBB (24-bit).
    std::uint32_t backgroundPixel(int x, int y) const;

    // ---- Rendering ----------------------------------------------------------
    /// One layer drawn into a 24-bit bitmap of width × height (the layer's box
    /// scaled to it), on white.
    QImage renderLayer(int index, int width, int height) const;
    /// The whole design as the view shows it, width × height pixels at 100 %,
    /// on the view's background. Format RGB888.
    QImage renderDesign(int width, int height) const;

    // ---- Files --------------------------------------------------------------
    /// Writes the layers and view background to a template file, atomically.
    /// Throws KvellisError.
    void saveToFile(const QString& path) const;
    /// Replaces the layers and view background from a template file; on any
    /// error throws KvellisError and leaves this image unchanged.
    void loadFromFile(const QString& path);

    /// Replaces all layers at once (file loading); layers must not be empty.
    void replaceLayers(std::vector<DesignLayer> layers, int current);
    const std::vector<DesignLayer>& layers() const { return m_layers; }

signals:
    /// A layer was added and is now current.
    void layerAdded(int LayerIdx, LayerKind LayerKind);
    /// A layer event; layer is its index (negative for none).
    void layerEvent(int layer, LayerEvent event);
    /// The set of selected layers changed.
    void selectionChanged();
    /// Something visible changed; views repaint.
    void changed();
    /// Layers were added, removed, reordered or replaced: indexes changed.
    void orderChanged();

private:
    int addPrepared(DesignLayer&& l);
    void checkIndex(int index) const;

    LayerId newId() { return m_nextId++; }

    std::vector<DesignLayer> m_layers;
    std::vector<LayerId> m_ids; // parallel to m_layers
    LayerId m_nextId = 1;
    int m_current = 0;
};
