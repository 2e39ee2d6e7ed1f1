/*
 * Builds the colour-adjustment dialog and keeps its live preview current. The constructor makes a
 * copy of the picture no larger than kPreviewMaxSide, then buildPages fills one tab per Page
 * through newPage and the row helpers, which tag every spin box with its starting value. Every
 * control change ends in updatePreview, which first lets switchOnPageOf tick the page's use box,
 * then runs chosenAdjustments (each page that pageChanged reports, in tab order) over the copy.
 * accept runs the same list over the full-size picture into m_result. Tab index and Page value
 * must stay equal, since pages are found by m_pages->widget(int(page)).
 */
#include "designer/ui/ColorAdjustDialog.h"

#include "designer/ui/CurveEditor.h"
#include "i18n/StringTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Dynamic property holding a spin box's starting value; resetPage puts it back and pageChanged
// compares against it, so a spin box made without it reads as a start of 0.
const char* const kDefaultValue = "kvellisDefaultValue";
// The window manager's title bar and frame around the dialog.
constexpr QSize kFrameAllowance(16, 48);
// The box that switches on a page whose starting values already change the
// picture (Equalize, FFT, Auto Enhance): only then does the page count.
const char* const kUsePage = "kvellisUsePage";

/// Shows a picture scaled to fit, over a chessboard where it is transparent.
class PicturePane : public QWidget {
public:
    explicit PicturePane(QWidget* parent = nullptr) : QWidget(parent)
    {
        setMinimumSize(160, 120);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    void setPicture(const QImage& picture)
    {
        m_picture = picture;
        update();
    }
    QSize sizeHint() const override { return {300, 220}; }

protected:
    // Paints the window colour, then a chessboard of 8-pixel cells under the picture's fitted
    // rectangle only, then the picture over it, so its transparent parts show the board.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        if (m_picture.isNull())
            return;
        // Fits and centres the picture keeping its aspect: a 320×160 picture in a 300×220 pane
        // becomes 300×150 placed at (0, 35).
        const QSize size = m_picture.size().scaled(this->size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        // A cell's colour comes from the parity of its column plus row, counted from the target's
        // corner; intersected trims the last row and column of cells to the picture's edge.
        for (int y = target.top(); y <= target.bottom(); y += 8)
            for (int x = target.left(); x <= target.right(); x += 8)
                painter.fillRect(QRect(x, y, 8, 8).intersected(target),
                                 ((x - target.left()) / 8 + (y - target.top()) / 8) % 2 ? QColor(204, 204, 204)
                                                                                         : Qt::white);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_picture);
    }

private:
    QImage m_picture;
};

// Each page gets a QGridLayout in newPage, so the cast holds for page widgets made there and only
// for them.
QGridLayout* gridOf(QWidget* page)
{
    return static_cast<QGridLayout*>(page->layout());
}

} // namespace

