/*
 * Tests the dialog that lists the badge types of a config.xml catalog, shows the chosen type's
 * size and colour swatches, and enables OK only for a type a design can be made for. Each test
 * writes a catalog into a temporary directory and then opens a fresh dialog on it. It drives the
 * type list with Down key presses, as a user would. It then checks captions, fields, swatch
 * pixels, problem messages and layout. Translations must be applied to the shared string table
 * before open(), because captions are read when the dialog is built.
 */
#include "transfer/ui/TfrmNewTpl.h"
#include "transfer/ui/PaletteSwatches.h"

#include "i18n/StringTable.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <ostream>

namespace {

// qRgb gives alpha 255, so these compare equal to pixels read back with the alpha bits forced on.
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kRed = qRgb(255, 0, 0);

// Wraps item elements in a minimal Config document with a General section and a Product element.
// An empty argument yields a Product with no items, which the empty-catalog test relies on.
QByteArray catalogOf(const QByteArray& items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config><General><LanguageID>1033</LanguageID></General>"
           "<Product>" + items + "</Product></Config>";
}

// The third type spells its colours in $ hex form, and the tests expect it to give the same white,
// black, red palette as the first type.
const QByteArray kTwoTypes = catalogOf(
    "<Item Name=\"2.9 BWR\" V=\"296\" H=\"128\" Palette=\"clWhite,clBlack,clRed\" Value=\"1\"/>"
    "<Item Name=\"2.13 BW\" V=\"250\" H=\"122\" Palette=\"clWhite,clBlack\" Value=\"2\"/>"
    "<Item Name=\"4.2 BWR\" V=\"400\" H=\"300\" Palette=\"$FFFFFF,$000000,$0000FF\" Value=\"4\"/>");

class TfrmNewTplTest : public ::testing::Test {
protected:
    // A temporary directory that could not be created would make every later write fail, so the
    // test stops here.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // The QPointer is null once the dialog has deleted itself on closing, and delete on a null
    // pointer does nothing.
    void TearDown() override { delete dialog.data(); }

