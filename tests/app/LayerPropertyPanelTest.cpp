/*
 * Tests the layer property panel: a LayerPropertyPanel built over a DesignDocument, a
 * BarcodeGenerator and a StringTable, driven by simulated clicks, keys and focus changes, with the
 * results checked on the document's layers, labels and undo stack. The fixture starts a 296 by 128
 * three-colour design, shows the panel and waits until it is the active window, so that typing and
 * focus moves reach the controls. Layers are added through the document, and the panel is expected
 * to follow by itself. Each edit made through a control is expected to be exactly one undo step,
 * and undo is expected to put the layer back. Helpers find controls by object name, click radio
 * indicators and colour swatches, and build text, shape and barcode layers; a barcode layer holds
 * its rendered picture plus a BarcodeRecord in userData.
 */
#include "app/pages/ColorSwatchPicker.h"
#include "app/LayerPropertyPanel.h"
#include "app/pages/ShapeItemDelegate.h"
#include "app/pages/BarcodePage.h"
#include "app/pages/PanelControls.h"
#include "app/pages/ShapePage.h"
#include "AccessibleSupport.h"
#include "designer/BarcodeGenerator.h"
#include "designer/DesignDocument.h"
#include "designer/DesignRecords.h"
#include "designer/MailMerge.h"
#include "i18n/StringTable.h"
#include "i18n/StringTableRows.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// QRgb values with full alpha, the form a picker's selectedColor and QImage::pixel return.
constexpr QRgb kBlackRgb = 0xFF000000;
constexpr QRgb kWhiteRgb = 0xFFFFFFFF;
constexpr QRgb kRedRgb = 0xFFFF0000;
// Red sits in the low byte: 0x0000FF has RR = FF and GG = BB = 00. The panel shows this layer
// colour as kRedRgb.
constexpr LayerColor kRed = 0x0000FF; // 0x00BBGGRR

// The badge type every fixture test uses: 296 by 128 pixels with a black, white and red palette.
BadgeType badge296()
{
    return {QStringLiteral("2.9 inch BWR"), 296, 128, {kBlackRgb, kWhiteRgb, kRedRgb}, 1};
}

/// A control of the panel by its object name (the names the window's texts use).
template <typename T>
T* ctl(const QWidget& root, const char* name)
{
    // When the name is missing, a non-fatal failure is recorded and nullptr is returned, so the
    // name appears in the test output.
    T* w = root.findChild<T*>(QString::fromLatin1(name));
    if (!w)
        ADD_FAILURE() << "no control " << name;
    return w;
}

/// Clicks a radio button on its indicator, where it takes clicks.
void clickRadio(QRadioButton* r)
{
    // Clicks 6 pixels from the left edge, at half the button height. That is where the indicator
    // sits, not the caption.
    QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(6, r->height() / 2));
}

/// Clicks the swatch of a colour in a picker, as the user does.
void pickColor(ColorSwatchPicker* picker, QRgb color)
{
    // Swatches are matched by a tooltip that starts with the colour's #RRGGBB name in upper case;
    // kRedRgb, for example, gives "#FF0000".
    for (QToolButton* b : picker->findChildren<QToolButton*>()) {
        if (b->toolTip().startsWith(QColor(color).name(QColor::HexRgb).toUpper())) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    }
    // FAIL() returns only from this helper. The calling test records the failure and carries on.
    FAIL() << "no swatch for " << std::hex << color;
}

// A text layer at (40, 40), 120 by 42, with no border. The rectangle label checks and the
// auto-size test depend on these numbers.
DesignLayer textLayer()
{
    DesignLayer t(LayerKind::Text);
    t.posX = 40;
    t.posY = 40;
    t.width = 120;
    t.height = 42;
    t.text = QStringLiteral("Text");
    t.borderColor = kLayerColorNone;
    return t;
}

// A red-filled shape with no border; the shape index keeps its default.
DesignLayer shapeLayer()
{
    DesignLayer s(LayerKind::Shape);
    s.borderColor = kLayerColorNone;
    s.fillColor = kRed;
    return s;
}

// Renders a barcode with a separate generator using the same four settings. Tests compare its size
// and pixels with what the panel put on the layer.
QImage barcodePicture(BarcodeSymbology s, const QString& data, bool showText, int height)
{
    BarcodeGenerator g;
    g.setSymbology(s);
    g.setInputText(data);
    g.setShowText(showText);
    g.setBarHeight(height);
    return g.picture();
}

class LayerPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The design exists before the panel is built. Member order also matters: panel is
        // declared last, so it is destroyed before doc, barcode and strings, which it was built
        // over.
        doc.newDesign(badge296());
        // The panel follows the document by itself.
        panel = std::make_unique<LayerPropertyPanel>(doc, barcode, strings);
        panel->setPalette(badge296().palette);
        panel->applyCaptions();
        // The pages start disabled on a fresh panel (see the first test), so they are enabled here
        // for the controls to take clicks.
        panel->tabs()->setEnabled(true);
        // Shows the background, layer 0, before any test adds a layer.
        panel->showCurrentLayer();
        panel->resize(260, 560);
        panel->show();
        panel->activateWindow();
        // Key clicks and focus moves only reach an active window, so the fixture stops here if
        // activation fails.
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    }

    // Adds with undo text "Text" and the fixture's style and returns the new index. The tests then
    // treat that layer as the current one.
    int addText(const DesignLayer& t = textLayer()) { return doc.addLayer(t, QStringLiteral("Text"), {}, style); }
    int addShape(const DesignLayer& s = shapeLayer()) { return doc.addLayer(s, QStringLiteral("Shape"), {}, style); }
    QLabel& selectedLayerLabel() const { return *ctl<QLabel>(*panel, "lblSelectedLayer"); }
    QLabel& rectangleLabel() const { return *ctl<QLabel>(*panel, "lblRectangle"); }
    // An image layer counts as a barcode through barcodeLayerGuid. Its size comes from the
    // rendered picture, and the settings are stored as a BarcodeRecord in userData. No style is
    // passed, so barcodes never take the new-layer style.
    int addBarcode(BarcodeSymbology s, const QString& data, bool showText = false, int height = 30)
    {
        const QImage picture = barcodePicture(s, data, showText, height);
        DesignLayer l(LayerKind::Image);
        l.guid = barcodeLayerGuid();
        l.width = picture.width();
        l.height = picture.height();
        l.setPicture(picture);
        BarcodeRecord r;
        r.setSymbology(std::uint8_t(s));
        r.setData(data);
        r.setShowText(showText);
        r.setHeight(height);
        l.userData = r.toBytes();
        return doc.addLayer(l, QStringLiteral("Barcode"));
    }
    const DesignLayer& current() const { return doc.image().layer(doc.currentIndex()); }
    // Decodes the current layer's userData, so it is only called while a barcode layer is current.
    BarcodeRecord currentRecord() const { return BarcodeRecord::fromBytes(current().userData).value(); }
    // Read before and after an action, so the difference counts the undo steps it pushed.
    int steps() { return doc.undoStack().count(); }
    /// Moves the keyboard focus to a widget, as a click or Tab does.
    void focus(QWidget* w)
    {
        // Focus arrives through events, so the helper waits for it. An ASSERT failure returns only
        // from this helper.
        w->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([w] { return w->hasFocus(); })) << w->objectName().toStdString();
    }

    StringTable strings;
    DesignDocument doc;
    BarcodeGenerator barcode;
    /// The style new layers take (none: their own values only).
    NewLayer::Style style;
    // Built in SetUp once doc holds a design; the unique_ptr lets the fixture choose that order.
    std::unique_ptr<LayerPropertyPanel> panel;
};

} // namespace

