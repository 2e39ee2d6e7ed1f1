// The Batch window's list options as an organiser meets them: a workbook of
// two sheets, a field whose column has another name, a design per role and
// photos by key; Check, the proof sheet and Send with each row's own design,
// against the simulated base; the setup remembered for the next time.
#include "RoleTemplate.h"
#include "SpreadsheetFiles.h"
#include "WaitFor.h"
#include "WindowControls.h"
#include "app/ListCheckDialog.h"
#include "app/TfrmBatch.h"
#include "app/TfrmMain.h"
#include "basesim/BaseSimulator.h"
#include "designer/DesignDocument.h"
#include "i18n/StringTable.h"
#include "transfer/ProductCatalog.h"

#include <QAccessible>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

using namespace testsheets;

namespace {

const QString kShippedConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");
const QString kSpeakerType = QStringLiteral("4.2\" BWR 400x300");
const QString kVisitorType = QStringLiteral("2.9\" BWR 296x128");

void writeTemplate(const QString& path, const QString& badgeType, const QString& title)
{
    testsheets::writeRoleTemplate(path, kShippedConfig, badgeType, title);
}

/// The shown control whose accessible name is `name`, as a screen reader
/// names it (a box's own accessible text is its current entry).
template <class T>
T* accessibleNamed(QWidget* window, const QString& name)
{
    for (T* w : window->findChildren<T*>()) {
        if (w->accessibleName() == name && w->isVisible())
            return w;
    }
    return nullptr;
}

/// Chooses an entry of a box with the keyboard, as a person does.
void choose(QComboBox* box, const QString& text)
{
    ASSERT_NE(box, nullptr);
    ASSERT_GE(box->findText(text), 0) << "no " << text.toStdString();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < box->count() && box->currentText() != text; ++i)
        QTest::keyClick(box, Qt::Key_Down);
    ASSERT_EQ(box->currentText(), text);
}

class BatchListOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::copy(kShippedConfig, path("config.xml")));
        writeTemplate(path("visitor.wt"), kVisitorType, QStringLiteral("Visitor"));
        writeTemplate(path("speaker.wt"), kSpeakerType, QStringLiteral("Speaker"));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("photos")));
        QImage face(16, 16, QImage::Format_RGB32);
        face.fill(Qt::darkGray);
        ASSERT_TRUE(face.save(path("photos/007.jpg"), "JPG"));
        ASSERT_TRUE(face.save(path("photos/0042.PNG"), "PNG"));
        // "Full name" where the designs say ${Name}; Bo Smith has no photo.
        const XlsxSheet guests{QStringLiteral("Guests"),
                               {{shared(QStringLiteral("Full name")), shared(QStringLiteral("Role")), shared(QStringLiteral("Ticket"))},
                                {shared(QStringLiteral("Ann Lee")), shared(QStringLiteral("speaker")), shared(QStringLiteral("007"))},
                                {shared(QStringLiteral("Li Lei")), shared(QStringLiteral("visitor")), shared(QStringLiteral("0042"))},
                                {shared(QStringLiteral("Bo Smith")), shared(QStringLiteral("Visitor")), shared(QStringLiteral("00100"))}}};
        QFile book(path("guests.xlsx"));
        ASSERT_TRUE(book.open(QIODevice::WriteOnly));
        book.write(xlsx({{QStringLiteral("Read me"), {{shared(QStringLiteral("See the sheet Guests"))}}}, guests}));
        book.close();

        sim.setImageHook([this](int typeCode, const ByteArray&) {
            std::lock_guard lock(mutex);
            types.push_back(typeCode);
        });
        sim.start();
        MainWindowOptions options;
        options.resourceDir = dir.path();
        options.port = sim.portPath();
        window = std::make_unique<TfrmMain>(strings, options);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->openTemplateChecked(path("visitor.wt"));
        ASSERT_TRUE(window->document().hasDesign());
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    TfrmBatch* openBatch(const QString& list = QStringLiteral("guests.xlsx"))
    {
        QTest::mouseClick(control<QPushButton>(*window, "btnBatch"), Qt::LeftButton);
        auto* chooser = window->findChild<QFileDialog*>(QStringLiteral("dlgOpenList"));
        if (!chooser)
            return nullptr;
        chooser->selectFile(path(list));
        static_cast<QDialog*>(chooser)->accept();
        for (TfrmBatch* b : window->findChildren<TfrmBatch*>())
            if (b->isVisible())
                return b;
        return nullptr;
    }

    std::vector<int> received()
    {
        std::lock_guard lock(mutex);
        return types;
    }

    QTemporaryDir dir;
    BaseSimulator sim;
    std::mutex mutex;
    std::vector<int> types;
    StringTable strings;
    std::unique_ptr<TfrmMain> window;
};

} // namespace

