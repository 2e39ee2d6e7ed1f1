// The File menu: its commands and keys, Save to the design's own file, Open
// Recent kept in the settings, and the exported badge picture, which is the
// command line's render byte for byte.
#include "MainWindowFixture.h"
#include "WindowControls.h"
#include "app/AppSettings.h"
#include "app/FileMenu.h"
#include "app/TfrmMain.h"
#include "designer/DesignDocument.h"
#include "i18n/StringTable.h"
#include "transfer/ProductCatalog.h"

#include "CliRunner.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Path of the catalog shipped in the source tree, built by joining the KVELLIS_SOURCE_DIR macro to
// the literal. newDesign and the command-line render both read this one file, so both pictures
// start from the same catalog.
const QString kShippedConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");

// Runs on top of MainWindowFixture, which provides window, dir and control as used below. Each
// test starts with an empty recent-file list, so counts and order from earlier runs do not carry
// over.
class FileMenuTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        useShippedCatalog();
        // The list columns are reset before openWindow, which comes last, so the window opens on a
        // known state.
        AppSettings::setLastListColumns({});
        // Entries are removed one at a time until the list is empty. openWindow runs afterwards,
        // so Open Recent starts with nothing in it.
        for (const QString& f : AppSettings::recentFiles())
            AppSettings::removeRecentFile(f);
        openWindow();
    }

    /// A new design for the first type of the shipped catalog, with a text layer.
    void newDesign()
    {
        // front() needs a catalog with at least one product type. The item's name, size, palette
        // and type value make up the new design.
        const ProductItem item = ProductCatalog(kShippedConfig).items().front();
        window->newDesign({item.name, item.width(), item.height(), item.palette, item.typeVal});
        // Adding a text layer gives the design content, so it is modified and there is something
        // to save.
        QTest::mouseClick(control<QPushButton>(*window, "btnText"), Qt::LeftButton);
    }

    // Returns nullptr when no action has that object name. The tests check for that with ASSERT_NE
    // before they use the action.
    QAction* action(const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name)); }

    // Only a visible dialog with that name counts, so a dialog of the same name left hidden from
    // an earlier use is ignored. nullptr therefore means the command opened no dialog.
    QFileDialog* shownDialog(const char* name)
    {
        for (QFileDialog* d : window->findChildren<QFileDialog*>())
            if (d->isVisible() && d->objectName() == QLatin1String(name))
                return d;
        return nullptr;
    }

    // Collects the text of every visible box named messageBox and closes each one with Ok. A test
    // can then check what was said without a box staying open.
    QStringList messages()
    {
        QStringList texts;
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            if (box->isVisible() && box->objectName() == QStringLiteral("messageBox")) {
                texts << box->text();
                box->done(QMessageBox::Ok);
            }
        return texts;
    }
};

} // namespace

TEST_F(FileMenuTest, TheFileMenuComesFirstWithItsCommandsAndKeys)
{
    QMenu* file = window->findChild<QMenu*>(QStringLiteral("mnuFile"));
    ASSERT_NE(file, nullptr);
    // File has to be the first entry of the menu bar.
    EXPECT_EQ(window->menuBar()->actions().constFirst(), file->menuAction());
    EXPECT_EQ(file->title(), QStringLiteral("&File"));
    // Each row gives an action name, its expected shortcut and its text. An empty QKeySequence
    // means Export badge picture has no key.
    const struct {
        const char* name;
        QKeySequence keys;
        const char* text;
    } rows[] = {
        {"actNew", QKeySequence(Qt::CTRL | Qt::Key_N), "&New..."},
        {"actOpen", QKeySequence(Qt::CTRL | Qt::Key_O), "&Open..."},
        {"actSave", QKeySequence(Qt::CTRL | Qt::Key_S), "&Save"},
        {"actSaveAs", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), "Save &As..."},
        {"actExportPicture", QKeySequence(), "&Export badge picture..."},
        {"actQuit", QKeySequence(Qt::CTRL | Qt::Key_Q), "&Quit"},
    };
    for (const auto& r : rows) {
        QAction* a = action(r.name);
        ASSERT_NE(a, nullptr) << r.name;
        EXPECT_EQ(a->shortcut(), r.keys) << r.name;
        EXPECT_EQ(a->text(), QString::fromUtf8(r.text)) << r.name;
    }
    // The Edit menu stays where it was, after File.
    EXPECT_EQ(window->menuBar()->actions().at(1)->menu()->objectName(), QStringLiteral("mnuEdit"));
}

