// The design commands of the main window driven as a person does: buttons,
// dialogs and message boxes, against the shipped catalog, real files and the
// simulated base on a pseudo-terminal.
#include "WaitFor.h"
#include "WindowControls.h"
#include "MainWindowFixture.h"
#include "app/DesignView.h"
#include "app/LayerListView.h"
#include "app/TfrmMain.h"
#include "basesim/BaseSimulator.h"
#include "basesim/ImageSaver.h"
#include "designer/DesignRecords.h"
#include "i18n/LanguageFile.h"
#include "i18n/StringTable.h"
#include "transfer/ui/TfrmNewTpl.h"

#include "AccessibleSupport.h"
#include "CliRunner.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// Drives the main window through its design commands as a person would, with mouse clicks, key
// presses and answers to file dialogs and message boxes, then checks the document, the undo stack
// and the texts shown. The fixture picks the shipped catalog before it opens the window. Its
// helpers find visible dialogs by class and object name, answer them, and collect and close plain
// message boxes so a test can assert on what was said. Send tests start a BaseSimulator, type its
// port path into the port box, and poll with KV_WAIT_TRUE because the Send finishes after the
// click returns. One test outside the fixture builds its own window over an edited config.xml to
// check translated captions and errors.
const QString kShippedConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");
// Type names as the New dialog lists them; the tests pick a type by this exact text through
// findText, so a renamed catalog entry makes newThroughDialog fail its row assertion.
const QString kBwr296 = QStringLiteral("2.9\" BWR 296x128");
const QString kBw296 = QStringLiteral("2.9\" BW 296x128");

// Each test gets a fresh window, so catalog edits, translations and layers from one test do not
// carry into the next.
class DesignCommandsTest : public MainWindowFixture {
protected:
    // The catalog must be chosen before the window opens, because the window is built over
    // whatever catalog is selected at that moment.
    void SetUp() override
    {
        useShippedCatalog();
        openWindow();
    }

    /// The visible message boxes' texts, oldest first; closes them.
    QStringList takeMessages()
    {
        // Only boxes named "messageBox" are collected and closed. Question boxes such as
        // saveChangesBox, sendListFieldsBox and barcodeSendBox stay open, so a test can still find
        // and answer them after calling this. With no such box visible the result is an empty
        // list.
        QStringList texts;
        for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
            if (box->isVisible() && box->objectName() == QStringLiteral("messageBox")) {
                texts << box->text();
                // Closing each box as it is read means a polling loop that calls this repeatedly
                // never counts the same box twice.
                box->done(QMessageBox::Ok);
            }
        }
        return texts;
    }

    // Returns the first visible New dialog, or null when none is showing; hidden instances left
    // over from earlier uses are skipped.
    TfrmNewTpl* newDialog() const
    {
        for (TfrmNewTpl* d : window->findChildren<TfrmNewTpl*>())
            if (d->isVisible())
                return d;
        return nullptr;
    }

    /// New through its dialog: click, choose the type, OK.
    void newThroughDialog(const QString& type)
    {
        // Every step asserts, so a missing dialog, an unknown type name or a disabled OK stops the
        // calling test instead of letting it go on without a design.
        QTest::mouseClick(control<QPushButton>(*window, "btnNew"), Qt::LeftButton);
        TfrmNewTpl* dialog = newDialog();
        ASSERT_NE(dialog, nullptr);
        const int row = dialog->cbbType->findText(type);
        ASSERT_GE(row, 0) << type.toStdString();
        dialog->cbbType->setCurrentIndex(row);
        // setCurrentIndex alone does not emit activated, which Qt emits only on a user's choice.
        // It is emitted by hand here so the dialog reacts as if the person had picked the row, and
        // that reaction is what the following check of btnOK relies on.
        emit dialog->cbbType->activated(row);
        ASSERT_TRUE(dialog->btnOK->isEnabled());
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
        ASSERT_TRUE(window->document().hasDesign());
    }

    /// Answers the open file dialog of that name with a path.
    void answerFileDialog(const char* name, const QString& path)
    {
        // When several visible dialogs share the name, the last one found is answered.
        QFileDialog* dialog = nullptr;
        for (QFileDialog* d : window->findChildren<QFileDialog*>())
            if (d->isVisible() && d->objectName() == QLatin1String(name))
                dialog = d;
        ASSERT_NE(dialog, nullptr) << name;
        dialog->selectFile(path);
        // Calling accept through the QDialog interface still runs the file dialog's own accept,
        // because the function is virtual, so the selected path is handled as the dialog would
        // handle it.
        static_cast<QDialog*>(dialog)->accept(); // as the dialog's own button does
    }

    // Returns the visible save-changes question, or null; takeMessages leaves this box alone
    // because of its object name.
    QMessageBox* saveChangesBox() const
    {
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            if (box->isVisible() && box->objectName() == QStringLiteral("saveChangesBox"))
                return box;
        return nullptr;
    }

    // Looks the document up on every call, so after any command it gives whichever layer is
    // current at that moment.
    const DesignLayer& current() const { return window->document().image().currentLayer(); }

};

} // namespace

// The type's size, type value and three-entry palette are checked as the document holds them,
// together with a white background. A freshly made design counts as unmodified.
TEST_F(DesignCommandsTest, NewMakesAWhiteDesignOfTheChosenType)
{
    newThroughDialog(kBwr296);
    const DesignDocument& doc = window->document();
    EXPECT_EQ(doc.badgeType().width, 296);
    EXPECT_EQ(doc.badgeType().height, 128);
    EXPECT_EQ(doc.badgeType().typeVal, 1);
    EXPECT_EQ(doc.badgeType().palette.size(), 3u);
    EXPECT_EQ(doc.image().background, 0xFFFFFFu);
    EXPECT_EQ(doc.typeName(), kBwr296);
    EXPECT_TRUE(control<QScrollArea>(*window, "scrlbxDesignZone")->isVisible());
    EXPECT_FALSE(doc.isModified());
}

