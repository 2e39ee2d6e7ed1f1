#pragma once

#include "designer/DesignLayer.h"
#include "designer/LayerTypes.h"
#include "designer/NewLayer.h"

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
/// background, Text, Shape, Barcode, Image; src/app/pages). showCurrentLayer
/// shows the current layer on the pages with their controls' signals blocked,
/// so showing never writes back; a control change builds the changed layer
/// value through the page of its kind and hands it to the editing service as
/// one undo step. The panel never writes a layer field of the design itself.
/// It follows the document on its own (selection, current layer, background,
/// undo and redo) and shows a layer again only when what it shows changed, so
/// one edit shows it once; the two labels above the pages (the current layer
/// and its box) are its own.
class LayerPropertyPanel : public QWidget {
    Q_OBJECT
public:
    /// The barcode generator is the window's, shared with the Barcode command.
    /// Nothing is written while the document is frozen (a Send) or without a design.
    LayerPropertyPanel(DesignDocument& doc, BarcodeGenerator& barcode, const StringTable& strings,
                       QWidget* parent = nullptr);
    ~LayerPropertyPanel() override;
    /// The badge palette for the six colour pickers.
    void setPalette(const std::vector<QRgb>& palette);

    /// Fills the alignment, text-layout and picture-style lists from the string
    /// table (after the language is chosen) and shows the General page.
    void fillLists();
    /// Shows the current layer in every control and in the two labels, now
    /// (the panel does so by itself whenever what it shows changed).
    void showCurrentLayer();
    /// Writes the controls into the current layer: one undo step. False when the
    /// barcode library rejected the data (its message went out by errorMessage).
    bool ApplyLayerPanel();
    /// Writes the panel's values into a layer value (no undo step) when it is
    /// of the kind the panel last showed. Returns whether anything was written.
    bool applyPanelTo(DesignLayer& layer);
    /// The style of a new layer, for DesignDocument::addLayer: the panel's
    /// values for the kind it shows now.
    NewLayer::Style newLayerStyle();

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
    /// The panel showed the layer at `index` (after showCurrentLayer).
    void layerShown(int index);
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
    /// Shows the current layer again when anything the panel shows changed.
    void follow();
    void showRectangle(int index);
    /// Blocks the signals of every page's value controls while it lives.
    std::vector<QSignalBlocker> blockValueSignals() const;
    QString text(const char16_t* key) const;
    /// Shows the current layer's box in the X, Y, W and H fields.
    void showGeometry();
    /// A number field's value was taken (Enter, leaving, the arrows): one step.
    void geometryFieldChanged();

    DesignDocument& m_doc;
    const StringTable& m_strings;
    QLabel* m_lblSelectedLayer = nullptr;
    QLabel* m_lblRectangle = nullptr;
    /// What the panel shows: compared on every change of the document.
    struct Shown {
        LayerId id = kNoLayerId;
        int index = -1;
        DesignLayer value;
        LayerColor background = 0;
        std::size_t selected = 0; ///< how many layers are chosen, where several are
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> m_shown;
    Shown shownNow() const;
    int m_refreshes = 0; ///< how often the panel showed a layer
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
};
