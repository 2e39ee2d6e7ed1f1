// The question before sending a design whose barcodes would not read.
#include "WaitFor.h"
#include "app/BarcodeSendQuestion.h"

#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"

#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Builds a list of one warning whose message is keyed by strQrModulesTooSmall with the argument
// A-001. Both the English and the translated box text below expect that argument to appear where
// the message's placeholder is.
std::vector<BarcodeWarning> oneUnreadableCode()
{
    return {BarcodeWarning{3, BarcodeWarning::Kind::ModulesTooSmall, keyedError(u"strQrModulesTooSmall", {QStringLiteral("A-001")})}};
}

} // namespace

TEST(BarcodeSendQuestion, ReadableCodesGoOutWithoutAQuestion)
{
    QWidget window;
    const StringTable strings;
    int sent = 0;
    // With an empty warning list there is nothing to ask, so no box comes back and the send
    // callback runs at once, exactly one time.
    EXPECT_EQ(confirmBarcodesBeforeSend(&window, "Kvellis", {}, strings, [&] { ++sent; }), nullptr);
    EXPECT_EQ(sent, 1);
}

TEST(BarcodeSendQuestion, SendAnywaySendsAndCancelDoesNot)
{
    struct Case {
        const char* button;
        int sent;
    };
    // Each case clicks one button and expects a send count: 0 for cancel and 1 for send anyway.
    // Every case gets its own window and box, so one case cannot affect the next.
    for (const Case c : {Case{"btnCancelSend", 0}, Case{"btnSendAnyway", 1}}) {
        QWidget window;
        window.show();
        const StringTable strings;
        int sent = 0;
        // The QPointer turns null once the box is destroyed, which is what the wait at the end of
        // the loop relies on.
        QPointer<QMessageBox> box = confirmBarcodesBeforeSend(&window, "Kvellis", oneUnreadableCode(), strings, [&] { ++sent; });
        ASSERT_TRUE(box);
        EXPECT_EQ(sent, 0); // nothing goes out while the question is open
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->text(), QStringLiteral("The QR code \"A-001\" cannot be read on this badge: its modules are smaller than 2 pixels."));
        EXPECT_EQ(box->informativeText(), QStringLiteral("Send the design anyway?"));
        auto* cancel = box->findChild<QPushButton*>("btnCancelSend");
        auto* anyway = box->findChild<QPushButton*>("btnSendAnyway");
        ASSERT_TRUE(cancel && anyway);
        // Cancel is the default button, so pressing Enter on the open question does not send the
        // design.
        EXPECT_EQ(box->defaultButton(), cancel);
        EXPECT_EQ(anyway->text(), QStringLiteral("Send anyway"));
        EXPECT_FALSE(anyway->accessibleName().isEmpty());
        QTest::mouseClick(box->findChild<QPushButton*>(c.button), Qt::LeftButton);
        EXPECT_EQ(sent, c.sent) << c.button;
        KV_WAIT_TRUE(box.isNull(), 5000); // it goes when answered
    }
}

TEST(BarcodeSendQuestion, TheQuestionSpeaksTheUsersLanguage)
{
    QWidget window;
    StringTable strings;
    // The translation keys are the lower-case string names, and the %s in the translated text is
    // filled with A-001, as the expected text shows.
    strings.applyTranslations({{"strqrmodulestoosmall", QString::fromUtf8("二维码“%s”在此胸牌上无法读取：其模块小于 2 像素。")},
                               {"strsendanyway", QString::fromUtf8("仍然发送")}});
    QPointer<QMessageBox> box = confirmBarcodesBeforeSend(&window, "Kvellis", oneUnreadableCode(), strings, [] {});
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QString::fromUtf8("二维码“A-001”在此胸牌上无法读取：其模块小于 2 像素。"));
    EXPECT_EQ(box->findChild<QPushButton*>("btnSendAnyway")->text(), QString::fromUtf8("仍然发送"));
    // Rejecting closes the question without the send callback being called.
    box->reject();
}