TEST_F(DesignCommandsTest, InsertCommandsGiveTheirDefaults)
{
    // Nothing before the first design.
    for (QPushButton* b : {control<QPushButton>(*window, "btnText"), control<QPushButton>(*window, "btnShape"), control<QPushButton>(*window, "btnBarcode")})
        QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(window->document().image().layerCount(), 1);

    // From here each insert is added above what is already there and becomes the current layer,
    // which is why current() reads the new layer right after each click.
    newThroughDialog(kBwr296);
    QTest::mouseClick(control<QPushButton>(*window, "btnText"), Qt::LeftButton);
    {
        const DesignLayer& t = current();
        EXPECT_EQ(t.kind(), LayerKind::Text);
        // The default text box sits at 40, 40 and is 120 × 42; the Chinese window test checks the
        // same X and Y of 40 in its position label.
        EXPECT_EQ(t.rect(), QRect(40, 40, 120, 42));
        EXPECT_EQ(t.text, QStringLiteral("Text"));
        EXPECT_EQ(t.alignment, TextAlignment::Center);
        EXPECT_EQ(t.layout, TextLayout::Center);
        EXPECT_EQ(t.font.name, QStringLiteral("Microsoft YaHei"));
        EXPECT_EQ(t.font.size, 12.0);
        EXPECT_TRUE(t.wordWrap);
    }
    QTest::mouseClick(control<QPushButton>(*window, "btnShape"), Qt::LeftButton);
    EXPECT_EQ(current().kind(), LayerKind::Shape);
    EXPECT_EQ(current().fillColor, 0x0000FFu); // red on a three-colour badge
    EXPECT_EQ(current().width, 100);
    EXPECT_TRUE(current().antiAlias);

    QTest::mouseClick(control<QPushButton>(*window, "btnBarcode"), Qt::LeftButton);
    {
        const DesignLayer& b = current();
        EXPECT_EQ(b.guid, barcodeLayerGuid());
        EXPECT_EQ(b.tag, 0);
        // The barcode's settings travel in the layer's userData as a record; fromBytes yields an
        // empty result if the bytes cannot be read back, hence the ASSERT before the record is
        // used.
        const auto record = BarcodeRecord::fromBytes(b.userData);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->symbology(), 0);
        EXPECT_EQ(record->data(), QStringLiteral("123456"));
        EXPECT_FALSE(record->showText());
        EXPECT_EQ(record->height(), 30);
        EXPECT_EQ(QSize(b.width, b.height), b.picture().size()); // the barcode's own size
    }
    // One starting layer plus the three inserts gives 4, and the layer list shows one row per
    // layer.
    EXPECT_EQ(window->document().image().layerCount(), 4);
    EXPECT_EQ(control<LayerListView>(*window, "ImageEnLayerMView")->rowCount(), 4);

    // Each insert is one undo step.
    control<QAction>(*window, "actUndo")->trigger();
    // A single Undo removes only the last insert, the barcode, leaving 3 layers.
    EXPECT_EQ(window->document().image().layerCount(), 3);
}

// Same insert as above on the two-colour type: the fill differs from the three-colour case, so the
// default fill depends on the badge's palette.
TEST_F(DesignCommandsTest, AShapeIsFilledBlackOnATwoColourBadge)
{
    newThroughDialog(kBw296);
    QTest::mouseClick(control<QPushButton>(*window, "btnShape"), Qt::LeftButton);
    EXPECT_EQ(current().fillColor, 0x000000u);
}

TEST_F(DesignCommandsTest, SaveAndOpenKeepTheDesignByteForByte)
{
    newThroughDialog(kBwr296);
    QTest::mouseClick(control<QPushButton>(*window, "btnBarcode"), Qt::LeftButton);
    // The barcode record's bytes are kept so they can be compared after the file is reopened; the
    // background change makes the design modified before it is saved.
    const ByteArray record = current().userData;
    window->document().setBackgroundColor(0x0000FF, QStringLiteral("red"));
    const QString path = dir.filePath(QStringLiteral("badge")); // the dialog adds ".wt"

    EXPECT_TRUE(window->isWindowModified());
    QTest::mouseClick(control<QPushButton>(*window, "btnSaveAs"), Qt::LeftButton);
    answerFileDialog("dlgSaveLayers", path);
    ASSERT_TRUE(QFile::exists(path + QStringLiteral(".wt")));
    EXPECT_FALSE(window->document().isModified());
    EXPECT_FALSE(window->isWindowModified());
    // The window title is taken from the saved file's name, which now carries the extension the
    // dialog added.
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("badge.wt"))) << window->windowTitle().toStdString();

    newThroughDialog(kBw296); // unmodified: no question
    // The new design has a type value other than the saved one (1), so the later check for 1 shows
    // the type really came back from the file.
    EXPECT_EQ(window->document().badgeType().typeVal, 3);
    QTest::mouseClick(control<QPushButton>(*window, "btnOpen"), Qt::LeftButton);
    answerFileDialog("dlgOpenLayers", path + QStringLiteral(".wt"));
    const DesignDocument& doc = window->document();
    EXPECT_EQ(doc.badgeType().width, 296);
    EXPECT_EQ(doc.badgeType().height, 128);
    EXPECT_EQ(doc.badgeType().typeVal, 1);
    EXPECT_EQ(doc.badgeType().palette.size(), 3u);
    EXPECT_EQ(doc.image().background, 0x0000FFu);
    // Two layers: the starting layer and the barcode, which sits at index 1 and must keep its
    // record unchanged.
    ASSERT_EQ(doc.image().layerCount(), 2);
    EXPECT_EQ(doc.image().layer(1).userData, record);
    EXPECT_TRUE(takeMessages().isEmpty());
}

TEST_F(DesignCommandsTest, ADamagedFileLeavesTheCurrentDesignAsItWas)
{
    newThroughDialog(kBwr296);
    QTest::mouseClick(control<QPushButton>(*window, "btnText"), Qt::LeftButton);
    // The file has the template extension but not its content, so it reaches the template reader
    // and must be refused there.
    const QString damaged = dir.filePath(QStringLiteral("damaged.wt"));
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("KVELLIS? no, a shopping list");
    f.close();

    // The checked open reports the failure in one message box and keeps the design it had: two
    // layers, type value 1, and the modified flag set by the earlier text insert.
    window->openTemplateChecked(damaged);
    const QStringList messages = takeMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(window->document().image().layerCount(), 2);
    EXPECT_EQ(window->document().badgeType().typeVal, 1);
    EXPECT_TRUE(window->document().isModified());
}

