/*
 * Drives the colour-adjust dialog through real clicks and key presses in a shown window, then
 * checks its preview, its result and its signals. The fixture opens one dialog per test on a
 * generated picture, finds controls by object name and switches pages by clicking tabs, so the
 * dialog's own tab handling runs each time. Expected images come from the ColorAdjust functions
 * applied to previewSource() or to the full picture, so the preview, the OK result and those
 * functions must agree exactly. A parameterised suite moves one slider per case; the other tests
 * cover syncing, reset, curve editing, page order, closing and a small-screen layout.
 */
#include "designer/ui/ColorAdjustDialog.h"
#include "designer/ui/CurveEditor.h"
#include "i18n/StringTable.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <ostream>

namespace {

// Soft colours in the middle of the range, so every adjustment shows.
QImage samplePicture(int w, int h)
{
    // ARGB32 with alpha 255, 254 or 253 (255 - x % 3). For w = 40, red runs from 60 at x = 0 to 60
    // + 39 * 120 / 40 = 177 at x = 39. For h = 30, green runs from 70 to 166. Blue steps through
    // 90..150. No channel touches 0 or 255, so raising or lowering any setting moves some pixel.
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba(60 + (x * 120) / w, 70 + (y * 100) / h, 90 + ((x + y) % 7) * 10, 255 - (x % 3)));
    return img;
}