TEST_F(BatchListOptions, AWorkbookWithADesignPerRoleAndPhotosByKeyIsCheckedProofedAndSent)
{
    TfrmBatch* batch = openBatch();
    ASSERT_NE(batch, nullptr);
    auto* prompt = control<QLabel>(*batch, "lblPrompt");
    auto* send = control<QPushButton>(*batch, "btnSendList");
    auto* rows = control<QTableWidget>(*batch, "tblRows");

    // The first sheet names no column the design takes: the sheet box is
    // there, the fields ask for a column, and nothing can be sent yet.
    auto* sheet = accessibleNamed<QComboBox>(batch, QStringLiteral("Sheet:"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), QStringLiteral("cbbSheet"));
    EXPECT_EQ(sheet->currentText(), QStringLiteral("Read me"));
    EXPECT_TRUE(prompt->text().startsWith(QStringLiteral("The list cannot be sent yet:"))) << prompt->text().toStdString();
    EXPECT_EQ(prompt->accessibleName(), prompt->text());
    EXPECT_FALSE(send->isEnabled());
    EXPECT_NE(accessibleNamed<QComboBox>(batch, QStringLiteral("Column for ${Ticket}")), nullptr);

    choose(sheet, QStringLiteral("Guests"));
    // Guests has Ticket; only ${Name} wants a column.
    KV_WAIT_TRUE(rows->rowCount() == 3 && !accessibleNamed<QComboBox>(batch, QStringLiteral("Column for ${Ticket}")), 5000);
    QComboBox* name = accessibleNamed<QComboBox>(batch, QStringLiteral("Column for ${Name}"));
    choose(name, QStringLiteral("Full name"));
    KV_WAIT_TRUE(send->isEnabled(), 5000);

    // A design per role: speakers wear speaker.wt; the others the design given first.
    choose(accessibleNamed<QComboBox>(batch, QStringLiteral("Template by column:")), QStringLiteral("Role"));
    KV_WAIT_TRUE(accessibleNamed<QComboBox>(batch, QStringLiteral("Template for speaker")) != nullptr, 5000);
    auto* values = control<QTableWidget>(*batch, "tblValueTemplates");
    ASSERT_EQ(values->rowCount(), 2); // "visitor" and "Visitor" are one value
    auto* speaker = accessibleNamed<QComboBox>(batch, QStringLiteral("Template for speaker"));
    EXPECT_EQ(speaker->currentText(), QStringLiteral("visitor.wt (this design)"));
    choose(speaker, QStringLiteral("Other template..."));
    auto* chooser = batch->findChild<QFileDialog*>(QStringLiteral("dlgChooseTemplate"));
    ASSERT_NE(chooser, nullptr);
    chooser->selectFile(path("speaker.wt"));
    static_cast<QDialog*>(chooser)->accept();
    KV_WAIT_TRUE(accessibleNamed<QComboBox>(batch, QStringLiteral("Template for speaker"))
                     && accessibleNamed<QComboBox>(batch, QStringLiteral("Template for speaker"))->currentText() == QStringLiteral("speaker.wt"),
                 5000);

    // Photos by key from a folder typed into its box.
    auto* photos = accessibleNamed<QLineEdit>(batch, QStringLiteral("Photo folder:"));
    ASSERT_NE(photos, nullptr);
    // From the keyboard on Send list (the window's default button) to the box, as a person tabs and clicks.
    batch->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(batch));
    send->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(photos, Qt::LeftButton);
    QTest::keyClicks(photos, path("photos"));
    QTest::keyClick(photos, Qt::Key_Return);
    KV_WAIT_TRUE(send->isEnabled() && !batch->rowPreview(0).isNull(), 5000);
    EXPECT_FALSE(batch->running()); // Enter in the box sends nothing
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(batch->rowPreview(0).size(), QSize(400, 300)); // the speaker's own design
    EXPECT_EQ(batch->rowPreview(1).size(), QSize(296, 128));

    // Check: each row with its own design; the missing photo is reported.
    QTest::mouseClick(control<QPushButton>(*batch, "btnCheck"), Qt::LeftButton);
    auto* report = batch->findChild<ListCheckDialog*>();
    ASSERT_NE(report, nullptr);
    ASSERT_GE(report->tblFindings->rowCount(), 1);
    EXPECT_EQ(report->tblFindings->item(0, 0)->text(), QStringLiteral("3"));
    EXPECT_TRUE(report->tblFindings->item(0, 2)->text().contains(QStringLiteral("has no 00100.jpg, .jpeg or .png")))
        << report->tblFindings->item(0, 2)->text().toStdString();
    EXPECT_EQ(report->lblSummary->text(), QStringLiteral("1 problems in 1 of 3 badges."));
    delete report;

    // The proof sheet has the two badges that can be made, each at its size.
    EXPECT_EQ(batch->writeProofSheet(path("proof.pdf"), 1), 2);

    // Send: the types differ, so even the first badge waits and each prompt names its type.
    QTest::mouseClick(send, Qt::LeftButton);
    KV_WAIT_EQ(prompt->text(), QStringLiteral("Put badge 1 of 3 (Ann Lee) on the base: it is a ") + kSpeakerType + QStringLiteral(" badge. Then press Next"), 10000);
    EXPECT_TRUE(received().empty());
    QTest::mouseClick(control<QPushButton>(*batch, "btnNext"), Qt::LeftButton);
    KV_WAIT_EQ(prompt->text(), QStringLiteral("Put badge 2 of 3 (Li Lei) on the base: it is a ") + kVisitorType + QStringLiteral(" badge. Then press Next"), 30000);
    QTest::mouseClick(control<QPushButton>(*batch, "btnNext"), Qt::LeftButton);
    KV_WAIT_TRUE(!batch->running(), 30000);
    const ProductCatalog catalog(kShippedConfig);
    EXPECT_EQ(received(), (std::vector<int>{catalog.find(kSpeakerType)->typeVal, catalog.find(kVisitorType)->typeVal}));
    EXPECT_TRUE(sim.violations().isEmpty()) << sim.violations().join(u'\n').toStdString();
    batch->close();
    KV_WAIT_TRUE(window->findChildren<TfrmBatch*>().isEmpty(), 5000);

    // The same list with the same template again: the setup is remembered.
    batch = openBatch();
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(control<QComboBox>(*batch, "cbbSheet")->currentText(), QStringLiteral("Guests"));
    ASSERT_NE(accessibleNamed<QComboBox>(batch, QStringLiteral("Column for ${Name}")), nullptr);
    EXPECT_EQ(accessibleNamed<QComboBox>(batch, QStringLiteral("Column for ${Name}"))->currentText(), QStringLiteral("Full name"));
    EXPECT_EQ(control<QComboBox>(*batch, "cbbTemplateBy")->currentText(), QStringLiteral("Role"));
    EXPECT_EQ(accessibleNamed<QComboBox>(batch, QStringLiteral("Template for speaker"))->currentText(), QStringLiteral("speaker.wt"));
    EXPECT_EQ(control<QLineEdit>(*batch, "edtPhotoFolder")->text(), QDir::toNativeSeparators(path("photos")));
    EXPECT_EQ(control<QTableWidget>(*batch, "tblRows")->rowCount(), 3);
    batch->close();
}

TEST_F(BatchListOptions, ACsvListHasNoSheetBoxAndNoColumnTableWhenEveryFieldHasItsColumn)
{
    QFile csv(path("guests.csv"));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("Name,Ticket\nAnn Lee,007\n");
    csv.close();
    TfrmBatch* batch = openBatch(QStringLiteral("guests.csv"));
    ASSERT_NE(batch, nullptr);
    auto* sheet = control<QComboBox>(*batch, "cbbSheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(control<QTableWidget>(*batch, "tblFieldColumns")->isVisible());
    EXPECT_FALSE(control<QTableWidget>(*batch, "tblValueTemplates")->isVisible());
    EXPECT_TRUE(control<QPushButton>(*batch, "btnSendList")->isEnabled());
    batch->close();
}