// The order of steps matters: the preview copy first, since the original pane shows it, then the
// pages, then the buttons; the first preview is computed only at the end, once every control
// exists.
ColorAdjustDialog::ColorAdjustDialog(const QImage& picture, const StringTable& strings, QWidget* parent)
    : QDialog(parent), m_strings(strings), m_original(picture)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ColorAdjustDialog"));
    setWindowTitle(strings.text(u"frmColorAdjustCaption"));
    setSizeGripEnabled(true);

    // A picture wider or taller than kPreviewMaxSide is scaled down keeping its aspect, e.g.
    // 1280×640 becomes 320×160; smaller pictures, and a null one, are used as they are.
    if (!m_original.isNull() && std::max(m_original.width(), m_original.height()) > kPreviewMaxSide)
        m_previewSource = m_original.scaled(kPreviewMaxSide, kPreviewMaxSide, Qt::KeepAspectRatio,
                                            Qt::SmoothTransformation);
    else
        m_previewSource = m_original;

    auto* layout = new QVBoxLayout(this);
    auto* panes = new QHBoxLayout;
    auto addPane = [&](const QString& key, const QString& name) {
        auto* group = new QGroupBox(strings.text(key), this);
        auto* pane = new PicturePane(group);
        pane->setObjectName(name);
        pane->setAccessibleName(strings.text(key));
        auto* box = new QVBoxLayout(group);
        box->addWidget(pane);
        panes->addWidget(group);
        return pane;
    };
    m_originalPane = addPane(QStringLiteral("strAdjOriginal"), QStringLiteral("pnlOriginal"));
    m_previewPane = addPane(QStringLiteral("strAdjPreview"), QStringLiteral("pnlPreview"));
    // The original pane shows the downscaled copy too, so both panes compare the same resolution.
    static_cast<PicturePane*>(m_originalPane)->setPicture(m_previewSource);
    layout->addLayout(panes, 1);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("tabPages"));
    m_pages->setAccessibleName(strings.text(u"frmColorAdjustCaption"));
    m_pages->setUsesScrollButtons(true);
    layout->addWidget(m_pages);
    buildPages();

    m_buttons = new QDialogButtonBox(this);
    auto* reset = m_buttons->addButton(strings.text(u"strAdjReset"), QDialogButtonBox::ResetRole);
    auto* ok = m_buttons->addButton(strings.text(u"btnOKCaption"), QDialogButtonBox::AcceptRole);
    auto* cancel = m_buttons->addButton(strings.text(u"btnCancelCaption"), QDialogButtonBox::RejectRole);
    reset->setObjectName(QStringLiteral("btnReset"));
    ok->setObjectName(QStringLiteral("btnOK"));
    cancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {reset, ok, cancel})
        b->setAccessibleName(b->text());
    ok->setDefault(true);
    // With a null picture the OK button stays disabled, so it cannot reach accept.
    ok->setEnabled(!m_original.isNull());
    connect(reset, &QPushButton::clicked, this, &ColorAdjustDialog::resetAllPages);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &ColorAdjustDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &ColorAdjustDialog::reject);
    layout->addWidget(m_buttons);

    // Fits a small screen (1024 × 600): the buttons stay reachable, the panes shrink.
    QSize wanted(720, 600);
    // The wanted size is capped by the screen's free area less the frame: a 1024×600 free area
    // turns 720×600 into 720×552; expandedTo then keeps it from going below what the layouts need.
    if (const QScreen* s = screen())
        wanted = wanted.boundedTo(s->availableGeometry().size() - kFrameAllowance);
    resize(wanted.expandedTo(minimumSizeHint()));
    updatePreview();
}

// Inserting at int(page) keeps tab index equal to the Page value only while pages are made in enum
// order, as buildPages does; currentPage, setCurrentPage and every m_pages->widget(p) lookup rely
// on it.
QWidget* ColorAdjustDialog::newPage(Page page, const QString& titleKey)
{
    auto* widget = new QWidget(m_pages);
    widget->setObjectName(QStringLiteral("tsPage%1").arg(int(page)));
    widget->setAccessibleName(m_strings.text(titleKey));
    auto* grid = new QGridLayout(widget);
    // The slider column takes the spare width; caption and spin box keep their own size.
    grid->setColumnStretch(1, 1);
    m_pages->insertTab(int(page), widget, m_strings.text(titleKey));
    return widget;
}

// A caption, a slider and a spin box kept equal; either changes the preview.
QSpinBox* ColorAdjustDialog::addIntRow(QWidget* page, const QString& name, const QString& captionKey, int min,
                                       int max, int value)
{
    QGridLayout* grid = gridOf(page);
    const int row = grid->rowCount();
    const QString caption = m_strings.text(captionKey);
    auto* label = new QLabel(caption, page);
    auto* slider = new QSlider(Qt::Horizontal, page);
    auto* spin = new QSpinBox(page);
    slider->setObjectName(QStringLiteral("sld") + name);
    spin->setObjectName(QStringLiteral("spn") + name);
    slider->setAccessibleName(caption);
    spin->setAccessibleName(caption);
    label->setBuddy(spin);
    slider->setRange(min, max);
    spin->setRange(min, max);
    // The page step is a twentieth of the range and at least 1: -255..255 gives 25, -100..100
    // gives 10.
    slider->setPageStep(std::max(1, (max - min) / 20));
    slider->setValue(value);
    spin->setValue(value);
    spin->setProperty(kDefaultValue, value);
    // These two connections cannot loop: setValue with the value already held emits nothing, so a
    // change crosses once and stops.
    connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
    connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    // Only the spin box drives the preview; slider moves reach it through the spin box, so
    // sender() in updatePreview is the spin box.
    connect(spin, &QSpinBox::valueChanged, this, &ColorAdjustDialog::updatePreview);
    grid->addWidget(label, row, 0);
    grid->addWidget(slider, row, 1);
    grid->addWidget(spin, row, 2);
    return spin;
}

