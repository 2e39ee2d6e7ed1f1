// Badges for a list from the window: the sample list sent row after row to the
// simulated base, waiting for Next, with stop and going on later.
#include "WaitFor.h"
#include "WindowControls.h"
#include "app/TfrmBatch.h"
#include "app/TfrmMain.h"
#include "basesim/BaseSimulator.h"
#include "i18n/StringTable.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace {

const QString kSamples = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples");
const QString kShippedConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");

// Each test gets a temporary folder with the configuration and a copy of the sample list, a
// simulated base that records every image it receives, and a main window pointed at both with the
// list design open.
class BatchWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::copy(kShippedConfig, dir.filePath(QStringLiteral("config.xml"))));
        // The record is written beside the list: a copy in the temporary folder.
        list = dir.filePath(QStringLiteral("visitors.csv"));
        ASSERT_TRUE(QFile::copy(kSamples + QStringLiteral("/visitors.csv"), list));
        // The type code is ignored; only the image bytes are kept, under the mutex that received()
        // also takes.
        sim.setImageHook([this](int, const ByteArray& data) {
            std::lock_guard lock(mutex);
            images.push_back(data);
        });
        sim.start();
        MainWindowOptions options;
        options.resourceDir = dir.path();
        options.port = sim.portPath();
        window = std::make_unique<TfrmMain>(strings, options);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->openTemplateChecked(kSamples + QStringLiteral("/visitor-list.wt"));
        ASSERT_TRUE(window->document().hasDesign());
    }

    // Opens the list through the Batch button and its file dialog. Returns null when the dialog
    // does not appear or no batch window is visible.
    TfrmBatch* openBatch()
    {
        QTest::mouseClick(control<QPushButton>(*window, "btnBatch"), Qt::LeftButton);
        QFileDialog* dialog = window->findChild<QFileDialog*>(QStringLiteral("dlgOpenList"));
        if (!dialog)
            return nullptr;
        dialog->selectFile(list);
        static_cast<QDialog*>(dialog)->accept();
        // A closed batch window can linger as a child until it is destroyed, so only a visible one
        // is returned.
        for (TfrmBatch* b : window->findChildren<TfrmBatch*>())
            if (b->isVisible())
                return b;
        return nullptr;
    }

    int received()
    {
        std::lock_guard lock(mutex);
        // Only the number of images is returned, read under the same lock the hook takes.
        return int(images.size());
    }

    QString status(TfrmBatch* batch, int row) const
    {
        // The status is the last column, so adding columns to the table does not move it.
        return batch->tblRows->item(row, batch->tblRows->columnCount() - 1)->text();
    }

    QTemporaryDir dir;
    QString list;
    BaseSimulator sim;
    std::mutex mutex;
    std::vector<ByteArray> images;
    StringTable strings;
    std::unique_ptr<TfrmMain> window;
};

} // namespace

