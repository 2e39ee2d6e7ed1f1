// Putting a name on a badge: the words of a text layer typed in place on the
// design and in the Text page's field, each edit one undo step; and the window
// as a screen reader meets it, through accessible names only.
#include "WaitFor.h"
#include "WindowControls.h"
#include "MainWindowFixture.h"
#include "app/AppSettings.h"
#include "app/DesignView.h"
#include "app/InPlaceTextEditor.h"
#include "app/TfrmMain.h"
#include "app/ViewZoom.h"
#include "designer/DesignDocument.h"
#include "designer/FontChoice.h"
#include "designer/LayerRenderer.h"
#include "designer/TemplateFile.h"
#include "i18n/StringTable.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The numbers after the name are the design's width and height in pixels; the accessibility test
// later reads the background layer's box as W: 296, H: 128.
BadgeType badge296()
{
    return {QStringLiteral("2.9 inch BWR"), 296, 128, {0xFF000000, 0xFFFFFFFF, 0xFFFF0000}, 1};
}

class TextEditingTest : public MainWindowFixture {
protected:
    // Each test gets a fresh window with a new design on this badge, so layer 0 is the background
    // and the first text layer added sits at index 1, as the accessibility test's "Layer 1 (Text)"
    // shows.
    void SetUp() override
    {
        openWindow();
        window->newDesign(badge296());
    }

    DesignDocument& doc() { return window->document(); }
    // Looked up again on every call, so after a selection changes it returns the newly current
    // layer rather than the one current before.
    const DesignLayer& current() { return doc().image().layer(doc().currentIndex()); }

    /// A new text layer through the Text button; its index.
    int newTextLayer()
    {
        // The Text button both adds a text layer and makes it current, with the default words
        // "Text"; EXPECT records a failure but lets the calling test go on.
        QTest::mouseClick(control<QPushButton>(*window, "btnText"), Qt::LeftButton);
        EXPECT_EQ(current().kind(), LayerKind::Text);
        EXPECT_EQ(current().text, QStringLiteral("Text"));
        return doc().currentIndex();
    }

    // In design coordinates; tests pass it straight to the view as a click point, while the zoom
    // and context-menu tests convert a box with toView first.
    QPoint centreOf(int index) { return doc().layerBounds(index).center(); }

    /// The words as the saved template holds them.
    QString savedText(int index)
    {
        // Saving to the fixture's folder and loading it back with TemplateFile::load checks that
        // the words survive the file, not just the layer in memory.
        const QString path = dir.filePath(QStringLiteral("badge.wt"));
        doc().save(path);
        return TemplateFile::load(path).layers.at(index).text;
    }

    // Sent to the window itself, so undo goes through the window's shortcut rather than a direct
    // call on the undo stack.
    void undoWithCtrlZ() { QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier); }

    // Found by object name on each call; it returns null if there is no such field, which only the
    // field test asserts against.
    QPlainTextEdit* textField() { return window->findChild<QPlainTextEdit*>(QStringLiteral("memText")); }

};

} // namespace

TEST_F(TextEditingTest, ANameTypedInPlaceIsOneUndoStepSavedWithTheTemplate)
{
    const int index = newTextLayer();
    // Taken after the layer exists, so the single extra step expected below is the text edit
    // alone.
    const int steps = doc().undoStack().count();
    DesignView* view = control<DesignView>(*window, "ImageEnView");
    // A double-click on a text layer opens the in-place editor over it, focused, holding the
    // layer's words at the layer's rendered pixel size.
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(index));
    InPlaceTextEditor* editor = view->textEditor();
    ASSERT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Text"));
    EXPECT_EQ(editor->font().pixelSize(), LayerRenderer::layerQFont(current()).pixelSize());

    // Ctrl+A selects all so the typing replaces "Text"; Return inside the editor inserts a line
    // break instead of ending the edit, which gives the two-line name below.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("Ada Lovelace"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("Engineer"));
    // Nothing reaches the design before the edit ends.
    EXPECT_EQ(current().text, QStringLiteral("Text"));
    // Escape ends the edit and keeps the words: the layer changes only now, as one step whose undo
    // text is "Edit Text".
    QTest::keyClick(editor, Qt::Key_Escape);

    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(current().text, QStringLiteral("Ada Lovelace\nEngineer"));
    EXPECT_EQ(doc().undoStack().count(), steps + 1);
    EXPECT_EQ(doc().undoStack().undoText(), QStringLiteral("Edit Text"));
    EXPECT_EQ(savedText(index), QStringLiteral("Ada Lovelace\nEngineer"));
    // The Text page shows the same words.
    EXPECT_EQ(textField()->toPlainText(), QStringLiteral("Ada Lovelace\nEngineer"));

    // A single Ctrl+Z brings "Text" back, so the whole typed name was one step.
    undoWithCtrlZ();
    EXPECT_EQ(current().text, QStringLiteral("Text"));
}

