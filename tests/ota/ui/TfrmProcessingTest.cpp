/*
 * Tests the frameless wait window. It starts hidden with its spinner still. showMessage shows it
 * centred on its screen's available area and starts the spinner; hide stops it. setProgress writes
 * a parts count with a whole percentage, setInfo replaces only the message, and a new showMessage
 * clears the progress line.
 */
#include "OtaUiTestSupport.h"

#include "ota/ui/LoadingSpinner.h"
#include "ota/ui/TfrmProcessing.h"

#include "i18n/StringTable.h"

#include <QScreen>

TEST(TfrmProcessingTest, HiddenUntilShownWithAMessageThenFramelessAndCentred)
{
    StringTable strings;
    TfrmProcessing window(strings);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Loading...");
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    // Size and child geometry are fixed values.
    EXPECT_EQ(window.size(), QSize(376, 76));
    EXPECT_EQ(window.imgLoading->geometry(), QRect(23, 24, 32, 32));
    EXPECT_EQ(window.lblInfo->geometry(), QRect(80, 31, 273, 32));
    EXPECT_FALSE(window.imgLoading->isAnimating());

    window.showMessage(strings.text(u"strSendOTAPrompt"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.lblInfo->text(), "Sending OTA data to base, please wait...");
    const QRect screen = window.screen()->availableGeometry();
    // A 2 pixel margin allows for rounding when centring.
    EXPECT_LE((window.frameGeometry().center() - screen.center()).manhattanLength(), 2);
    expectAccessibleNames(&window);

    // The picture turns while the window shows, and stops when it hides.
    ASSERT_TRUE(window.imgLoading->isAnimating());
    const int first = window.imgLoading->frame();
    // The frame changes within 5 seconds while shown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.imgLoading->frame() != first; }, 5000));
    window.hide();
    EXPECT_FALSE(window.imgLoading->isAnimating());
}

TEST(TfrmProcessingTest, ShowsTheTransfersProgressAndForgetsItForTheNextMessage)
{
    StringTable strings;
    TfrmProcessing window(strings);
    window.showMessage(QStringLiteral("first"));
    EXPECT_TRUE(window.lblProgress->text().isEmpty());
    window.setProgress(3, 70);
    // 3 of 70 is 4.3 percent, shown as 4.
    EXPECT_EQ(window.lblProgress->text(), "Sent 3 of 70 parts (4%)");
    window.setProgress(70, 70);
    EXPECT_EQ(window.lblProgress->text(), "Sent 70 of 70 parts (100%)");
    window.setInfo(strings.text(u"strDevUpdatingPrompt"));
    EXPECT_EQ(window.lblInfo->text(), "Updating, please do not move your device during the update process");
    // The progress line belongs to one message and is cleared by the next one.
    window.showMessage(QStringLiteral("second"));
    EXPECT_TRUE(window.lblProgress->text().isEmpty());
    EXPECT_EQ(window.lblInfo->text(), "second");
}