// As addIntRow for a fractional value; the slider moves in steps of 1/sliderScale.
QDoubleSpinBox* ColorAdjustDialog::addDoubleRow(QWidget* page, const QString& name, const QString& captionKey,
                                                double min, double max, double value, int decimals,
                                                double sliderScale)
{
    QGridLayout* grid = gridOf(page);
    const int row = grid->rowCount();
    const QString caption = m_strings.text(captionKey);
    auto* label = new QLabel(caption, page);
    auto* slider = new QSlider(Qt::Horizontal, page);
    auto* spin = new QDoubleSpinBox(page);
    slider->setObjectName(QStringLiteral("sld") + name);
    spin->setObjectName(QStringLiteral("spn") + name);
    slider->setAccessibleName(caption);
    spin->setAccessibleName(caption);
    label->setBuddy(spin);
    // The slider works in integer steps of 1/sliderScale: gamma 0.1..5.0 at scale 100 gives a
    // slider range of 10..500 and a page step of 24.
    slider->setRange(int(std::lround(min * sliderScale)), int(std::lround(max * sliderScale)));
    slider->setPageStep(std::max(1, (slider->maximum() - slider->minimum()) / 20));
    spin->setDecimals(decimals);
    spin->setRange(min, max);
    spin->setSingleStep(1.0 / sliderScale);
    spin->setValue(value);
    slider->setValue(int(std::lround(value * sliderScale)));
    spin->setProperty(kDefaultValue, value);
    // A slider at 137 with scale 100 sets the spin box to 1.37, which then drives the preview.
    connect(slider, &QSlider::valueChanged, spin, [spin, sliderScale](int v) { spin->setValue(v / sliderScale); });
    connect(spin, &QDoubleSpinBox::valueChanged, slider, [slider, sliderScale](double v) {
        // The slider only follows: its rounding must not write back into the spin box.
        const QSignalBlocker block(slider);
        slider->setValue(int(std::lround(v * sliderScale)));
    });
    connect(spin, &QDoubleSpinBox::valueChanged, this, &ColorAdjustDialog::updatePreview);
    grid->addWidget(label, row, 0);
    grid->addWidget(slider, row, 1);
    grid->addWidget(spin, row, 2);
    return spin;
}