TEST_F(BatchWindowTest, TheListIsSentRowByRowWaitingForNextAndGoesOnAfterAStop)
{
    TfrmBatch* batch = openBatch();
    ASSERT_NE(batch, nullptr);
    ASSERT_EQ(batch->tblRows->rowCount(), 3);
    EXPECT_EQ(batch->tblRows->item(1, 0)->text(), QStringLiteral("Smith, Bo"));
    const QImage first = batch->rowPreview(0);
    const QImage second = batch->rowPreview(1);
    ASSERT_FALSE(first.isNull());
    // The rows differ only in their fields, so different previews show that each row is drawn with
    // its own values.
    EXPECT_NE(first, second); // each row shows its own name
    // The window's badge preview shows the row at hand.
    batch->tblRows->setCurrentCell(1, 0);
    // Making row 1 current puts exactly that row's image into the main window's preview.
    EXPECT_EQ(window->badgePreview(), second);
    batch->tblRows->clearSelection(); // no row chosen: every row not sent yet

    QTest::mouseClick(batch->btnSendList, Qt::LeftButton);
    // The first badge goes out without a Next; after it, the prompt names the second row and its
    // position, 2 of 3.
    KV_WAIT_EQ(status(batch, 0), QStringLiteral("Sent"), 30000);
    EXPECT_EQ(batch->lblPrompt->text(), QStringLiteral("Put badge 2 of 3 (Smith, Bo) on the base, then press Next"));
    EXPECT_TRUE(batch->btnNext->isEnabled());
    EXPECT_EQ(received(), 1);
    // Nothing more goes out until Next.
    QTest::qWait(300);
    // A count still at 1 after the 300 ms pause shows that the run is holding at the prompt.
    EXPECT_EQ(received(), 1);

    QTest::mouseClick(batch->btnStop, Qt::LeftButton);
    // Stop ends the run at once: this is checked right after the click, with no wait.
    EXPECT_FALSE(batch->running());
    batch->close();
    // No message box for each badge of a list.
    for (QMessageBox* box : window->findChildren<QMessageBox*>())
        EXPECT_FALSE(box->isVisible()) << box->text().toStdString();
    // Waiting until no batch window is left means the next openBatch cannot pick up the old one.
    KV_WAIT_TRUE(window->findChildren<TfrmBatch*>().isEmpty(), 5000);

    // The record beside the list lets the list go on with the two rows left.
    batch = openBatch();
    ASSERT_NE(batch, nullptr);
    // The reopened window reads the record, so row 0 shows as sent without being sent again.
    EXPECT_EQ(status(batch, 0), QStringLiteral("Sent"));
    EXPECT_TRUE(batch->lblPrompt->text().startsWith(QStringLiteral("1 of 3 badges"))) << batch->lblPrompt->text().toStdString();
    QTest::mouseClick(batch->btnSendList, Qt::LeftButton);
    // The second run starts at row 1, the first row not yet sent.
    KV_WAIT_EQ(status(batch, 1), QStringLiteral("Sent"), 30000);
    QTest::mouseClick(batch->btnSkip, Qt::LeftButton); // row 3 is skipped
    EXPECT_EQ(status(batch, 2), QStringLiteral("Skipped"));
    EXPECT_EQ(received(), 2);
    // Two sent means row 0 from the first run and row 1 from this one; the skipped row is not
    // counted.
    EXPECT_EQ(batch->lblPrompt->text(), QStringLiteral("2 of 3 badges of this list are sent."));
    EXPECT_TRUE(sim.violations().isEmpty()) << sim.violations().join(u'\n').toStdString();
}

TEST_F(BatchWindowTest, TheStatusColumnHasItsOwnHeaderAndNoRowIsChosenAtFirst)
{
    TfrmBatch* batch = openBatch();
    ASSERT_NE(batch, nullptr);
    const int last = batch->tblRows->columnCount() - 1;
    // The status column comes last, with the badge column just before it.
    EXPECT_EQ(batch->tblRows->horizontalHeaderItem(last)->text(), QStringLiteral("Status"));
    EXPECT_EQ(batch->tblRows->horizontalHeaderItem(last - 1)->text(), QStringLiteral("Badge"));
    EXPECT_TRUE(batch->tblRows->selectionModel()->selectedRows().isEmpty());
    // Row 0 is current but not selected: the window shows it without choosing it.
    EXPECT_EQ(batch->tblRows->currentRow(), 0); // shown, not chosen
}