TEST_F(TextEditingTest, EnterOrF2StartsEditingAndAClickElsewhereKeepsTheWords)
{
    // Each pass adds its own text layer, so the F2 pass edits a fresh "Text" layer and not the one
    // renamed to "Grace" in the Return pass.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_F2}) {
        const int index = newTextLayer();
        DesignView* view = control<DesignView>(*window, "ImageEnView");
        // Return and F2 reach the view only while it has the focus.
        view->setFocus();
        QTest::keyClick(view, key);
        InPlaceTextEditor* editor = view->textEditor();
        ASSERT_TRUE(editor->isVisible()) << key;
        // All the words are selected: typing replaces them.
        QTest::keyClicks(editor, QStringLiteral("Grace"));
        // A click on an empty part of the design ends the edit.
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(290, 125));
        // A click outside ends the edit and keeps what was typed, just as Escape does.
        EXPECT_FALSE(editor->isVisible());
        EXPECT_EQ(doc().image().layer(index).text, QStringLiteral("Grace")) << key;
    }
}

TEST_F(TextEditingTest, TheDesignsContextMenuEditsTheTextLayerClicked)
{
    const int index = newTextLayer();
    // The background is chosen first, so the right-click itself has to make the text layer
    // current, which is checked once the menu shows.
    doc().selectLayer(0);
    DesignView* view = control<DesignView>(*window, "ImageEnView");
    // toView turns the layer's design box into view pixels, so the click lands on the words
    // whatever the zoom.
    const QPoint onText = view->toView(doc().layerBounds(index)).center();
    // A right-click: the press, then the context-menu event the window system sends.
    QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, onText);
    // The same point is given as the local position and, through mapToGlobal, as the screen
    // position.
    QContextMenuEvent request(QContextMenuEvent::Mouse, onText, view->mapToGlobal(onText));
    QApplication::sendEvent(view, &request);
    auto* menu = window->findChild<QMenu*>(QStringLiteral("mnuDesignContext"));
    ASSERT_NE(menu, nullptr);
    // The menu may appear after a delay, so the test waits up to 5000 ms for it before reading the
    // current layer.
    KV_WAIT_TRUE(menu->isVisible(), 5000);
    ASSERT_EQ(doc().currentIndex(), index);
    // value(0) returns null rather than failing on an empty menu; the next assertion turns that
    // into a clear failure.
    QAction* edit = menu->actions().value(0);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("Edit Text"));
    ASSERT_TRUE(edit->isEnabled());
    const int steps = doc().undoStack().count();
    // Clicking inside the action's own rectangle chooses it as a user would; the editor then
    // opens, again waited for.
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(edit).center());
    InPlaceTextEditor* editor = view->textEditor();
    KV_WAIT_TRUE(editor->isVisible(), 5000);
    QTest::keyClicks(editor, QStringLiteral("Ada"));
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(doc().image().layer(index).text, QStringLiteral("Ada"));
    EXPECT_EQ(doc().undoStack().count(), steps + 1);

    // Only a text layer has words to edit.
    doc().selectLayer(0);
    // The same action object is checked again: with the background current it is disabled.
    EXPECT_FALSE(edit->isEnabled());
}

