#pragma once

#include "designer/DesignLayer.h"
#include "designer/LayerTypes.h"

#include <QRgb>
#include <QStyle>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class BarcodeGenerator;
class ColorSwatchPicker;
class DesignDocument;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;
class ShapeComboBox;
class StringTable;

/// The up-down arrows beside a numeric field. The field's text is the value;
/// the arrows and the Up/Down keys step it inside the range. A field holding
/// no number reads as the last value it held.
class PanelUpDown : public QWidget {
    Q_OBJECT
public:
    PanelUpDown(QLineEdit* field, int minimum, int maximum, int start, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    /// The field's number kept inside the range; the last good value when the
    /// field holds none (empty while being typed).
    int position() const;
    /// Shows a value. A field that already reads as that value is left alone,
    /// so a refresh never disturbs what is being typed; an empty field being
    /// typed into is also left for its own exit rule.
    void setPosition(int value);
    void step(int delta);

    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void remember();

    QLineEdit* m_field;
    int m_min;
    int m_max;
    int m_last;
    QToolButton* m_up;
    QToolButton* m_down;
};

/// The format panel's property pages: one page per layer role (General for the
/// background, Text, Shape, Barcode, Image). RefreshLayerPanel fills the
/// controls from the current layer; a control change builds the changed layer
/// value and hands it to the editing service as one undo step, then shows the
/// layer again. The panel never writes a layer field itself.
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

    void LayerControlChange(QObject* Sender);
    void StyleControlChange(QObject* Sender);
    void edtFontSizeExit(QObject* Sender);
    /// Key filters of the four numeric fields: digits and Backspace (8) pass,
    /// any other character is dropped (Key becomes 0).
    void edtFontSizeKeyPress(QObject* Sender, QChar& Key);
    void edtTextBorderWidthKeyPress(QObject* Sender, QChar& Key);
    void edtShapeBorderWidthKeyPress(QObject* Sender, QChar& Key);
    void edtBarcodeHeightKeyPress(QObject* Sender, QChar& Key);
    static bool numericKeyPasses(QChar key);
    /// Draws one item of the shape list.
    void cbbShapeDrawItem(QPainter& painter, int Index, const QRect& Rect, QStyle::State State) const;

    /// Sets the captions of the panel's own controls from the window's caption
    /// table, then their accessible names (for a panel shown on its own; the
    /// window sets the captions itself and then calls setAccessibleNames).
    void applyCaptions();
    /// Names the controls for assistive technology: captioned controls by their
    /// caption, pickers and fields by what they hold.
    void setAccessibleNames();

    bool fUpdating = false;
    TIELayerKind fLastLayerKind = kLayerKindNone;

    // Controls, named as the window's texts and tests know them.
    QTabWidget* pgcLayerStyle = nullptr;
    QWidget* tsGeneral = nullptr;
    QWidget* tsText = nullptr;
    QWidget* tsShape = nullptr;
    QWidget* tsBarcode = nullptr;
    QWidget* tsImage = nullptr;

    QGroupBox* grpBackgroup = nullptr;
    ColorSwatchPicker* iecpBGColor = nullptr;

    QGroupBox* grpTextFont = nullptr;
    QLabel* lblFontName = nullptr;
    QComboBox* cbbFontName = nullptr;
    QLabel* lblFontSize = nullptr;
    QLineEdit* edtFontSize = nullptr;
    PanelUpDown* updFontSize = nullptr;
    QLabel* lblFontColor = nullptr;
    ColorSwatchPicker* iecpText = nullptr;
    QLabel* lblEffec = nullptr;
    QCheckBox* chkBold = nullptr;
    QCheckBox* chkItalic = nullptr;
    QGroupBox* grpTextStyle = nullptr;
    QCheckBox* chkTextBorder = nullptr;
    ColorSwatchPicker* iecpTextBorder = nullptr;
    QLabel* lblTextBorderWidth = nullptr;
    QLineEdit* edtTextBorderWidth = nullptr;
    PanelUpDown* updTextBorderWidth = nullptr;
    QCheckBox* chkTextFill = nullptr;
    ColorSwatchPicker* iecpTextFill = nullptr;
    QGroupBox* grpOtherTextProp = nullptr;
    QLabel* lblAlignment = nullptr;
    QComboBox* cbbAlignment = nullptr;
    QLabel* lblTextLayout = nullptr;
    QComboBox* cbbTextLayout = nullptr;
    QCheckBox* chkAutoSize = nullptr;
    QCheckBox* chkWordWrap = nullptr;

    QLabel* lblShape = nullptr;
    ShapeComboBox* cbbShape = nullptr;
    QGroupBox* grpShapeStyle = nullptr;
    QCheckBox* chkShapeBorder = nullptr;
    ColorSwatchPicker* iecpShapeBorder = nullptr;
    QLabel* lblShapeBorderWidth = nullptr;
    QLineEdit* edtShapeBorderWidth = nullptr;
    PanelUpDown* updShapeBorderWidth = nullptr;
    QCheckBox* chkShapeFill = nullptr;
    ColorSwatchPicker* iecpShapeFill = nullptr;

    QLabel* lblBarcodeStyle = nullptr;
    QComboBox* cbbBarcodeStyle = nullptr;
    QLabel* lblBarcodeValue = nullptr;
    QLineEdit* edtBarcodeValue = nullptr;
    QLabel* lblBarcodeHeight = nullptr;
    QLineEdit* edtBarcodeHeight = nullptr;
    PanelUpDown* updBarcodeHeight = nullptr;
    QCheckBox* chkShowText = nullptr;

    QGroupBox* rgStyles = nullptr;
    QButtonGroup* rgStylesButtons = nullptr;
    QRadioButton* rgStylesItem1 = nullptr;
    QRadioButton* rgStylesItem2 = nullptr;
    QPushButton* btnColorAdjust = nullptr;

signals:
    /// The barcode library rejected the data: its message, for a message box.
    void errorMessage(const QString& message);
    /// The Color Adjust button was clicked.
    void colorAdjustRequested();
    /// A linear barcode was just drawn: it should no longer be selected (it
    /// keeps the size the barcode library gives it).
    void layerDeselectRequested(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildGeneralPage();
    void buildTextPage();
    void buildShapePage();
    void buildBarcodePage();
    void buildImagePage();
    void connectChanges();
    bool canWrite() const;
    /// Writes the controls into `l` (the layer at `index`, or a new one when
    /// index < 0). Returns the barcode library's message when it rejected the data.
    std::optional<QString> writeControls(DesignLayer& l, int index);
    void updateStyleEnables();
    /// Tab order top to bottom, swatches included (a picker rebuilds them).
    void orderTabs();
    void noteNewLayer(int index, TIELayerKind kind);
    int barcodeStyleIndex() const;
    int radioIndex() const;
    QString text(const char16_t* key) const;

    DesignDocument& m_doc;
    BarcodeGenerator& m_barcode;
    const StringTable& m_strings;
    QLabel* m_lblSelectedLayer;
    QLabel* m_lblRectangle;
    std::function<bool()> m_isSending;

    /// The panel's values for a layer being added, taken when the layer list
    /// announced it, before anything could show the new layer in the panel.
    struct PendingNewLayer {
        LayerId id = kNoLayerId;
        std::optional<DesignLayer> value; ///< none: not of the kind last shown
    };
    std::optional<PendingNewLayer> m_pendingNew;
};