TEST_F(DesignCommandsTest, TheSaveQuestionComesOnlyForAModifiedDesign)
{
    newThroughDialog(kBwr296);
    // Right after New the design is unmodified, so New opens its dialog at once; rejecting that
    // dialog leaves the design as it is.
    QTest::mouseClick(control<QPushButton>(*window, "btnNew"), Qt::LeftButton);
    EXPECT_EQ(saveChangesBox(), nullptr);
    ASSERT_NE(newDialog(), nullptr);
    newDialog()->reject();

    QTest::mouseClick(control<QPushButton>(*window, "btnText"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(*window, "btnNew"), Qt::LeftButton);
    // After the text insert the design is modified, so New first asks and shows no New dialog
    // while the question is open.
    QMessageBox* box = saveChangesBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Save changes to the design?"));
    EXPECT_EQ(newDialog(), nullptr);
    // Cancel ends the New entirely: no dialog follows and the two layers stay.
    QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("btnCancelChanges")), Qt::LeftButton);
    EXPECT_EQ(newDialog(), nullptr);
    EXPECT_EQ(window->document().image().layerCount(), 2); // kept

    // Closing asks too; Discard lets it close.
    window->close();
    box = saveChangesBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(window->isVisible());
    QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("btnDiscardChanges")), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(DesignCommandsTest, ATypeNoLongerInTheCatalogOpensWithAWarningAndIsNotSent)
{
    newThroughDialog(kBwr296);
    // The design is saved while its type is still in the catalog; the catalog is edited only
    // afterwards.
    const QString path = dir.filePath(QStringLiteral("old.wt"));
    QTest::mouseClick(control<QPushButton>(*window, "btnSaveAs"), Qt::LeftButton);
    answerFileDialog("dlgSaveLayers", path);
    // The catalog drops the type.
    QFile config(dir.filePath(QStringLiteral("config.xml")));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    QByteArray xml = config.readAll();
    config.close();
    // Inside the XML attribute the quote of the type name is written as &quot;, so the search text
    // must use that form to find the entry.
    xml.replace("Name=\"2.9&quot; BWR 296x128\"", "Name=\"Retired\"");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write(xml);
    config.close();

    // Opening now finds no catalog entry of that name: one warning naming the old type appears,
    // and the badge type value falls to 0.
    window->openTemplateChecked(path);
    QStringList messages = takeMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(kBwr296)) << messages.first().toStdString();
    EXPECT_EQ(window->document().badgeType().typeVal, 0);

    // A design whose type is unknown is refused at Send with a message, and no Send is started.
    QTest::mouseClick(control<QPushButton>(*window, "btnSend"), Qt::LeftButton);
    messages = takeMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(QStringLiteral("cannot be sent"))) << messages.first().toStdString();
    EXPECT_FALSE(window->FSending());
}

TEST_F(DesignCommandsTest, AFileThatIsNotAPictureAddsNothingAndSaysSo)
{
    newThroughDialog(kBwr296);
    const QString bad = dir.filePath(QStringLiteral("photo.png"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The name and the first bytes look like a picture file, but the rest is not valid, so the
    // reader has to fail while decoding.
    f.write("\x89PNG but not really");
    f.close();
    QTest::mouseClick(control<QPushButton>(*window, "btnImg"), Qt::LeftButton);
    answerFileDialog("dlgOpenPicture", bad);
    // Besides the layer count, a failed read must leave the design unmodified and put its reason
    // in a single message.
    EXPECT_EQ(window->document().image().layerCount(), 1) << "no blank layer over the design";
    EXPECT_FALSE(window->document().isModified());
    const QStringList messages = takeMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(QStringLiteral("could not be read")));
}

// A picture keeps its own proportions, as large as fits 240 × 180 and the
// badge: a round logo stays round, a wide banner stays wide.
TEST_F(DesignCommandsTest, APictureKeepsItsProportionsInside240By180AndInsideTheBadge)
{
    // Each picture is fitted by one scale that keeps its proportions and is the smaller of what
    // fits 240 × 180 and what fits the 296 × 128 badge.
    newThroughDialog(kBwr296); // 296 × 128
    const struct {
        const char* name;
        QSize picture;
        QSize layer;
    } cases[] = {
        {"wide.png", {64, 32}, {240, 120}},    // 2 : 1, within 240 × 180 and the badge
        {"round.png", {500, 500}, {128, 128}}, // 180 × 180 would pass the badge's 128
        {"photo.png", {640, 480}, {170, 128}}, // 4 : 3, as the camera's photo
        {"banner.png", {1000, 100}, {240, 24}},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QImage picture(c.picture, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(path));
        QTest::mouseClick(control<QPushButton>(*window, "btnImg"), Qt::LeftButton);
        answerFileDialog("dlgOpenPicture", path);
        // Each new picture becomes the current layer, so current() reads the layer just added; the
        // rectangle must also lie inside the badge.
        EXPECT_EQ(current().rect().size(), c.layer) << c.name;
        EXPECT_TRUE(QRect(0, 0, 296, 128).contains(current().rect())) << c.name;
        EXPECT_EQ(current().tag, 1) << c.name; // Dither
    }
    // All four pictures load without any message.
    EXPECT_TRUE(takeMessages().isEmpty());
}

TEST_F(DesignCommandsTest, CancellingThePictureDialogAddsNothing)
{
    newThroughDialog(kBwr296);
    QTest::mouseClick(control<QPushButton>(*window, "btnImg"), Qt::LeftButton);
    QFileDialog* dialog = window->findChild<QFileDialog*>(QStringLiteral("dlgOpenPicture"));
    ASSERT_NE(dialog, nullptr);
    // Rejecting the dialog must leave no layer, no modified flag and no undo step, so Undo stays
    // disabled.
    dialog->reject();
    EXPECT_EQ(window->document().image().layerCount(), 1);
    EXPECT_FALSE(window->document().isModified());
    EXPECT_FALSE(control<QAction>(*window, "actUndo")->isEnabled());
}

TEST_F(DesignCommandsTest, TheTemplateDialogsFilterIsInTheUsersLanguage)
{
    QTest::mouseClick(control<QPushButton>(*window, "btnOpen"), Qt::LeftButton);
    QFileDialog* dialog = window->findChild<QFileDialog*>(QStringLiteral("dlgOpenLayers"));
    ASSERT_NE(dialog, nullptr);
    // The filter text comes from the string table, so under the default texts it is the English
    // caption.
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Template files (*.wt)")});
    dialog->reject();
}

TEST_F(DesignCommandsTest, SendingADesignWithListFieldsAsksFirst)
{
    newThroughDialog(kBwr296);
    QTest::mouseClick(control<QPushButton>(*window, "btnText"), Qt::LeftButton);
    // A copy of the current layer is edited and written back with setLayer, which records an undo
    // step under the given name; "${Name}" in the text makes it a list field.
    DesignLayer t = current();
    t.text = QStringLiteral("Hello ${Name}");
    window->document().setLayer(window->document().currentIndex(), t, QStringLiteral("text"));
    // Looks the question up by object name each time, so it returns null once the box has been
    // answered and closed.
    auto question = [this]() -> QMessageBox* {
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            if (box->isVisible() && box->objectName() == QStringLiteral("sendListFieldsBox"))
                return box;
        return nullptr;
    };

    QTest::mouseClick(control<QPushButton>(*window, "btnSend"), Qt::LeftButton);
    QMessageBox* box = question();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("This design has list fields; use Batch to fill them."));
    QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("btnCancelSend")), Qt::LeftButton);
    EXPECT_EQ(question(), nullptr);
    // Cancel closes the question and starts nothing: no Send message follows.
    EXPECT_TRUE(takeMessages().isEmpty()); // Cancel: nothing goes on

    // Send anyway goes on with the Send, which finds no port once the box is
    // emptied (the machine may have a serial port that is chosen by default).
    control<QComboBox>(*window, "nrDeviceBox1")->lineEdit()->selectAll();
    // Selecting all and pressing Delete empties the box as a person would, so no port name remains
    // for the Send to use.
    QTest::keyClick(control<QComboBox>(*window, "nrDeviceBox1")->lineEdit(), Qt::Key_Delete);
    ASSERT_TRUE(control<QComboBox>(*window, "nrDeviceBox1")->currentText().isEmpty());
    QTest::mouseClick(control<QPushButton>(*window, "btnSend"), Qt::LeftButton);
    box = question();
    ASSERT_NE(box, nullptr);
    // Send anyway goes on with the Send, which now reports the missing port through the string
    // table's strNoPortChosen text.
    QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("btnSendAnyway")), Qt::LeftButton);
    const QStringList messages = takeMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first(), strings.text(u"strNoPortChosen"));
}