void ColorAdjustDialog::buildPages()
{
    // An empty stretching row below the last control keeps the rows packed at the top of the page.
    auto finish = [](QWidget* page) { gridOf(page)->setRowStretch(gridOf(page)->rowCount(), 1); };
    // Combo boxes carry no starting-value property: resetPage and pageChanged treat index 0 as
    // their start.
    auto addCombo = [this](QWidget* page, const QString& name, const QString& captionKey,
                           const QStringList& itemKeys) {
        QGridLayout* grid = gridOf(page);
        const int row = grid->rowCount();
        auto* label = new QLabel(m_strings.text(captionKey), page);
        auto* combo = new QComboBox(page);
        combo->setObjectName(QStringLiteral("cbb") + name);
        combo->setAccessibleName(label->text());
        for (const QString& key : itemKeys)
            combo->addItem(m_strings.text(key));
        label->setBuddy(combo);
        connect(combo, &QComboBox::currentIndexChanged, this, &ColorAdjustDialog::updatePreview);
        grid->addWidget(label, row, 0);
        grid->addWidget(combo, row, 1, 1, 2);
        return combo;
    };
    auto addHint = [this](QWidget* page, const QString& key) {
        auto* hint = new QLabel(m_strings.text(key), page);
        hint->setWordWrap(true);
        hint->setAccessibleName(hint->text());
        gridOf(page)->addWidget(hint, gridOf(page)->rowCount(), 0, 1, 3);
    };

    // Changing any other control of such a page switches it on.
    auto addUse = [this](QWidget* page, const QString& name) {
        auto* use = new QCheckBox(m_strings.text(u"strAdjUsePage"), page);
        use->setObjectName(QStringLiteral("chkUse") + name);
        use->setAccessibleName(use->text());
        // This property is how useBoxOf finds the box and why switchOnPageOf ignores the box's own
        // toggles, so unticking it by hand sticks.
        use->setProperty(kUsePage, true);
        connect(use, &QCheckBox::toggled, this, &ColorAdjustDialog::updatePreview);
        gridOf(page)->addWidget(use, gridOf(page)->rowCount(), 0, 1, 3);
    };

    // Pages are built in Page order; the starting values passed here are what resetting restores
    // and what pageChanged compares with.
    QWidget* page = newPage(Contrast, QStringLiteral("strAdjPageContrast"));
    m_contrast = addIntRow(page, QStringLiteral("Contrast"), QStringLiteral("strAdjPageContrast"), -100, 100, 0);
    m_brightness = addIntRow(page, QStringLiteral("Brightness"), QStringLiteral("strAdjBrightness"), -255, 255, 0);
    finish(page);

    page = newPage(Hsv, QStringLiteral("strAdjPageHSV"));
    m_hsvHue = addIntRow(page, QStringLiteral("HsvHue"), QStringLiteral("strAdjHue"), -180, 180, 0);
    m_hsvSaturation = addIntRow(page, QStringLiteral("HsvSaturation"), QStringLiteral("strAdjSaturation"), -100, 100, 0);
    m_hsvValue = addIntRow(page, QStringLiteral("HsvValue"), QStringLiteral("strAdjValue"), -100, 100, 0);
    finish(page);

    page = newPage(Hsl, QStringLiteral("strAdjPageHSL"));
    m_hslHue = addIntRow(page, QStringLiteral("HslHue"), QStringLiteral("strAdjHue"), -180, 180, 0);
    m_hslSaturation = addIntRow(page, QStringLiteral("HslSaturation"), QStringLiteral("strAdjSaturation"), -100, 100, 0);
    m_hslLightness = addIntRow(page, QStringLiteral("HslLightness"), QStringLiteral("strAdjLightness"), -100, 100, 0);
    finish(page);

    page = newPage(Rgb, QStringLiteral("strAdjPageRGB"));
    m_red = addIntRow(page, QStringLiteral("Red"), QStringLiteral("strAdjRed"), -255, 255, 0);
    m_green = addIntRow(page, QStringLiteral("Green"), QStringLiteral("strAdjGreen"), -255, 255, 0);
    m_blue = addIntRow(page, QStringLiteral("Blue"), QStringLiteral("strAdjBlue"), -255, 255, 0);
    finish(page);

    page = newPage(Equalize, QStringLiteral("strAdjPageEqualize"));
    addUse(page, QStringLiteral("Equalize"));
    addHint(page, QStringLiteral("strAdjEqualizeHint"));
    finish(page);

    page = newPage(Fft, QStringLiteral("strAdjPageFFT"));
    addUse(page, QStringLiteral("Fft"));
    m_fftFilter = addCombo(page, QStringLiteral("FftFilter"), QStringLiteral("strAdjFilter"),
                           {QStringLiteral("strAdjLowPass"), QStringLiteral("strAdjHighPass")});
    // The FFT radius starts at 16 and the Auto Enhance clip at 0.5, starting values that already
    // give an adjustment, which is why those pages rely on the use box instead of a change from
    // the start.
    m_fftRadius = addIntRow(page, QStringLiteral("FftRadius"), QStringLiteral("strAdjRadius"), 1, 200, 16);
    finish(page);

    page = newPage(Gamma, QStringLiteral("strAdjPageGamma"));
    m_gamma = addDoubleRow(page, QStringLiteral("Gamma"), QStringLiteral("strAdjPageGamma"), 0.1, 5.0, 1.0, 2, 100.0);
    finish(page);

    page = newPage(AutoEnhance, QStringLiteral("strAdjPageAutoEnhance"));
    addUse(page, QStringLiteral("AutoEnhance"));
    m_clip = addDoubleRow(page, QStringLiteral("Clip"), QStringLiteral("strAdjClip"), 0.0, 20.0, 0.5, 1, 10.0);
    // Per-channel is an ordinary checkbox; pageChanged on this page reads only the use box, so
    // ticking it counts only because switchOnPageOf ticks the use box as well.
    m_perChannel = new QCheckBox(m_strings.text(u"strAdjPerChannel"), page);
    m_perChannel->setObjectName(QStringLiteral("chkPerChannel"));
    m_perChannel->setAccessibleName(m_perChannel->text());
    connect(m_perChannel, &QCheckBox::toggled, this, &ColorAdjustDialog::updatePreview);
    gridOf(page)->addWidget(m_perChannel, gridOf(page)->rowCount(), 0, 1, 3);
    finish(page);

    page = newPage(Curve, QStringLiteral("strAdjPageCurve"));
    m_curveChannel = addCombo(page, QStringLiteral("CurveChannel"), QStringLiteral("strAdjChannel"),
                              {QStringLiteral("strAdjAllChannels"), QStringLiteral("strAdjRed"),
                               QStringLiteral("strAdjGreen"), QStringLiteral("strAdjBlue")});
    m_curve = new CurveEditor(page);
    m_curve->setObjectName(QStringLiteral("curveEditor"));
    m_curve->setAccessibleName(m_strings.text(u"strAdjCurve"));
    m_curve->setToolTip(m_strings.text(u"strAdjCurveHint"));
    connect(m_curve, &CurveEditor::pointsChanged, this, &ColorAdjustDialog::updatePreview);
    gridOf(page)->addWidget(m_curve, gridOf(page)->rowCount(), 0, 1, 3);
    // The curve's row takes the spare height instead of an empty row after it, so finish is not
    // called for this page.
    gridOf(page)->setRowStretch(gridOf(page)->rowCount() - 1, 1);
    addHint(page, QStringLiteral("strAdjCurveHint"));

    page = newPage(Levels, QStringLiteral("strAdjPageLevels"));
    m_inputBlack = addIntRow(page, QStringLiteral("InputBlack"), QStringLiteral("strAdjInputBlack"), 0, 255, 0);
    m_inputWhite = addIntRow(page, QStringLiteral("InputWhite"), QStringLiteral("strAdjInputWhite"), 0, 255, 255);
    m_levelsGamma = addDoubleRow(page, QStringLiteral("LevelsGamma"), QStringLiteral("strAdjPageGamma"), 0.1, 5.0,
                                 1.0, 2, 100.0);
    m_outputBlack = addIntRow(page, QStringLiteral("OutputBlack"), QStringLiteral("strAdjOutputBlack"), 0, 255, 0);
    m_outputWhite = addIntRow(page, QStringLiteral("OutputWhite"), QStringLiteral("strAdjOutputWhite"), 0, 255, 255);
    finish(page);
}

