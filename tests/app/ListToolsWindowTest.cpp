// The list window's Check and Proof sheet, as a person meets them: buttons
// found by their accessible names, a list with a broken row.
#include "app/ListCheckDialog.h"
#include "WindowControls.h"
#include "app/TfrmBatch.h"
#include "app/TfrmMain.h"
#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"

#include <QAccessible>
#include <QComboBox>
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

// Sample templates sit under the source tree. The macro and the suffix join into one literal at
// compile time, so tests read these paths in place.
const QString kSamples = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples");
// Each test copies this configuration into its own temporary folder. The window then reads it from
// the resource folder it is given, and the shipped file is left unchanged.
const QString kShippedConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");

// Matches on the name a screen reader reads, not the object name, so each lookup also checks the
// button's accessible name. It returns the first match in findChildren order, or null when none
// matches.
QPushButton* buttonNamed(QWidget* window, const QString& name)
{
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        // A widget can have no accessible interface, so a null interface is skipped rather than
        // read.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        if (a && a->text(QAccessible::Name) == name)
            return b;
    }
    return nullptr;
}

} // namespace

/// The main window with the shipped list template open, and its Batch window
/// on a list written into a temporary folder.
class ListToolsWindow : public ::testing::Test {
protected:
    /// The Batch window on `csv`, or null (the failure is reported).
    TfrmBatch* openBatch(const QByteArray& csv)
    {
        // The steps must run in this order: config and list files, window on the temporary folder,
        // template, Batch click, then the list chooser. QFile::copy does not overwrite an existing
        // file, so this helper can run only once per fixture instance.
        if (!QFile::copy(kShippedConfig, dir.filePath(QStringLiteral("config.xml")))) {
            ADD_FAILURE() << "config.xml was not copied";
            return nullptr;
        }
        const QString list = dir.filePath(QStringLiteral("visitors.csv"));
        QFile f(list);
        // A short write is reported like a failed open, because Batch would otherwise read a
        // truncated list.
        if (!f.open(QIODevice::WriteOnly) || f.write(csv) != csv.size()) {
            ADD_FAILURE() << "the list was not written";
            return nullptr;
        }
        // Closing flushes the list to disk before the window reads it.
        f.close();
        MainWindowOptions options;
        options.resourceDir = dir.path();
        // The window is owned here and is destroyed before the temporary folder, because members
        // are destroyed in reverse order of declaration.
        window = std::make_unique<TfrmMain>(strings, options);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            ADD_FAILURE() << "the window was not shown";
            return nullptr;
        }
        // A design must be open before Batch is enabled, so the sample template is loaded first.
        window->openTemplateChecked(kSamples + QStringLiteral("/visitor-list.wt"));
        QTest::mouseClick(control<QPushButton>(*window, "btnBatch"), Qt::LeftButton);
        // The chooser is found as a child by object name after the click, and the test drives it
        // directly instead of through the platform dialog.
        auto* chooser = window->findChild<QFileDialog*>(QStringLiteral("dlgOpenList"));
        if (!chooser) {
            ADD_FAILURE() << "Batch asked for no list";
            return nullptr;
        }
        chooser->selectFile(list);
        // Accepting with the list selected makes Batch open its window on that file.
        static_cast<QDialog*>(chooser)->accept();
        // Returns the first Batch window child, or null; each caller asserts on it.
        return window->findChild<TfrmBatch*>();
    }

    // Declared first so it is destroyed last and outlives the window that reads files from it.
    QTemporaryDir dir;
    StringTable strings;
    std::unique_ptr<TfrmMain> window;
};

