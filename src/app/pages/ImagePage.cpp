#include "app/pages/ImagePage.h"

#include "app/pages/PanelControls.h"
#include "designer/DesignLayer.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace PanelControls;

ImagePage::ImagePage(const StringTable& strings, QWidget* parent) : LayerPage(strings, "tsImage", parent)
{
    auto* column = new QVBoxLayout(this);
    rgStyles = named(new QGroupBox(this), "rgStyles");
    auto* radios = new QVBoxLayout(rgStyles);
    rgStylesItem1 = named(new QRadioButton(rgStyles), "rgStylesItem1");
    rgStylesItem2 = named(new QRadioButton(rgStyles), "rgStylesItem2");
    rgStylesButtons = new QButtonGroup(rgStyles);
    // The items' ids are the picture styles they stand for.
    rgStylesButtons->addButton(rgStylesItem1, static_cast<int>(PictureStyle::Plain));
    rgStylesButtons->addButton(rgStylesItem2, static_cast<int>(PictureStyle::Dithered));
    radios->addWidget(rgStylesItem1);
    radios->addWidget(rgStylesItem2);
    column->addWidget(rgStyles);
    btnColorAdjust = named(new QPushButton(this), "btnColorAdjust");
    column->addWidget(btnColorAdjust);
    column->addStretch(1);

    connect(rgStylesButtons, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            emit edited();
    });
    connect(btnColorAdjust, &QPushButton::clicked, this, &ImagePage::colorAdjustRequested);
}

int ImagePage::styleIndex() const
{
    return rgStylesButtons->checkedId();
}

void ImagePage::checkNone()
{
    rgStylesButtons->setExclusive(false);
    for (QAbstractButton* r : rgStylesButtons->buttons())
        r->setChecked(false);
    rgStylesButtons->setExclusive(true);
}

void ImagePage::showLayer(const DesignLayer& L, int index)
{
    if (layerRole(L, index) != LayerRole::Picture && layerRole(L, index) != LayerRole::Photo)
        return;
    const int style = static_cast<int>(L.pictureStyle());
    if (styleIndex() == style)
        return;
    if (QAbstractButton* b = rgStylesButtons->button(style))
        b->setChecked(true);
    else // a style the list does not offer: none shown
        checkNone();
}

std::optional<QString> ImagePage::writeLayer(DesignLayer& l, int index)
{
    // The background layer keeps its style: it is never dithered, and a
    // colour change stays one step.
    if (index != 0 && styleIndex() >= 0)
        l.setPictureStyle(static_cast<PictureStyle>(styleIndex()));
    return std::nullopt;
}

QList<QObject*> ImagePage::valueControls() const
{
    return {rgStylesButtons, rgStylesItem1, rgStylesItem2};
}

QList<QWidget*> ImagePage::tabStops() const
{
    return {rgStylesItem1, rgStylesItem2, btnColorAdjust};
}

void ImagePage::fillLists()
{
    rgStylesItem1->setText(text(u"rgStylesItem1"));
    rgStylesItem2->setText(text(u"rgStylesItem2"));
    checkNone();
}
