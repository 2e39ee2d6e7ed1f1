/*
 * Widget tests that need no main window: the colour swatch picker's hint text, swatch buttons,
 * selection signal and highlight frame; the design view's resize arithmetic for each grip, called
 * as a plain function; and Qt's own translations reaching the non-native file dialog, the file
 * model and locale-formatted dates. The picker tests reach swatches through a helper that sorts
 * them by object name, so each index is expected to match the order of the palette given to
 * setColors. Each test builds its own widgets, and only the translation test changes global state,
 * the default locale, which it restores at the end.
 */
#include "app/pages/ColorSwatchPicker.h"
#include "app/DesignView.h"
#include "app/QtTranslations.h"

#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {
const QString kPattern = QStringLiteral("%HTML% (R: %RGB_R%, G: %RGB_G%, B: %RGB_B%)");

// findChildren gives no layout order, so the buttons are sorted by object name to give each swatch
// a stable index, which the tests expect to match the palette order.
QList<QToolButton*> swatches(const ColorSwatchPicker& picker)
{
    QList<QToolButton*> out = picker.findChildren<QToolButton*>();
    std::sort(out.begin(), out.end(), [](QToolButton* a, QToolButton* b) { return a->objectName() < b->objectName(); });
    return out;
}
} // namespace

TEST(ColorSwatchPicker, TheHintNamesTheColourInHtmlAndRgb)
{
    // Each placeholder is filled in: %HTML% with #RRGGBB in upper-case hex, the RGB ones with
    // decimal values, so 18, 52, 171 gives #1234AB.
    EXPECT_EQ(ColorSwatchPicker::hintFor(kPattern, qRgb(255, 0, 0)), QStringLiteral("#FF0000 (R: 255, G: 0, B: 0)"));
    EXPECT_EQ(ColorSwatchPicker::hintFor(kPattern, qRgb(18, 52, 171)), QStringLiteral("#1234AB (R: 18, G: 52, B: 171)"));
}

TEST(ColorSwatchPicker, OneSwatchPerPaletteColourInOrderAndAClickSelects)
{
    ColorSwatchPicker picker;
    picker.setColors({qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(255, 0, 0)});
    picker.show();
    const auto buttons = swatches(picker);
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[0]->accessibleName(), QStringLiteral("#000000 (R: 0, G: 0, B: 0)"));
    EXPECT_EQ(buttons[2]->toolTip(), QStringLiteral("#FF0000 (R: 255, G: 0, B: 0)"));
    // Nothing is selected until a click or a call to setSelectedColor.
    EXPECT_FALSE(picker.selectedColor().has_value());

    // The spy counts selectedColorChanged emissions; each carries the colour as a QRgb argument.
    QSignalSpy changed(&picker, &ColorSwatchPicker::selectedColorChanged);
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QRgb>(), qRgb(255, 0, 0));
    EXPECT_EQ(picker.selectedColor(), qRgb(255, 0, 0));
    QTest::mouseClick(buttons[2], Qt::LeftButton); // the same colour again: no change
    EXPECT_EQ(changed.count(), 1);
}