TEST_F(TextEditingTest, TheInPlaceEditorFollowsTheZoomAndTheScrollingAndStaysOneUndoStep)
{
    const int index = newTextLayer();
    const int steps = doc().undoStack().count();
    DesignView* view = control<DesignView>(*window, "ImageEnView");
    ViewZoom* zoom = window->findChild<ViewZoom*>();
    ASSERT_NE(zoom, nullptr);
    // At 400 percent every design coordinate is multiplied by four, so a box at x 10 and width 50
    // becomes x 40 and width 200; at400 is built by plain multiplication to check toView against
    // it.
    zoom->setPercent(400);
    const QRect design = doc().layerBounds(index);
    const QRect at400(design.x() * 4, design.y() * 4, design.width() * 4, design.height() * 4);
    ASSERT_EQ(view->toView(design), at400);

    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, at400.center());
    InPlaceTextEditor* editor = view->textEditor();
    ASSERT_TRUE(editor->isVisible());
    // Over the layer's zoomed box, the words at the zoomed size.
    EXPECT_EQ(editor->geometry(), at400);
    // layerQFont gives the unzoomed pixel size; the editor's font is that size times the zoom
    // factor, four here and two after the change below.
    const int designPixels = LayerRenderer::layerQFont(current()).pixelSize();
    EXPECT_EQ(editor->font().pixelSize(), designPixels * 4);

    // The zoom changing while editing moves and resizes the editor, Ctrl+wheel over it too.
    zoom->setPercent(200);
    ASSERT_TRUE(editor->isVisible());
    // At 200 percent the position is compared with toView, and the size is pinned to exactly twice
    // the design box.
    EXPECT_EQ(editor->geometry(), view->toView(design));
    EXPECT_EQ(editor->geometry().size(), design.size() * 2);
    EXPECT_EQ(editor->font().pixelSize(), designPixels * 2);
    const QPoint overWords = editor->rect().center();
    // One upward wheel notch of 120 with Ctrl held, sent to the editor's viewport; it must zoom
    // the view in past 2.0 while editing goes on and the editor keeps tracking the layer's box.
    QWheelEvent wheel(overWords, editor->mapToGlobal(overWords), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(editor->viewport(), &wheel);
    EXPECT_GT(view->zoom(), 2.0);
    ASSERT_TRUE(editor->isEditing());
    EXPECT_EQ(editor->geometry(), view->toView(design));
    // Back at 400 percent the editor returns exactly to at400.
    zoom->setPercent(400);
    EXPECT_EQ(editor->geometry(), at400);

    // Scrolling the zone carries the editor with the layer.
    auto* zone = window->findChild<QScrollArea*>(QStringLiteral("scrlbxDesignZone"));
    ASSERT_NE(zone, nullptr);
    // After scrolling fully right, the editor's origin and the layer's zoomed top-left are both
    // mapped into the scroll area's viewport; they agree only if the editor scrolled with the
    // view.
    zone->horizontalScrollBar()->setValue(zone->horizontalScrollBar()->maximum());
    const QWidget* port = zone->viewport();
    EXPECT_EQ(editor->mapTo(port, QPoint(0, 0)), view->mapTo(port, at400.topLeft()));

    // Still the edit session opened by the double-click despite all the zoom changes, so exactly
    // one step is added.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("Ada Lovelace"));
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(current().text, QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(doc().undoStack().count(), steps + 1);
    EXPECT_EQ(doc().undoStack().undoText(), QStringLiteral("Edit Text"));
    undoWithCtrlZ();
    EXPECT_EQ(current().text, QStringLiteral("Text"));
}

TEST_F(TextEditingTest, ClipboardKeysWorkInPlaceAndAnEmptyResultKeepsTheLayer)
{
    const int index = newTextLayer();
    // Counted so the end can show that emptying the words does not remove the layer.
    const int layers = doc().image().layerCount();
    DesignView* view = control<DesignView>(*window, "ImageEnView");
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(index));
    InPlaceTextEditor* editor = view->textEditor();
    // Select all and copy "Text", End moves the cursor after it, and paste appends a second copy.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("TextText"));
    // Cutting everything empties the editor and leaves "TextText" on the system clipboard.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("TextText"));
    // Escape with nothing left still commits: the layer stays, still a text layer, with empty
    // words.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(doc().image().layerCount(), layers);
    EXPECT_EQ(doc().image().layer(index).text, QString());
    EXPECT_EQ(doc().image().layer(index).kind(), LayerKind::Text);
}