TEST_F(LayerPanelTest, BuildsEveryControlWithItsNameCaptionAndListsDisabledWhereTheyWaitForALayer)
{
    // A second panel over the same document that is never shown and never given captions or a
    // layer, so it shows the state right after construction.
    LayerPropertyPanel fresh(doc, barcode, strings);
    const char* names[] = {
        "pgcLayerStyle", "tsGeneral", "tsText", "tsShape", "tsBarcode", "tsImage", "iecpBGColor", "cbbFontName",
        "iecpText", "edtFontSize", "updFontSize", "chkBold", "chkItalic", "chkTextBorder", "iecpTextBorder",
        "lblTextBorderWidth", "edtTextBorderWidth", "updTextBorderWidth", "chkTextFill", "iecpTextFill",
        "cbbAlignment", "cbbTextLayout", "chkAutoSize", "chkWordWrap", "chkShrinkToFit", "edtMinFontSize", "grpTextFont", "grpTextStyle",
        "grpOtherTextProp", "lblFontName", "lblFontSize", "lblFontColor", "lblEffec", "lblAlignment", "lblTextLayout",
        "lblShape", "cbbShape", "grpShapeStyle", "chkShapeBorder", "iecpShapeBorder", "lblShapeBorderWidth",
        "edtShapeBorderWidth", "updShapeBorderWidth", "chkShapeFill", "iecpShapeFill", "lblBarcodeStyle",
        "cbbBarcodeStyle", "lblBarcodeValue", "edtBarcodeValue", "lblBarcodeHeight", "edtBarcodeHeight",
        "updBarcodeHeight", "chkShowText", "rgStyles", "btnColorAdjust", "grpBackgroup"};
    for (const char* n : names)
        EXPECT_NE(fresh.findChild<QObject*>(QString::fromLatin1(n)), nullptr) << n;

    // Before any layer is shown: the pages are off, the style controls wait.
    EXPECT_FALSE(fresh.tabs()->isEnabled());
    // Five pages, with the first one current.
    EXPECT_EQ(fresh.tabs()->count(), 5);
    EXPECT_EQ(fresh.tabs()->currentIndex(), 0);
    for (QWidget* w : std::initializer_list<QWidget*>{ctl<ColorSwatchPicker>(fresh, "iecpTextBorder"), ctl<ColorSwatchPicker>(fresh, "iecpTextFill"), ctl<ColorSwatchPicker>(fresh, "iecpShapeBorder"),
                                                      ctl<ColorSwatchPicker>(fresh, "iecpShapeFill"), ctl<QLineEdit>(fresh, "edtTextBorderWidth"),
                                                      ctl<QLineEdit>(fresh, "edtShapeBorderWidth"), ctl<QLabel>(fresh, "lblTextBorderWidth"),
                                                      ctl<QLineEdit>(fresh, "edtBarcodeHeight"), ctl<QCheckBox>(fresh, "chkShowText"), ctl<QLabel>(fresh, "lblBarcodeHeight")})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(ctl<QLineEdit>(fresh, "edtFontSize")->text(), QStringLiteral("12"));
    EXPECT_EQ(ctl<QLineEdit>(fresh, "edtTextBorderWidth")->text(), QStringLiteral("0"));
    EXPECT_EQ(ctl<QLineEdit>(fresh, "edtBarcodeHeight")->text(), QStringLiteral("30"));
    // The shape list holds 21 entries and the barcode list 4, with Interleaved 2/5 last.
    EXPECT_EQ(ctl<ShapeComboBox>(fresh, "cbbShape")->count(), 21);
    EXPECT_EQ(ctl<ShapeComboBox>(fresh, "cbbShape")->currentIndex(), 0);
    EXPECT_EQ(ctl<QComboBox>(fresh, "cbbBarcodeStyle")->count(), 4);
    EXPECT_EQ(ctl<QComboBox>(fresh, "cbbBarcodeStyle")->itemText(3), QStringLiteral("Interleaved 2/5"));
    EXPECT_FALSE(ctl<QComboBox>(fresh, "cbbBarcodeStyle")->isEditable()) << "a list to choose from, not a field";

    // Shown while the pages are still off, the style controls follow the layer
    // and so are right the moment the pages come on.
    DesignLayer bordered = textLayer();
    // Black with width 2 is a border that shows, so the border controls are expected to come on.
    bordered.borderColor = 0x000000;
    bordered.borderWidth = 2;
    addText(bordered);
    fresh.showCurrentLayer();
    // isEnabledTo(tabs) leaves out the disabled tab widget above, so it tests the control's own
    // state while the pages are still off.
    EXPECT_TRUE(ctl<ColorSwatchPicker>(fresh, "iecpTextBorder")->isEnabledTo(fresh.tabs()));
    EXPECT_TRUE(ctl<QLineEdit>(fresh, "edtTextBorderWidth")->isEnabledTo(fresh.tabs()));
    // The layer has no fill, so the fill picker stays off even though the border controls came on.
    EXPECT_FALSE(ctl<ColorSwatchPicker>(fresh, "iecpTextFill")->isEnabledTo(fresh.tabs()));

    // The lists come from the string table and the caption table.
    EXPECT_EQ(ctl<QComboBox>(*panel, "cbbAlignment")->count(), 3);
    EXPECT_EQ(ctl<QComboBox>(*panel, "cbbAlignment")->itemText(2), QStringLiteral("Center"));
    EXPECT_EQ(ctl<QComboBox>(*panel, "cbbTextLayout")->itemText(2), QStringLiteral("Middle"));
    EXPECT_EQ(ctl<QRadioButton>(*panel, "rgStylesItem2")->text(), QStringLiteral("Dither"));
    // The five named fonts first, then every installed family once.
    auto* fonts = ctl<QComboBox>(*panel, "cbbFontName");
    // The count is recorded so a second applyCaptions can be shown to leave the list the same
    // length.
    const int fontCount = fonts->count();
    ASSERT_GT(fontCount, 5);
    EXPECT_EQ(fonts->itemText(0), QStringLiteral("Microsoft YaHei"));
    EXPECT_EQ(fonts->itemText(4), QStringLiteral("DengXian"));
    panel->applyCaptions(); // again: the font list does not double
    EXPECT_EQ(fonts->count(), fontCount);
    EXPECT_EQ(fonts->itemText(4), QStringLiteral("DengXian"));
    EXPECT_EQ(ctl<QCheckBox>(*panel, "chkItalic")->text(), QStringLiteral("Italit"));
    EXPECT_EQ(panel->tabs()->tabText(3), QStringLiteral("Barcode"));
    // The label's text comes from the string table under key strHeight.
    EXPECT_EQ(ctl<QLabel>(*panel, "lblBarcodeHeight")->text(), strings.text(u"strHeight"));
}

TEST_F(LayerPanelTest, EveryControlHasAnAccessibleName)
{
    QList<QWidget*> controls;
    // Keeps widgets a user operates: buttons, combos, groups, pickers, tabs, up-down pairs,
    // sliders and spin boxes. A line edit is kept only if it is not the editor inside a combo box,
    // which the combo's own name already covers.
    for (QWidget* w : panel->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QGroupBox*>(w) ||
            qobject_cast<ColorSwatchPicker*>(w) || qobject_cast<QTabWidget*>(w) || qobject_cast<PanelUpDown*>(w) ||
            qobject_cast<QSlider*>(w) || qobject_cast<QAbstractSpinBox*>(w))
            controls << w;
        else if (auto* e = qobject_cast<QLineEdit*>(w); e && !qobject_cast<QComboBox*>(e->parentWidget()))
            controls << w;
    }
    // More than 40 such controls, so an empty or half-built panel cannot pass.
    EXPECT_GT(controls.size(), 40);
    for (QWidget* w : controls)
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className() << " " << w->objectName().toStdString();
    EXPECT_EQ(ctl<QLineEdit>(*panel, "edtBarcodeValue")->accessibleName(), QStringLiteral("Barcode data"));
    EXPECT_EQ(ctl<QCheckBox>(*panel, "chkBold")->accessibleName(), QStringLiteral("Bold"));
}

TEST_F(LayerPanelTest, TabOrderRunsTopToBottomOnEachPage)
{
    addText(); // the Text page takes input only for a text layer
    // A zero wait lets queued events run, such as the Text page coming on for the new layer.
    QTest::qWait(0);
    QList<QWidget*> chain;
    // Walks the whole focus chain from btnInsertField until it comes round again. It keeps only
    // visible, tab-focusable widgets inside the Text page.
    QWidget* first = ctl<QWidget>(*panel, "btnInsertField");
    QWidget* w = first;
    do {
        if (ctl<QWidget>(*panel, "tsText")->isAncestorOf(w) && w->focusPolicy() & Qt::TabFocus && w->isVisible())
            chain << w;
        w = w->nextInFocusChain();
    } while (w != first);
    ASSERT_GE(chain.size(), 10);
    int lastY = -1;
    // Each widget's top, in Text page coordinates, may be at most 2 pixels above the previous
    // one's, which allows for controls in one row whose tops differ slightly.
    for (QWidget* c : chain) {
        const int y = c->mapTo(ctl<QWidget>(*panel, "tsText"), QPoint(0, 0)).y();
        EXPECT_GE(y, lastY - 2) << c->objectName().toStdString();
        lastY = y;
    }
}

TEST_F(LayerPanelTest, ShowsTheLayerNameRectangleAndItsPage)
{
    addText();
    // The background is layer 0, so the first added layer is 1. The rectangle shows the layer's
    // own 40, 40, 120, 42.
    EXPECT_EQ(selectedLayerLabel().text(), QStringLiteral("Layer 1 (Text)"));
    EXPECT_EQ(rectangleLabel().text(), QStringLiteral("X: 40, Y: 40, W: 120, H: 42"));
    EXPECT_EQ(panel->tabs()->currentWidget(), ctl<QWidget>(*panel, "tsText"));
    EXPECT_EQ(panel->lastShownKind(), LayerKind::Text);
    EXPECT_FALSE(ctl<ShapeComboBox>(*panel, "cbbShape")->isEnabled());
    addShape();
    EXPECT_EQ(selectedLayerLabel().text(), QStringLiteral("Layer 2 (Shape)"));
    EXPECT_EQ(panel->tabs()->currentWidget(), ctl<QWidget>(*panel, "tsShape"));
    EXPECT_TRUE(ctl<ShapeComboBox>(*panel, "cbbShape")->isEnabled());
    EXPECT_TRUE(ctl<QLabel>(*panel, "lblShape")->isEnabled());
    addBarcode(BarcodeSymbology::QrCode, QStringLiteral("123456"));
    EXPECT_EQ(panel->tabs()->currentWidget(), ctl<QWidget>(*panel, "tsBarcode"));
    // A default image layer without a barcode guid shows the Image page, not the Barcode page.
    doc.addLayer(DesignLayer(LayerKind::Image), QStringLiteral("Picture"));
    EXPECT_EQ(panel->tabs()->currentWidget(), ctl<QWidget>(*panel, "tsImage"));
    doc.selectLayer(0);
    EXPECT_EQ(selectedLayerLabel().text(), QStringLiteral("Layer 0 (Background)"));
    EXPECT_EQ(panel->tabs()->currentWidget(), ctl<QWidget>(*panel, "tsGeneral"));
    // The background is white, 0xFFFFFF, and the picker shows it as kWhiteRgb.
    EXPECT_EQ(ctl<ColorSwatchPicker>(*panel, "iecpBGColor")->selectedColor(), kWhiteRgb);
}

