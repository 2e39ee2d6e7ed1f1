// The list window driving two bases at once: each base with its own prompt
// and Next, against two simulated bases on pseudo-terminals.
#include "WaitFor.h"
#include "WindowControls.h"
#include "app/TfrmBatch.h"
#include "app/TfrmMain.h"
#include "basesim/BaseSimulator.h"
#include "i18n/StringTable.h"
#include "lists/BatchRecord.h"

#include <QAccessible>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// Sample lists and designs are read from the source tree, never from the temporary folder.
const QString kSamples = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples");
const QString kShippedConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");

/// The button of a base as a screen reader names it ("Base 2: Next").
QPushButton* baseButton(QWidget* batch, const QString& name)
{
    // Matches on the accessible name rather than the object name, so a match proves what a screen
    // reader announces; returns null when no button has that name.
    for (QPushButton* b : batch->findChildren<QPushButton*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        if (a && a->text(QAccessible::Name) == name)
            return b;
    }
    return nullptr;
}
} // namespace

TEST(BatchBasesWindow, TwoBasesEachWithItsOwnPromptAndNext)
{
    QTemporaryDir dir;
    // The temporary folder serves as the window's resource folder, so the shipped configuration is
    // copied into it.
    ASSERT_TRUE(QFile::copy(kShippedConfig, dir.filePath(QStringLiteral("config.xml"))));
    const QString list = dir.filePath(QStringLiteral("visitors.csv"));
    // The list is used as a copy because the run's record is written beside the list and read back
    // at the end of the test.
    ASSERT_TRUE(QFile::copy(kSamples + QStringLiteral("/visitors.csv"), list));
    BaseSimulator first;
    BaseSimulator second;
    first.start();
    second.start();
    StringTable strings;
    MainWindowOptions options;
    options.resourceDir = dir.path();
    // Only the first simulator is the window's own port; the second base is added by typing its
    // port into the batch window.
    options.port = first.portPath();
    TfrmMain window(strings, options);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.openTemplateChecked(kSamples + QStringLiteral("/visitor-list.wt"));

    QTest::mouseClick(control<QPushButton>(window, "btnBatch"), Qt::LeftButton);
    auto* dialog = window.findChild<QFileDialog*>(QStringLiteral("dlgOpenList"));
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(list);
    static_cast<QDialog*>(dialog)->accept();
    // A batch window that is no longer visible may still be a child, so only a visible one is
    // taken.
    TfrmBatch* batch = nullptr;
    for (TfrmBatch* b : window.findChildren<TfrmBatch*>())
        if (b->isVisible())
            batch = b;
    ASSERT_NE(batch, nullptr);
    // The status of a row is the text of the table's last column; the row is counted from 0.
    const auto status = [batch](int row) { return batch->tblRows->item(row, batch->tblRows->columnCount() - 1)->text(); };

    QTest::keyClicks(batch->edtMoreBases, second.portPath());
    QTest::mouseClick(batch->btnSendList, Qt::LeftButton);
    ASSERT_EQ(batch->baseControls().size(), 2u);
    // The bases are the list's now: the shared event waits for the run's end.
    EXPECT_FALSE(control<QPushButton>(*batch, "btnSharedEvent")->isEnabled());
    const QLabel* base1 = batch->baseControls()[0].prompt;
    const QLabel* base2 = batch->baseControls()[1].prompt;
    // At the start, each base is given the next unsent row: base 1 gets row 1 and base 2 gets row
    // 2.
    EXPECT_EQ(base1->text(), QStringLiteral("Base 1: put badge 1 of 3 (Ann Lee) on the base, then press Next"));
    EXPECT_EQ(base2->text(), QStringLiteral("Base 2: put badge 2 of 3 (Smith, Bo) on the base, then press Next"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(const_cast<QLabel*>(base2))->text(QAccessible::Name), base2->text());

    // Base 2 goes first and takes the next row left, not base 1's.
    QPushButton* next2 = baseButton(batch, QStringLiteral("Base 2: Next"));
    ASSERT_NE(next2, nullptr);
    QTest::mouseClick(next2, Qt::LeftButton);
    // Status row 1 is the list's second row, which base 2 sends. Base 2's prompt then moves on to
    // badge 3, because row 1 is still held by base 1.
    KV_WAIT_EQ(status(1), QStringLiteral("Sent (base 2)"), 30000);
    KV_WAIT_EQ(base2->text(), QStringLiteral("Base 2: put badge 3 of 3 (李雷) on the base, then press Next"), 10000);
    // Row 0 stays blank because base 1 has not pressed Next yet.
    EXPECT_EQ(status(0), QString());
    QTest::mouseClick(baseButton(batch, QStringLiteral("Base 1: Next")), Qt::LeftButton);
    QTest::mouseClick(next2, Qt::LeftButton);
    KV_WAIT_EQ(batch->lblPrompt->text(), QStringLiteral("3 of 3 badges of this list are sent."), 30000);
    EXPECT_FALSE(batch->running());
    EXPECT_TRUE(control<QPushButton>(*batch, "btnSharedEvent")->isEnabled());
    // Base 1 sent only badge 1, and base 2 sent badges 2 and 3.
    EXPECT_EQ(first.receivedImages().size(), 1u);
    EXPECT_EQ(second.receivedImages().size(), 2u);

    BatchRecord record(BatchRecord::pathFor(list, kSamples + QStringLiteral("/visitor-list.wt")), QStringLiteral("Name"));
    record.load();
    std::map<int, int> baseOf;
    for (const BatchEntry& e : record.entries())
        if (e.sent())
            baseOf[e.row] = e.base;
    // The record counts rows from 1, one more than the table index: row 1 was sent by base 1, and
    // rows 2 and 3 were sent by base 2.
    EXPECT_EQ(baseOf, (std::map<int, int>{{1, 1}, {2, 2}, {3, 2}}));
}