/// The window end to end: New, Text, Shape, Barcode, Save, Open, Send to the
/// simulated base; the saved template renders as the badge preview, and the
/// base receives the same picture.
TEST_F(DesignCommandsTest, EndToEndDesignSaveOpenAndSend)
{
    BaseSimulator sim;
    std::mutex mutex;
    // Set from the simulator's image saver and read by the test while waiting, so every access is
    // made under mutex.
    std::optional<QString> saved;
    // Pictures the simulated base receives are written under "received", rendered with the shipped
    // catalog; the callback gets one line per saved picture.
    installImageSaver(sim, dir.filePath(QStringLiteral("received")), kShippedConfig, [&](const QString& line) {
        std::lock_guard lock(mutex);
        saved = line;
    });
    sim.start();

    newThroughDialog(kBwr296);
    QTest::mouseClick(control<QPushButton>(*window, "btnText"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(*window, "btnShape"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(*window, "btnBarcode"), Qt::LeftButton);
    const QString path = dir.filePath(QStringLiteral("e2e.wt"));
    QTest::mouseClick(control<QPushButton>(*window, "btnSaveAs"), Qt::LeftButton);
    answerFileDialog("dlgSaveLayers", path);
    window->openTemplateChecked(path);
    // Reopening the just-saved file must raise no message, so the preview below is built from the
    // template as it was read back.
    ASSERT_TRUE(takeMessages().isEmpty());
    window->refreshPreview();
    const QImage preview = window->badgePreview().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(preview.isNull());

    // Typing the path and pressing Return commits it as the chosen port, as a person confirming
    // the entry would.
    control<QComboBox>(*window, "nrDeviceBox1")->setEditText(sim.portPath());
    QTest::keyClick(control<QComboBox>(*window, "nrDeviceBox1"), Qt::Key_Return);
    QTest::mouseClick(control<QPushButton>(*window, "btnSend"), Qt::LeftButton);
    QStringList messages;
    // Each poll appends any plain boxes that appeared and closes them, so the wait ends with the
    // first message and keeps it in messages.
    KV_WAIT_TRUE(!(messages += takeMessages()).isEmpty(), 30000);
    EXPECT_EQ(messages.first(), QStringLiteral("Image sent successfully, Please put the badge on the NFC base!"));
    EXPECT_FALSE(window->FSending());
    // The simulator lists every protocol rule the window broke; they are joined one per line so a
    // failure shows them all.
    EXPECT_TRUE(sim.violations().isEmpty()) << sim.violations().join(u'\n').toStdString();

    // The lambda is called at once so the lock is held only while saved is read inside the wait
    // condition.
    KV_WAIT_TRUE([&] { std::lock_guard lock(mutex); return saved.has_value(); }(), 10000);
    // The lock is kept to the end of the test, so saved is read below without the saver changing
    // it.
    std::lock_guard lock(mutex);
    ASSERT_TRUE(saved->startsWith(QStringLiteral("Saved picture "))) << saved->toStdString();
    // The saver's line is "Saved picture " followed by the file path; that prefix has 14
    // characters, so mid(14) is the path of the picture the base received.
    EXPECT_EQ(QImage(saved->mid(14)).convertToFormat(QImage::Format_RGB32), preview);

    // The command-line renderer must produce the same picture from the saved file as the window's
    // preview.
    const CliRun render = runCli({QStringLiteral("render"), QStringLiteral("--config"), kShippedConfig, path,
                                  QStringLiteral("-o"), dir.filePath(QStringLiteral("render.png"))});
    ASSERT_EQ(render.exitCode, 0) << render.err.toStdString();
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("render.png"))).convertToFormat(QImage::Format_RGB32), preview);
}