    // Truncate lets a second call fully replace the catalog mid-test. The file closes, and so
    // flushes, when f leaves scope, before any dialog reads it. A failed ASSERT here returns only
    // from this helper, not from the test.
    void writeConfig(const QByteArray& content)
    {
        QFile f(configPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // The file name matters, because the expected problem messages mention config.xml by name.
    QString configPath() const { return dir.filePath("config.xml"); }

    // Each call builds a new dialog that reads the catalog as it is at that moment. open() returns
    // at once, unlike exec(), so the test goes on driving the dialog.
    void open()
    {
        dialog = new TfrmNewTpl(ProductCatalog(configPath()), strings);
        dialog->open();
        // Waiting for exposure makes geometry, grab() and tooltips reflect the laid-out window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    }
    // Chooses the next type of the list with the keyboard, as a user would.
    void chooseNext()
    {
        dialog->cbbType->setFocus();
        // The tests show that from no choice (index -1) one Down selects the first entry and each
        // further press selects the next.
        QTest::keyClick(dialog->cbbType, Qt::Key_Down);
    }
    QStringList listed() const
    {
        QStringList names;
        for (int i = 0; i < dialog->cbbType->count(); ++i)
            names << dialog->cbbType->itemText(i);
        return names;
    }
    // The colours the swatch control shows, read from its pixels.
    std::vector<QRgb> seenSwatches() const
    {
        // grab() renders at the device pixel ratio, while swatchRect is in logical coordinates.
        // Each centre is therefore scaled before reading: at ratio 2, a centre of (10, 7) reads
        // pixel (20, 14).
        const QImage shot = dialog->paletteSwatches->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        std::vector<QRgb> out;
        for (int i = 0; i < int(dialog->paletteSwatches->colors().size()); ++i) {
            const QPoint c = dialog->paletteSwatches->swatchRect(i).center();
            // The alpha bits are forced on so the read pixel compares equal to the opaque expected
            // colours.
            out.push_back(shot.pixel(int(c.x() * ratio), int(c.y() * ratio)) | 0xFF000000u);
        }
        return out;
    }

    // The directory and the config.xml written in it are removed when the fixture ends.
    QTemporaryDir dir;
    // Starts with the English captions; applyTranslations replaces only the keys it is given.
    StringTable strings;
    // Lets tests see when the dialog has deleted itself after closing.
    QPointer<TfrmNewTpl> dialog;
};

} // namespace

TEST_F(TfrmNewTplTest, ShowsEnglishCaptionsWithoutALanguageFile)
{
    writeConfig(kTwoTypes);
    open();
    EXPECT_EQ(dialog->windowTitle(), "New");
    EXPECT_EQ(dialog->lblName->text(), "Type");
    EXPECT_EQ(dialog->grpPixelSize->title(), "Size");
    EXPECT_EQ(dialog->lblWidth->text(), "Width");
    EXPECT_EQ(dialog->lblHeight->text(), "Height");
    EXPECT_EQ(dialog->lblPixelW->text(), "Pixe");
    EXPECT_EQ(dialog->lblPixelH->text(), "Pixe");
    EXPECT_EQ(dialog->lblPalette->text(), "Palette");
    EXPECT_EQ(dialog->btnOK->text(), "OK");
    EXPECT_EQ(dialog->btnCancel->text(), "Cancel");
    // This is the size the dialog returns to once a problem message is hidden again.
    EXPECT_EQ(dialog->size(), QSize(370, 218));
}

TEST_F(TfrmNewTplTest, ShowsTheTranslationsOfTheLanguageInUse)
{
    writeConfig(kTwoTypes);
    // Keys are lower-case caption names; only these three are translated here.
    strings.applyTranslations({{"lblnamecaption", QString::fromUtf8("设备类型：")},
                               {"frmnewtplcaption", QString::fromUtf8("新建")},
                               {"btnokcaption", QString::fromUtf8("确定")}});
    open();
    EXPECT_EQ(dialog->lblName->text(), QString::fromUtf8("设备类型："));
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("新建"));
    EXPECT_EQ(dialog->btnOK->text(), QString::fromUtf8("确定"));
    EXPECT_EQ(dialog->btnCancel->text(), "Cancel") << "an untranslated key keeps its English text";
}

TEST_F(TfrmNewTplTest, ListsTheTypesInCatalogOrderWithNothingChosen)
{
    writeConfig(kTwoTypes);
    open();
    EXPECT_EQ(listed(), (QStringList{"2.9 BWR", "2.13 BW", "4.2 BWR"}));
    // "Nothing chosen" means index -1, type code 0 and no chosen item, with OK disabled.
    EXPECT_EQ(dialog->cbbType->currentIndex(), -1);
    EXPECT_FALSE(dialog->cbbType->isEditable());
    EXPECT_TRUE(dialog->edtWidth->text().isEmpty());
    EXPECT_TRUE(dialog->edtHeight->text().isEmpty());
    EXPECT_TRUE(dialog->paletteSwatches->colors().empty());
    EXPECT_FALSE(dialog->btnOK->isEnabled()) << "OK waits for a choice";
    EXPECT_EQ(dialog->typeCode, 0);
    EXPECT_FALSE(dialog->chosenItem());
    EXPECT_TRUE(dialog->problemText().isEmpty());
}

TEST_F(TfrmNewTplTest, ChoosingATypeShowsItsSizeAndPaletteAndEnablesOk)
{
    writeConfig(kTwoTypes);
    open();
    chooseNext();
    EXPECT_EQ(dialog->cbbType->currentText(), "2.9 BWR");
    EXPECT_EQ(dialog->edtWidth->text(), "296");
    EXPECT_EQ(dialog->edtHeight->text(), "128");
    EXPECT_TRUE(dialog->edtWidth->isReadOnly());
    EXPECT_EQ(dialog->paletteSwatches->colors(), (BadgePalette{kWhite, kBlack, kRed}));
    // The swatch control's colour list and its painted pixels are both checked, in the same order.
    EXPECT_EQ(seenSwatches(), (std::vector<QRgb>{kWhite, kBlack, kRed}));
    EXPECT_TRUE(dialog->btnOK->isEnabled());
    EXPECT_EQ(dialog->typeCode, 1);
}

TEST_F(TfrmNewTplTest, ASecondChoiceReplacesSizePaletteAndTypeCode)
{
    writeConfig(kTwoTypes);
    open();
    chooseNext();
    chooseNext();
    EXPECT_EQ(dialog->edtWidth->text(), "250");
    EXPECT_EQ(dialog->edtHeight->text(), "122");
    EXPECT_EQ(seenSwatches(), (std::vector<QRgb>{kWhite, kBlack}));
    EXPECT_EQ(dialog->typeCode, 2);
    ASSERT_TRUE(dialog->chosenItem());
    EXPECT_EQ(dialog->chosenItem()->name, "2.13 BW");
}

TEST_F(TfrmNewTplTest, OkHandsTheChosenTypeToTheCaller)
{
    writeConfig(kTwoTypes);
    open();
    chooseNext();
    chooseNext();
    chooseNext();
    std::optional<ProductItem> received;
    qint32 typeCode = -1;
    // The handler runs on accepted, while the dialog still exists; reading the choice after the
    // click could meet an already deleted dialog.
    QObject::connect(dialog.data(), &QDialog::accepted, dialog.data(), [&] {
        received = dialog->chosenItem();
        typeCode = dialog->typeCode;
    });
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->name, "4.2 BWR");
    EXPECT_EQ(received->width(), 400);
    EXPECT_EQ(received->height(), 300);
    EXPECT_EQ(received->palette, (BadgePalette{kWhite, kBlack, kRed}));
    EXPECT_EQ(received->typeVal, 4);
    EXPECT_EQ(typeCode, 4);
    // qWaitFor spins the event loop so a deferred deletion can run and clear the QPointer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); })) << "the dialog goes away when it closes";
}

TEST_F(TfrmNewTplTest, TheCloseButtonGivesCancelAndANewDialogStartsEmpty)
{
    writeConfig(kTwoTypes);
    open();
    chooseNext();
    QSignalSpy accepted(dialog.data(), &QDialog::accepted);
    QSignalSpy finished(dialog.data(), &QDialog::finished);
    // Closing through the window, without Cancel, must still finish with Rejected and never emit
    // accepted.
    dialog->close();
    EXPECT_EQ(accepted.count(), 0);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }));

    // The next New sees the file as it is now, and no choice.
    writeConfig(catalogOf("<Item Name=\"Only\" V=\"8\" H=\"8\" Palette=\"clBlack\" Value=\"3\"/>"));
    // The dialog is gone by now, so this builds a new one, which reads the rewritten one-item
    // file.
    open();
    EXPECT_EQ(listed(), QStringList{"Only"});
    EXPECT_EQ(dialog->cbbType->currentIndex(), -1);
    EXPECT_FALSE(dialog->btnOK->isEnabled());
}