class ColorAdjustDialogTest : public ::testing::Test {
protected:
    void open(const QImage& picture)
    {
        // QPointer clears itself if the dialog deletes itself, which
        // OkGivesTheAdjustedFullSizePicture relies on.
        dialog = new ColorAdjustDialog(picture, strings);
        // open() returns at once, unlike exec(), so the test keeps driving the dialog from the
        // same thread.
        dialog->open();
        // Clicks, tab rectangles and grab() need real on-screen geometry, so nothing runs until
        // the window is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    }
    // If the dialog has already deleted itself, data() is null and the delete does nothing.
    void TearDown() override { delete dialog.data(); }

    template <typename T>
    T* child(const char* name)
    {
        // findChild searches the whole tree by object name. A missing name is reported together
        // with that name, and the caller gets null.
        T* w = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Clicks the page's tab as a user would.
    void showPage(ColorAdjustDialog::Page page)
    {
        QTabBar* bar = child<QTabWidget>("tabPages")->tabBar();
        bar->setUsesScrollButtons(false); // every tab on screen, so the click lands
        // The tab index is int(page), so the Page enum values must follow the tab order checked in
        // HasTheTenPagesInOrderAndNamesEveryControl.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(int(page)).center());
        ASSERT_EQ(dialog->currentPage(), page);
    }
    // grab() renders the widget as painted, so this is what the user sees, not only the dialog's
    // internal image.
    QImage seenPreview() { return child<QWidget>("pnlPreview")->grab().toImage(); }

    StringTable strings;
    QPointer<ColorAdjustDialog> dialog;
};

} // namespace

TEST_F(ColorAdjustDialogTest, HasTheTenPagesInOrderAndNamesEveryControl)
{
    open(samplePicture(40, 30));
    auto* tabs = child<QTabWidget>("tabPages");
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    // This order must match the Page enum, because showPage clicks tab int(page).
    EXPECT_EQ(titles, QStringList({"Contrast", "HSV", "HSL", "RGB", "Equalize", "FFT", "Gamma", "Auto Enhance",
                                   "Color Curve", "Levels"}));
    EXPECT_EQ(dialog->windowTitle(), "Color Adjust");
    EXPECT_EQ(child<QPushButton>("btnOK")->text(), "OK");
    EXPECT_EQ(child<QPushButton>("btnCancel")->text(), "Cancel");

    int controls = 0;
    // Every descendant widget is checked: each real control must carry an accessible name for
    // screen readers.
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractSlider*>(w) || qobject_cast<QAbstractSpinBox*>(w)
                             || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractButton*>(w)
                             || qobject_cast<CurveEditor*>(w);
        if (!control || w->objectName().startsWith("qt_")) // Qt's own spin-box and tab-scroll parts
            continue;
        ++controls;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
    // Forty is a lower bound over all ten pages together, so losing a page's controls shows up
    // here.
    EXPECT_GE(controls, 40);
    // The dialog can be made larger.
    EXPECT_LT(dialog->minimumWidth(), dialog->maximumWidth());
}

// One parameter row: a label for printing, the page to show, the slider's object name and the key
// to press, stored as int and cast to Qt::Key.
struct ControlCase {
    const char* name;
    ColorAdjustDialog::Page page;
    const char* slider;
    int key;
};

// gtest calls this when it prints a parameter in failure output, so the case shows by its label
// instead of its raw bytes.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class MovingAControl : public ColorAdjustDialogTest, public ::testing::WithParamInterface<ControlCase> {};

// Moving a slider with the keyboard changes what the preview shows, and the
// preview is the page's adjustment of the (downscaled) picture.
TEST_P(MovingAControl, ChangesThePreviewPixels)
{
    const ControlCase& c = GetParam();
    open(samplePicture(40, 30));
    showPage(c.page);
    // Taken before any key press, both as the dialog's image and as pixels on screen, to compare
    // afterwards.
    const QImage previewBefore = dialog->preview();
    const QImage seenBefore = seenPreview();
    // Converting the source to the preview's format means only a real pixel change fails this
    // check, not a format difference.
    EXPECT_EQ(previewBefore, dialog->previewSource().convertToFormat(previewBefore.format()))
        << "a page shown changes nothing";

    // The spy must exist before the key press, because the signal may be emitted while keyClick is
    // still running.
    QSignalSpy changed(dialog.data(), &ColorAdjustDialog::previewChanged);
    auto* slider = child<QSlider>(c.slider);
    slider->setFocus();
    // PageUp and PageDown move by the slider's page step; Home and End jump to its minimum and
    // maximum. Each chosen key must move the value away from its default, or no pixel changes.
    QTest::keyClick(slider, Qt::Key(c.key));
    EXPECT_GE(changed.count(), 1);
    EXPECT_NE(dialog->preview(), previewBefore);
    EXPECT_NE(seenPreview(), seenBefore);
    // The preview must be exactly the current page's adjustment applied to the downscaled source,
    // with nothing else added.
    EXPECT_EQ(dialog->preview(), ColorAdjust::applyAdjustment(dialog->previewSource(), dialog->currentAdjustment()));
}

INSTANTIATE_TEST_SUITE_P(
    ColorAdjustDialog, MovingAControl,
    ::testing::Values(ControlCase{"gamma_up", ColorAdjustDialog::Gamma, "sldGamma", Qt::Key_PageUp},
                      ControlCase{"gamma_down", ColorAdjustDialog::Gamma, "sldGamma", Qt::Key_PageDown},
                      ControlCase{"contrast_up", ColorAdjustDialog::Contrast, "sldContrast", Qt::Key_PageUp},
                      ControlCase{"contrast_down", ColorAdjustDialog::Contrast, "sldContrast", Qt::Key_PageDown},
                      ControlCase{"brightness", ColorAdjustDialog::Contrast, "sldBrightness", Qt::Key_PageUp},
                      ControlCase{"hsv_hue", ColorAdjustDialog::Hsv, "sldHsvHue", Qt::Key_PageUp},
                      ControlCase{"hsl_lightness", ColorAdjustDialog::Hsl, "sldHslLightness", Qt::Key_PageDown},
                      ControlCase{"rgb_blue", ColorAdjustDialog::Rgb, "sldBlue", Qt::Key_PageUp},
                      ControlCase{"fft_radius", ColorAdjustDialog::Fft, "sldFftRadius", Qt::Key_Home},
                      ControlCase{"auto_enhance_clip", ColorAdjustDialog::AutoEnhance, "sldClip", Qt::Key_End},
                      ControlCase{"levels_input_black", ColorAdjustDialog::Levels, "sldInputBlack", Qt::Key_PageUp}));

TEST_F(ColorAdjustDialogTest, SliderAndSpinBoxStayEqual)
{
    open(samplePicture(40, 30));
    showPage(ColorAdjustDialog::Gamma);
    auto* slider = child<QSlider>("sldGamma");
    auto* spin = child<QDoubleSpinBox>("spnGamma");
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    // One slider step equals 0.01 gamma, so slider value 100 is gamma 1.00 and Right makes it 101,
    // that is 1.01.
    EXPECT_DOUBLE_EQ(spin->value(), 1.01);
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, "2.5");
    QTest::keyClick(spin, Qt::Key_Enter);
    // The same scale in the other direction: typing 2.5 sets the slider to 2.5 * 100 = 250.
    EXPECT_EQ(slider->value(), 250);
    // currentAdjustment() is a variant, and std::get throws if the alternative it holds is not the
    // Gamma page's parameters.
    EXPECT_DOUBLE_EQ(std::get<ColorAdjust::GammaParams>(dialog->currentAdjustment()).gamma, 2.5);
}