TEST_F(TextEditingTest, ANameTypedInTheFieldShowsLiveAndIsOneUndoStep)
{
    const int index = newTextLayer();
    const int steps = doc().undoStack().count();
    QPlainTextEdit* field = textField();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isVisible());
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Text"));
    // The field needs the focus for Ctrl+A and the key clicks to act in it.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("Ada"));
    EXPECT_EQ(doc().image().layer(index).text, QStringLiteral("Ada")); // live
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(field, QStringLiteral("Lovelace"));
    // Every key typed in the field reaches the layer at once, yet all of them together add only
    // one undo step.
    EXPECT_EQ(doc().image().layer(index).text, QStringLiteral("Ada\nLovelace"));
    EXPECT_EQ(doc().undoStack().count(), steps + 1);
    EXPECT_EQ(savedText(index), QStringLiteral("Ada\nLovelace"));

    // Undo restores the layer's words and the field shows them again.
    undoWithCtrlZ();
    EXPECT_EQ(doc().image().layer(index).text, QStringLiteral("Text"));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Text"));
    // Typing again after the undo is a new step, not a part of the undone one.
    QTest::keyClicks(field, QStringLiteral("!"));
    // The count stays at steps + 1 instead of reaching steps + 2, because the undone step gives
    // way to the new one; canUndo shows the "!" can be undone.
    EXPECT_EQ(doc().undoStack().count(), steps + 1);
    EXPECT_TRUE(doc().undoStack().canUndo());
}

TEST_F(TextEditingTest, InsertFieldOffersTheColumnsOfTheListLastUsedAndTheDesignShowsThemAsWritten)
{
    // The menu's entries come from the settings' last list columns, read when the menu is about to
    // show, so aboutToShow is emitted by hand instead of opening the menu.
    AppSettings::setLastListColumns({QStringLiteral("Name"), QStringLiteral("Company")});
    const int index = newTextLayer();
    QPlainTextEdit* field = textField();
    // With all the words selected, the inserted field replaces them, so choosing "Company" leaves
    // exactly ${Company}.
    field->selectAll();
    auto* button = window->findChild<QToolButton*>(QStringLiteral("btnInsertField"));
    ASSERT_NE(button, nullptr);
    QMenu* menu = button->menu();
    emit menu->aboutToShow();
    QStringList offered;
    for (QAction* a : menu->actions())
        offered << a->text();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Name"), QStringLiteral("Company")}));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(doc().image().layer(index).text, QStringLiteral("${Company}"));

    // With no remembered columns the menu still holds one entry, disabled, rather than being
    // empty.
    AppSettings::setLastListColumns({});
    emit menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_FALSE(menu->actions().at(0)->isEnabled());
}

TEST_F(TextEditingTest, APhotoLayerStillReCapturesOnDoubleClick)
{
    // A text layer takes the double-click; any other layer leaves it to the window.
    DesignLayer shape(LayerKind::Shape);
    // A 40 by 40 shape at 10,10 has its centre at 30,30, where the double-click lands.
    shape.posX = 10;
    shape.posY = 10;
    shape.width = 40;
    shape.height = 40;
    doc().addLayer(shape, QStringLiteral("test"));
    int asked = 0;
    // The view's doubleClicked signal carries the double-click on to the window; counting it shows
    // it was passed on exactly once, with no editor opened.
    QObject::connect(control<DesignView>(*window, "ImageEnView"), &DesignView::doubleClicked, [&asked] { ++asked; });
    QTest::mouseDClick(control<DesignView>(*window, "ImageEnView"), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(control<DesignView>(*window, "ImageEnView")->textEditor()->isVisible());
}

namespace {

/// The accessible object below `root` with this role whose name is `name`
/// (or starts with it when `prefix`).
QAccessibleInterface* findAccessible(QAccessibleInterface* root, QAccessible::Role role, const QString& name,
                                     bool prefix = false)
{
    // A null root or child ends that branch with no match.
    if (!root)
        return nullptr;
    // Both must hold: the role, and the name matched in full or, when prefix is set, at its start.
    const QString n = root->text(QAccessible::Name);
    if (root->role() == role && (prefix ? n.startsWith(name) : n == name))
        return root;
    // A screen reader looking for a button does not walk the list's rows.
    if (root->role() == QAccessible::List && role != QAccessible::ListItem)
        return nullptr;
    // Depth first over the children in order, so the first match in tree order is returned.
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* found = findAccessible(root->child(i), role, name, prefix))
            return found;
    return nullptr;
}

// Matches on the description alone, whatever the role, depth first; unlike findAccessible it also
// walks into lists.
QAccessibleInterface* byDescription(QAccessibleInterface* root, const QString& description)
{
    if (!root)
        return nullptr;
    if (root->text(QAccessible::Description) == description)
        return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* found = byDescription(root->child(i), description))
            return found;
    return nullptr;
}

} // namespace