TEST_F(LayerPanelTest, FollowsTheDocumentAndShowsEachChangeOnce)
{
    // The panel hears of one edit through several signals (the list, the
    // selection, the layer, the undo stack); it shows the layer once.
    QSignalSpy shown(panel.get(), &LayerPropertyPanel::layerShown);
    // Each edit is given the number of layerShown signals it may cause. Removing layer 1 while the
    // background is current, and selecting the layer that is already current, show nothing. Every
    // other edit shows the layer once, even though several signals report it.
    const struct {
        const char* what;
        std::function<void()> edit;
        int times;
    } cases[] = {
        {"add a text layer", [this] { addText(); }, 1},
        {"make it bold", [this] {
             DesignLayer bold = doc.image().currentLayer();
             bold.font.bold = true;
             doc.setLayer(doc.currentIndex(), bold, QStringLiteral("Bold"));
         }, 1},
        {"undo", [this] { doc.undoStack().undo(); }, 1},
        {"redo", [this] { doc.undoStack().redo(); }, 1},
        {"move it by a key", [this] { doc.nudgeLayer(doc.currentIndex(), 1, 0); }, 1},
        {"select the background", [this] { doc.selectLayer(0); }, 1},
        {"change the background", [this] { doc.setBackgroundColor(0x000000, QStringLiteral("Background")); }, 1},
        {"remove a layer it does not show", [this] { doc.removeLayer(1); }, 0},
        {"select the background again", [this] { doc.selectLayer(0); }, 0},
    };
    for (const auto& c : cases) {
        shown.clear();
        c.edit();
        EXPECT_EQ(shown.count(), c.times) << c.what;
    }
    // After removing layer 1 the background is still current, so the header still names it.
    EXPECT_EQ(selectedLayerLabel().text(), QStringLiteral("Layer 0 (Background)"));

    // A drag shows only the box as it goes, and the layer once at its end.
    const int index = addText();
    shown.clear();
    // During a Move drag, each update changes only the rectangle label. The full show comes once,
    // at endGeometryEdit.
    ASSERT_TRUE(doc.beginGeometryEdit(index, GeometryEdit::Move));
    doc.updateGeometryEdit(QRect(50, 45, 120, 42));
    EXPECT_EQ(rectangleLabel().text(), QStringLiteral("X: 50, Y: 45, W: 120, H: 42"));
    doc.updateGeometryEdit(QRect(60, 45, 120, 42));
    EXPECT_EQ(shown.count(), 0);
    doc.endGeometryEdit();
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(rectangleLabel().text(), QStringLiteral("X: 60, Y: 45, W: 120, H: 42"));
}

// A border as stored on the layer, followed by what the Text page is expected to show for it.
struct BorderCase {
    const char* name;
    LayerColor color;
    int width;
    bool checked;
    QRgb shownColor;
    const char* shownWidth;
};

TEST_F(LayerPanelTest, ATextBorderShowsOnlyWithAColourAndAWidthAboveZero)
{
    // A border shows only when the colour is set and the width is above 0. Otherwise the box is
    // unchecked and the panel shows black and width 1, with the picker, field and label off. Red
    // with width 3 shows checked, red and 3.
    const BorderCase cases[] = {
        {"colour, width 0", kRed, 0, false, kBlackRgb, "1"},
        {"no colour, width 3", kLayerColorNone, 3, false, kBlackRgb, "1"},
        {"red, width 3", kRed, 3, true, kRedRgb, "3"},
    };
    for (const BorderCase& c : cases) {
        SCOPED_TRACE(c.name);
        DesignLayer t = textLayer();
        t.borderColor = c.color;
        t.borderWidth = c.width;
        addText(t);
        EXPECT_EQ(ctl<QCheckBox>(*panel, "chkTextBorder")->isChecked(), c.checked);
        EXPECT_EQ(ctl<ColorSwatchPicker>(*panel, "iecpTextBorder")->selectedColor(), c.shownColor);
        EXPECT_EQ(ctl<QLineEdit>(*panel, "edtTextBorderWidth")->text(), QString::fromLatin1(c.shownWidth));
        EXPECT_EQ(ctl<ColorSwatchPicker>(*panel, "iecpTextBorder")->isEnabled(), c.checked);
        EXPECT_EQ(ctl<QLineEdit>(*panel, "edtTextBorderWidth")->isEnabled(), c.checked);
        EXPECT_EQ(ctl<QLabel>(*panel, "lblTextBorderWidth")->isEnabled(), c.checked);
    }
}

TEST_F(LayerPanelTest, AMissingFillShowsRedForShapesAndWhiteForTextWithThePickerOff)
{
    DesignLayer s = shapeLayer();
    s.fillColor = kLayerColorNone;
    addShape(s);
    EXPECT_FALSE(ctl<QCheckBox>(*panel, "chkShapeFill")->isChecked());
    // With no fill, a shape's picker shows red while a text's picker shows white; both stay off.
    EXPECT_EQ(ctl<ColorSwatchPicker>(*panel, "iecpShapeFill")->selectedColor(), kRedRgb);
    EXPECT_FALSE(ctl<ColorSwatchPicker>(*panel, "iecpShapeFill")->isEnabled());

    addText(); // no fill
    EXPECT_FALSE(ctl<QCheckBox>(*panel, "chkTextFill")->isChecked());
    EXPECT_EQ(ctl<ColorSwatchPicker>(*panel, "iecpTextFill")->selectedColor(), kWhiteRgb);
    EXPECT_FALSE(ctl<ColorSwatchPicker>(*panel, "iecpTextFill")->isEnabled());

    DesignLayer filled = textLayer();
    filled.fillColor = 0x000000;
    addText(filled);
    // A black fill checks the box and turns the picker on.
    EXPECT_TRUE(ctl<QCheckBox>(*panel, "chkTextFill")->isChecked());
    EXPECT_EQ(ctl<ColorSwatchPicker>(*panel, "iecpTextFill")->selectedColor(), kBlackRgb);
    EXPECT_TRUE(ctl<ColorSwatchPicker>(*panel, "iecpTextFill")->isEnabled());
}

TEST_F(LayerPanelTest, ShowingALayerNeverWritesBack)
{
    DesignLayer t = textLayer();
    t.borderColor = kRed;
    t.borderWidth = 0; // shown unchecked, black, 1: must not be written back
    t.font.name = QStringLiteral("Some Font");
    t.font.size = 33;
    addText(t);
    // Layers of each kind that differ in every value, so that switching between
    // them changes every control.
    DesignLayer t2 = textLayer();
    // A second text layer that differs in font, fill, border, alignment, layout and sizing, so
    // switching between the two moves every Text control.
    t2.font = {QStringLiteral("SimHei"), 20, kRed, true, true};
    t2.fillColor = 0x000000;
    t2.borderColor = 0x000000;
    t2.borderWidth = 4;
    t2.alignment = TextAlignment::Center;
    t2.layout = TextLayout::Bottom;
    t2.autoSize = true;
    t2.wordWrap = true;
    addText(t2);
    addShape();
    DesignLayer s2 = shapeLayer();
    s2.shape = 9;
    s2.fillColor = kLayerColorNone;
    s2.borderColor = kRed;
    s2.borderWidth = 5;
    addShape(s2);
    addBarcode(BarcodeSymbology::Ean13, QStringLiteral("123456789012"), true, 40);
    addBarcode(BarcodeSymbology::QrCode, QStringLiteral("hello"), false, 60);
    // Four image layers cover the dither states: tag 1, plain, an explicit Bayer 8×8 choice, and a
    // photo with a Stucki choice.
    DesignLayer dithered(LayerKind::Image);
    dithered.tag = 1;
    doc.addLayer(dithered, QStringLiteral("Picture"));
    doc.addLayer(DesignLayer(LayerKind::Image), QStringLiteral("Picture"));
    DesignLayer chosen(LayerKind::Image);
    setLayerDither(chosen, DitherChoice{DitherMethod::Bayer8, false, 40, true});
    doc.addLayer(chosen, QStringLiteral("Picture"));
    DesignLayer photo(LayerKind::Image);
    photo.makePhoto();
    setLayerDither(photo, DitherChoice{DitherMethod::Stucki, true, 70, false});
    doc.addLayer(photo, QStringLiteral("Photo"));
    // Undo count before any switching. Selecting and showing must add nothing to it.
    const int before = steps();
    // A snapshot of every layer, including the background, taken before the switching.
    const std::vector<DesignLayer> layers = [this] {
        std::vector<DesignLayer> v;
        for (int i = 0; i < doc.image().layerCount(); ++i)
            v.push_back(doc.image().layer(i));
        return v;
    }();
    // Two passes from the last layer to the first. Each layer is selected and shown by hand, so
    // every control changes from one layer's value to the next.
    for (int round = 0; round < 2; ++round) {
        for (int i = doc.image().layerCount() - 1; i >= 0; --i) {
            doc.selectLayer(i);
            panel->showCurrentLayer();
        }
    }
    EXPECT_EQ(steps(), before);
    for (int i = 0; i < doc.image().layerCount(); ++i) {
        DesignLayer shown = doc.image().layer(i);
        // Selection changes the selected flag, so it is copied from the snapshot. Only the other
        // values are compared.
        shown.selected = layers[std::size_t(i)].selected;
        EXPECT_TRUE(shown == layers[std::size_t(i)]) << "layer " << i;
    }
    // The background is still white, 0xFFFFFF in BBGGRR order.
    EXPECT_EQ(doc.image().background, 0xFFFFFFu);
}

// act drives one control of the panel; changed tells whether the layer now carries that change.
struct ControlCase {
    const char* name;
    std::function<void(LayerPropertyPanel&)> act;
    std::function<bool(const DesignLayer&)> changed;
};

