#pragma once

#include "designer/DesignLayer.h"
#include "designer/LayerTypes.h"

#include <QRgb>
#include <QSignalBlocker>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class BackgroundPage;
class BarcodeGenerator;
class BarcodePage;
class DesignDocument;
class ImagePage;
class LayerPage;
class QLabel;
class QSpinBox;
class QTabWidget;
class ShapePage;
class StringTable;
class TextPage;

/// The format panel: one property page per layer role (General for the
/// background, Text, Shape, Barcode, Image; src/app/pages). RefreshLayerPanel
/// shows the current layer on the pages with their controls' signals blocked,
/// so showing never writes back; a control change builds the changed layer
/// value through the page of its kind and hands it to the editing service as
/// one undo step, then shows the layer again. The panel never writes a layer
/// field of the design itself.
class LayerPropertyPanel : public QWidget {
    Q_OBJECT
public:
    /// `lblSelectedLayer` and `lblRectangle` are the window's two labels above
    /// the pages (either may be null). The barcode generator is the window's,
    /// shared with the Barcode command.
    LayerPropertyPanel(DesignDocument& doc, BarcodeGenerator& barcode, const StringTable& strings,
                       QLabel* lblSelectedLayer = nullptr, QLabel* lblRectangle = nullptr,
                       QWidget* parent = nullptr);
    ~LayerPropertyPanel() override;

    /// Answers whether an image is being sent; while it is, nothing is written.
    void setSendingCheck(std::function<bool()> isSending) { m_isSending = std::move(isSending); }
    /// The badge palette for the six colour pickers.
    void setPalette(const std::vector<QRgb>& palette);

    /// Fills the alignment, text-layout and picture-style lists from the string
    /// table (after the language is chosen) and shows the General page.
    void FillPanelLists();
    /// Shows the current layer in every control and in the window's two labels.
    void RefreshLayerPanel();
    /// Writes the controls into the current layer: one undo step. False when the
    /// barcode library rejected the data (its message went out by errorMessage).
    bool ApplyLayerPanel();
    /// Writes the panel's values into a new layer (no undo step), when the layer
    /// is of the kind shown before it was added. For a layer already in the
    /// list, the values taken when the list announced it are used, so a panel
    /// refreshed to the new layer in between still gives the earlier values.
    /// Returns whether anything was written.
    bool applyPanelTo(DesignLayer& layer);

    /// The kind of the layer the panel last showed (none before the first,
    /// or after forgetShownKind).
    std::optional<LayerKind> lastShownKind() const { return m_lastShownKind; }
    /// A new layer of any kind then starts from its own defaults.
    void forgetShownKind() { m_lastShownKind.reset(); }

    /// The tabs of the pages, in the order General, Text, Shape, Barcode, Image.
    QTabWidget* tabs() const { return m_tabs; }

    /// The position-and-size label's text for the layer at `index`: the box
    /// the design shows.
    static QString rectangleText(const DesignDocument& doc, const StringTable& strings, int index);
    /// The header's text: "Layer 7 (Barcode)" by the layer's role, "3 layers
    /// selected" with several, nothing before any design.
    static QString headerText(const DesignDocument& doc, const StringTable& strings);
    /// The name of a layer's role, as the header gives it.
    static QString roleName(const StringTable& strings, LayerRole role);

    /// Sets the captions of the panel's own controls from the window's caption
    /// table, then their accessible names (for a panel shown on its own; the
    /// window sets the captions itself and then calls setAccessibleNames).
    void applyCaptions();
    /// Names the controls for assistive technology: captioned controls by their
    /// caption, pickers and fields by what they hold.
    void setAccessibleNames();

signals:
    /// A page refused a value: its message, for a message box (barcode data
    /// refusals show beside the field instead).
    void errorMessage(const QString& message);
    /// The Color Adjust button was clicked.
    void colorAdjustRequested();
    /// A linear barcode was just drawn: it should no longer be selected (it
    /// keeps the size the barcode library gives it).
    void layerDeselectRequested(int index);

private:
    /// A control's value changed: write the layer, then show it again.
    void LayerControlChange();
    /// A border or fill check changed: update the enables, then write.
    void StyleControlChange();
    /// The words were typed in the Text page's field: written at once, a burst
    /// of typing being one undo step.
    void textControlChange();
    bool canWrite() const;
    /// The page that writes a layer of this value's kind; null for lines.
    LayerPage* pageFor(const DesignLayer& l) const;
    /// Writes the controls into `l` (the layer at `index`, or a new one when
    /// index < 0). Returns the barcode library's message when it rejected the data.
    std::optional<QString> writeControls(DesignLayer& l, int index);
    void updateStyleEnables();
    /// Says in the window's status bar when the layer's words have characters
    /// no installed font can draw (they would show as boxes).
    void warnOfMissingCharacters(const DesignLayer& layer, int index);
    /// Tab order top to bottom, swatches included (a picker rebuilds them).
    void orderTabs();
    void noteNewLayer(int index, LayerKind kind);
    /// Blocks the signals of every page's value controls while it lives.
    std::vector<QSignalBlocker> blockValueSignals() const;
    QString text(const char16_t* key) const;
    /// Shows the current layer's box in the X, Y, W and H fields.
    void showGeometry();
    /// A number field's value was taken (Enter, leaving, the arrows): one step.
    void geometryFieldChanged();

    DesignDocument& m_doc;
    const StringTable& m_strings;
    QLabel* m_lblSelectedLayer;
    QLabel* m_lblRectangle;
    std::function<bool()> m_isSending;
    std::optional<LayerKind> m_lastShownKind;
    QString m_glyphWarning;
    /// The layer shown last: a barcode refusal belongs to it.
    LayerId m_refusalLayer = kNoLayerId;

    QWidget* m_geometry;
    QSpinBox* m_x;
    QSpinBox* m_y;
    QSpinBox* m_w;
    QSpinBox* m_h;
    QTabWidget* m_tabs;
    BackgroundPage* m_general;
    TextPage* m_text;
    ShapePage* m_shape;
    BarcodePage* m_barcode;
    ImagePage* m_image;
    std::vector<LayerPage*> m_pages;

    /// The panel's values for a layer being added, taken when the layer list
    /// announced it, before anything could show the new layer in the panel.
    struct PendingNewLayer {
        LayerId id = kNoLayerId;
        std::optional<DesignLayer> value; ///< none: not of the kind last shown
    };
    std::optional<PendingNewLayer> m_pendingNew;
};