// Showing a page changes nothing, whichever page; OK after only looking gives
// the picture as it was.
TEST_F(ColorAdjustDialogTest, ShowingPagesChangesNothing)
{
    const QImage picture = samplePicture(40, 30);
    open(picture);
    const QImage before = dialog->preview();
    // Walking from the last page down to 0 clicks every tab once, including the pages before and
    // after any starting page.
    for (int p = ColorAdjustDialog::PageCount - 1; p >= 0; --p) {
        showPage(ColorAdjustDialog::Page(p));
        EXPECT_EQ(dialog->preview(), before) << "page " << p;
        EXPECT_TRUE(dialog->chosenAdjustments().isEmpty()) << "page " << p;
    }
    QImage received;
    // The dialog is the context object, so the lambda is disconnected when the dialog is
    // destroyed. The result is read inside the accepted handler, while the dialog still exists.
    QObject::connect(dialog.data(), &QDialog::accepted, dialog.data(), [&] { received = dialog->result(); });
    QTest::mouseClick(child<QPushButton>("btnOK"), Qt::LeftButton);
    // With nothing chosen, OK must give back the picture unchanged, not just something that looks
    // the same.
    EXPECT_EQ(received, picture);
}

// Equalize has no setting: its box switches it on, and the preview then shows it
// whichever page is shown.
TEST_F(ColorAdjustDialogTest, EqualizeIsSwitchedOnByItsBoxAndThePreviewStaysOnOtherPages)
{
    open(samplePicture(40, 30));
    showPage(ColorAdjustDialog::Equalize);
    auto* use = child<QCheckBox>("chkUseEqualize");
    EXPECT_EQ(use->accessibleName(), "Apply this page");
    // Clicked 8 pixels from the left edge, where the check indicator is drawn, so the click
    // toggles the box as a user would.
    QTest::mouseClick(use, Qt::LeftButton, {}, QPoint(8, use->height() / 2));
    ASSERT_TRUE(use->isChecked());
    // Equalize has no parameters, so the expected image comes straight from the library function.
    const QImage equalized = ColorAdjust::equalize(dialog->previewSource());
    EXPECT_EQ(dialog->preview(), equalized);
    // These pages lie on both sides of Equalize, so changing page in either direction must keep
    // the equalized preview.
    for (auto page : {ColorAdjustDialog::Fft, ColorAdjustDialog::Contrast, ColorAdjustDialog::Levels}) {
        showPage(page);
        EXPECT_EQ(dialog->preview(), equalized) << int(page);
    }
}