TEST_F(BatchWindowTest, AChosenRowLimitsTheRunToIt)
{
    TfrmBatch* batch = openBatch();
    ASSERT_NE(batch, nullptr);
    // A row is chosen by the tick in its first cell, and chosenRows gives table indices counted
    // from 0.
    batch->tblRows->item(1, 0)->setCheckState(Qt::Checked); // chosen by its tick
    ASSERT_EQ(batch->chosenRows(), std::vector<int>{1});
    QTest::mouseClick(batch->findChild<QPushButton*>(QStringLiteral("btnSendChosen")), Qt::LeftButton);
    KV_WAIT_EQ(status(batch, 1), QStringLiteral("Sent"), 30000);
    // The run ends by itself after the one chosen row, so no Next stays enabled.
    KV_WAIT_TRUE(!batch->running(), 5000);
    EXPECT_EQ(received(), 1);
    EXPECT_TRUE(status(batch, 0).isEmpty());
    EXPECT_TRUE(status(batch, 2).isEmpty());
    EXPECT_FALSE(batch->btnNext->isEnabled());
}

TEST_F(BatchWindowTest, ARowKnownBrokenIsSkippedAndMarkedBeforeTheRunAsksForABadge)
{
    // Row 2 has a cell too few.
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The header has three cells but Bo's row has two.
    f.write("Name,Company,Badge\nAnn Lee,Northwind Traders,V-0001\nBo,Contoso\nCy,Fabrikam,V-0003\n");
    f.close();
    TfrmBatch* batch = openBatch();
    ASSERT_NE(batch, nullptr);
    QTest::mouseClick(batch->btnSendList, Qt::LeftButton);
    // Marked at once, before any badge is asked for.
    EXPECT_TRUE(status(batch, 1).startsWith(QStringLiteral("Skipped"))) << status(batch, 1).toStdString();
    KV_WAIT_EQ(status(batch, 0), QStringLiteral("Sent"), 30000);
    // The next badge asked for is row 3's.
    EXPECT_EQ(batch->lblPrompt->text(), QStringLiteral("Put badge 3 of 3 (Cy) on the base, then press Next"));
    QTest::mouseClick(batch->btnStop, Qt::LeftButton);
}
TEST_F(BatchWindowTest, LookingAtARowChoosesNothingAndTickedRowsAreSentOnlyWhenAsked)
{
    TfrmBatch* batch = openBatch();
    ASSERT_NE(batch, nullptr);
    QPushButton* sendChosen = batch->findChild<QPushButton*>(QStringLiteral("btnSendChosen"));
    ASSERT_NE(sendChosen, nullptr);
    // With no row ticked, the button shows 0 and cannot be pressed.
    EXPECT_EQ(sendChosen->text(), QStringLiteral("Send chosen rows (0)"));
    EXPECT_FALSE(sendChosen->isEnabled());

    // Clicking row 2 shows its badge and chooses nothing.
    QTest::mouseClick(batch->tblRows->viewport(), Qt::LeftButton, {},
                      batch->tblRows->visualRect(batch->tblRows->model()->index(1, 1)).center());
    // Clicking a cell in the second column makes the row current without ticking it.
    EXPECT_EQ(batch->tblRows->currentRow(), 1);
    EXPECT_EQ(window->badgePreview(), batch->rowPreview(1));
    EXPECT_EQ(sendChosen->text(), QStringLiteral("Send chosen rows (0)"));

    // Its tick chooses it; the command says how many.
    QTableWidgetItem* second = batch->tblRows->item(1, 0);
    // Only items in the first column carry the tick that chooses a row.
    ASSERT_TRUE(second->flags() & Qt::ItemIsUserCheckable);
    second->setCheckState(Qt::Checked);
    EXPECT_EQ(sendChosen->text(), QStringLiteral("Send chosen rows (1)"));
    // The accessible name follows the text, so the count is announced too.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(sendChosen)->text(QAccessible::Name), sendChosen->text());
    QTest::mouseClick(sendChosen, Qt::LeftButton);
    KV_WAIT_EQ(status(batch, 1), QStringLiteral("Sent"), 30000);
    KV_WAIT_TRUE(!batch->running(), 5000);
    EXPECT_EQ(received(), 1);
    EXPECT_TRUE(status(batch, 0).isEmpty());
    EXPECT_TRUE(status(batch, 2).isEmpty());
    EXPECT_EQ(second->checkState(), Qt::Unchecked); // sent: no longer chosen

    // Chosen again, a row already sent goes again only after a question.
    second->setCheckState(Qt::Checked);
    QTest::mouseClick(sendChosen, Qt::LeftButton);
    auto* question = batch->findChild<QMessageBox*>(QStringLiteral("dlgSendAgain"));
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->text().contains(QStringLiteral("Smith, Bo"))) << question->text().toStdString();
    // Answering No sends nothing and starts no run, as the count and running() show after the
    // pause.
    QTest::mouseClick(question->button(QMessageBox::No), Qt::LeftButton);
    KV_WAIT_TRUE(batch->findChild<QMessageBox*>(QStringLiteral("dlgSendAgain")) == nullptr, 5000);
    QTest::qWait(300);
    EXPECT_EQ(received(), 1);
    EXPECT_FALSE(batch->running());
    // The tick survives a No, since clicking again asks again without ticking the row anew.
    QTest::mouseClick(sendChosen, Qt::LeftButton);
    question = batch->findChild<QMessageBox*>(QStringLiteral("dlgSendAgain"));
    ASSERT_NE(question, nullptr);
    QTest::mouseClick(question->button(QMessageBox::Yes), Qt::LeftButton);
    // Yes sends the row a second time, bringing the count to 2.
    KV_WAIT_EQ(received(), 2, 30000);
    KV_WAIT_TRUE(!batch->running(), 5000);

    // Send list, with row 2 looked at, sends the rows not sent yet: row 1 first.
    QTest::mouseClick(batch->tblRows->viewport(), Qt::LeftButton, {},
                      batch->tblRows->visualRect(batch->tblRows->model()->index(1, 1)).center());
    QTest::mouseClick(batch->btnSendList, Qt::LeftButton);
    KV_WAIT_EQ(status(batch, 0), QStringLiteral("Sent"), 30000);
    // Row 1 is already sent, so Send list starts at row 0 even though row 1 is current; the next
    // prompt is for row 2, badge 3 of 3.
    EXPECT_EQ(batch->lblPrompt->text(), QStringLiteral("Put badge 3 of 3 (李雷) on the base, then press Next"));
    // Three images: row 1 twice and row 0 once.
    EXPECT_EQ(received(), 3);
    QTest::mouseClick(batch->btnStop, Qt::LeftButton);
    EXPECT_FALSE(batch->running());
}