TEST_F(ListToolsWindow, CheckShowsTheBrokenRowFirstAndTheProofSheetLeavesItOut)
{
    // The data rows give badges 1, 2 and 3 in order. Bo Smith's row, badge 2, has a single cell.
    TfrmBatch* batch = openBatch("Name,Company,Badge\nAnn Lee,Northwind Traders,V-0001\nBo Smith\nCy Wu,Contoso,V-0003\n");
    ASSERT_NE(batch, nullptr);

    QPushButton* check = buttonNamed(batch, QStringLiteral("Check"));
    ASSERT_NE(check, nullptr);
    QTest::mouseClick(check, Qt::LeftButton);
    auto* report = batch->findChild<ListCheckDialog*>();
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->isVisible());
    QTableWidget* lines = report->tblFindings;
    // One table line per badge.
    ASSERT_EQ(lines->rowCount(), 3);
    // The broken badge 2 comes first, then the good ones in order.
    EXPECT_EQ(lines->item(0, 0)->text(), QStringLiteral("2"));
    EXPECT_TRUE(lines->item(0, 2)->text().contains(QStringLiteral("Line 3 of the data file has 1 cells"))) << lines->item(0, 2)->text().toStdString();
    EXPECT_EQ(lines->item(1, 0)->text(), QStringLiteral("1"));
    EXPECT_EQ(lines->item(1, 2)->text(), QStringLiteral("OK"));
    EXPECT_EQ(lines->item(2, 0)->text(), QStringLiteral("3"));
    // One problem, in one badge out of three.
    EXPECT_EQ(report->lblSummary->text(), QStringLiteral("1 problems in 1 of 3 badges."));
    ASSERT_NE(buttonNamed(report, QStringLiteral("Save as CSV...")), nullptr);
    // Writes straight to a path, bypassing the Save as CSV button's dialog, and returns true on
    // success.
    ASSERT_TRUE(report->saveCsv(dir.filePath(QStringLiteral("report.csv"))));
    QFile csv(dir.filePath(QStringLiteral("report.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // After the fixed leading bytes come the header with CRLF line ends and then the first
    // finding, which is badge 2, the broken row.
    EXPECT_TRUE(csv.readAll().startsWith("\xEF\xBB\xBF" "Badge,Name,Problem\r\n2,Bo Smith,"));
    report->close();

    QPushButton* proofButton = buttonNamed(batch, QStringLiteral("Proof sheet"));
    ASSERT_NE(proofButton, nullptr);
    // The save dialog proposes a name beside the list.
    QTest::mouseClick(proofButton, Qt::LeftButton);
    // The save dialog stays reachable as a child by object name while the test inspects it.
    auto* saver = batch->findChild<QFileDialog*>(QStringLiteral("dlgSaveProof"));
    ASSERT_NE(saver, nullptr);
    ASSERT_EQ(saver->selectedFiles().size(), 1);
    // The proposal is the list's base name plus " proof.pdf", in the list's folder. Comparing
    // QFileInfo objects tolerates different spellings of the same path.
    EXPECT_EQ(QFileInfo(saver->selectedFiles().first()), QFileInfo(dir.filePath(QStringLiteral("visitors proof.pdf"))));
    // Rejected, so the dialog writes nothing; the sheet is written by a direct call below.
    saver->reject();
    const QString pdf = dir.filePath(QStringLiteral("proof.pdf"));
    // The second argument is badges per page and the result is pages written. Two good badges at
    // one per page give 2 pages; the broken badge 2 is not printed.
    EXPECT_EQ(batch->writeProofSheet(pdf, 1), 2); // the two good badges, one a page
    QFile proof(pdf);
    ASSERT_TRUE(proof.open(QIODevice::ReadOnly));
    // Every PDF file begins with "%PDF-".
    EXPECT_TRUE(proof.read(5) == "%PDF-");
    EXPECT_TRUE(batch->lblPrompt->text().contains(QStringLiteral("(2 pages)"))) << batch->lblPrompt->text().toStdString();
    // Two badges at four per page round up to one page, and the prompt then uses the singular.
    EXPECT_EQ(batch->writeProofSheet(pdf, 4), 1); // both on one page: "1 page", not "1 pages"
    EXPECT_TRUE(batch->lblPrompt->text().contains(QStringLiteral("(1 page)."))) << batch->lblPrompt->text().toStdString();
    // Uses the default per-page count. A folder that does not exist yields 0 pages and an error in
    // the prompt.
    EXPECT_EQ(batch->writeProofSheet(dir.filePath(QStringLiteral("no/such/folder/p.pdf"))), 0);
    EXPECT_TRUE(batch->lblPrompt->text().startsWith(QStringLiteral("The proof sheet was not written"))) << batch->lblPrompt->text().toStdString();
    batch->close();
}

TEST_F(ListToolsWindow, LongProblemsWrapAndAWarningIsNotAProblem)
{
    // The report is built by hand, so the dialog is tested without any list file or Batch window.
    ListCheckReport report;
    report.rowCount = 2;
    report.rowNames = {QStringLiteral("Ann Lee"), QStringLiteral("Bo Smith")};
    // A row of -1 marks a finding about the whole list rather than one badge; the dialog shows it
    // as a warning.
    report.problems.push_back({-1, ListProblemKind::NoFields, keyedError(u"strCheckNoFields", {QStringLiteral("2")})});
    const QString longText = QStringLiteral("Maximilian Alexander Oberhausenberger-Wittelsbach von Hohenzollern und Sigmaringen");
    report.problems.push_back({1, ListProblemKind::TextTooLong, keyedError(u"strCheckTextCut", {longText, QStringLiteral("16")})});
    // The dialog takes the report and the string table; the report alone decides its lines and
    // summary.
    ListCheckDialog dialog(report, strings);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTableWidget* lines = dialog.tblFindings;
    ASSERT_EQ(lines->rowCount(), 3);
    // The warning is listed first, with "Warning: " before the English text of the key and its
    // argument.
    EXPECT_EQ(lines->item(0, 2)->text(), QStringLiteral("Warning: ") + englishText(u"strCheckNoFields", {QStringLiteral("2")}));

    // The whole problem is on screen: its row is as tall as its wrapped lines.
    const QString problem = lines->item(1, 2)->text();
    // The message carries advice at its end, so a cut-off row would hide the advice first.
    EXPECT_TRUE(problem.endsWith(QStringLiteral("turn on Shrink to fit."))) << problem.toStdString();
    const int width = lines->columnWidth(2);
    ASSERT_GT(width, 50);
    // The one pixel of slack allows for rounding in the header's column positions.
    EXPECT_LE(lines->columnViewportPosition(2) + width, lines->viewport()->width() + 1); // the column fits the window
    // Eight pixels are taken off for the cell's margins. The 10000-pixel height leaves room for
    // any number of wrapped lines, so the returned height is the full wrapped height.
    const QRect needed = lines->fontMetrics().boundingRect(QRect(0, 0, width - 8, 10000), Qt::TextWordWrap, problem);
    // This guards the test itself: if the text fitted on one line, the row-height check below
    // would prove nothing.
    EXPECT_GT(needed.height(), lines->fontMetrics().lineSpacing()); // it does take more than one line here
    EXPECT_GE(lines->rowHeight(1), needed.height()) << lines->rowHeight(1) << " < " << needed.height();
    EXPECT_EQ(lines->textElideMode(), Qt::ElideNone);

    // Only a warning: the summary does not call it a problem.
    ListCheckReport warned = report;
    // Removes the text-too-long problem, leaving only the list-wide warning.
    warned.problems.pop_back();
    ListCheckDialog onlyWarning(warned, strings);
    // With warnings alone, the summary still says every badge can be made.
    EXPECT_EQ(onlyWarning.lblSummary->text(), QStringLiteral("All 2 badges of the list can be made; see the warnings below."));
}

TEST_F(ListToolsWindow, TheKeyColumnIsTheBarcodesAtFirstAndItsDuplicatesAreReported)
{
    // V-0001 appears on badges 1 and 3; V-0002 is unique.
    TfrmBatch* batch = openBatch("Name,Company,Badge\nAnn Lee,Contoso,V-0001\nBo Smith,Contoso,V-0002\nCy Wu,Contoso,V-0001\n");
    ASSERT_NE(batch, nullptr);

    // The sample's barcode holds ${Badge}: that is the key to begin with.
    auto* key = batch->findChild<QComboBox*>(QStringLiteral("cbbKeyColumn"));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->accessibleName(), QStringLiteral("Key column:"));
    // The sample's barcode holds ${Badge}, so Badge is the key before the user picks one.
    EXPECT_EQ(key->currentText(), QStringLiteral("Badge"));
    QTest::mouseClick(buttonNamed(batch, QStringLiteral("Check")), Qt::LeftButton);
    auto* report = batch->findChild<ListCheckDialog*>();
    ASSERT_NE(report, nullptr);
    ASSERT_GE(report->tblFindings->rowCount(), 1);
    EXPECT_EQ(report->tblFindings->item(0, 0)->text(), QStringLiteral("3"));
    // A duplicate is reported on the later badge, naming the earlier one; badge 1 itself is not
    // flagged.
    EXPECT_EQ(report->tblFindings->item(0, 2)->text(), QStringLiteral("The Badge \"V-0001\" is also in badge 1."));
    // Deleting the dialog ensures the next findChild returns the new report and not this one.
    delete report;

    // Another key column: its own duplicates; none chosen: no key.
    key->setCurrentIndex(key->findText(QStringLiteral("Company")));
    QTest::mouseClick(buttonNamed(batch, QStringLiteral("Check")), Qt::LeftButton);
    report = batch->findChild<ListCheckDialog*>();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->lblSummary->text(), QStringLiteral("2 problems in 2 of 3 badges.")) << report->lblSummary->text().toStdString();
    delete report;
    // Index 0 is the "(none)" entry, which turns off the duplicate check.
    key->setCurrentIndex(0);
    EXPECT_EQ(key->currentText(), QStringLiteral("(none)"));
    QTest::mouseClick(buttonNamed(batch, QStringLiteral("Check")), Qt::LeftButton);
    report = batch->findChild<ListCheckDialog*>();
    ASSERT_NE(report, nullptr);
    // With no key and only well-formed rows, the report has no findings at all.
    EXPECT_TRUE(report->report().clean()) << report->lblSummary->text().toStdString();
    delete report;
    batch->close();
}
