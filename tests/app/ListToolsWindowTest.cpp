// The list window's Check and Proof sheet, as a person meets them: buttons
// found by their accessible names, a list with a broken row.
#include "app/ListCheckDialog.h"
#include "WindowControls.h"
#include "app/TfrmBatch.h"
#include "app/TfrmMain.h"
#include "i18n/StringTable.h"

#include <QAccessible>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kSamples = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples");
const QString kShippedConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");

QPushButton* buttonNamed(QWidget* window, const QString& name)
{
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        if (a && a->text(QAccessible::Name) == name)
            return b;
    }
    return nullptr;
}

} // namespace

TEST(ListToolsWindow, CheckShowsTheBrokenRowFirstAndTheProofSheetLeavesItOut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(kShippedConfig, dir.filePath(QStringLiteral("config.xml"))));
    const QString list = dir.filePath(QStringLiteral("visitors.csv"));
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Name,Company,Badge\nAnn Lee,Northwind Traders,V-0001\nBo Smith\nCy Wu,Contoso,V-0003\n");
    }
    StringTable strings;
    MainWindowOptions options;
    options.resourceDir = dir.path();
    TfrmMain window(strings, options);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.openTemplateChecked(kSamples + QStringLiteral("/visitor-list.wt"));
    QTest::mouseClick(control<QPushButton>(window, "btnBatch"), Qt::LeftButton);
    auto* chooser = window.findChild<QFileDialog*>(QStringLiteral("dlgOpenList"));
    ASSERT_NE(chooser, nullptr);
    chooser->selectFile(list);
    static_cast<QDialog*>(chooser)->accept();
    TfrmBatch* batch = window.findChild<TfrmBatch*>();
    ASSERT_NE(batch, nullptr);

    QPushButton* check = buttonNamed(batch, QStringLiteral("Check"));
    ASSERT_NE(check, nullptr);
    QTest::mouseClick(check, Qt::LeftButton);
    auto* report = batch->findChild<ListCheckDialog*>();
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->isVisible());
    QTableWidget* lines = report->tblFindings;
    ASSERT_EQ(lines->rowCount(), 3);
    // The broken badge 2 comes first, then the good ones in order.
    EXPECT_EQ(lines->item(0, 0)->text(), QStringLiteral("2"));
    EXPECT_TRUE(lines->item(0, 2)->text().contains(QStringLiteral("Line 3 of the data file has 1 cells"))) << lines->item(0, 2)->text().toStdString();
    EXPECT_EQ(lines->item(1, 0)->text(), QStringLiteral("1"));
    EXPECT_EQ(lines->item(1, 2)->text(), QStringLiteral("OK"));
    EXPECT_EQ(lines->item(2, 0)->text(), QStringLiteral("3"));
    EXPECT_EQ(report->lblSummary->text(), QStringLiteral("1 problems in 1 of 3 badges."));
    ASSERT_NE(buttonNamed(report, QStringLiteral("Save as CSV...")), nullptr);
    ASSERT_TRUE(report->saveCsv(dir.filePath(QStringLiteral("report.csv"))));
    QFile csv(dir.filePath(QStringLiteral("report.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_TRUE(csv.readAll().startsWith("\xEF\xBB\xBF" "Badge,Name,Problem\r\n2,Bo Smith,"));
    report->close();

    QPushButton* proofButton = buttonNamed(batch, QStringLiteral("Proof sheet"));
    ASSERT_NE(proofButton, nullptr);
    // The save dialog proposes a name beside the list.
    QTest::mouseClick(proofButton, Qt::LeftButton);
    auto* saver = batch->findChild<QFileDialog*>(QStringLiteral("dlgSaveProof"));
    ASSERT_NE(saver, nullptr);
    ASSERT_EQ(saver->selectedFiles().size(), 1);
    EXPECT_EQ(QFileInfo(saver->selectedFiles().first()), QFileInfo(dir.filePath(QStringLiteral("visitors proof.pdf"))));
    saver->reject();
    const QString pdf = dir.filePath(QStringLiteral("proof.pdf"));
    EXPECT_EQ(batch->writeProofSheet(pdf, 1), 2); // the two good badges, one a page
    QFile proof(pdf);
    ASSERT_TRUE(proof.open(QIODevice::ReadOnly));
    EXPECT_TRUE(proof.read(5) == "%PDF-");
    EXPECT_TRUE(batch->lblPrompt->text().contains(QStringLiteral("(2 pages)"))) << batch->lblPrompt->text().toStdString();
    EXPECT_EQ(batch->writeProofSheet(pdf, 4), 1); // both on one page: "1 page", not "1 pages"
    EXPECT_TRUE(batch->lblPrompt->text().contains(QStringLiteral("(1 page)."))) << batch->lblPrompt->text().toStdString();
    EXPECT_EQ(batch->writeProofSheet(dir.filePath(QStringLiteral("no/such/folder/p.pdf"))), 0);
    EXPECT_TRUE(batch->lblPrompt->text().startsWith(QStringLiteral("The proof sheet was not written"))) << batch->lblPrompt->text().toStdString();
    batch->close();
}