TEST_F(ColorAdjustDialogTest, DraggingOnTheCurveBendsIt)
{
    open(samplePicture(40, 30));
    showPage(ColorAdjustDialog::Curve);
    auto* curve = child<CurveEditor>("curveEditor");
    const QImage before = dialog->preview();
    // toWidget maps curve coordinates (0..255 on both axes) to widget pixels. Point (128, 128)
    // lies on the untouched diagonal.
    const QPoint from = curve->toWidget(QPointF(128, 128)).toPoint();
    const QPoint to = curve->toWidget(QPointF(128, 200)).toPoint();
    QTest::mousePress(curve, Qt::LeftButton, {}, from);
    QTest::mouseMove(curve, to);
    QTest::mouseRelease(curve, Qt::LeftButton, {}, to);
    // Pressing on the line adds one point between the two end points, and dragging moves it to
    // (128, 200).
    ASSERT_EQ(curve->points().size(), 3);
    // A tolerance of 1 covers rounding in toPoint() and in the mapping back to curve units.
    EXPECT_NEAR(curve->points()[1].x(), 128, 1);
    EXPECT_NEAR(curve->points()[1].y(), 200, 1);
    EXPECT_NE(dialog->preview(), before);

    // A double click takes the point away again: the curve is the diagonal.
    QTest::mouseDClick(curve, Qt::LeftButton, {}, to);
    EXPECT_EQ(curve->points().size(), 2);
    // With the middle point gone, the curve is the identity again, so the preview must match the
    // original pixel for pixel.
    EXPECT_EQ(dialog->preview(), before);
}

TEST_F(ColorAdjustDialogTest, OkGivesTheAdjustedFullSizePicture)
{
    const QImage picture = samplePicture(900, 500);
    open(picture);
    // 900 × 500 is larger than the preview limit, so the source is scaled down until its longer
    // side, the width, equals kPreviewMaxSide.
    EXPECT_EQ(dialog->previewSource().width(), ColorAdjustDialog::kPreviewMaxSide) << "large pictures preview on a small copy";
    // The aspect ratio is kept, so the height is about 500/900 of the width, give or take one for
    // rounding.
    EXPECT_NEAR(dialog->previewSource().height(), 178, 1);
    showPage(ColorAdjustDialog::Contrast);
    auto* slider = child<QSlider>("sldContrast");
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_PageUp);
    const auto expectedParams = std::get<ColorAdjust::ContrastParams>(dialog->currentAdjustment());
    // A contrast of 0 would leave the picture as it was and make the comparisons below prove
    // nothing.
    ASSERT_NE(expectedParams.contrast, 0);

    QImage received;
    QObject::connect(dialog.data(), &QDialog::accepted, dialog.data(), [&] { received = dialog->result(); });
    QTest::mouseClick(child<QPushButton>("btnOK"), Qt::LeftButton);
    EXPECT_EQ(received.size(), picture.size());
    // The result is computed on the full-size picture with the same parameters, not by scaling the
    // preview up.
    EXPECT_EQ(received, ColorAdjust::adjustContrast(picture, expectedParams));
    // Converting the format first means a changed format alone cannot make this pass.
    EXPECT_NE(received, picture.convertToFormat(received.format()));
    // qWaitFor runs the event loop until the QPointer clears, which proves the dialog deleted
    // itself after closing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); })) << "the dialog goes away when closed";
}

TEST_F(ColorAdjustDialogTest, CancelGivesNothing)
{
    open(samplePicture(40, 30));
    showPage(ColorAdjustDialog::Gamma);
    auto* slider = child<QSlider>("sldGamma");
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_PageUp);

    QSignalSpy accepted(dialog.data(), &QDialog::accepted);
    QSignalSpy rejected(dialog.data(), &QDialog::rejected);
    // The image starts non-null, so the null check below proves that result() was read and was
    // null.
    QImage received(1, 1, QImage::Format_RGB32);
    QObject::connect(dialog.data(), &QDialog::rejected, dialog.data(), [&] { received = dialog->result(); });
    QTest::mouseClick(child<QPushButton>("btnCancel"), Qt::LeftButton);
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_TRUE(received.isNull());
}

