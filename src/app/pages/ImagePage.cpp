/*
 * Builds the Image page's controls and keeps the style radios, the method box, and the strength
 * slider and spin box in step with one another. Each user change first updates its partner
 * controls with their signals blocked, then goes through report. report emits edited with an undo
 * name and step, which the panel reads back through undoText and editStep during the emission.
 * showLayer fills the controls from a layer while the panel blocks their signals, so each control
 * is set on its own. shownChoice gathers the controls into a DitherChoice, and writeLayer stores
 * it; the method box's index is the method's number and the radios' ids are the picture styles.
 */
#include "app/pages/ImagePage.h"

#include "app/pages/PanelControls.h"
#include "designer/DesignLayer.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>

using namespace PanelControls;

namespace {

/// The method box's items, in the order of the methods' numbers.
constexpr std::array<const char16_t*, kDitherMethodCount> kMethodKeys{
    u"strDitherNone",   u"strDitherFs75",      u"strDitherFs",  u"strDitherAtkinson", u"strDitherStucki",
    u"strDitherSierra", u"strDitherSierraLite", u"strDitherJjn", u"strDitherBayer4",   u"strDitherBayer8"};

// The Bayer methods place dots by a fixed pattern rather than carrying error along rows, so they
// have no scan direction for Serpentine to change.
bool isOrdered(DitherMethod m)
{
    return m == DitherMethod::Bayer4 || m == DitherMethod::Bayer8;
}

} // namespace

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

    grpDither = named(new QGroupBox(this), "grpDither");
    auto* grid = new QGridLayout(grpDither);
    lblDitherMethod = named(new QLabel(grpDither), "lblDitherMethod");
    cbbDitherMethod = named(new QComboBox(grpDither), "cbbDitherMethod");
    lblDitherMethod->setBuddy(cbbDitherMethod);
    // The method names are long for the narrow panel: the box has a row of its own.
    grid->addWidget(lblDitherMethod, 0, 0, 1, 2);
    grid->addWidget(cbbDitherMethod, 1, 0, 1, 2);
    chkSerpentine = named(new QCheckBox(grpDither), "chkSerpentine");
    grid->addWidget(chkSerpentine, 2, 0, 1, 2);
    chkPerceptual = named(new QCheckBox(grpDither), "chkPerceptual");
    grid->addWidget(chkPerceptual, 3, 0, 1, 2);
    lblDitherStrength = named(new QLabel(grpDither), "lblDitherStrength");
    grid->addWidget(lblDitherStrength, 4, 0, 1, 2);
    auto* strengthRow = new QHBoxLayout;
    sldDitherStrength = named(new QSlider(Qt::Horizontal, grpDither), "sldDitherStrength");
    // Strength is a percentage; both controls share the 0 to 100 range and start at 100, so a
    // value from one always fits the other.
    sldDitherStrength->setRange(0, 100);
    sldDitherStrength->setPageStep(10);
    sldDitherStrength->setValue(100);
    edtDitherStrength = named(new QSpinBox(grpDither), "edtDitherStrength");
    edtDitherStrength->setRange(0, 100);
    edtDitherStrength->setSuffix(QStringLiteral(" %"));
    edtDitherStrength->setValue(100);
    // A typed number counts once, when it is confirmed, not digit by digit.
    edtDitherStrength->setKeyboardTracking(false);
    lblDitherStrength->setBuddy(edtDitherStrength);
    strengthRow->addWidget(sldDitherStrength, 1);
    strengthRow->addWidget(edtDitherStrength);
    grid->addLayout(strengthRow, 5, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    column->addWidget(grpDither);

    btnColorAdjust = named(new QPushButton(this), "btnColorAdjust");
    column->addWidget(btnColorAdjust);
    column->addStretch(1);

    // idToggled also fires for the item losing its check; only the newly checked item is acted on,
    // so one switch reports once.
    connect(rgStylesButtons, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (!checked)
            return;
        // None goes with the method None; Dither over None starts from the
        // long-standing Floyd-Steinberg 0.75.
        const int method = cbbDitherMethod->currentIndex();
        // The box is set with its signals blocked so its own handler neither reports a second step
        // nor touches the radios. Example: Dither over an empty box (index -1) or None gives
        // Floyd-Steinberg 0.75, while Dither over Stucki keeps Stucki.
        const QSignalBlocker block(cbbDitherMethod);
        if (id == static_cast<int>(PictureStyle::Plain))
            cbbDitherMethod->setCurrentIndex(static_cast<int>(DitherMethod::None));
        else if (method <= static_cast<int>(DitherMethod::None))
            cbbDitherMethod->setCurrentIndex(static_cast<int>(DitherMethod::FloydSteinberg75));
        updateEnables();
        report(u"strUndoPictureStyle");
    });
    connect(cbbDitherMethod, &QComboBox::currentIndexChanged, this, [this](int method) {
        // -1 comes from the box being cleared or emptied, which is not a user's choice.
        if (method < 0)
            return;
        const auto style = method == static_cast<int>(DitherMethod::None) ? PictureStyle::Plain : PictureStyle::Dithered;
        {
            // The group is blocked so the style handler does not report a second step for the same
            // change; None checks Plain, and any other method checks Dithered.
            const QSignalBlocker block(rgStylesButtons);
            if (QAbstractButton* b = rgStylesButtons->button(static_cast<int>(style)))
                b->setChecked(true);
        }
        updateEnables();
        report(u"strUndoDitherMethod");
    });
    // The check boxes' toggles each report as a single step.
    connect(chkSerpentine, &QCheckBox::toggled, this, [this] { report(u"strUndoSerpentine"); });
    connect(chkPerceptual, &QCheckBox::toggled, this, [this] { report(u"strUndoPerceptual"); });
    connect(sldDitherStrength, &QSlider::valueChanged, this, [this](int value) {
        {
            const QSignalBlocker block(edtDitherStrength);
            // The spin box is updated with its signals blocked so its own handler does not report
            // the same value a second time.
            edtDitherStrength->setValue(value);
        }
        LayerEditStep step = LayerEditStep::Single;
        // Moves by the keyboard, the wheel or a click on the groove come while the slider is not
        // held, so each makes a Single step.
        if (sldDitherStrength->isSliderDown()) {
            // The moves of one drag make one step.
            step = m_burstOpen ? LayerEditStep::BurstContinue : LayerEditStep::BurstStart;
            m_burstOpen = true;
        }
        report(u"strUndoDitherStrength", step);
    });
    // Pressing and releasing both close the burst, so each drag starts with BurstStart and is
    // never joined to an earlier drag.
    connect(sldDitherStrength, &QSlider::sliderPressed, this, [this] { m_burstOpen = false; });
    connect(sldDitherStrength, &QSlider::sliderReleased, this, [this] { m_burstOpen = false; });
    connect(edtDitherStrength, &QSpinBox::valueChanged, this, [this](int value) {
        {
            const QSignalBlocker block(sldDitherStrength);
            sldDitherStrength->setValue(value);
        }
        report(u"strUndoDitherStrength");
    });
    // The button changes no layer value; the page only forwards its click.
    connect(btnColorAdjust, &QPushButton::clicked, this, &ImagePage::colorAdjustRequested);
    updateEnables();
}