TEST_F(DesignCommandsTest, SendWithoutAnAnsweringBaseSaysSoAndTheWindowStaysUsable)
{
    BaseSimOptions silent;
    // A silent base never answers, so the Send has to give up on its own and report that the
    // firmware version could not be obtained.
    silent.silent = true;
    BaseSimulator sim(silent);
    sim.start();
    newThroughDialog(kBwr296);
    control<QComboBox>(*window, "nrDeviceBox1")->setEditText(sim.portPath());
    QTest::keyClick(control<QComboBox>(*window, "nrDeviceBox1"), Qt::Key_Return);
    QTest::mouseClick(control<QPushButton>(*window, "btnSend"), Qt::LeftButton);
    QStringList messages;
    KV_WAIT_TRUE(!(messages += takeMessages()).isEmpty(), 10000);
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Unable to obtain the Base firmware version")));
    EXPECT_FALSE(window->FSending());
    // After the failed Send the design is editable again: a text insert raises the layer count
    // from 1 to 2.
    QTest::mouseClick(control<QPushButton>(*window, "btnText"), Qt::LeftButton);
    EXPECT_EQ(window->document().image().layerCount(), 2);
}

TEST_F(DesignCommandsTest, WithoutABaseSendSaysSoBeforeAskingAboutABarcode)
{
    BaseSimOptions silent;
    silent.silent = true;
    BaseSimulator sim(silent);
    sim.start();
    newThroughDialog(kBwr296);
    // A QR code too small to read would be questioned before it is sent.
    QTest::mouseClick(control<QPushButton>(*window, "btnBarcode"), Qt::LeftButton);
    DesignLayer shrunk = current();
    // A third of the barcode's own picture size in each direction, the size at which the barcode
    // test below gets the unreadable-code question.
    shrunk.width = shrunk.picture().width() / 3;
    shrunk.height = shrunk.picture().height() / 3;
    window->document().setLayer(window->document().currentIndex(), shrunk, QStringLiteral("shrink"));
    control<QComboBox>(*window, "nrDeviceBox1")->setEditText(sim.portPath());
    QTest::keyClick(control<QComboBox>(*window, "nrDeviceBox1"), Qt::Key_Return);

    QTest::mouseClick(control<QPushButton>(*window, "btnSend"), Qt::LeftButton);
    // Counts the visible barcode questions; each bool adds 0 or 1 to the total.
    auto questions = [this] {
        int n = 0;
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            n += box->isVisible() && box->objectName() == QStringLiteral("barcodeSendBox");
        return n;
    };
    EXPECT_EQ(questions(), 0); // nothing is asked before the base answered
    QStringList messages;
    KV_WAIT_TRUE(!(messages += takeMessages()).isEmpty(), 10000);
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Unable to obtain the Base firmware version")))
        << messages.first().toStdString();
    EXPECT_EQ(questions(), 0); // and nothing after: there is no base to send to
    EXPECT_FALSE(window->FSending());
    // The failed Send leaves the document unfrozen, so commands can change it again.
    EXPECT_FALSE(window->document().isFrozen());
}