TEST_F(ColorAdjustDialogTest, ClosingTheWindowGivesNothing)
{
    open(samplePicture(40, 30));
    QSignalSpy accepted(dialog.data(), &QDialog::accepted);
    QSignalSpy finished(dialog.data(), &QDialog::finished);
    // close() on a shown QDialog rejects it, so finished carries Rejected and accepted never
    // fires.
    dialog->close();
    EXPECT_EQ(accepted.count(), 0);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
}

// Reset gives the picture as it was: every page's settings go back, not only
// the page shown.
TEST_F(ColorAdjustDialogTest, ResetPutsEveryPageBack)
{
    open(samplePicture(40, 30));
    const QImage before = dialog->preview();
    showPage(ColorAdjustDialog::Rgb);
    // setValue goes through valueChanged just as typing would, so the page is switched on the same
    // way.
    child<QSpinBox>("spnRed")->setValue(60);
    showPage(ColorAdjustDialog::Fft);
    child<QSpinBox>("spnFftRadius")->setValue(5);
    EXPECT_TRUE(child<QCheckBox>("chkUseFft")->isChecked()) << "changing a setting switches the page on";
    showPage(ColorAdjustDialog::Levels);
    child<QSpinBox>("spnInputBlack")->setValue(40);
    child<QDoubleSpinBox>("spnLevelsGamma")->setValue(2.0);
    // Three entries, one per changed page: RGB, FFT and Levels. Both Levels settings count as one
    // entry.
    ASSERT_EQ(dialog->chosenAdjustments().size(), 3);
    ASSERT_NE(dialog->preview(), before);
    QTest::mouseClick(child<QPushButton>("btnReset"), Qt::LeftButton);
    EXPECT_EQ(child<QSpinBox>("spnInputBlack")->value(), 0);
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("spnLevelsGamma")->value(), 1.0);
    EXPECT_EQ(child<QSpinBox>("spnRed")->value(), 0);
    // 16 is the FFT page's default radius, restored even though the page was not shown when Reset
    // was clicked.
    EXPECT_EQ(child<QSpinBox>("spnFftRadius")->value(), 16);
    EXPECT_FALSE(child<QCheckBox>("chkUseFft")->isChecked());
    EXPECT_TRUE(dialog->chosenAdjustments().isEmpty());
    EXPECT_EQ(dialog->preview(), before);
}

TEST_F(ColorAdjustDialogTest, ANullPictureCannotBeAccepted)
{
    open(QImage());
    // A null picture gives nothing to adjust or return, so OK stays disabled from the start.
    EXPECT_FALSE(child<QPushButton>("btnOK")->isEnabled());
}

