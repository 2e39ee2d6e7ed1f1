#pragma once

#include "app/pages/LayerPage.h"
#include "app/pages/PanelControls.h"

class ColorSwatchPicker;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

/// The Text page: font, border and fill, alignment, layout, auto size and
/// word wrap of a text layer.
class TextPage : public LayerPage {
    Q_OBJECT
public:
    static constexpr int kFontSizeMin = 8;
    static constexpr int kFontSizeMax = 100;
    /// Range and default of the smallest size Shrink to fit goes down to.
    static constexpr int kMinFontSizeLow = 1;
    static constexpr int kMinFontSizeDefault = 8;

    TextPage(const StringTable& strings, QWidget* parent);

    void showLayer(const DesignLayer& layer, int index) override;
    std::optional<QString> writeLayer(DesignLayer& layer, int index) override;
    QList<QObject*> valueControls() const override;
    QList<QWidget*> tabStops() const override;
    void setAccessibleNames() override;
    void fillLists() override;
    void setPalette(const std::vector<QRgb>& palette) override;
    void updateEnables() override { m_style.updateEnables(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Leaving the font size field puts a size out of range (or none) back in it.
    void fontSizeExit();

    QGroupBox* grpTextFont;
    QLabel* lblFontName;
    QComboBox* cbbFontName;
    QLabel* lblFontSize;
    QLineEdit* edtFontSize;
    PanelUpDown* updFontSize;
    QLabel* lblFontColor;
    ColorSwatchPicker* iecpText;
    QLabel* lblEffec;
    QCheckBox* chkBold;
    QCheckBox* chkItalic;
    StyleGroup m_style;
    QGroupBox* grpOtherTextProp;
    QLabel* lblAlignment;
    QComboBox* cbbAlignment;
    QLabel* lblTextLayout;
    QComboBox* cbbTextLayout;
    QCheckBox* chkAutoSize;
    QCheckBox* chkWordWrap;
    QCheckBox* chkShrinkToFit;
    QLabel* lblMinFontSize;
    QLineEdit* edtMinFontSize;
    PanelUpDown* updMinFontSize;
};