TEST_F(DesignCommandsTest, WhileADesignIsSentNoCommandChangesIt)
{
    BaseSimOptions slow;
    slow.writeDelayMs = 1500; // the base takes its time over the last chunk
    // The delay keeps the Send running long enough for every command below to be tried while it is
    // still going.
    BaseSimulator sim(slow);
    sim.start();
    newThroughDialog(kBwr296);
    DesignDocument& doc = window->document();
    QTest::mouseClick(control<QPushButton>(*window, "btnText"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(*window, "btnShape"), Qt::LeftButton);
    auto action = [this](const char* name) { return control<QAction>(*window, name); };
    // With the shape current, Copy puts it on the clipboard so that Paste has something to insert,
    // both during the Send and after it.
    action("actCopy")->trigger(); // the shape is on the clipboard
    control<QComboBox>(*window, "nrDeviceBox1")->setEditText(sim.portPath());
    QTest::keyClick(control<QComboBox>(*window, "nrDeviceBox1"), Qt::Key_Return);

    // The layers as they are, whatever is selected (selecting stays allowed).
    auto layers = [&doc] {
        // Selection is cleared in the copy because selecting a layer is still allowed while
        // sending, and the Bold case below selects layer 1 on purpose.
        std::vector<DesignLayer> out = doc.image().layers();
        for (DesignLayer& l : out)
            l.selected = false;
        return out;
    };
    QTest::mouseClick(control<QPushButton>(*window, "btnSend"), Qt::LeftButton);
    // The comparison starts only once FSending is true, so the reference layers and undo count are
    // taken while the design is frozen.
    KV_WAIT_TRUE(window->FSending(), 10000);
    const std::vector<DesignLayer> sent = layers();
    const int steps = doc.undoStack().count();
    // Undo is disabled while sending, even though the undo stack holds steps.
    EXPECT_FALSE(action("actUndo")->isEnabled());

    // Every way of changing the design is refused by the one rule, whichever
    // command asks: the menus, the side panel's buttons, the keys and the panel.
    const struct {
        const char* what;
        std::function<void()> run;
    } commands[] = {
        {"Paste", [&] { action("actPaste")->trigger(); }},
        {"Duplicate", [&] { action("actDuplicate")->trigger(); }},
        {"Cut", [&] { action("actCut")->trigger(); }},
        {"Delete", [&] { action("actDelete")->trigger(); }},
        {"Align Top", [&] { action("actAlignTop")->trigger(); }},
        {"Send to Back", [&] { action("actSendToBack")->trigger(); }},
        {"Undo", [&] { action("actUndo")->trigger(); }},
        {"Text", [&] { QTest::mouseClick(control<QPushButton>(*window, "btnText"), Qt::LeftButton); }},
        {"Shape", [&] { QTest::mouseClick(control<QPushButton>(*window, "btnShape"), Qt::LeftButton); }},
        {"Barcode", [&] { QTest::mouseClick(control<QPushButton>(*window, "btnBarcode"), Qt::LeftButton); }},
        {"Remove", [&] { QTest::mouseClick(control<QPushButton>(*window, "btnRemove"), Qt::LeftButton); }},
        {"an arrow key", [&] { QTest::keyClick(control<DesignView>(*window, "ImageEnView"), Qt::Key_Right); }},
        {"a drag", [&] {
             DesignView* view = control<DesignView>(*window, "ImageEnView");
             const QPoint from = view->toView(doc.layerBounds(doc.currentIndex())).center();
             QTest::mousePress(view, Qt::LeftButton, {}, from);
             QTest::mouseMove(view, from + QPoint(20, 10));
             QTest::mouseRelease(view, Qt::LeftButton, {}, from + QPoint(20, 10));
         }},
        {"Bold on the panel", [&] {
             doc.selectLayer(1);
             QTest::mouseClick(control<QCheckBox>(*window, "chkBold"), Qt::LeftButton);
         }},
    };
    // Each command must leave the layers, ignoring selection, and the undo step count exactly as
    // they were when the Send started.
    for (const auto& c : commands) {
        c.run();
        EXPECT_TRUE(layers() == sent) << c.what;
        EXPECT_EQ(doc.undoStack().count(), steps) << c.what;
    }
    // Had the Send ended partway, later commands would have run on an editable design, so the
    // checks above would no longer test the freeze.
    ASSERT_TRUE(window->FSending()) << "the Send ended before every command was tried";

    QStringList messages;
    KV_WAIT_TRUE(!(messages += takeMessages()).isEmpty(), 30000);
    EXPECT_EQ(messages.first(), QStringLiteral("Image sent successfully, Please put the badge on the NFC base!"));
    // The success message can come before the document is unfrozen, so the test waits for the
    // unfreeze before trying commands again.
    KV_WAIT_TRUE(!doc.isFrozen(), 10000);
    // Once the Send has ended the same commands work again.
    EXPECT_TRUE(action("actUndo")->isEnabled());
    // Paste adds the shape copied before the Send and Duplicate copies the current layer, so each
    // adds one layer.
    const int count = doc.image().layerCount();
    action("actPaste")->trigger();
    EXPECT_EQ(doc.image().layerCount(), count + 1);
    action("actDuplicate")->trigger();
    EXPECT_EQ(doc.image().layerCount(), count + 2);
}

TEST_F(DesignCommandsTest, AMissingPortIsShownOnSeparateLinesWithThePortTriedAndWhereToChooseOne)
{
    struct Case {
        const char* language;
        // Cases run in order, and the English case comes first because after translations are
        // applied they stay applied for the rest of the test.
        int localeId; ///< 0: the built-in English texts
        QString shown;
    };
    const Case cases[] = {
        {"English", 0,
         QStringLiteral("Device \"/dev/kvellis-no-such-port\" Open Error !!!\nThe serial port \"/dev/kvellis-no-such-port\" "
                        "does not exist.\nPort tried: \"/dev/kvellis-no-such-port\". Choose the base's port in the "
                        "Serial Port box.")},
        {"Chinese", 2052,
         QStringLiteral("设备“/dev/kvellis-no-such-port”打开错误！！！\n串口“/dev/kvellis-no-such-port”不存在。\n"
                        "尝试的端口：“/dev/kvellis-no-such-port”。请在“串口配置”框中选择底座的端口。")},
    };
    newThroughDialog(kBwr296);
    for (const Case& c : cases) {
        // For a translated case the language file is loaded from the resources, its texts are put
        // into the string table, and TranslationChanged makes the window take up the new texts.
        if (c.localeId != 0) {
            QString error;
            const auto file = LanguageFile::load(QStringLiteral(KVELLIS_SOURCE_DIR "/resources/language.dat"), &error);
            ASSERT_TRUE(file) << error.toStdString();
            ASSERT_NE(file->language(c.localeId), nullptr);
            strings.applyTranslations(file->language(c.localeId)->values);
            window->TranslationChanged();
        }
        control<QComboBox>(*window, "nrDeviceBox1")->setEditText(QStringLiteral("/dev/kvellis-no-such-port"));
        QTest::keyClick(control<QComboBox>(*window, "nrDeviceBox1"), Qt::Key_Return);
        QTest::mouseClick(control<QPushButton>(*window, "btnSend"), Qt::LeftButton);
        QStringList messages;
        KV_WAIT_TRUE(!(messages += takeMessages()).isEmpty(), 10000);
        // The message has three lines joined by '\n': the open error, the reason, and the port
        // tried with where to choose one.
        EXPECT_EQ(messages.first(), c.shown) << c.language;
        // Only '\n' may separate the lines; a '\r' in any of them fails the case.
        EXPECT_FALSE(messages.first().contains(QLatin1Char('\r'))) << c.language;
        EXPECT_FALSE(window->FSending());
    }
}

// Dev OTA and Base OTA read the port box at the click, as Send does: an emptied
// box never falls back on the port typed before, nor opens a port without a name.
TEST_F(DesignCommandsTest, TheFirmwareButtonsAskForAPortWhenTheBoxIsEmpty)
{
    auto* box = window->findChild<QComboBox*>(QStringLiteral("nrDeviceBox1"));
    ASSERT_NE(box, nullptr);
    // A port is typed and committed first, then the box is emptied without committing, so a button
    // that kept the earlier port would try it instead of asking for one.
    box->setEditText(QStringLiteral("/dev/kvellis-no-such-port"));
    QTest::keyClick(box, Qt::Key_Return);
    box->setEditText(QString());
    // Both firmware buttons are tried in turn, each on the same emptied box.
    for (const char* name : {"btnPedOTA", "btnDevOTA"}) {
        auto* button = window->findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        QStringList shown;
        KV_WAIT_TRUE(([&] {
            // Any visible message box is read and closed, whatever its name, so a box of another
            // kind would appear in shown and fail the comparison.
            for (QMessageBox* m : window->findChildren<QMessageBox*>()) {
                if (m->isVisible()) {
                    shown << m->text();
                    m->done(QMessageBox::Ok);
                }
            }
            return !shown.isEmpty();
        }()), 10000);
        EXPECT_EQ(shown, QStringList {strings.text(u"strNoPortChosen")}) << name;
    }
}

TEST(ChineseWindow, CaptionsAndErrorsFollowTheLanguageOfConfigXml)
{
    // The test builds its own window over a temporary resource directory, so the edited config.xml
    // and copied language.dat affect only this window.
    QTemporaryDir dir;
    QFile config(kShippedConfig);
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    QByteArray xml = config.readAll();
    // Only the LanguageID element changes; the rest of the shipped configuration stays as it is.
    xml.replace("<LanguageID>1033</LanguageID>", "<LanguageID>2052</LanguageID>");
    QFile chinese(dir.filePath(QStringLiteral("config.xml")));
    ASSERT_TRUE(chinese.open(QIODevice::WriteOnly));
    chinese.write(xml);
    chinese.close();
    ASSERT_TRUE(QFile::copy(QStringLiteral(KVELLIS_SOURCE_DIR "/resources/language.dat"), dir.filePath(QStringLiteral("language.dat"))));

    StringTable strings;
    MainWindowOptions options;
    options.resourceDir = dir.path();
    // The window reads its language from the resource directory when it is built, so languageId
    // and the captions are checked right after show.
    TfrmMain window(strings, options);
    window.show();
    EXPECT_EQ(window.languageId(), 2052);
    EXPECT_EQ(control<QPushButton>(window, "btnSend")->text(), QStringLiteral("发送"));
    EXPECT_EQ(control<QPushButton>(window, "btnBatch")->text(), QStringLiteral("批量"));
    EXPECT_EQ(control<QAction>(window, "actUndo")->text(), QStringLiteral("撤销"));

    // An error of the core reaches the person in Chinese, its cause too.
    const QString foreign = dir.filePath(QStringLiteral("notes.wt"));
    QFile f(foreign);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("just some notes");
    f.close();
    // The file has the template extension but is not a template; the core's error and its cause
    // are shown as one translated sentence.
    window.openTemplateChecked(foreign);
    QString shown;
    for (QMessageBox* box : window.findChildren<QMessageBox*>())
        if (box->isVisible()) {
            shown = box->text();
            box->done(QMessageBox::Ok);
        }
    EXPECT_EQ(shown, QStringLiteral("无法打开模板“notes.wt”：它不是 Kvellis 模板文件。"));

    // Qt's own texts (dialog buttons) are in Chinese too.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));

    QTest::mouseClick(control<QPushButton>(window, "btnOpen"), Qt::LeftButton);
    QFileDialog* open = window.findChild<QFileDialog*>(QStringLiteral("dlgOpenLayers"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->nameFilters(), QStringList{QStringLiteral("模板文件 (*.wt)")});
    open->reject();
    // The header, the position label, a new text and the shape names follow the language.
    window.newDesign({kBwr296, 296, 128, {0xFF000000, 0xFFFFFFFF, 0xFFFF0000}, 1});
    EXPECT_EQ(control<QLabel>(window, "lblSelectedLayer")->text(), QStringLiteral("图层 0（背景）"));
    QTest::mouseClick(control<QPushButton>(window, "btnText"), Qt::LeftButton);
    EXPECT_EQ(window.document().image().currentLayer().text, QStringLiteral("文本"));
    EXPECT_EQ(control<QLabel>(window, "lblSelectedLayer")->text(), QStringLiteral("图层 1（文本）"));
    // Undo names its step in the language's own phrase, without a space.
    EXPECT_EQ(control<QAction>(window, "actUndo")->text(),
              QStringLiteral("撤销") + strings.text(u"btnTextCaption"));
    // The position label shows the new text's X and Y of 40, the same default origin as the
    // English text insert.
    EXPECT_TRUE(control<QLabel>(window, "lblRectangle")->text().startsWith(QStringLiteral("X：40，Y：40，"))) << control<QLabel>(window, "lblRectangle")->text().toStdString();
    auto* shapes = window.findChild<QComboBox*>(QStringLiteral("cbbShape"));
    ASSERT_NE(shapes, nullptr);
    // Item 4 of the shape list must show the translated name.
    EXPECT_EQ(shapes->itemText(4), QStringLiteral("矩形"));
}

/// Send decodes the barcodes first: a code shrunk below 2 pixels a module is
/// questioned and Cancel sends nothing; "Send anyway" and a code at its own
/// size go out.
TEST_F(DesignCommandsTest, ABarcodeShrunkBelowTwoPixelsAModuleIsQuestionedBeforeSend)
{
    BaseSimulator sim;
    std::mutex mutex;
    // Counts pictures the simulated base received; guarded by mutex because the test reads it
    // while the saver may update it.
    int received = 0;
    installImageSaver(sim, dir.filePath(QStringLiteral("received")), kShippedConfig, [&](const QString&) {
        std::lock_guard lock(mutex);
        ++received;
    });
    sim.start();
    newThroughDialog(kBwr296);
    QTest::mouseClick(control<QPushButton>(*window, "btnBarcode"), Qt::LeftButton);
    const int index = window->document().currentIndex();
    const DesignLayer ownSize = current();
    DesignLayer shrunk = ownSize;
    shrunk.width = ownSize.picture().width() / 3;
    shrunk.height = ownSize.picture().height() / 3;
    // The shrunk size is written back as one undo step; ownSize is kept to restore the readable
    // size later.
    window->document().setLayer(index, shrunk, QStringLiteral("shrink"));
    control<QComboBox>(*window, "nrDeviceBox1")->setEditText(sim.portPath());
    QTest::keyClick(control<QComboBox>(*window, "nrDeviceBox1"), Qt::Key_Return);

    auto question = [this]() -> QMessageBox* {
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            if (box->isVisible() && box->objectName() == QStringLiteral("barcodeSendBox"))
                return box;
        return nullptr;
    };
    // The base is asked for its version first; the question follows its answer.
    QTest::mouseClick(control<QPushButton>(*window, "btnSend"), Qt::LeftButton);
    // The question appears only after the base has answered the version request, so the test waits
    // for it instead of checking at once.
    KV_WAIT_TRUE(question() != nullptr, 10000);
    QMessageBox* box = question();
    EXPECT_EQ(box->text(), QStringLiteral("The QR code \"123456\" cannot be read on this badge: its modules are smaller than 2 pixels."));
    // A second Send click while the question is open must not open another question or start
    // another Send.
    QTest::mouseClick(control<QPushButton>(*window, "btnSend"), Qt::LeftButton); // a second click while asking asks nothing more
    QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("btnCancelSend")), Qt::LeftButton);
    // A short pause lets anything the cancelled Send might still do show up before the checks
    // below.
    QTest::qWait(300);
    EXPECT_FALSE(window->FSending());
    EXPECT_TRUE(takeMessages().isEmpty()); // cancelled: nothing sent, nothing said
    EXPECT_EQ(question(), nullptr);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(received, 0);
    }

    // The second attempt asks again, since the barcode is still shrunk, and this time Send anyway
    // sends it.
    QTest::mouseClick(control<QPushButton>(*window, "btnSend"), Qt::LeftButton);
    KV_WAIT_TRUE(question() != nullptr, 10000);
    box = question();
    QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("btnSendAnyway")), Qt::LeftButton);
    QStringList messages;
    KV_WAIT_TRUE(!(messages += takeMessages()).isEmpty(), 30000);
    EXPECT_EQ(messages.first(), QStringLiteral("Image sent successfully, Please put the badge on the NFC base!"));

    // At its own size the code reads: no question. (The design stays as it was
    // sent until the Send has ended.)
    KV_WAIT_TRUE(!window->document().isFrozen(), 10000);
    window->document().setLayer(index, ownSize, QStringLiteral("grow"));
    QTest::mouseClick(control<QPushButton>(*window, "btnSend"), Qt::LeftButton);
    // At its own size the barcode reads, so no question appears and the Send goes straight out.
    EXPECT_EQ(question(), nullptr);
    messages.clear();
    KV_WAIT_TRUE(!(messages += takeMessages()).isEmpty(), 30000);
    EXPECT_EQ(messages.first(), QStringLiteral("Image sent successfully, Please put the badge on the NFC base!"));
    // Two pictures in total: the one sent anyway and the one at the barcode's own size; the
    // cancelled attempt sent nothing.
    KV_WAIT_TRUE([&] { std::lock_guard lock(mutex); return received == 2; }(), 10000);
}