TEST_F(LayerPanelTest, EachTextControlChangeIsOneUndoStepAndUndoRestoresTheLayer)
{
    // Expected effects: turning the border on gives black and width 1, fill on gives white, shrink
    // to fit also sets a minimum font size of 8, and the up arrow takes size 12 to 13. Alignment
    // and layout are set by combo index equal to the enum value. Font index 1 is the second of the
    // fixed fonts listed first.
    const ControlCase cases[] = {
        {"bold", [](LayerPropertyPanel& p) { QTest::mouseClick(ctl<QCheckBox>(p, "chkBold"), Qt::LeftButton); },
         [](const DesignLayer& l) { return l.font.bold; }},
        {"italic", [](LayerPropertyPanel& p) { QTest::mouseClick(ctl<QCheckBox>(p, "chkItalic"), Qt::LeftButton); },
         [](const DesignLayer& l) { return l.font.italic; }},
        {"auto size", [](LayerPropertyPanel& p) { QTest::mouseClick(ctl<QCheckBox>(p, "chkAutoSize"), Qt::LeftButton); },
         [](const DesignLayer& l) { return l.autoSize; }},
        {"word wrap", [](LayerPropertyPanel& p) { QTest::mouseClick(ctl<QCheckBox>(p, "chkWordWrap"), Qt::LeftButton); },
         [](const DesignLayer& l) { return l.wordWrap; }},
        {"shrink to fit",
         [](LayerPropertyPanel& p) {
             // On the box itself: the row is wider than its caption.
             auto* box = ctl<QCheckBox>(p, "chkShrinkToFit");
             // The click lands 8 pixels from the left edge, at half height.
             QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
         },
         [](const DesignLayer& l) { return l.shrinkToFit && l.minFontSize == 8; }},
        {"colour", [](LayerPropertyPanel& p) { pickColor(ctl<ColorSwatchPicker>(p, "iecpText"), kRedRgb); },
         [](const DesignLayer& l) { return l.font.color == kRed; }},
        {"border on", [](LayerPropertyPanel& p) { QTest::mouseClick(ctl<QCheckBox>(p, "chkTextBorder"), Qt::LeftButton); },
         [](const DesignLayer& l) { return l.borderColor == 0x000000 && l.borderWidth == 1; }},
        {"fill on", [](LayerPropertyPanel& p) { QTest::mouseClick(ctl<QCheckBox>(p, "chkTextFill"), Qt::LeftButton); },
         [](const DesignLayer& l) { return l.fillColor == 0xFFFFFF; }},
        {"alignment", [](LayerPropertyPanel& p) { ctl<QComboBox>(p, "cbbAlignment")->setCurrentIndex(int(TextAlignment::Right)); },
         [](const DesignLayer& l) { return l.alignment == TextAlignment::Right; }},
        {"layout", [](LayerPropertyPanel& p) { ctl<QComboBox>(p, "cbbTextLayout")->setCurrentIndex(int(TextLayout::Bottom)); },
         [](const DesignLayer& l) { return l.layout == TextLayout::Bottom; }},
        {"font from list", [](LayerPropertyPanel& p) { ctl<QComboBox>(p, "cbbFontName")->setCurrentIndex(1); },
         [](const DesignLayer& l) { return l.font.name == QStringLiteral("SimSun"); }},
        {"font typed",
         [](LayerPropertyPanel& p) {
             // Select all and type "K" to replace the name. The layer takes any typed name,
             // installed or not.
             ctl<QComboBox>(p, "cbbFontName")->lineEdit()->selectAll();
             QTest::keyClicks(ctl<QComboBox>(p, "cbbFontName")->lineEdit(), QStringLiteral("K"));
         },
         [](const DesignLayer& l) { return l.font.name == QStringLiteral("K"); }},
        {"font size arrow", [](LayerPropertyPanel& p) { QTest::mouseClick(ctl<PanelUpDown>(p, "updFontSize")->upButton(), Qt::LeftButton); },
         [](const DesignLayer& l) { return l.font.size == 13; }},
    };
    // Each case gets a fresh text layer, so earlier cases leave no trace on it. The change may not
    // be present beforehand, the act pushes one step, and undo restores a layer equal to the one
    // before.
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int index = addText();
        const DesignLayer before = doc.image().layer(index);
        ASSERT_FALSE(c.changed(before));
        const int count = steps();
        c.act(*panel);
        EXPECT_EQ(steps(), count + 1);
        EXPECT_TRUE(c.changed(doc.image().layer(index)));
        doc.undoStack().undo();
        EXPECT_TRUE(doc.image().layer(index) == before);
        EXPECT_FALSE(c.changed(doc.image().layer(index)));
    }
}

TEST_F(LayerPanelTest, EachShapeAndImageControlChangeIsOneUndoStep)
{
    // The steps run on one shape in order, each building on the last. Border on gives width 1, for
    // example, and the arrow then makes it 2.
    const int shape = addShape();
    struct Step {
        const char* name;
        std::function<void()> act;
        std::function<bool(const DesignLayer&)> done;
    };
    // Index 14 in the shape list is stored as shape 14.
    const Step shapeSteps[] = {
        {"shape", [this] { ctl<ShapeComboBox>(*panel, "cbbShape")->setCurrentIndex(14); }, [](const DesignLayer& l) { return l.shape == 14; }},
        {"fill off", [this] { QTest::mouseClick(ctl<QCheckBox>(*panel, "chkShapeFill"), Qt::LeftButton); },
         [](const DesignLayer& l) { return l.fillColor == kLayerColorNone; }},
        {"border on", [this] { QTest::mouseClick(ctl<QCheckBox>(*panel, "chkShapeBorder"), Qt::LeftButton); },
         [](const DesignLayer& l) { return l.borderColor == 0x000000 && l.borderWidth == 1; }},
        {"border colour", [this] { pickColor(ctl<ColorSwatchPicker>(*panel, "iecpShapeBorder"), kRedRgb); },
         [](const DesignLayer& l) { return l.borderColor == kRed; }},
        {"border width", [this] { QTest::mouseClick(ctl<PanelUpDown>(*panel, "updShapeBorderWidth")->upButton(), Qt::LeftButton); },
         [](const DesignLayer& l) { return l.borderWidth == 2; }},
    };
    for (const Step& s : shapeSteps) {
        SCOPED_TRACE(s.name);
        const int count = steps();
        s.act();
        EXPECT_EQ(steps(), count + 1);
        EXPECT_TRUE(s.done(doc.image().layer(shape)));
    }
    // The fill picker follows its check box.
    EXPECT_FALSE(ctl<ColorSwatchPicker>(*panel, "iecpShapeFill")->isEnabled());
    EXPECT_TRUE(ctl<ColorSwatchPicker>(*panel, "iecpShapeBorder")->isEnabled());
    EXPECT_TRUE(ctl<QLineEdit>(*panel, "edtShapeBorderWidth")->isEnabled());

    const int picture = doc.addLayer(DesignLayer(LayerKind::Image), QStringLiteral("Picture"));
    const int count = steps();
    // Dither (item 2) sets tag 1 in one step. Undo brings back 0, and the page shows None (item 1)
    // again.
    clickRadio(ctl<QRadioButton>(*panel, "rgStylesItem2"));
    EXPECT_EQ(steps(), count + 1);
    EXPECT_EQ(doc.image().layer(picture).tag, 1);
    doc.undoStack().undo();
    EXPECT_EQ(doc.image().layer(picture).tag, 0);
    EXPECT_TRUE(ctl<QRadioButton>(*panel, "rgStylesItem1")->isChecked());
}

TEST_F(LayerPanelTest, TheGeneralPageColourChangesTheBackgroundAtOnce)
{
    doc.selectLayer(0);
    panel->showCurrentLayer();
    const int count = steps();
    pickColor(ctl<ColorSwatchPicker>(*panel, "iecpBGColor"), kRedRgb);
    // Red picked from the swatches is stored as kRed in BBGGRR order, with a Solid background
    // style, in one step.
    EXPECT_EQ(doc.image().background, kRed);
    EXPECT_EQ(doc.image().backgroundStyle, ViewBackgroundStyle::Solid);
    EXPECT_EQ(steps(), count + 1);
    doc.undoStack().undo();
    EXPECT_EQ(doc.image().background, 0xFFFFFFu);
    EXPECT_EQ(ctl<ColorSwatchPicker>(*panel, "iecpBGColor")->selectedColor(), kWhiteRgb);
}

struct NumericCase {
    const char* name;
    const char* field; ///< the field's object name
};

TEST_F(LayerPanelTest, LettersTypedIntoTheNumericFieldsAreIgnored)
{
    DesignLayer t = textLayer();
    t.borderColor = 0x000000;
    t.borderWidth = 2;
    DesignLayer s = shapeLayer();
    s.borderColor = 0x000000;
    s.borderWidth = 2;
    const NumericCase cases[] = {
        {"font size", "edtFontSize"},
        {"text border width", "edtTextBorderWidth"},
        {"shape border width", "edtShapeBorderWidth"},
        {"barcode height", "edtBarcodeHeight"},
    };
    // show[i] adds the layer whose page holds field i. Both borders are given black and width 2 so
    // their width fields are on.
    const std::function<void()> show[] = {
        [&] { addText(t); },
        [&] { addText(t); },
        [&] { addShape(s); },
        [&] { addBarcode(BarcodeSymbology::Code128, QStringLiteral("ABC123")); },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        show[i]();
        QLineEdit* field = ctl<QLineEdit>(*panel, cases[i].field);
        ASSERT_TRUE(field->isEnabled());
        focus(field);
        field->selectAll();
        // Only the digits survive "a2x-0 .b", giving "20". Backspace leaves "2", and typing 5
        // makes "25".
        QTest::keyClicks(field, QStringLiteral("a2x-0 .b"));
        EXPECT_EQ(field->text(), QStringLiteral("20"));
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_EQ(field->text(), QStringLiteral("2"));
        QTest::keyClicks(field, QStringLiteral("5"));
        EXPECT_EQ(field->text(), QStringLiteral("25"));
        QTest::keyClick(field, Qt::Key_Return); // typed numbers are taken on Enter (or leaving, or a pause)
    }
    // The loop ends on the barcode layer, which is current, and Enter has stored 25 as its height.
    EXPECT_EQ(currentRecord().height(), 25);

    // The key filter of the four fields itself: digits and Backspace pass, nothing else.
    const std::pair<QChar, bool> keys[] = {{QLatin1Char('0'), true}, {QLatin1Char('9'), true}, {QChar(8), true},
                                           {QLatin1Char('e'), false}, {QLatin1Char('-'), false},
                                           {QLatin1Char('+'), false}, {QChar(0x0663), false}, {QChar(13), false}};
    // '0', '9' and Backspace (8) pass. A letter, the two signs, Return (13) and the non-ASCII
    // character are refused.
    for (const auto& [key, passes] : keys)
        EXPECT_EQ(NumericKeyFilter::passes(key), passes) << int(key.unicode());
}

TEST_F(LayerPanelTest, AFontSizeLeftEmptyOrOutOfRangeIsCorrectedOnLeaving)
{
    struct Case {
        const char* typed;
        const char* shown;
        double size;
    };
    // An empty field and 5 both become 8, the lowest size. 250 becomes 100, the highest, and 40 is
    // kept as typed.
    const Case cases[] = {{"", "8", 8}, {"5", "8", 8}, {"250", "100", 100}, {"40", "40", 40}};
    const int index = addText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        focus(ctl<QLineEdit>(*panel, "edtFontSize"));
        ctl<QLineEdit>(*panel, "edtFontSize")->selectAll();
        // Select all and Backspace empty the field, so the "" case leaves nothing typed.
        QTest::keyClick(ctl<QLineEdit>(*panel, "edtFontSize"), Qt::Key_Backspace);
        QTest::keyClicks(ctl<QLineEdit>(*panel, "edtFontSize"), QString::fromLatin1(c.typed));
        // Moving the focus to Bold is the leaving that applies and corrects the value.
        focus(ctl<QCheckBox>(*panel, "chkBold"));
        EXPECT_EQ(ctl<QLineEdit>(*panel, "edtFontSize")->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(doc.image().layer(index).font.size, c.size);
    }
}