ColorAdjustDialog::Page ColorAdjustDialog::currentPage() const
{
    return Page(m_pages->currentIndex());
}

void ColorAdjustDialog::setCurrentPage(Page page)
{
    m_pages->setCurrentIndex(int(page));
}

void ColorAdjustDialog::resetAllPages()
{
    // One preview at the end, not one per control put back.
    m_resetting = true;
    for (int p = 0; p < PageCount; ++p)
        resetPage(m_pages->widget(p));
    // The flag is cleared before the one updatePreview so that it runs; any sender at that point
    // sits outside the pages, so switchOnPageOf ticks no use box again.
    m_resetting = false;
    updatePreview();
}

// Puts back every control on the page: spin boxes to their stored start, combos to index 0, every
// checkbox unticked (use boxes included), curves to the diagonal. Each change still emits; the
// only caller sets m_resetting to hold the preview back.
void ColorAdjustDialog::resetPage(QWidget* page)
{
    for (auto* spin : page->findChildren<QSpinBox*>())
        spin->setValue(spin->property(kDefaultValue).toInt());
    for (auto* spin : page->findChildren<QDoubleSpinBox*>())
        spin->setValue(spin->property(kDefaultValue).toDouble());
    for (auto* combo : page->findChildren<QComboBox*>())
        combo->setCurrentIndex(0);
    for (auto* check : page->findChildren<QCheckBox*>())
        check->setChecked(false);
    for (auto* curve : page->findChildren<CurveEditor*>())
        curve->reset();
}

// Finds the page's use box by its property; nullptr on pages without one.
QCheckBox* ColorAdjustDialog::useBoxOf(const QWidget* page) const
{
    for (auto* check : page->findChildren<QCheckBox*>())
        if (check->property(kUsePage).toBool())
            return check;
    return nullptr;
}

// A page with a use box counts exactly when the box is ticked, whatever its other controls hold;
// any other page counts once any control differs from its start, e.g. Gamma at 1.00 is left out
// and at 1.37 is chosen. An index with no tab counts as unchanged.
bool ColorAdjustDialog::pageChanged(Page page) const
{
    const QWidget* w = m_pages->widget(int(page));
    if (!w)
        return false;
    if (const QCheckBox* use = useBoxOf(w))
        return use->isChecked();
    for (const auto* spin : w->findChildren<QSpinBox*>())
        if (spin->value() != spin->property(kDefaultValue).toInt())
            return true;
    for (const auto* spin : w->findChildren<QDoubleSpinBox*>())
        if (spin->value() != spin->property(kDefaultValue).toDouble())
            return true;
    for (const auto* combo : w->findChildren<QComboBox*>())
        if (combo->currentIndex() > 0)
            return true;
    for (const auto* check : w->findChildren<QCheckBox*>())
        if (check->isChecked())
            return true;
    for (const auto* curve : w->findChildren<CurveEditor*>())
        if (curve->points() != QList<QPointF>{QPointF(0, 0), QPointF(255, 255)})
            return true;
    return false;
}