TEST(ColorSwatchPicker, AColourOutsideThePaletteIsShownAsItsOwnChoice)
{
    ColorSwatchPicker picker;
    picker.setColors({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // A colour missing from the palette gets an extra third swatch, shown checked; choosing a
    // palette colour again takes it away.
    picker.setSelectedColor(qRgb(0, 0, 255));
    const auto buttons = swatches(picker);
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_TRUE(buttons[2]->isChecked());
    picker.setSelectedColor(qRgb(255, 255, 255)); // back in the palette: the extra swatch goes
    EXPECT_EQ(swatches(picker).size(), 2);
    EXPECT_EQ(picker.selectedColor(), qRgb(255, 255, 255));
}

TEST(DesignViewGeometry, GripsResizeTheirEdgesAndCornersKeepProportionsForPictures)
{
    const QRect start(20, 10, 100, 50);
    struct Case {
        DesignView::Grip grip;
        QPoint delta;
        bool keepAspect;
        QRect expected;
    };
    // Side grips move one edge and ignore the other axis: Left by -10 gives x 10, width 110. With
    // keepAspect a corner scales both sides: width 150 is 1.5 times 100, so height 50 becomes 75.
    // TopLeft by -100 doubles the box to 200 by 100 with the bottom-right kept at 120,60. Right by
    // -500 stops at width 1.
    const Case cases[] = {
        {DesignView::Left, {-10, 5}, false, {10, 10, 110, 50}},
        {DesignView::Right, {30, 5}, false, {20, 10, 130, 50}},
        {DesignView::Top, {0, -5}, false, {20, 5, 100, 55}},
        {DesignView::Bottom, {3, 20}, false, {20, 10, 100, 70}},
        {DesignView::BottomRight, {50, 5}, false, {20, 10, 150, 55}},
        {DesignView::BottomRight, {50, 5}, true, {20, 10, 150, 75}},
        {DesignView::TopLeft, {-100, 0}, true, {-80, -40, 200, 100}},
        {DesignView::Right, {-500, 0}, false, {20, 10, 1, 50}}, // never inside out
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesignView::resizedBox(start, c.grip, c.delta, c.keepAspect), c.expected)
            << int(c.grip) << " " << c.delta.x() << "," << c.delta.y();
}

TEST(ColorSwatchPicker, TheChosenSwatchIsFramedInTheHighlightColour)
{
    ColorSwatchPicker picker;
    picker.setColors({qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(255, 0, 0)});
    picker.show();
    const auto buttons = swatches(picker);
    ASSERT_EQ(buttons.size(), 3);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    // After the second swatch is chosen, only its face has the palette's Highlight colour one
    // pixel in from the left edge, halfway down.
    const QRgb highlight = picker.palette().color(QPalette::Highlight).rgb();
    for (int i = 0; i < 3; ++i) {
        const QImage face = buttons[i]->grab().toImage();
        const QRgb edge = face.pixel(1, face.height() / 2);
        if (i == 1)
            EXPECT_EQ(edge, highlight) << i;
        else
            EXPECT_NE(edge, highlight) << i;
    }
}

// In Chinese, Qt's own file dialog speaks Chinese too: its buttons, and the
// Type column (file types by the system's names) and dates, which follow the
// default locale.
TEST(QtTranslations, ChineseReachesQtsFileDialogAndItsColumns)
{
    // A temporary folder holding one 4 by 4 PNG, so the file model has exactly one row whose type
    // is read.
    QTemporaryDir dir;
    {
        QImage logo(4, 4, QImage::Format_RGB32);
        logo.fill(Qt::red);
        ASSERT_TRUE(logo.save(dir.filePath(QStringLiteral("logo.png"))));
    }
    // Kept because installing the translations changes the default locale; it is put back at the
    // end.
    const QLocale before;
    {
        QObject owner;
        // owner is passed to the call and goes out of scope at the end of this block, before the
        // locale is restored.
        ASSERT_TRUE(installQtTranslations(2052, &owner)) << "qt6-translations-l10n is installed";
        EXPECT_EQ(QLocale().language(), QLocale::Chinese);
        EXPECT_EQ(QLocale().toString(QDate(2026, 3, 1), QLocale::LongFormat), QStringLiteral("2026年3月1日星期日"));

        QFileSystemModel model;
        const QModelIndex root = model.setRootPath(dir.path());
        // QFileSystemModel fills its rows in the background, so the test waits up to 5000 ms for
        // the single row.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.rowCount(root) == 1; }, 5000));
        EXPECT_EQ(model.type(model.index(0, 0, root)), QStringLiteral("PNG 图像"));

        QFileDialog dialog(nullptr, QString(), dir.path());
        // The non-native dialog is built from Qt's own widgets, whose button texts come from Qt's
        // translations; the save label is accepted with or without its mnemonic.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        const QStringList buttons = [&] {
            QStringList out;
            for (QPushButton* b : dialog.findChildren<QPushButton*>())
                out << b->text();
            return out;
        }();
        EXPECT_TRUE(buttons.contains(QStringLiteral("保存(&S)")) || buttons.contains(QStringLiteral("保存")))
            << buttons.join(u'|').toStdString();
    }
    // Put back so later tests in the same process see the locale they started with.
    QLocale::setDefault(before);
}