TEST_F(LayerPanelTest, SwitchingABarcodeToQrCodeTurnsShowTextAndTheHeightOffButKeepsTheHeight)
{
    addBarcode(BarcodeSymbology::Ean13, QStringLiteral("123456789012"), true, 40);
    EXPECT_EQ(ctl<QComboBox>(*panel, "cbbBarcodeStyle")->currentText(), QStringLiteral("EAN 13"));
    EXPECT_TRUE(ctl<QCheckBox>(*panel, "chkShowText")->isChecked());
    EXPECT_TRUE(ctl<QCheckBox>(*panel, "chkShowText")->isEnabled());
    EXPECT_TRUE(ctl<QLineEdit>(*panel, "edtBarcodeHeight")->isEnabled());
    EXPECT_EQ(ctl<QLineEdit>(*panel, "edtBarcodeHeight")->text(), QStringLiteral("40"));
    // The height field is on for EAN 13, while its label is expected off here.
    EXPECT_FALSE(ctl<QLabel>(*panel, "lblBarcodeHeight")->isEnabled());

    const int count = steps();
    // Index 0 is QR Code, stored as symbology 0, in one step.
    ctl<QComboBox>(*panel, "cbbBarcodeStyle")->setCurrentIndex(0);
    EXPECT_EQ(steps(), count + 1);
    EXPECT_FALSE(ctl<QCheckBox>(*panel, "chkShowText")->isChecked());
    EXPECT_FALSE(ctl<QCheckBox>(*panel, "chkShowText")->isEnabled());
    EXPECT_FALSE(ctl<QLineEdit>(*panel, "edtBarcodeHeight")->isEnabled());
    EXPECT_FALSE(ctl<PanelUpDown>(*panel, "updBarcodeHeight")->upButton()->isEnabled());
    EXPECT_EQ(currentRecord().symbology(), 0);
    // The record keeps height 40 and the field still shows it, even with the field off.
    EXPECT_EQ(currentRecord().height(), 40);
    EXPECT_EQ(ctl<QLineEdit>(*panel, "edtBarcodeHeight")->text(), QStringLiteral("40"));
    // The panel's shared generator switches to QR code as well.
    EXPECT_EQ(barcode.symbology(), BarcodeSymbology::QrCode);
}

TEST_F(LayerPanelTest, ApplyingBarcodeSettingsSelectsAQrCodeAndDeselectsOtherSymbologies)
{
    const int index = addBarcode(BarcodeSymbology::Code128, QStringLiteral("ABC"));
    QSignalSpy deselect(panel.get(), &LayerPropertyPanel::layerDeselectRequested);
    // Appending 7 and pressing Return applies "ABC7" as Code 128. The panel asks once to deselect
    // the layer, passing its index, and the document's current index does not change.
    QTest::keyClicks(ctl<QLineEdit>(*panel, "edtBarcodeValue"), QStringLiteral("7"));
    QTest::keyClick(ctl<QLineEdit>(*panel, "edtBarcodeValue"), Qt::Key_Return);
    ASSERT_EQ(deselect.count(), 1);
    EXPECT_EQ(deselect.at(0).at(0).toInt(), index);
    EXPECT_EQ(doc.currentIndex(), index);

    doc.selectLayer(0); // another layer selected, then the barcode again
    doc.selectLayer(index);
    // After a round of selection, QR Code adds no deselect request and the layer stays selected.
    ctl<QComboBox>(*panel, "cbbBarcodeStyle")->setCurrentIndex(0); // QR Code
    EXPECT_EQ(deselect.count(), 1);
    EXPECT_TRUE(doc.image().layer(index).selected);
    EXPECT_EQ(doc.currentIndex(), index);
    EXPECT_EQ(currentRecord().symbology(), 0);

    ctl<QComboBox>(*panel, "cbbBarcodeStyle")->setCurrentIndex(3); // Interleaved 2/5 of "ABC7" is rejected: still not selected
    EXPECT_EQ(deselect.count(), 2);
}

TEST_F(LayerPanelTest, ABarcodeSnapsBackToItsNaturalSizeWhenItsDataChanges)
{
    const int index = addBarcode(BarcodeSymbology::QrCode, QStringLiteral("123456"));
    // A resize drag sets the barcode to 90 by 90, away from its natural size.
    ASSERT_TRUE(doc.beginGeometryEdit(index, GeometryEdit::Resize));
    const QRect before = doc.image().layer(index).rect();
    doc.updateGeometryEdit(QRect(before.topLeft(), QSize(90, 90)));
    doc.endGeometryEdit();
    ASSERT_EQ(doc.image().layer(index).width, 90);

    // Appending 78 gives "12345678". The layer goes back to the natural size of that QR picture at
    // a bar height of 30, keeps its x, and the generator holds the new data.
    QTest::keyClicks(ctl<QLineEdit>(*panel, "edtBarcodeValue"), QStringLiteral("78"));
    QTest::keyClick(ctl<QLineEdit>(*panel, "edtBarcodeValue"), Qt::Key_Return);
    const QImage natural = barcodePicture(BarcodeSymbology::QrCode, QStringLiteral("12345678"), false, 30);
    EXPECT_EQ(doc.image().layer(index).width, natural.width());
    EXPECT_EQ(doc.image().layer(index).height, natural.height());
    EXPECT_EQ(doc.image().layer(index).picture().size(), natural.size());
    EXPECT_EQ(doc.image().layer(index).posX, before.x());
    EXPECT_EQ(currentRecord().data(), QStringLiteral("12345678"));
    EXPECT_EQ(barcode.inputText(), QStringLiteral("12345678"));
}