TEST_F(TextEditingTest, AScreenReaderReadsEveryDynamicLabelAndEveryLayerRow)
{
    // As with a screen reader attached: views tell it about their changes.
    QAccessible::setActive(true);
    // The window's accessible root; every lookup below starts from it.
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window.get());
    ASSERT_NE(top, nullptr);
    // Through accessible names only: the Text button, the Text field, the layer list.
    QAccessibleInterface* textButton = findAccessible(top, QAccessible::Button, QStringLiteral("Text"));
    ASSERT_NE(textButton, nullptr);
    // Pressed through the action interface, as assistive technology does, not with a mouse click.
    textButton->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    KV_WAIT_EQ(doc().image().layerCount(), 2, 5000); // the press is animated
    // The Text field is the editable text named "Text"; its whole content is replaced through the
    // editable-text interface, from 0 to its character count.
    QAccessibleInterface* field = findAccessible(top, QAccessible::EditableText, QStringLiteral("Text"));
    ASSERT_NE(field, nullptr);
    field->editableTextInterface()->replaceText(0, field->textInterface()->characterCount(), QStringLiteral("Ada Lovelace"));

    // The two labels are found by their descriptions, because their names change with the
    // selection.
    QAccessibleInterface* selected = byDescription(top, QStringLiteral("Selected layer"));
    ASSERT_NE(selected, nullptr);
    // After the press the new text layer, index 1, is current, and the label names it by index and
    // kind.
    EXPECT_EQ(selected->text(QAccessible::Name), QStringLiteral("Layer 1 (Text)"));
    QAccessibleInterface* rect = byDescription(top, QStringLiteral("Layer position and size"));
    ASSERT_NE(rect, nullptr);
    const DesignLayer& l = current();
    EXPECT_EQ(rect->text(QAccessible::Name),
              QStringLiteral("X: %1, Y: %2, W: %3, H: %4").arg(l.posX).arg(l.posY).arg(l.width).arg(l.height));

    QAccessibleInterface* list = findAccessible(top, QAccessible::List, QStringLiteral("Layers"));
    ASSERT_NE(list, nullptr);
    QStringList rows;
    // Only ListItem children are counted as rows; the text layer's row comes before the
    // background's and already shows the words put in through the field.
    for (int i = 0; i < list->childCount(); ++i)
        if (list->child(i)->role() == QAccessible::ListItem)
            rows << list->child(i)->text(QAccessible::Name);
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Text: Ada Lovelace"), QStringLiteral("Background")}));

    // Choosing the background row by its action makes it current; both labels follow.
    QAccessibleInterface* background = findAccessible(list, QAccessible::ListItem, QStringLiteral("Background"));
    ASSERT_NE(background, nullptr);
    ASSERT_NE(background->actionInterface(), nullptr);
    // The row's toggle action makes the background current; both labels follow, the background
    // covering the whole 296 by 128 badge from 0,0.
    background->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(doc().currentIndex(), 0);
    EXPECT_EQ(selected->text(QAccessible::Name), QStringLiteral("Layer 0 (Background)"));
    EXPECT_EQ(rect->text(QAccessible::Name), QStringLiteral("X: 0, Y: 0, W: 296, H: 128"));
}

namespace {

/// Words as an input method hands them over (keys cannot type Chinese).
void commit(QWidget* field, const QString& words)
{
    // Only a commit string, no preedit, so the widget takes the words as finished input at the
    // cursor, replacing any selection.
    QInputMethodEvent event;
    event.setCommitString(words);
    QApplication::sendEvent(field, &event);
}

} // namespace