void ImagePage::report(const char16_t* undoKey, LayerEditStep step)
{
    // The name and the step hold only while the change is written, so a later
    // change from elsewhere gets the panel's own.
    m_undoKey = undoKey;
    m_step = step;
    emit edited();
    m_undoKey = nullptr;
    m_step = LayerEditStep::Single;
}

QString ImagePage::undoText() const
{
    // m_undoKey is set only inside report, so outside it this returns an empty text.
    return m_undoKey ? text(m_undoKey) : QString();
}

int ImagePage::styleIndex() const
{
    // The radios' ids are PictureStyle values, so the result is the checked style's number.
    return rgStylesButtons->checkedId();
}

void ImagePage::checkNone()
{
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while all
    // buttons are cleared and then restored.
    rgStylesButtons->setExclusive(false);
    for (QAbstractButton* r : rgStylesButtons->buttons())
        r->setChecked(false);
    rgStylesButtons->setExclusive(true);
}

void ImagePage::setStrength(int percent)
{
    // The panel blocks these controls' signals while showing, so the slider does not pass its
    // value on to the spin box; each control is set here on its own, and only when it differs.
    if (sldDitherStrength->value() != percent)
        sldDitherStrength->setValue(percent);
    if (edtDitherStrength->value() != percent)
        edtDitherStrength->setValue(percent);
}

void ImagePage::showChoice(const DitherChoice& choice)
{
    setIndex(cbbDitherMethod, static_cast<int>(choice.method));
    setChecked(chkSerpentine, choice.serpentine);
    setChecked(chkPerceptual, choice.perceptual);
    setStrength(choice.strength);
}

void ImagePage::showLayer(const DesignLayer& L, int index)
{
    // A layer that is not a picture or photo only turns the controls off; their values stay as the
    // last picture left them.
    const LayerRole role = layerRole(L, index);
    m_isPicture = role == LayerRole::Picture || role == LayerRole::Photo;
    if (!m_isPicture) {
        updateEnables();
        return;
    }
    const int style = static_cast<int>(L.pictureStyle());
    // The radios are touched only when the style differs.
    if (styleIndex() != style) {
        if (QAbstractButton* b = rgStylesButtons->button(style))
            b->setChecked(true);
        else // a style the list does not offer: none shown
            checkNone();
    }
    // With no effective choice, the method, options and strength keep their values.
    if (const std::optional<DitherChoice> choice = effectiveDither(L, index))
        showChoice(*choice);
    updateEnables();
}