/// The Image page as a person meets it: a photo is dithered with Atkinson
/// instead of the default, the badge preview follows, Ctrl+Z goes back, and
/// the saved template keeps the method and shows it again when opened.
TEST_F(DesignCommandsTest, TheDitheringMethodChosenOnTheImagePageIsPreviewedUndoneSavedAndShownAgain)
{
    newThroughDialog(kBwr296);
    QImage picture(96, 48, QImage::Format_RGB32);
    // The channels stay within 0 to 255: at x = 95 red is 255 − 190 = 65, at y = 47 green is 200 −
    // 141 = 59, and blue tops out at 95 + 47 = 142.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(255 - x * 2, 200 - y * 3, x + y));
    const QString file = dir.filePath(QStringLiteral("gradient.png"));
    ASSERT_TRUE(picture.save(file));
    QTest::mouseClick(control<QPushButton>(*window, "btnImg"), Qt::LeftButton);
    answerFileDialog("dlgOpenPicture", file);
    const int index = window->document().currentIndex();
    // The picture is the first layer inserted over the new design, so it sits at index 1 and is
    // current.
    ASSERT_EQ(index, 1);
    window->activateWindow();
    // The window must be active so the keys sent below reach it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // The interface is queried anew on every call, so each check reads the combo box as it
    // currently is.
    auto methodBox = [this] {
        return QAccessible::queryAccessibleInterface(
            window->findChild<QComboBox*>(QStringLiteral("cbbDitherMethod")));
    };
    ASSERT_NE(methodBox(), nullptr);
    EXPECT_EQ(methodBox()->object()->property("accessibleName").toString(), QStringLiteral("Dithering method"));
    // A new picture starts with the default method, and the preview taken now is the one Undo must
    // bring back.
    EXPECT_EQ(methodBox()->text(QAccessible::Value), QStringLiteral("Floyd–Steinberg 0.75"));
    window->refreshPreview();
    const QImage classic = window->badgePreview();

    chooseByKeyboard(methodBox(), QStringLiteral("Atkinson"));
    const DesignLayer& layer = window->document().image().layer(index);
    EXPECT_EQ(effectiveDither(layer, index)->method, DitherMethod::Atkinson);
    window->refreshPreview();
    const QImage atkinson = window->badgePreview();
    // Atkinson must give a different preview from the default method on this gradient.
    EXPECT_NE(atkinson, classic);

    // Ctrl+Z undoes the method change: the layer, the combo box and the preview all return to the
    // default.
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(effectiveDither(window->document().image().layer(index), index)->method, DitherMethod::FloydSteinberg75);
    EXPECT_EQ(methodBox()->text(QAccessible::Value), QStringLiteral("Floyd–Steinberg 0.75"));
    window->refreshPreview();
    EXPECT_EQ(window->badgePreview(), classic);

    chooseByKeyboard(methodBox(), QStringLiteral("Atkinson"));
    const QString path = dir.filePath(QStringLiteral("atkinson.wt"));
    QTest::mouseClick(control<QPushButton>(*window, "btnSaveAs"), Qt::LeftButton);
    answerFileDialog("dlgSaveLayers", path);
    // This path already ends in ".wt", and the file must exist under exactly that name.
    ASSERT_TRUE(QFile::exists(path));

    newThroughDialog(kBwr296);
    QTest::mouseClick(control<QPushButton>(*window, "btnOpen"), Qt::LeftButton);
    answerFileDialog("dlgOpenLayers", path);
    ASSERT_TRUE(takeMessages().isEmpty());
    // Selecting the picture layer makes the Image page show that layer's method.
    window->document().selectLayer(1);
    const DesignLayer& opened = window->document().image().layer(1);
    ASSERT_TRUE(opened.dither.has_value());
    EXPECT_EQ(opened.dither->method, DitherMethod::Atkinson);
    EXPECT_EQ(opened.tag, 1); // programs that know only the Tag still dither it
    EXPECT_EQ(methodBox()->text(QAccessible::Value), QStringLiteral("Atkinson"));
    window->refreshPreview();
    // The reopened template renders the same preview as the Atkinson choice did before saving.
    EXPECT_EQ(window->badgePreview(), atkinson);
}
