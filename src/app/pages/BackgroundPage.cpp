/*
 * A layer page for the background layer with one colour picker for the view's background. Picking
 * a swatch emits edited(), and the caller reads the colour through chosenColor(); writeLayer()
 * changes nothing on the layer.
 */
#include "app/pages/BackgroundPage.h"

#include "app/pages/ColorSwatchPicker.h"
#include "app/pages/PanelControls.h"
#include "designer/DesignDocument.h"

#include <QGroupBox>
#include <QVBoxLayout>

using namespace PanelControls;

BackgroundPage::BackgroundPage(const DesignDocument& doc, const StringTable& strings, QWidget* parent)
    : LayerPage(strings, "tsGeneral", parent), m_doc(doc)
{
    auto* column = new QVBoxLayout(this);
    grpBackgroup = named(new QGroupBox(this), "grpBackgroup");
    auto* inner = new QVBoxLayout(grpBackgroup);
    iecpBGColor = named(new ColorSwatchPicker(grpBackgroup), "iecpBGColor");
    inner->addWidget(iecpBGColor);
    column->addWidget(grpBackgroup);
    column->addStretch(1);
    // Each change of the selected swatch is reported as an edit.
    connect(iecpBGColor, &ColorSwatchPicker::selectedColorChanged, this, &LayerPage::edited);
}

void BackgroundPage::showLayer(const DesignLayer&, int index)
{
    // Only layer 0 loads the document's colour; kLayerColorNone leaves the picker as it was.
    if (index == 0 && m_doc.image().background != kLayerColorNone)
        setPickerColor(iecpBGColor, m_doc.image().background);
}

std::optional<QString> BackgroundPage::writeLayer(DesignLayer&, int)
{
    return std::nullopt; // the panel sets the view's colour through the document
}

std::optional<QRgb> BackgroundPage::chosenColor() const
{
    // Empty while no swatch is selected.
    return iecpBGColor->selectedColor();
}

QList<QObject*> BackgroundPage::valueControls() const
{
    return {iecpBGColor};
}

QList<QWidget*> BackgroundPage::tabStops() const
{
    return {iecpBGColor};
}

void BackgroundPage::setAccessibleNames()
{
    iecpBGColor->setAccessibleName(text(u"strAccBackgroundColor"));
}

void BackgroundPage::setPalette(const std::vector<QRgb>& palette)
{
    // Replaces the picker's swatches with the given palette.
    iecpBGColor->setColors(palette);
}