// Pages are visited in Page order, so the adjustments apply in tab order whichever tab is shown.
QList<ColorAdjust::Adjustment> ColorAdjustDialog::chosenAdjustments() const
{
    QList<ColorAdjust::Adjustment> chosen;
    for (int p = 0; p < PageCount; ++p) {
        if (pageChanged(Page(p)))
            chosen << adjustmentOf(Page(p));
    }
    return chosen;
}

// Each adjustment works on the previous one's output; with none chosen the picture comes back
// unchanged.
QImage ColorAdjustDialog::applyChosen(const QImage& picture) const
{
    QImage out = picture;
    for (const ColorAdjust::Adjustment& a : chosenAdjustments())
        out = ColorAdjust::applyAdjustment(out, a);
    return out;
}

ColorAdjust::Adjustment ColorAdjustDialog::currentAdjustment() const
{
    return adjustmentOf(currentPage());
}

// Reads the page's controls as they are now, whether or not pageChanged would choose the page.
ColorAdjust::Adjustment ColorAdjustDialog::adjustmentOf(Page page) const
{
    using namespace ColorAdjust;
    switch (page) {
    case Contrast: return ContrastParams{m_contrast->value(), m_brightness->value()};
    case Hsv: return HsvParams{m_hsvHue->value(), m_hsvSaturation->value(), m_hsvValue->value()};
    case Hsl: return HslParams{m_hslHue->value(), m_hslSaturation->value(), m_hslLightness->value()};
    case Rgb: return RgbParams{m_red->value(), m_green->value(), m_blue->value()};
    case Equalize: return EqualizeParams{};
    case Fft:
        return FftParams{m_fftFilter->currentIndex() == 1 ? FrequencyFilter::HighPass : FrequencyFilter::LowPass,
                         double(m_fftRadius->value())};
    case Gamma: return GammaParams{m_gamma->value()};
    case AutoEnhance: return AutoEnhanceParams{m_clip->value(), m_perChannel->isChecked()};
    case Curve: {
        static constexpr CurveChannel channels[] = {CurveChannel::All, CurveChannel::Red, CurveChannel::Green,
                                                    CurveChannel::Blue};
        CurveParams p;
        // Clamping maps a combo index of -1 (no item) to All and keeps the table lookup in bounds.
        p.channel = channels[std::clamp(m_curveChannel->currentIndex(), 0, 3)];
        p.points = m_curve->points();
        return p;
    }
    case Levels:
        return LevelsParams{m_inputBlack->value(), m_inputWhite->value(), m_levelsGamma->value(),
                            m_outputBlack->value(), m_outputWhite->value()};
    case PageCount: break;
    }
    // Only PageCount reaches here, which gives default contrast parameters.
    return ContrastParams{};
}

// Walks up from the control that changed to the widget that is a tab of m_pages and ticks that
// page's use box; pages without one are left alone. A null sender, a use box's own toggle and
// changes made during a reset are ignored.
void ColorAdjustDialog::switchOnPageOf(QObject* control)
{
    if (m_resetting || !control || control->property(kUsePage).toBool())
        return;
    // Controls sit on the page widget, which QTabWidget holds inside its own stack, so each
    // ancestor is tested against m_pages rather than taking a fixed number of parents.
    for (QObject* o = control->parent(); o; o = o->parent())
        if (auto* page = qobject_cast<QWidget*>(o); page && m_pages->indexOf(page) >= 0) {
            if (QCheckBox* use = useBoxOf(page))
                use->setChecked(true);
            return;
        }
}

void ColorAdjustDialog::updatePreview()
{
    // Called while the pages are still being built: wait for the last one.
    if (!m_pages || m_pages->count() < PageCount || !m_levelsGamma || !m_outputWhite || m_resetting)
        return;
    // Ticking a use box emits toggled, which runs updatePreview again from inside; a change on
    // such a page therefore computes the preview twice, with the same result.
    switchOnPageOf(sender());
    m_preview = applyChosen(m_previewSource);
    static_cast<PicturePane*>(m_previewPane)->setPicture(m_preview);
    emit previewChanged();
}

// OK runs the chosen list on the full-size original rather than the downscaled copy, then closes;
// the caller reads the outcome through result().
void ColorAdjustDialog::accept()
{
    m_result = applyChosen(m_original);
    QDialog::accept();
}
