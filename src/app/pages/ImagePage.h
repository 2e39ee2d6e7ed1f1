#pragma once

#include "app/pages/LayerPage.h"

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QRadioButton;

/// The Image page: the picture style of a picture layer (none or dither)
/// and the Color Adjust button.
class ImagePage : public LayerPage {
    Q_OBJECT
public:
    ImagePage(const StringTable& strings, QWidget* parent);

    void showLayer(const DesignLayer& layer, int index) override;
    std::optional<QString> writeLayer(DesignLayer& layer, int index) override;
    QList<QObject*> valueControls() const override;
    QList<QWidget*> tabStops() const override;
    void fillLists() override;

signals:
    /// The Color Adjust button was clicked.
    void colorAdjustRequested();

private:
    /// The checked style item, -1 when none is.
    int styleIndex() const;
    void checkNone();

    QGroupBox* rgStyles;
    QButtonGroup* rgStylesButtons;
    QRadioButton* rgStylesItem1;
    QRadioButton* rgStylesItem2;
    QPushButton* btnColorAdjust;
};