TEST_F(FileMenuTest, CtrlSSavesANewDesignThroughTheDialogAndThenToItsFile)
{
    newDesign();
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    // A design without a file name has nowhere to go, so Ctrl+S opens the save dialog instead of
    // writing.
    QFileDialog* dialog = shownDialog("dlgSaveLayers");
    ASSERT_NE(dialog, nullptr);
    const QString path = dir.filePath(QStringLiteral("named.wt"));
    dialog->selectFile(path);
    // QFileDialog::accept is protected, while QDialog::accept is public. The cast makes the call
    // possible, and virtual dispatch still runs the file dialog's accept.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(QFile::exists(path));
    // A successful save puts its path at the front of the recent list.
    EXPECT_EQ(AppSettings::recentFiles().value(0), path);

    // The file is deleted so the second Ctrl+S can be seen to write it again.
    QFile::remove(path);
    // A shape click marks the design modified again, giving the second save something to do.
    QTest::mouseClick(control<QPushButton>(*window, "btnShape"), Qt::LeftButton);
    ASSERT_TRUE(window->document().isModified());
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    // Once a file name is known, Ctrl+S writes straight to it and no dialog opens.
    EXPECT_EQ(shownDialog("dlgSaveLayers"), nullptr);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(window->document().isModified());
}

TEST_F(FileMenuTest, OpenRecentKeepsTheLastEightAndDropsAFileThatIsGone)
{
    newDesign();
    QStringList paths;
    // Nine saves, each path prepended, so paths runs newest first, the same order the recent list
    // keeps. After the loop paths[0] is t8.wt and t0.wt is last.
    for (int i = 0; i < 9; ++i) {
        paths.prepend(dir.filePath(QStringLiteral("t%1.wt").arg(i)));
        window->document().save(paths.first());
    }
    // Only the eight newest paths are kept: t0.wt, the oldest, has dropped off.
    EXPECT_EQ(AppSettings::recentFiles(), paths.mid(0, 8));

    auto* file = window->findChild<FileMenu*>();
    ASSERT_NE(file, nullptr);
    // The recent menu is filled when it is about to show, so the signal is emitted by hand before
    // its actions are read.
    emit file->recentMenu()->aboutToShow();
    const QList<QAction*> offered = file->recentMenu()->actions();
    ASSERT_EQ(offered.size(), 8);
    // Each entry carries its file path in data(), newest first.
    EXPECT_EQ(offered.at(0)->data().toString(), paths.at(0));

    // Opening one of them: it comes first again (and the design is that file).
    offered.at(3)->trigger();
    // Triggering entry 3 (t5.wt) opens that file and moves it back to the front of the list.
    EXPECT_EQ(window->document().fileName(), paths.at(3));
    EXPECT_EQ(AppSettings::recentFiles().value(0), paths.at(3));

    // A file that is gone: said, and taken off the list.
    QFile::remove(paths.at(1));
    // t7.wt, paths[1], is deleted from disk. The menu is rebuilt and its entry is triggered to
    // test a file that is gone.
    emit file->recentMenu()->aboutToShow();
    for (QAction* a : file->recentMenu()->actions())
        if (a->data().toString() == paths.at(1))
            a->trigger();
    // messages() also closes the box, so exactly one message is expected.
    const QStringList said = messages();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.first().contains(QStringLiteral("no longer exists")));
    EXPECT_FALSE(AppSettings::recentFiles().contains(paths.at(1)));
    // The failed open leaves the design that was already open in place.
    EXPECT_EQ(window->document().fileName(), paths.at(3));
}

TEST_F(FileMenuTest, TheExportedBadgePictureIsWhatRenderWrites)
{
    newDesign();
    const QString wt = dir.filePath(QStringLiteral("export.wt"));
    window->document().save(wt);
    auto* file = window->findChild<FileMenu*>();
    const QString exported = dir.filePath(QStringLiteral("export.png"));
    // Called directly with a path, so the dialog is bypassed for this byte comparison.
    file->exportBadgePicture(exported);

    const QString rendered = dir.filePath(QStringLiteral("render.png"));
    // Renders the same saved file with the same config through the command line. The two PNG files
    // are compared byte for byte.
    const CliRun render =
        runCli({QStringLiteral("render"), QStringLiteral("--config"), kShippedConfig, wt, QStringLiteral("-o"), rendered});
    ASSERT_EQ(render.exitCode, 0) << render.err.toStdString();
    QFile a(exported), b(rendered);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());

    // Through the menu and its dialog.
    action("actExportPicture")->trigger();
    // The menu command opens a dialog named dlgExportPicture.
    QFileDialog* dialog = shownDialog("dlgExportPicture");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export badge picture")); // a title, not the menu's "..."
    dialog->selectFile(dir.filePath(QStringLiteral("menu.png")));
    static_cast<QDialog*>(dialog)->accept();
    // Through the dialog, the export is compared with the render as a decoded QImage rather than
    // as bytes.
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("menu.png"))), QImage(rendered));
}