TEST_F(TextEditingTest, TheFontListNamesTheFiveFontsFirstThenEveryInstalledFamily)
{
    auto* fonts = window->findChild<QComboBox*>(QStringLiteral("cbbFontName"));
    ASSERT_NE(fonts, nullptr);
    // These five come first, in exactly this order, before the installed families.
    const QStringList named{QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun"), QStringLiteral("KaiTi"),
                            QStringLiteral("SimHei"), QStringLiteral("DengXian")};
    // More entries than the five, so at least one installed family follows them.
    ASSERT_GT(fonts->count(), named.size());
    for (int i = 0; i < named.size(); ++i) {
        EXPECT_EQ(fonts->itemText(i), named[i]);
        // None of them is installed here: the tooltip names the Chinese font that draws it.
        const QString substitute = FontChoice::substituteFor(named[i]);
        // The substitute must be a family the font database lists for Simplified Chinese, and the
        // entry's tooltip must mention it.
        ASSERT_FALSE(substitute.isEmpty()) << named[i].toStdString();
        EXPECT_TRUE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).contains(substitute));
        EXPECT_TRUE(fonts->itemData(i, Qt::ToolTipRole).toString().contains(substitute));
    }
    QStringList rest;
    // Every entry after the first five must be a family FontChoice reports as installed.
    for (int i = named.size(); i < fonts->count(); ++i)
        rest << fonts->itemText(i);
    EXPECT_TRUE(rest.contains(QStringLiteral("DejaVu Sans")));
    for (const QString& f : rest)
        EXPECT_TRUE(FontChoice::isInstalled(f)) << f.toStdString();
}

TEST_F(TextEditingTest, AChineseNameIsDrawnWithAChineseFontAndCharactersNoFontHasAreWarnedOf)
{
    const int index = newTextLayer();
    QPlainTextEdit* field = textField();
    field->setFocus();
    // selectAll so the committed words replace "Text" instead of joining it.
    field->selectAll();
    commit(field, QStringLiteral("李雷"));
    // Drawn with real glyphs: no warning, and the layer is not blank.
    EXPECT_EQ(FontChoice::missingCharacters(LayerRenderer::layerQFont(doc().image().layer(index)), QStringLiteral("李雷")),
              QString());
    // An empty status message means no missing-character warning was shown.
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());

    // A code point above U+FFFF, so in UTF-16 this one character is two units; the status bar must
    // then name it.
    const QString nowhere = QString::fromUcs4(U"\U0010FFFD");
    commit(field, nowhere);
    // Appended, since after the first commit the cursor sits after the Chinese words with nothing
    // selected.
    EXPECT_EQ(doc().image().layer(index).text, QStringLiteral("李雷") + nowhere);
    EXPECT_TRUE(window->statusBar()->currentMessage().contains(nowhere)) << window->statusBar()->currentMessage().toStdString();
    // Taking the character out takes the warning away.
    QTest::keyClick(field, Qt::Key_Backspace);
    if (doc().image().layer(index).text.size() > 2) // a surrogate pair may take two
        QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(doc().image().layer(index).text, QStringLiteral("李雷"));
    // With the words back to the two Chinese characters the warning is gone.
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
}

TEST_F(TextEditingTest, ThePortBoxTakesTextPutInWithoutAFocusChangeAndAnEmptyBoxChoosesNone)
{
    // The accessible interface of the combo's line edit is used, so its text can be replaced
    // without the box taking the focus.
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(control<QComboBox>(*window, "nrDeviceBox1")->lineEdit());
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->editableTextInterface(), nullptr);
    // As assistive technology does it: the text changes, the focus stays where it was.
    const QString path = QStringLiteral("/dev/kvellis-typed-port");
    // Replacing the whole text with a path makes it the chosen port at once, and the port status
    // label shows it, with no focus change or Enter.
    box->editableTextInterface()->replaceText(0, box->textInterface()->characterCount(), path);
    EXPECT_FALSE(control<QComboBox>(*window, "nrDeviceBox1")->hasFocus());
    EXPECT_EQ(window->chosenPort(), path);
    EXPECT_TRUE(control<QLabel>(*window, "lblStatusPort")->text().contains(path));

    // Deleting all the text leaves no port chosen: chosenPort becomes empty.
    box->editableTextInterface()->deleteText(0, box->textInterface()->characterCount());
    EXPECT_EQ(window->chosenPort(), QString());
}