TEST_F(LayerPanelTest, RejectedBarcodeDataIsShownBesideTheFieldKeptInTheRecordAndLeavesAnEmptyPictureAtTheOldSize)
{
    // Twelve digits that EAN-13 accepts, at bar height 30 with no text.
    const int index = addBarcode(BarcodeSymbology::Ean13, QStringLiteral("400638133393"), false, 30);
    const QSize oldSize = doc.image().layer(index).rect().size();
    QSignalSpy errors(panel.get(), &LayerPropertyPanel::errorMessage);
    auto* field = ctl<QLineEdit>(*panel, "edtBarcodeValue");
    auto* refusal = ctl<QLabel>(*panel, "lblBarcodeRefusal");
    const int count = steps();
    EXPECT_FALSE(refusal->isVisible());

    // Appending "x" is refused. The label beside the field shows the reason and no errorMessage is
    // sent, yet one step is taken: the record keeps "400638133393x", the picture is empty and the
    // size stays the same.
    QTest::keyClicks(field, QStringLiteral("x"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(errors.count(), 0); // no message box while typing
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_EQ(refusal->text(), QStringLiteral("EAN-13 carries the digits 0 to 9 only; \"x\" is not one of them."));
    EXPECT_EQ(refusal->accessibleName(), refusal->text());
    EXPECT_EQ(steps(), count + 1);
    const DesignLayer& l = doc.image().layer(index);
    EXPECT_EQ(currentRecord().data(), QStringLiteral("400638133393x"));
    EXPECT_TRUE(l.picture().isNull());
    EXPECT_EQ(l.rect().size(), oldSize);
    EXPECT_EQ(field->text(), QStringLiteral("400638133393x"));

    // Backspace brings back valid data, the label hides, and both the picture and the layer take
    // the natural size again.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(refusal->isVisible()) << refusal->text().toStdString();
    const QImage natural = barcodePicture(BarcodeSymbology::Ean13, QStringLiteral("400638133393"), false, 30);
    EXPECT_EQ(doc.image().layer(index).picture().size(), natural.size());
    EXPECT_EQ(doc.image().layer(index).rect().size(), natural.size());

    // An emptied field is refused too and nothing is lost: undo brings the picture back.
    field->clear();
    // An empty field is refused as well. Undo restores the record and the picture.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(refusal->isVisible());
    doc.undoStack().undo();
    EXPECT_FALSE(doc.image().layer(index).picture().isNull());
    EXPECT_EQ(currentRecord().data(), QStringLiteral("400638133393"));

    // Another layer shown: the refusal was about the barcode, it goes.
    field->clear();
    // Refused again, then the background is selected: the label's text is cleared. No message box
    // was asked for at any point.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(refusal->isVisible());
    doc.selectLayer(0);
    EXPECT_TRUE(refusal->text().isEmpty());
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(LayerPanelTest, DataTheSymbologyCannotCarryIsRefusedWithItsReasonInTheUsersLanguage)
{
    // Code 128 once drew "中文" without a word, and the badge read as other characters.
    QHash<QString, QString> chinese;
    // Builds a map from each string key, lowercased, to its Chinese text and applies it, so the
    // refusal comes from the Chinese column.
    for (const StringTableRow& row : stringTableRows())
        chinese.insert(QString::fromLatin1(row.key).toLower(), QString::fromUtf16(row.chinese));
    strings.applyTranslations(chinese);
    const int index = addBarcode(BarcodeSymbology::Code128, QStringLiteral("AB"));
    auto* field = ctl<QLineEdit>(*panel, "edtBarcodeValue");
    auto* refusal = ctl<QLabel>(*panel, "lblBarcodeRefusal");
    // setText and Return are enough; the field needs no focus for this check.
    field->setText(QStringLiteral("中文"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_EQ(refusal->text(), QStringLiteral("Code 128 只能包含拉丁字母、数字和符号（ISO 8859-1）；“中”不在其中。二维码可以包含任何文字。"));
    EXPECT_EQ(refusal->accessibleName(), refusal->text());
    // The refused data leaves an empty picture rather than one that scans as other text.
    EXPECT_TRUE(doc.image().layer(index).picture().isNull()); // nothing that reads as something else

    // The same words become a QR code's data: a QR code carries any text.
    ctl<QComboBox>(*panel, "cbbBarcodeStyle")->setCurrentIndex(0);
    // Switching to QR code takes the same data, so the refusal goes and a picture is drawn.
    EXPECT_FALSE(refusal->isVisible()) << refusal->text().toStdString();
    EXPECT_FALSE(doc.image().layer(index).picture().isNull());
}

TEST_F(LayerPanelTest, TypedBarcodeDataIsTakenWhenTypingPausesOrEndsAsOneStep)
{
    const int index = addBarcode(BarcodeSymbology::Code128, QStringLiteral("AB"));
    auto* field = ctl<QLineEdit>(*panel, "edtBarcodeValue");
    focus(field);
    // Puts the cursor at the end without selecting anything, so the typed letters are appended.
    field->end(false);
    const int count = steps();
    QTest::keyClicks(field, QStringLiteral("CDE"));
    EXPECT_EQ(steps(), count); // nothing yet: every key would be a step
    EXPECT_EQ(currentRecord().data(), QStringLiteral("AB"));
    // Waits up to five pause lengths for the single step that the pause produces.
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps() == count + 1; }, 5 * BarcodePage::kDataPauseMs));
    EXPECT_EQ(currentRecord().data(), QStringLiteral("ABCDE"));
    // Taking the data after a pause leaves the focus in the field.
    EXPECT_TRUE(field->hasFocus());

    // Leaving the field takes what was typed at once.
    QTest::keyClicks(field, QStringLiteral("F"));
    // Leaving the field takes "F" at once as a second step, without waiting for the pause.
    focus(ctl<QCheckBox>(*panel, "chkShowText"));
    EXPECT_EQ(steps(), count + 2);
    EXPECT_EQ(doc.image().layer(index).barcodeRecord()->data(), QStringLiteral("ABCDEF"));
    // Nothing more comes when the pause would have ended.
    QTest::qWait(2 * BarcodePage::kDataPauseMs);
    EXPECT_EQ(steps(), count + 2);
}

TEST_F(LayerPanelTest, OnlyThePageOfTheCurrentLayerTakesInput)
{
    addBarcode(BarcodeSymbology::Code128, QStringLiteral("AB"));
    addText();
    QTabWidget* tabs = panel->tabs();
    EXPECT_EQ(tabs->currentWidget(), ctl<QWidget>(*panel, "tsText"));
    // Only the tab of the current layer's page is on; every other tab is off.
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_EQ(tabs->isTabEnabled(i), tabs->widget(i) == ctl<QWidget>(*panel, "tsText")) << i;
    auto* data = ctl<QLineEdit>(*panel, "edtBarcodeValue");
    EXPECT_FALSE(data->isEnabled());
    EXPECT_FALSE(ctl<QWidget>(*panel, "rgStyles")->isEnabled());
    // Typing there changes nothing, and the Text page stays.
    const QString font = ctl<QComboBox>(*panel, "cbbFontName")->currentText();
    const int count = steps();
    // The field is disabled, so the typed text reaches nothing: no step, no font change, no page
    // switch.
    data->setFocus();
    QTest::keyClicks(data, QStringLiteral("hello"));
    EXPECT_EQ(ctl<QComboBox>(*panel, "cbbFontName")->currentText(), font);
    EXPECT_EQ(tabs->currentWidget(), ctl<QWidget>(*panel, "tsText"));
    EXPECT_EQ(steps(), count);

    // Layer 1 is the barcode added first. Selecting it turns on the Barcode page and turns off the
    // Text page.
    doc.selectLayer(1);
    EXPECT_EQ(tabs->currentWidget(), ctl<QWidget>(*panel, "tsBarcode"));
    EXPECT_TRUE(data->isEnabled());
    EXPECT_FALSE(ctl<QWidget>(*panel, "tsText")->isEnabled());
}

TEST_F(LayerPanelTest, AnAutoSizedTextShowsTheBoxItTakesAndHasNoResizeGrips)
{
    DesignLayer t = textLayer();
    t.text = QStringLiteral("A much longer line of text");
    t.wordWrap = false;
    t.autoSize = true;
    const int index = addText(t);
    // layerBounds gives the box the text takes with auto size. The test needs it to differ from
    // the stored 120 by 42, and the label shows that box.
    const QRect shown = doc.layerBounds(index);
    ASSERT_NE(shown.size(), QSize(120, 42));
    EXPECT_EQ(rectangleLabel().text(), QStringLiteral("X: 40, Y: 40, W: %1, H: %2").arg(shown.width()).arg(shown.height()));
    // Its size follows the text: a grip would change numbers the box does not show.
    EXPECT_FALSE(doc.canResize(index));
    EXPECT_FALSE(doc.beginGeometryEdit(index, GeometryEdit::Resize));
}

TEST_F(LayerPanelTest, TheShapeBoxIsReadOutByTheShapesName)
{
    addShape();
    auto* shapes = ctl<ShapeComboBox>(*panel, "cbbShape");
    // Index 4 reads out as "Rectangle". Item 14, the shape set in the shape-and-image test,
    // carries "5-Point Star" as its accessible text.
    shapes->setCurrentIndex(4);
    QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(shapes);
    ASSERT_NE(acc, nullptr);
    EXPECT_EQ(acc->text(QAccessible::Value), QStringLiteral("Rectangle"));
    EXPECT_EQ(shapes->itemData(14, Qt::AccessibleTextRole).toString(), QStringLiteral("5-Point Star"));
}

TEST_F(LayerPanelTest, ANewLayerTakesThePanelValuesOnlyAfterALayerOfItsKindWasShown)
{
    // The fixture's style now comes from the panel, so addText and addShape pass the panel's
    // values on.
    style = panel->newLayerStyle();
    DesignLayer styled = textLayer();
    styled.font.bold = true;
    styled.font.italic = true;
    styled.font.color = kRed;
    styled.borderColor = kRed;
    styled.borderWidth = 3;
    styled.fillColor = 0x000000;
    styled.autoSize = true;
    // No text layer has been shown before this add, so the styled layer keeps its own values, and
    // the panel then shows it.
    addText(styled);
    ASSERT_EQ(panel->lastShownKind(), LayerKind::Text);

    const int count = steps();
    const int added = addText(); // a plain text layer value
    // The last shown layer was a text layer, so the plain text takes its bold, italic, red, border
    // 3 and black fill within the one add step.
    EXPECT_EQ(steps(), count + 1); // the add only
    const DesignLayer& l = doc.image().layer(added);
    EXPECT_TRUE(l.font.bold);
    EXPECT_TRUE(l.font.italic);
    EXPECT_EQ(l.font.color, kRed);
    EXPECT_EQ(l.borderColor, kRed);
    EXPECT_EQ(l.borderWidth, 3);
    EXPECT_EQ(l.fillColor, 0x000000u);
    EXPECT_TRUE(l.autoSize);

    // Showing a shape in between means the next text layer keeps its own plain values.
    addShape();
    const int afterShape = addText();
    const DesignLayer& plain = doc.image().layer(afterShape);
    EXPECT_FALSE(plain.font.bold);
    EXPECT_EQ(plain.fillColor, kLayerColorNone);
    EXPECT_EQ(plain.borderColor, kLayerColorNone);

    // After the background was shown, a picture takes the Image page's style.
    doc.addLayer(DesignLayer(LayerKind::Image), QStringLiteral("Picture"), {}, style);
    // Dither is clicked on the first picture, which gives it tag 1, and then the background is
    // shown. The next picture takes tag 1 from the Image page.
    clickRadio(ctl<QRadioButton>(*panel, "rgStylesItem2"));
    doc.selectLayer(0);
    const int picture = doc.addLayer(DesignLayer(LayerKind::Image), QStringLiteral("Picture"), {}, style);
    EXPECT_EQ(doc.image().layer(picture).tag, 1);
}

TEST_F(LayerPanelTest, NothingIsWrittenWhileAnImageIsSentOrWithoutADesign)
{
    const int index = addText();
    doc.setFrozen(true); // the design is being sent
    const int count = steps();
    // While frozen, clicks and colour picks push no step and leave the layer as it was.
    QTest::mouseClick(ctl<QCheckBox>(*panel, "chkBold"), Qt::LeftButton);
    QTest::mouseClick(ctl<QCheckBox>(*panel, "chkTextBorder"), Qt::LeftButton);
    pickColor(ctl<ColorSwatchPicker>(*panel, "iecpText"), kRedRgb);
    EXPECT_EQ(steps(), count);
    EXPECT_FALSE(doc.image().layer(index).font.bold);
    EXPECT_EQ(doc.image().layer(index).borderColor, kLayerColorNone);

    // A document that never got a design. A click on its panel adds nothing to its undo stack.
    DesignDocument empty;
    LayerPropertyPanel idle(empty, barcode, strings);
    idle.showCurrentLayer();
    QTest::mouseClick(ctl<QCheckBox>(idle, "chkBold"), Qt::LeftButton);
    EXPECT_EQ(empty.undoStack().count(), 0);
}

TEST_F(LayerPanelTest, TheColourAdjustButtonAsksForTheDialog)
{
    doc.addLayer(DesignLayer(LayerKind::Image), QStringLiteral("Picture"));
    QSignalSpy asked(panel.get(), &LayerPropertyPanel::colorAdjustRequested);
    // The click only emits colorAdjustRequested once; the dialog itself is outside the panel.
    QTest::mouseClick(ctl<QPushButton>(*panel, "btnColorAdjust"), Qt::LeftButton);
    EXPECT_EQ(asked.count(), 1);
}

TEST_F(LayerPanelTest, TheShapeListDrawsEachShapeInTheLayersFillWithItsName)
{
    addShape(); // filled red
    // Each row of the shape list is at least 40 pixels tall, enough room to draw the shape.
    EXPECT_GE(ctl<ShapeComboBox>(*panel, "cbbShape")->view()->sizeHintForRow(0), 40);
    // A 200 by 40 green canvas, so any pixel the drawing leaves untouched can be told apart.
    QImage item(200, 40, QImage::Format_RGB32);
    item.fill(Qt::green);
    {
        QPainter p(&item);
        panel->findChild<ShapePage*>()->drawShapeItem(p, 4, item.rect(), QStyle::State_Enabled); // rectangle
    }
    // The square: 34 wide, 3 from the left, centred: (3, 3)..(37, 37).
    EXPECT_EQ(item.pixel(20, 20), kRedRgb);
    EXPECT_NE(item.pixel(1, 20), QColor(Qt::green).rgb()); // the rectangle is cleared
    EXPECT_NE(item.pixel(42, 20), kRedRgb);                // the name starts 8 pixels on
    bool text = false;
    // Searches x 45 to 119 and y 10 to 29 for a pixel darker than mid grey, taken as a sign that
    // the name was drawn.
    for (int x = 45; x < 120 && !text; ++x)
        for (int y = 10; y < 30 && !text; ++y)
            text = qGray(item.pixel(x, y)) < 128;
    EXPECT_TRUE(text);

    // The current layer is now text, so the square is drawn black rather than in a fill.
    addText(); // not a shape: black
    QPainter p(&item);
    panel->findChild<ShapePage*>()->drawShapeItem(p, 4, item.rect(), QStyle::State_Enabled);
    p.end();
    EXPECT_EQ(item.pixel(20, 20), kBlackRgb);
}

TEST_F(LayerPanelTest, ThePanelAndTheListMergeDrawALinearBarcodeAlike)
{
    // One barcode renderer: the data typed in the panel and the same data
    // merged from a list give the same picture and the same layer size.
    const int index = addBarcode(BarcodeSymbology::Code128, QStringLiteral("${Code}"), true, 40);
    // The barcode holds a "${Code}" field. The CSV has a Code column and one row, and row 0 of the
    // merge gives the layer at the same index.
    const MailMerge merge(doc.image(), CsvReader::parse("Code\nABC-123456789\n", QStringLiteral("codes.csv")));
    const DesignLayer merged = merge.layersForRow(0).at(std::size_t(index));

    // setText alone applies the data here, as the next assertion confirms.
    ctl<QLineEdit>(*panel, "edtBarcodeValue")->setText(QStringLiteral("ABC-123456789"));
    const DesignLayer& shown = doc.image().layer(index);
    ASSERT_EQ(shown.barcodeRecord()->data(), QStringLiteral("ABC-123456789"));
    // The size differs from a render of the field text itself, so the layer was drawn again from
    // the new data.
    EXPECT_NE(QSize(shown.width, shown.height), barcodePicture(BarcodeSymbology::Code128, QStringLiteral("${Code}"), true, 40).size());
    EXPECT_EQ(QSize(merged.width, merged.height), QSize(shown.width, shown.height));
    EXPECT_EQ(merged.picture(), shown.picture());
}

// ---- The Image page's dithering ------------------------------------------------------

namespace {

// Display names in DitherMethod order; the dither test indexes the list with int(method).
const QStringList kMethodNames{QStringLiteral("None"),
                               QStringLiteral("Floyd–Steinberg 0.75"),
                               QStringLiteral("Floyd–Steinberg"),
                               QStringLiteral("Atkinson"),
                               QStringLiteral("Stucki"),
                               QStringLiteral("Sierra"),
                               QStringLiteral("Sierra Lite"),
                               QStringLiteral("Jarvis–Judice–Ninke"),
                               QStringLiteral("Bayer 4×4"),
                               QStringLiteral("Bayer 8×8")};

// effectiveDither returns an optional value. When it is empty, a None choice is compared instead.
DitherChoice shownDither(const DesignLayer& l, int index)
{
    return effectiveDither(l, index).value_or(DitherChoice{DitherMethod::None, true, 0, true});
}

} // namespace

TEST_F(LayerPanelTest, EachDitheringControlIsOneNamedStepAndNoneAndDitherFollowTheMethod)
{
    DesignLayer dithered(LayerKind::Image);
    dithered.tag = 1; // today's Dither
    const int picture = doc.addLayer(dithered, QStringLiteral("Picture"));
    QAccessibleInterface* method = QAccessible::queryAccessibleInterface(ctl<QComboBox>(*panel, "cbbDitherMethod"));
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(ctl<QComboBox>(*panel, "cbbDitherMethod")->accessibleName(), QStringLiteral("Dithering method"));
    // The accessible list reads the ten method names in order. A tag-1 layer shows Floyd–Steinberg
    // 0.75.
    EXPECT_EQ(accessibleItemNames(method), kMethodNames);
    EXPECT_EQ(method->text(QAccessible::Value), QStringLiteral("Floyd–Steinberg 0.75"));
    EXPECT_TRUE(ctl<QRadioButton>(*panel, "rgStylesItem2")->isChecked());

    struct Step {
        const char* name;
        std::function<void()> act;
        DitherChoice expected;
        int tag;
        const char* undoText;
    };
    // Focuses the box and presses Space, as a keyboard user would toggle it.
    auto click = [this](const char* name) {
        QCheckBox* box = ctl<QCheckBox>(*panel, name);
        focus(box);
        QTest::keyClick(box, Qt::Key_Space);
    };
    // The steps run in order on the same picture, each starting from the previous result, and each
    // gives one step with its own undo text. Choosing Bayer 4×4 clears serpentine. The None radio
    // sets tag 0 and strength 100. Dither then returns Floyd–Steinberg 0.75, keeping perceptual.
    const Step steps_[] = {
        {"Atkinson", [&] { chooseByKeyboard(method, QStringLiteral("Atkinson")); },
         {DitherMethod::Atkinson, false, 100, false}, 1, "Change dithering method"},
        {"serpentine", [&] { click("chkSerpentine"); }, {DitherMethod::Atkinson, true, 100, false}, 1,
         "Change serpentine scan"},
        {"perceptual", [&] { click("chkPerceptual"); }, {DitherMethod::Atkinson, true, 100, true}, 1,
         "Change perceptual colours"},
        {"strength typed",
         [this] {
             QSpinBox* spin = ctl<QSpinBox>(*panel, "edtDitherStrength");
             focus(spin);
             // Ctrl+A selects the spin box text, so "40" replaces it and Return applies it.
             QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(spin, QStringLiteral("40"));
             QTest::keyClick(spin, Qt::Key_Return);
         },
         {DitherMethod::Atkinson, true, 40, true}, 1, "Change dithering strength"},
        {"ordered keeps no scan direction", [&] { chooseByKeyboard(method, QStringLiteral("Bayer 4×4")); },
         {DitherMethod::Bayer4, false, 40, true}, 1, "Change dithering method"},
        // None is the nearest colour: it passes no error on, but may match by look.
        {"None", [this] { clickRadio(ctl<QRadioButton>(*panel, "rgStylesItem1")); },
         {DitherMethod::None, false, 100, true}, 0, "Change picture style"},
        {"Dither over None", [this] { clickRadio(ctl<QRadioButton>(*panel, "rgStylesItem2")); },
         {DitherMethod::FloydSteinberg75, false, 100, true}, 1, "Change picture style"},
    };
    // Holds the layer from before each step, so the undo loop can compare in reverse order.
    std::vector<DesignLayer> before;
    for (const Step& s : steps_) {
        SCOPED_TRACE(s.name);
        before.push_back(doc.image().layer(picture));
        const int count = steps();
        s.act();
        ASSERT_EQ(steps(), count + 1);
        EXPECT_EQ(doc.undoStack().undoText(), QString::fromUtf8(s.undoText));
        const DesignLayer& l = doc.image().layer(picture);
        EXPECT_TRUE(shownDither(l, picture) == s.expected);
        EXPECT_EQ(l.tag, s.tag);
        // The page shows the layer: the box, the style and the options agree.
        EXPECT_EQ(method->text(QAccessible::Value), kMethodNames[int(s.expected.method)]);
        EXPECT_EQ(ctl<QRadioButton>(*panel, s.tag ? "rgStylesItem2" : "rgStylesItem1")->isChecked(), true);
        EXPECT_EQ(ctl<QSlider>(*panel, "sldDitherStrength")->value(), s.expected.strength);
        EXPECT_EQ(ctl<QSpinBox>(*panel, "edtDitherStrength")->isEnabled(), s.expected.method != DitherMethod::None);
        // Serpentine is on only for error-diffusion methods, so it is off for None and Bayer 4×4.
        const bool diffuses = s.expected.method != DitherMethod::None && s.expected.method != DitherMethod::Bayer4;
        EXPECT_EQ(ctl<QCheckBox>(*panel, "chkSerpentine")->isEnabled(), diffuses);
    }
    // Each undo gives back the layer before its step, and the page follows.
    for (auto it = before.rbegin(); it != before.rend(); ++it) {
        // Undoes the steps one at a time from the last. The method box follows the restored layer.
        doc.undoStack().undo();
        EXPECT_TRUE(doc.image().layer(picture) == *it);
        EXPECT_EQ(method->text(QAccessible::Value), kMethodNames[int(shownDither(*it, picture).method)]);
    }
    // The long-standing Dither needs no choice of its own in the file.
    EXPECT_FALSE(doc.image().layer(picture).dither.has_value());
}

TEST_F(LayerPanelTest, ADragOfTheStrengthSliderIsOneStepAndKeyMovesAreOneEach)
{
    DesignLayer dithered(LayerKind::Image);
    // Sierra with its default strength; the slider starts at 100.
    setLayerDither(dithered, DitherChoice{DitherMethod::Sierra});
    const int picture = doc.addLayer(dithered, QStringLiteral("Picture"));
    auto* slider = ctl<QSlider>(*panel, "sldDitherStrength");
    ASSERT_EQ(slider->value(), 100);
    // Holding the slider down while its position changes makes the whole drag one step, ending at
    // the last value, 60.
    auto drag = [slider](std::initializer_list<int> values) {
        slider->setSliderDown(true); // pressed on the handle
        for (int v : values)
            slider->setSliderPosition(v);
        slider->setSliderDown(false);
    };
    const int count = steps();
    drag({90, 75, 60});
    EXPECT_EQ(steps(), count + 1);
    EXPECT_EQ(doc.image().layer(picture).dither->strength, 60);
    EXPECT_EQ(ctl<QSpinBox>(*panel, "edtDitherStrength")->value(), 60);
    drag({50, 30});
    EXPECT_EQ(steps(), count + 2); // a second drag is a step of its own
    focus(slider);
    // Each Right key moves the slider by 1, each as its own step: 30 to 31 to 32.
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(steps(), count + 4);
    EXPECT_EQ(doc.image().layer(picture).dither->strength, 32);
    // Two undos bring back 30, the third 60 (and the slider follows), the fourth 100.
    doc.undoStack().undo();
    doc.undoStack().undo();
    EXPECT_EQ(doc.image().layer(picture).dither->strength, 30);
    doc.undoStack().undo();
    EXPECT_EQ(doc.image().layer(picture).dither->strength, 60);
    EXPECT_EQ(slider->value(), 60);
    doc.undoStack().undo();
    EXPECT_EQ(doc.image().layer(picture).dither->strength, 100);
}

TEST_F(LayerPanelTest, OnlyPicturesAndPhotosCanBeDithered)
{
    // Looks the controls up again on every call instead of holding pointers.
    const auto controls = [this] {
        return std::vector<QWidget*>{ctl<QWidget>(*panel, "rgStyles"), ctl<QWidget>(*panel, "cbbDitherMethod"),
                                     ctl<QWidget>(*panel, "chkPerceptual")};
    };
    DesignLayer photo(LayerKind::Image);
    photo.makePhoto();
    photo.tag = 1;
    struct Case {
        const char* name;
        std::function<int()> add;
        bool enabled;
    };
    // The background case selects layer 0 and returns 0. The other cases add a layer, which
    // becomes current.
    const Case cases[] = {
        {"background", [this] { doc.selectLayer(0); return 0; }, false},
        {"picture", [this] { return doc.addLayer(DesignLayer(LayerKind::Image), QStringLiteral("Picture")); }, true},
        {"photo", [&] { return doc.addLayer(photo, QStringLiteral("Photo")); }, true},
        {"QR code", [this] { return addBarcode(BarcodeSymbology::QrCode, QStringLiteral("A-001")); }, false},
        {"text", [this] { return addText(); }, false},
        {"shape", [this] { return addShape(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int index = c.add();
        ASSERT_EQ(doc.currentIndex(), index);
        for (QWidget* w : controls())
            EXPECT_EQ(w->isEnabled(), c.enabled) << w->objectName().toStdString();
    }
}

// ---- Exact placement, the header, number fields, undo in the words ----------------------

TEST_F(LayerPanelTest, TheLayersBoxIsEditedInNumberFieldsOneStepPerChange)
{
    const int index = addShape();
    auto* x = ctl<QSpinBox>(*panel, "spnLayerX");
    auto* y = ctl<QSpinBox>(*panel, "spnLayerY");
    auto* w = ctl<QSpinBox>(*panel, "spnLayerW");
    auto* h = ctl<QSpinBox>(*panel, "spnLayerH");
    // The four fields start at the layer's bounds.
    const QRect box = doc.layerBounds(index);
    EXPECT_EQ(QRect(x->value(), y->value(), w->value(), h->value()), box);
    for (QSpinBox* f : {x, y, w, h}) {
        EXPECT_TRUE(f->isEnabled()) << f->objectName().toStdString();
        EXPECT_FALSE(f->accessibleName().isEmpty()) << f->objectName().toStdString();
    }
    EXPECT_EQ(w->accessibleName(), QStringLiteral("Layer width"));

    // Typing "120" is one step, taken on Enter: no 1, no 12 on the way.
    const int count = steps();
    // Typing "120" changes nothing until Enter, which applies it as one step.
    focus(x);
    x->selectAll();
    QTest::keyClicks(x, QStringLiteral("120"));
    EXPECT_EQ(doc.layerBounds(index).x(), box.x()) << "nothing until Enter";
    QTest::keyClick(x, Qt::Key_Return);
    EXPECT_EQ(doc.layerBounds(index).topLeft(), QPoint(120, box.y()));
    EXPECT_EQ(steps(), count + 1);

    // Leaving the field takes the value too.
    focus(w);
    // Typing "80" and then focusing the height field applies the width. Undo puts the size back,
    // and the fields follow.
    w->selectAll();
    QTest::keyClicks(w, QStringLiteral("80"));
    focus(h);
    EXPECT_EQ(doc.layerBounds(index).size(), QSize(80, box.height()));
    EXPECT_EQ(steps(), count + 2);
    doc.undoStack().undo();
    EXPECT_EQ(doc.layerBounds(index).size(), box.size());
    EXPECT_EQ(w->value(), box.width()) << "the fields follow the design";

    // A move elsewhere shows in the fields; the background has no box to edit.
    doc.nudgeLayer(index, 3, 0);
    // A nudge of 3 moves x from 120 to 123, and the field shows it.
    EXPECT_EQ(x->value(), 123);
    doc.selectLayer(0);
    for (QSpinBox* f : {x, y, w, h})
        EXPECT_FALSE(f->isEnabled()) << f->objectName().toStdString();
}

TEST_F(LayerPanelTest, TheHeaderNamesTheRoleAndTheCountOfSelectedLayers)
{
    const int barcodeIndex = addBarcode(BarcodeSymbology::QrCode, QStringLiteral("123456"));
    EXPECT_EQ(selectedLayerLabel().text(), QStringLiteral("Layer %1 (Barcode)").arg(barcodeIndex));
    doc.addLayer(DesignLayer(LayerKind::Image), QStringLiteral("Picture"));
    EXPECT_EQ(selectedLayerLabel().text(), QStringLiteral("Layer %1 (Picture)").arg(doc.currentIndex()));
    const int shape = addShape();
    // Three layers: the barcode, the shape, and the layer just before the current shape, which is
    // the picture.
    doc.selectLayers({barcodeIndex, shape, doc.currentIndex() - 1});
    EXPECT_EQ(selectedLayerLabel().text(), QStringLiteral("3 layers selected"));
    EXPECT_EQ(selectedLayerLabel().accessibleName(), selectedLayerLabel().text());
    doc.selectLayer(0);
    EXPECT_EQ(selectedLayerLabel().text(), QStringLiteral("Layer 0 (Background)"));
}

// A panel over a document with no design shows empty labels and a disabled, blank x field.
TEST(LayerPanelWithoutDesign, ShowsNoLayerBeforeTheFirstDesign)
{
    StringTable strings;
    DesignDocument doc;
    BarcodeGenerator barcode;
    LayerPropertyPanel panel(doc, barcode, strings);
    panel.showCurrentLayer();
    EXPECT_EQ(ctl<QLabel>(panel, "lblSelectedLayer")->text(), QString());
    EXPECT_EQ(ctl<QLabel>(panel, "lblRectangle")->text(), QString());
    auto* x = panel.findChild<QSpinBox*>(QStringLiteral("spnLayerX"));
    ASSERT_NE(x, nullptr);
    EXPECT_FALSE(x->isEnabled());
    EXPECT_EQ(x->text().trimmed(), QString());
}

// Typing "20" into the font size passes through no 2 pt: the value is taken
// after a pause, on Enter or on leaving, as one step.
TEST_F(LayerPanelTest, NumberFieldsTakeTypedValuesAfterAPauseOnEnterOrLeavingAsOneStep)
{
    const int index = addText();
    auto* size = ctl<QLineEdit>(*panel, "edtFontSize");
    const double before = doc.image().layer(index).font.size;
    focus(size);
    size->selectAll();
    const int count = steps();
    QTest::keyClicks(size, QStringLiteral("20"));
    EXPECT_EQ(doc.image().layer(index).font.size, before) << "not while typing";
    EXPECT_EQ(steps(), count);
    // The value "20" is taken after a pause, as one step, within five pause lengths.
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps() == count + 1; }, 5 * PanelControls::kNumberPauseMs));
    EXPECT_EQ(doc.image().layer(index).font.size, 20);

    size->selectAll();
    QTest::keyClicks(size, QStringLiteral("36"));
    QTest::keyClick(size, Qt::Key_Return);
    EXPECT_EQ(doc.image().layer(index).font.size, 36);
    EXPECT_EQ(steps(), count + 2);

    // The border width: leaving the field takes it; the arrows take a value at once.
    DesignLayer s = shapeLayer();
    // A border of width 2 keeps the shape's width field on.
    s.borderColor = 0x000000;
    s.borderWidth = 2;
    const int shape = addShape(s);
    auto* width = ctl<QLineEdit>(*panel, "edtShapeBorderWidth");
    focus(width);
    width->selectAll();
    const int shapeSteps = steps();
    QTest::keyClicks(width, QStringLiteral("12"));
    focus(ctl<QCheckBox>(*panel, "chkShapeFill"));
    EXPECT_EQ(doc.image().layer(shape).borderWidth, 12);
    EXPECT_EQ(steps(), shapeSteps + 1);
    // The up arrow applies 12 to 13 at once, as its own step.
    QTest::mouseClick(ctl<PanelUpDown>(*panel, "updShapeBorderWidth")->upButton(), Qt::LeftButton);
    EXPECT_EQ(doc.image().layer(shape).borderWidth, 13);
    EXPECT_EQ(steps(), shapeSteps + 2);
}

TEST_F(LayerPanelTest, CtrlZInTheWordsUndoesTheTyping)
{
    const int index = addText();
    auto* words = ctl<QPlainTextEdit>(*panel, "memText");
    focus(words);
    words->moveCursor(QTextCursor::End);
    const QString before = doc.image().layer(index).text;
    QTest::keyClicks(words, QStringLiteral(" Lee"));
    ASSERT_EQ(doc.image().layer(index).text, before + QStringLiteral(" Lee"));
    // Ctrl+Z in the text box undoes the typed text both in the layer and in the box, and the focus
    // stays. Ctrl+Shift+Z redoes it.
    QTest::keyClick(words, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc.image().layer(index).text, before);
    EXPECT_EQ(words->toPlainText(), before);
    EXPECT_TRUE(words->hasFocus());
    QTest::keyClick(words, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(doc.image().layer(index).text, before + QStringLiteral(" Lee"));
    EXPECT_EQ(words->toPlainText(), before + QStringLiteral(" Lee"));
}
