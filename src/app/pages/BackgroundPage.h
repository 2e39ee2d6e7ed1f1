#pragma once

#include "app/pages/LayerPage.h"

class ColorSwatchPicker;
class DesignDocument;
class QGroupBox;

/// The General page, shown for the background layer: the view's background
/// colour (the background layer itself is locked).
class BackgroundPage : public LayerPage {
    Q_OBJECT
public:
    BackgroundPage(const DesignDocument& doc, const StringTable& strings, QWidget* parent);

    void showLayer(const DesignLayer& layer, int index) override;
    std::optional<QString> writeLayer(DesignLayer& layer, int index) override;
    QList<QObject*> valueControls() const override;
    QList<QWidget*> tabStops() const override;
    void setAccessibleNames() override;
    void setPalette(const std::vector<QRgb>& palette) override;

    /// The colour picked, none while no swatch is selected.
    std::optional<QRgb> chosenColor() const;

private:
    const DesignDocument& m_doc;
    QGroupBox* grpBackgroup;
    ColorSwatchPicker* iecpBGColor;
};