TEST_F(BatchWindowTest, HandsFreeWaitsUntilNoBadgeLiesOnTheBaseAndSaysSo)
{
    // The simulated base always answers with a badge: one left on it.
    TfrmBatch* batch = openBatch();
    ASSERT_NE(batch, nullptr);
    batch->chkHandsFree->setChecked(true);
    QTest::mouseClick(batch->btnSendList, Qt::LeftButton);
    auto* base = batch->findChild<QLabel*>(QStringLiteral("lblBase1"));
    ASSERT_NE(base, nullptr);
    // The base's label tells the person what to do, and its accessible name repeats that text.
    EXPECT_EQ(base->text(), QStringLiteral("Base 1: waiting until no badge lies on the base; lift off any badge to go on."));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(base)->text(QAccessible::Name), base->text());
    // For 1.5 seconds with a badge reported on the base, nothing is sent and no row is marked.
    QTest::qWait(1500);
    EXPECT_EQ(received(), 0);
    EXPECT_TRUE(status(batch, 0).isEmpty());

    QTest::mouseClick(batch->btnStop, Qt::LeftButton);
    KV_WAIT_TRUE(!batch->running(), 5000);
    // After Stop, the prompt still asks for the last badge to be lifted off the base.
    EXPECT_TRUE(batch->lblPrompt->text().contains(QStringLiteral("lift the last badge off the base"))) << batch->lblPrompt->text().toStdString();
    EXPECT_EQ(received(), 0);
}