TEST_F(TfrmNewTplTest, CancelGivesCancel)
{
    writeConfig(kTwoTypes);
    open();
    chooseNext();
    QSignalSpy rejected(dialog.data(), &QDialog::rejected);
    QSignalSpy accepted(dialog.data(), &QDialog::accepted);
    QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(accepted.count(), 0);
}

// One catalog item no design can be made for, with the exact message the dialog must show for it.
struct UnusableCase {
    const char* name;
    QByteArray item;
    const char* reason;
};

// Makes gtest print a case by its name in failure output instead of dumping the struct's bytes.
void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.name; }

class UnusableType : public TfrmNewTplTest, public ::testing::WithParamInterface<UnusableCase> {};

// A type no design can be made for keeps OK disabled and says why, instead of
// failing after the current design was given up.
TEST_P(UnusableType, KeepsOkDisabledAndSaysWhy)
{
    // The catalog holds only this item, so one Down selects it.
    writeConfig(catalogOf(GetParam().item));
    open();
    chooseNext();
    EXPECT_FALSE(dialog->btnOK->isEnabled());
    EXPECT_EQ(dialog->problemText(), QString::fromUtf8(GetParam().reason));
    EXPECT_TRUE(dialog->lblProblem->isVisible());
    // The message must sit below the swatches and above OK, and OK must still fit inside the
    // window.
    EXPECT_GT(dialog->lblProblem->geometry().bottom(), dialog->paletteSwatches->geometry().bottom());
    EXPECT_LT(dialog->lblProblem->geometry().bottom(), dialog->btnOK->geometry().top()) << "the message stays readable";
    EXPECT_LE(dialog->btnOK->geometry().bottom(), dialog->height());

    // Enter on the list does not get past the disabled OK either.
    QSignalSpy accepted(dialog.data(), &QDialog::accepted);
    // Return on the list would normally press the default button; with OK disabled, nothing is
    // accepted.
    QTest::keyClick(dialog->cbbType, Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    TfrmNewTpl, UnusableType,
    ::testing::Values(
        UnusableCase{"width_not_a_number", "<Item Name=\"W\" V=\"abc\" H=\"128\" Palette=\"clWhite\" Value=\"1\"/>",
                     "The badge type \"W\" has no usable width: V=\"abc\" is not a positive whole number."},
        UnusableCase{"width_missing", "<Item Name=\"W\" H=\"128\" Palette=\"clWhite\" Value=\"1\"/>",
                     "The badge type \"W\" has no usable width: V=\"\" is not a positive whole number."},
        UnusableCase{"height_zero", "<Item Name=\"H\" V=\"296\" H=\"0\" Palette=\"clWhite\" Value=\"1\"/>",
                     "The badge type \"H\" has no usable height: H=\"0\" is not a positive whole number."},
        UnusableCase{"height_negative", "<Item Name=\"H\" V=\"296\" H=\"-5\" Palette=\"clWhite\" Value=\"1\"/>",
                     "The badge type \"H\" has no usable height: H=\"-5\" is not a positive whole number."},
        UnusableCase{"no_colour_read", "<Item Name=\"P\" V=\"296\" H=\"128\" Palette=\"clNothing, \" Value=\"1\"/>",
                     "The badge type \"P\" has no usable colours: Palette=\"clNothing, \" names none."}));

TEST_F(TfrmNewTplTest, AUsableChoiceAfterAnUnusableOneClearsTheMessage)
{
    writeConfig(catalogOf("<Item Name=\"Bad\" V=\"x\" H=\"1\" Palette=\"clWhite\" Value=\"1\"/>"
                          "<Item Name=\"Good\" V=\"8\" H=\"1\" Palette=\"clWhite\" Value=\"2\"/>"));
    open();
    chooseNext();
    ASSERT_FALSE(dialog->problemText().isEmpty());
    // Showing the message makes the window taller than its 218-pixel base height.
    const int grownHeight = dialog->height();
    EXPECT_GT(grownHeight, 218);
    chooseNext();
    EXPECT_TRUE(dialog->problemText().isEmpty());
    EXPECT_FALSE(dialog->lblProblem->isVisible());
    EXPECT_TRUE(dialog->btnOK->isEnabled());
    // Choosing a usable type hides the message and shrinks the window back to its exact base size.
    EXPECT_EQ(dialog->size(), QSize(370, 218));
}

TEST_F(TfrmNewTplTest, AnEmptyCatalogLeavesOnlyCancel)
{
    writeConfig(catalogOf(""));
    open();
    EXPECT_EQ(dialog->cbbType->count(), 0);
    EXPECT_FALSE(dialog->btnOK->isEnabled());
    EXPECT_EQ(dialog->problemText(), "config.xml lists no badge types.");
    EXPECT_TRUE(dialog->btnCancel->isEnabled());
}

TEST_F(TfrmNewTplTest, AnUnreadableCatalogIsReportedInTheDialog)
{
    // Truncated XML that no reader can parse.
    writeConfig("<Config><Product><Item Name=\"A\"");
    open();
    EXPECT_EQ(dialog->cbbType->count(), 0);
    EXPECT_FALSE(dialog->btnOK->isEnabled());
    EXPECT_TRUE(dialog->problemText().startsWith("The badge types could not be read: "))
        << dialog->problemText().toStdString();
    EXPECT_GT(dialog->problemText().size(), QString("The badge types could not be read: ").size())
        << "the reader's own words follow";
    // The captions are in place even though reading the catalog failed.
    EXPECT_EQ(dialog->lblName->text(), "Type") << "the captions are set before the list is read";
}

TEST_F(TfrmNewTplTest, ATypeRemovedFromTheFileSinceOpeningCannotBeChosen)
{
    writeConfig(kTwoTypes);
    open();
    chooseNext();
    ASSERT_TRUE(dialog->btnOK->isEnabled());
    // The file changes after the dialog listed it. The next choice is checked against the file as
    // it is then, not against the list the dialog was opened with.
    writeConfig(catalogOf("<Item Name=\"2.9 BWR\" V=\"296\" H=\"128\" Palette=\"clWhite\" Value=\"1\"/>"));
    chooseNext(); // "2.13 BW", no longer in the file
    EXPECT_FALSE(dialog->btnOK->isEnabled());
    EXPECT_EQ(dialog->problemText(), "The badge type \"2.13 BW\" is no longer in config.xml.");
    EXPECT_TRUE(dialog->edtWidth->text().isEmpty());
    EXPECT_TRUE(dialog->paletteSwatches->colors().empty());
    // A choice missing from the file resets the fields, the swatches and the type code, as if
    // nothing were chosen.
    EXPECT_EQ(dialog->typeCode, 0);
}

TEST_F(TfrmNewTplTest, ASwatchHintNamesItsColour)
{
    writeConfig(kTwoTypes);
    open();
    chooseNext();
    EXPECT_EQ(PaletteSwatches::hintFor(qRgb(255, 0, 0)), "#FF0000 (R: 255, G: 0, B: 0)");
    PaletteSwatches* swatches = dialog->paletteSwatches;
    const QPoint third = swatches->swatchRect(2).center();
    // A synthetic tooltip request at the third swatch's centre. sendEvent delivers it at once, so
    // the tooltip text can be checked straight after.
    QHelpEvent help(QEvent::ToolTip, third, swatches->mapToGlobal(third));
    QApplication::sendEvent(swatches, &help);
    EXPECT_EQ(QToolTip::text(), "#FF0000 (R: 255, G: 0, B: 0)");
    // The description lists every swatch's hex code, separated by spaces, in palette order.
    EXPECT_EQ(swatches->accessibleDescription(), "#FFFFFF #000000 #FF0000");
}

TEST_F(TfrmNewTplTest, EveryControlHasAnAccessibleName)
{
    writeConfig(kTwoTypes);
    open();
    // The controls and their expected names are parallel lists. A failure prints the control's
    // objectName.
    const QList<QWidget*> controls{dialog->cbbType, dialog->edtWidth, dialog->edtHeight, dialog->paletteSwatches,
                                   dialog->btnOK, dialog->btnCancel};
    const QStringList expected{"Type", "Width", "Height", "Palette", "OK", "Cancel"};
    for (int i = 0; i < controls.size(); ++i)
        EXPECT_EQ(controls[i]->accessibleName(), expected[i]) << controls[i]->objectName().toStdString();
}

// A palette of many colours wraps into rows of whole swatches instead of
// slivers; what follows moves down and stays inside the window.
TEST_F(TfrmNewTplTest, ManyColoursWrapIntoRowsOfWholeSwatches)
{
    QByteArray sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen += (i ? "," : "") + QByteArray("$") + QByteArray::number(i * 0x101010 + 0x0F0F0F, 16).rightJustified(6, '0');
    writeConfig(catalogOf("<Item Name=\"7 colours\" V=\"600\" H=\"448\" Palette=\"clWhite,clBlack,clRed,clYellow,"
                          "clBlue,clGreen,$0080FF\" Value=\"7\"/>"
                          "<Item Name=\"16 greys\" V=\"296\" H=\"128\" Palette=\"" + sixteen + "\" Value=\"8\"/>"));
    open();
    PaletteSwatches* swatches = dialog->paletteSwatches;
    for (int n : {7, 16}) {
        // The first press selects the 7-colour type, the second the 16-colour one.
        chooseNext();
        ASSERT_EQ(int(swatches->colors().size()), n);
        for (int i = 0; i < n; ++i) {
            const QRect r = swatches->swatchRect(i);
            // Each swatch keeps nearly its full side length, stays square and lies wholly inside
            // the control rather than being squeezed.
            EXPECT_GE(r.width(), PaletteSwatches::kSide - 2) << n << " colours, swatch " << i;
            EXPECT_EQ(r.width(), r.height());
            EXPECT_TRUE(swatches->rect().contains(r)) << n << " colours, swatch " << i;
        }
        EXPECT_EQ(seenSwatches(), std::vector<QRgb>(swatches->colors().begin(), swatches->colors().end()));
        EXPECT_GT(dialog->btnOK->geometry().top(), swatches->geometry().bottom());
        EXPECT_LE(dialog->btnOK->geometry().bottom(), dialog->height());
    }
    // A later top edge for the last swatch shows that the palette wrapped onto another row.
    EXPECT_GT(swatches->swatchRect(15).top(), swatches->swatchRect(0).top()) << "16 colours take two rows";
}

TEST_F(TfrmNewTplTest, SwatchHintsFollowTheLanguage)
{
    writeConfig(kTwoTypes);
    // The placeholders are filled from the hovered colour: its hex code and its red, green and
    // blue values.
    strings.applyTranslations({{"strswatchhint", QString::fromUtf8("%HTML%（红：%RGB_R%，绿：%RGB_G%，蓝：%RGB_B%）")}});
    open();
    chooseNext();
    PaletteSwatches* swatches = dialog->paletteSwatches;
    const QPoint third = swatches->swatchRect(2).center();
    QHelpEvent help(QEvent::ToolTip, third, swatches->mapToGlobal(third));
    QApplication::sendEvent(swatches, &help);
    EXPECT_EQ(QToolTip::text(), QString::fromUtf8("#FF0000（红：255，绿：0，蓝：0）"));
}

// In Chinese the width and height rows sit inside their group box, indented
// under its title, and their captions end before the fields.
TEST_F(TfrmNewTplTest, InChineseTheSizeRowsSitInsideTheirGroup)
{
    writeConfig(kTwoTypes);
    strings.applyTranslations({{"lblwidthcaption", QString::fromUtf8("宽：")},
                               {"lblheightcaption", QString::fromUtf8("高：")},
                               {"grppixelsizecaption", QString::fromUtf8("像素尺寸")}});
    open();
    // rect() is in the group box's own coordinates, so these checks pass only if the labels and
    // fields are laid out as children of the group.
    const QRect group = dialog->grpPixelSize->rect();
    for (QLabel* label : {dialog->lblWidth, dialog->lblHeight}) {
        EXPECT_TRUE(group.contains(label->geometry())) << label->text().toStdString();
        EXPECT_GE(label->x(), 8) << "indented under the title";
    }
    // The right edge of each caption must come before the x of its field, so the wider Chinese
    // captions do not overlap the fields.
    EXPECT_LT(dialog->lblWidth->geometry().right(), dialog->edtWidth->x());
    EXPECT_LT(dialog->lblHeight->geometry().right(), dialog->edtHeight->x());
    EXPECT_TRUE(group.contains(dialog->edtWidth->geometry()));
    EXPECT_TRUE(group.contains(dialog->lblPixelH->geometry()));
}
