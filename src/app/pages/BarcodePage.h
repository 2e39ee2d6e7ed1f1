#pragma once

#include "app/pages/LayerPage.h"
#include "app/pages/PanelControls.h"

class BarcodeGenerator;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

/// The Barcode page: symbology, data, bar height and "show text" of a
/// barcode layer. Writing draws the barcode again with the one barcode
/// renderer of the designer; the layer takes the barcode's natural size.
/// Typed data is taken when the typing pauses or ends (Enter, leaving the
/// field), not at every key, so a half-typed value neither interrupts nor
/// adds an undo step; a refusal shows beside the field.
class BarcodePage : public LayerPage {
    Q_OBJECT
public:
    static constexpr int kBarHeightMin = 8;
    static constexpr int kBarHeightMax = 100;

    /// The barcode generator is the window's, shared with the Barcode command.
    BarcodePage(BarcodeGenerator& barcode, const StringTable& strings, QWidget* parent);

    void showLayer(const DesignLayer& layer, int index) override;
    std::optional<QString> writeLayer(DesignLayer& layer, int index) override;
    QList<QObject*> valueControls() const override;
    QList<QWidget*> tabStops() const override;
    void setAccessibleNames() override;

    /// The symbology item shown; -1 when the typed text names none.
    int styleIndex() const;
    /// Shows why the barcode library refused the data beside the field
    /// (empty: accepted, nothing shown).
    void showRefusal(const QString& message);
    /// How long typing must pause before the data is taken.
    static constexpr int kDataPauseMs = 700;

private:
    BarcodeGenerator& m_barcode;
    QLabel* lblBarcodeStyle;
    QComboBox* cbbBarcodeStyle;
    QLabel* lblBarcodeValue;
    QLineEdit* edtBarcodeValue;
    QLabel* lblBarcodeHeight;
    QLineEdit* edtBarcodeHeight;
    PanelUpDown* updBarcodeHeight;
    QCheckBox* chkShowText;
    QLabel* lblBarcodeRefusal;
    QTimer* m_dataPause;
    /// Takes typed data now, when some waits.
    void takeTypedData();
};