TEST_F(ColorAdjustDialogTest, TheCurveCanBeBentWithTheKeyboard)
{
    open(samplePicture(40, 30));
    showPage(ColorAdjustDialog::Curve);
    auto* curve = child<CurveEditor>("curveEditor");
    const QImage before = dialog->preview();
    curve->setFocus();
    // The first point, the black point, is selected from the start.
    ASSERT_EQ(curve->selectedIndex(), 0);
    // The black point up by 16: the curve now starts at (0, 16).
    QTest::keyClick(curve, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(curve->points().first(), QPointF(0, 16));
    EXPECT_NE(dialog->preview(), before);
    // The description lists each point as (x, y) in curve units, so a screen reader can follow
    // keyboard edits.
    EXPECT_EQ(curve->accessibleDescription(), "(0, 16) (255, 255)");
    // The white point cannot pass below 0 nor be removed: two points remain.
    QTest::keyClick(curve, Qt::Key_PageUp);
    ASSERT_EQ(curve->selectedIndex(), 1);
    // Twenty Shift steps of 16 make 320, more than the white point's 255, so its value stays
    // clamped at 0.
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(curve, Qt::Key_Down, Qt::ShiftModifier);
    // Delete is ignored while only the two end points remain.
    QTest::keyClick(curve, Qt::Key_Delete);
    EXPECT_EQ(curve->points(), (QList<QPointF>{QPointF(0, 16), QPointF(255, 0)}));
    // The red channel only: green and blue of the preview are the original's.
    auto* channel = child<QComboBox>("cbbCurveChannel");
    channel->setFocus();
    // Down selects the next channel entry, which must be Red for the checks below.
    QTest::keyClick(channel, Qt::Key_Down);
    ASSERT_EQ(channel->currentText(), "Red");
    const QImage shown = dialog->preview();
    const QImage source = dialog->previewSource();
    // Only the red channel goes through the curve, so green must equal the source while red
    // differs.
    EXPECT_EQ(qGreen(shown.pixel(5, 5)), qGreen(source.pixel(5, 5)));
    EXPECT_NE(qRed(shown.pixel(5, 5)), qRed(source.pixel(5, 5)));
}

TEST_F(ColorAdjustDialogTest, OkAppliesTheSettingsOfEveryPageInPageOrderAsThePreviewShows)
{
    const QImage picture = samplePicture(200, 120);
    open(picture);
    showPage(ColorAdjustDialog::Rgb);
    auto* red = child<QSlider>("sldRed");
    red->setFocus();
    QTest::keyClick(red, Qt::Key_PageUp);
    // Captured while the RGB page is current, because currentAdjustment() follows the page shown.
    const auto rgb = std::get<ColorAdjust::RgbParams>(dialog->currentAdjustment());
    ASSERT_NE(rgb.red, 0);
    // A later page is shown when OK comes; the RGB setting is not dropped, and
    // untouched pages (Equalize, Auto Enhance, ...) do nothing.
    showPage(ColorAdjustDialog::Contrast);
    auto* contrast = child<QSlider>("sldContrast");
    contrast->setFocus();
    QTest::keyClick(contrast, Qt::Key_PageUp);
    const auto contrastParams = std::get<ColorAdjust::ContrastParams>(dialog->currentAdjustment());
    // Both touched pages count; the untouched pages add nothing.
    ASSERT_EQ(dialog->chosenAdjustments().size(), 2);

    // Contrast comes before RGB in page order.
    const auto expected = [&](const QImage& in) {
        // Contrast is applied first and RGB second, so swapping these calls gives different
        // pixels.
        return ColorAdjust::adjustRgb(ColorAdjust::adjustContrast(in, contrastParams), rgb);
    };
    EXPECT_EQ(dialog->preview(), expected(dialog->previewSource()));
    QImage received;
    QObject::connect(dialog.data(), &QDialog::accepted, dialog.data(), [&] { received = dialog->result(); });
    QTest::mouseClick(child<QPushButton>("btnOK"), Qt::LeftButton);
    // OK runs the same chain on the full-size picture, not on the preview copy.
    EXPECT_EQ(received, expected(picture));
}

// On a 1024 × 600 screen (run once more on such a screen) the dialog fits with
// its OK and Cancel whole.
TEST_F(ColorAdjustDialogTest, SmallScreenTheDialogAndItsButtonsFit)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    if (available.size() != QSize(1024, 600))
        GTEST_SKIP() << "runs on the 1024 × 600 screen";
    open(samplePicture(900, 500));
    // height() excludes the window frame, so 48 pixels are kept free for the frame and title bar.
    EXPECT_LE(dialog->height() + 48, available.height());
    EXPECT_LE(dialog->width(), available.width());
    for (const char* name : {"btnOK", "btnCancel", "btnReset"}) {
        auto* button = child<QPushButton>(name);
        // The button's rectangle in dialog coordinates, so containment tests whether the button
        // lies whole inside the dialog.
        const QRect inDialog(button->mapTo(dialog.data(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(dialog->rect().contains(inDialog)) << name;
        // A button smaller than its size hint would be clipped, even when it lies inside the
        // dialog.
        EXPECT_GE(button->height(), button->sizeHint().height()) << name << " is not cut";
    }
}