std::optional<DitherChoice> ImagePage::shownChoice() const
{
    const int method = cbbDitherMethod->currentIndex();
    // -1 until the box shows a method; fillLists leaves it so.
    if (method < 0)
        return std::nullopt;
    DitherChoice c;
    c.method = static_cast<DitherMethod>(method);
    c.serpentine = chkSerpentine->isChecked();
    c.perceptual = chkPerceptual->isChecked();
    // The slider and spin box hold the same value, so either can be read.
    c.strength = sldDitherStrength->value();
    // Options a method does not use are not kept: None passes no error on,
    // ordered methods scan no rows.
    if (c.method == DitherMethod::None) {
        // Example: None shown with strength 40 and Serpentine checked gives strength 100 and
        // Serpentine off; Perceptual is kept as shown.
        c.serpentine = false;
        c.strength = 100;
    } else if (isOrdered(c.method)) {
        c.serpentine = false;
    }
    return c;
}

std::optional<QString> ImagePage::writeLayer(DesignLayer& l, int index)
{
    // The background layer keeps its style: it is never dithered, and a
    // colour change stays one step.
    const std::optional<DitherChoice> choice = shownChoice();
    // Nothing is written for the layer at index 0, with no style checked, or before a method was
    // shown; the result is always nullopt, as this page never refuses a value.
    if (index == 0 || styleIndex() < 0 || !choice)
        return std::nullopt;
    if (*choice == DitherChoice{DitherMethod::None} || choice->isClassic()) {
        // What the Tag alone says needs no choice item in the file, so
        // older programs still read it.
        l.dither.reset();
        // After the stored choice is cleared, method None writes Plain and any other method writes
        // Dithered.
        l.setPictureStyle(choice->method == DitherMethod::None ? PictureStyle::Plain : PictureStyle::Dithered);
    } else {
        setLayerDither(l, *choice);
    }
    return std::nullopt;
}

void ImagePage::updateEnables()
{
    rgStyles->setEnabled(m_isPicture);
    grpDither->setEnabled(m_isPicture);
    const int method = cbbDitherMethod->currentIndex();
    // -1 (nothing shown) and None both count as not dithering, so the strength row is off for
    // them.
    const bool dithers = method > static_cast<int>(DitherMethod::None);
    // Serpentine is on only for error-spreading methods, which are neither None nor Bayer 4 or 8;
    // Perceptual stays on whenever the group is.
    const bool diffuses = dithers && !isOrdered(static_cast<DitherMethod>(method));
    chkSerpentine->setEnabled(diffuses);
    lblDitherStrength->setEnabled(dithers);
    sldDitherStrength->setEnabled(dithers);
    edtDitherStrength->setEnabled(dithers);
}

QList<QObject*> ImagePage::valueControls() const
{
    // The button group is listed with its radios; btnColorAdjust is left out because its click
    // changes no value.
    return {rgStylesButtons, rgStylesItem1,     rgStylesItem2,     cbbDitherMethod,
            chkSerpentine,   chkPerceptual,     sldDitherStrength, edtDitherStrength};
}

QList<QWidget*> ImagePage::tabStops() const
{
    return {rgStylesItem1,     rgStylesItem2,     cbbDitherMethod, chkSerpentine,
            chkPerceptual,     sldDitherStrength, edtDitherStrength, btnColorAdjust};
}

void ImagePage::setAccessibleNames()
{
    // The group and the check boxes are named by their captions; the method box and the strength
    // controls have no caption of their own and take names from the string table.
    grpDither->setAccessibleName(grpDither->title());
    cbbDitherMethod->setAccessibleName(text(u"strAccDitherMethod"));
    chkSerpentine->setAccessibleName(chkSerpentine->text());
    chkPerceptual->setAccessibleName(chkPerceptual->text());
    sldDitherStrength->setAccessibleName(text(u"strAccDitherStrength"));
    edtDitherStrength->setAccessibleName(text(u"strAccDitherStrength"));
    // The spin box's own field is what takes the focus and the typing.
    if (auto* field = edtDitherStrength->findChild<QLineEdit*>())
        field->setAccessibleName(edtDitherStrength->accessibleName());
}

void ImagePage::fillLists()
{
    rgStylesItem1->setText(text(u"rgStylesItem1"));
    rgStylesItem2->setText(text(u"rgStylesItem2"));
    // Translating clears the style radios and empties the method box, so nothing is shown until
    // showLayer fills them again.
    checkNone();
    grpDither->setTitle(text(u"strDithering"));
    lblDitherMethod->setText(text(u"strDitherMethod"));
    chkSerpentine->setText(text(u"strDitherSerpentine"));
    chkPerceptual->setText(text(u"strDitherPerceptual"));
    lblDitherStrength->setText(text(u"strDitherStrength"));
    cbbDitherMethod->clear();
    for (int i = 0; i < kDitherMethodCount; ++i) {
        const QString name = text(kMethodKeys[std::size_t(i)]);
        // Each item's data is its method number i, the same as its index.
        cbbDitherMethod->addItem(name, i);
        cbbDitherMethod->setItemData(i, name, Qt::AccessibleTextRole); // read out by name
    }
    cbbDitherMethod->setCurrentIndex(-1); // nothing shown until a picture is
    updateEnables();
    setAccessibleNames();
}
