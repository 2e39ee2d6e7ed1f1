/*
 * Drives OtaButtons, the controller behind the two update buttons, from end to end. A click asks
 * the local update service for an offer, the download window presents it, and the image goes over
 * a BaseLink to a simulated base on a pseudo-terminal. Tests watch what the person sees: message
 * boxes, the busy window, progress text and whether the main window is enabled. They then check
 * what the simulated base received. SetUp builds the rig, a shown main window and the controller,
 * and TearDown removes leftover message boxes and frees these in reverse order.
 */
#include "LinkTestRig.h"
#include "OtaTestSupport.h"
#include "OtaUiTestSupport.h"

#include "ota/ui/OtaButtons.h"
#include "ota/ui/TfrmFirmwareUpdate.h"
#include "ota/ui/TfrmProcessing.h"

#include "i18n/StringTable.h"

#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

namespace {

/// A main window with the controller of its two update buttons, the simulated
/// base on a pseudo-terminal and the local update service.
class OtaButtonsTest : public OtaServiceTest {
protected:
    void SetUp() override
    {
        // The base fixture's SetUp runs first so that server and settings exist before OtaButtons
        // is built from them.
        OtaServiceTest::SetUp();
        rig = std::make_unique<LinkTestRig>();
        mainWindow = std::make_unique<QWidget>();
        mainWindow->resize(500, 400);
        mainWindow->show();
        buttons = std::make_unique<OtaButtons>(mainWindow.get(), *rig->link, strings, settings, 1033,
                                               root.filePath("Firmware"));
        ended = std::make_unique<QSignalSpy>(buttons.get(), &OtaButtons::updateEnded);
    }

    void TearDown() override
    {
        // Leftover message boxes are deleted so the next test's shownMessageTexts starts empty.
        // The deletions take effect during the qWait at the end.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w))
                w->deleteLater();
        // The controller goes first because it was built on the link and the main window that are
        // freed after it.
        buttons.reset();
        mainWindow.reset();
        rig.reset();
        QTest::qWait(20);
    }

    void offer(int typeIndex, const QString& version, int size = 2500)
    {
        // image keeps the offered bytes so the test can compare them with what the base received.
        image = firmwareBytes(size, quint32(typeIndex * 1000 + size));
        offerFirmware(*server, typeIndex, version, image, "/fw/image.bin");
    }

    /// Waits for the download window and takes the offer with "Update now".
    void takeTheOffer()
    {
        // If no download window appears, the failure output lists the messages shown instead,
        // which tells why.
        ASSERT_TRUE(QTest::qWaitFor([&] { return buttons->downloadWindow() && buttons->downloadWindow()->isVisible(); },
                                    60000))
            << shownMessageTexts().join("; ").toStdString();
        QTest::mouseClick(buttons->downloadWindow()->btnUpdateNow, Qt::LeftButton);
    }

    /// Waits for the message box with `text`.
    QMessageBox* waitForMessage(const QString& text, int timeoutMs = 60000)
    {
        (void)QTest::qWaitFor([&] { return findMessageBox(text) != nullptr; }, timeoutMs);
        // The result of qWaitFor is ignored, and the box is looked up once more. A null result is
        // then reported together with every message on screen.
        QMessageBox* box = findMessageBox(text);
        EXPECT_NE(box, nullptr) << "shown: " << shownMessageTexts().join("; ").toStdString();
        return box;
    }

    QTemporaryDir root;
    StringTable strings;
    std::unique_ptr<LinkTestRig> rig;
    std::unique_ptr<QWidget> mainWindow;
    std::unique_ptr<OtaButtons> buttons;
    std::unique_ptr<QSignalSpy> ended;
    QByteArray image;
};

TEST_F(OtaButtonsTest, ABadgeUpdateRunsBehindTheBusyWindowAndEndsWithTheSuccessMessage)
{
    BaseSimOptions options;
    // The 300 ms delay in writing the badge keeps the update running after the last chunk, while
    // the busy window is still up.
    options.badgeResultDelayMs = 300;
    rig->sim.setOptions(options);
    // A 3500-byte image goes out in four parts, as the progress texts below show.
    offer(2, "2.10", 3500);

    // What the person sees when the transfer starts and while chunks go out
    // (connected after the controller, so seen after it acted).
    bool disabledWhileSending = false;
    QString busyText;
    QStringList progressTexts;
    QObject::connect(&buttons->update(), &FirmwareUpdate::transferStarted, mainWindow.get(), [&] {
        disabledWhileSending = !mainWindow->isEnabled() && buttons->processingWindow()->isVisible()
            && buttons->processingWindow()->isEnabled();
        busyText = buttons->processingWindow()->lblInfo->text();
    });
    QObject::connect(rig->link.get(), &BaseLink::chunkSent, mainWindow.get(),
                     [&] { progressTexts << buttons->processingWindow()->lblProgress->text(); });

    buttons->btnDevOTAClick();
    EXPECT_TRUE(buttons->updateRunning());
    takeTheOffer();

    QMessageBox* box = waitForMessage("Device OTA update succeeded. ");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_TRUE(disabledWhileSending);
    EXPECT_EQ(busyText, "Sending OTA data to base, please wait...");
    // Each chunk moves progress by one quarter: part n of 4 is n × 100 / 4 percent.
    EXPECT_EQ(progressTexts, (QStringList{"Sent 1 of 4 parts (25%)", "Sent 2 of 4 parts (50%)",
                                          "Sent 3 of 4 parts (75%)", "Sent 4 of 4 parts (100%)"}));
    EXPECT_TRUE(mainWindow->isEnabled());
    EXPECT_FALSE(buttons->processingWindow()->isVisible());
    EXPECT_FALSE(buttons->updateRunning());
    EXPECT_EQ(ended->count(), 1);
    EXPECT_EQ(shownMessageTexts(), QStringList{"Device OTA update succeeded. "});

    const std::vector<BaseSimFirmware> fw = rig->sim.receivedFirmware();
    ASSERT_EQ(fw.size(), 1u);
    EXPECT_EQ(fw[0].target, BaseSimTarget::Badge);
    EXPECT_TRUE(fw[0].crcMatches);
    EXPECT_TRUE(fw[0].lengthMatches);
    // Version "2.10" is packed with the major part in the high byte and the minor part in the low
    // byte: 2 → 0x02 and 10 → 0x0A, giving 0x020A.
    EXPECT_EQ(fw[0].version, 0x020A);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(fw[0].data.data()), qsizetype(fw[0].data.size())), image);
    EXPECT_TRUE(rig->sim.violations().isEmpty()) << rig->sim.violations().join("; ").toStdString();

    // Once the success box is confirmed, no message may be left on screen.
    clickOk(box);
    EXPECT_TRUE(QTest::qWaitFor([] { return shownMessageTexts().isEmpty(); }, 5000));
}

struct SilenceCase {
    const char* name;
    int stopAfterChunk;     ///< the base stops answering after this many chunks (-1: never)
    int badgeResultDelayMs; ///< how long the base takes to write the badge
    bool retry;             ///< the base answers again afterwards (not while it still "writes the badge")
};

void PrintTo(const SilenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class OtaButtonsSilence : public OtaButtonsTest, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(OtaButtonsSilence, EndsTheBusyWindowWithTheMessageAndGivesTheWindowsBack)
{
    const SilenceCase& c = GetParam();
    // One-second link time-outs make the base's silence end the update quickly.
    rig->link->setTimeouts(1000, 1000);
    BaseSimOptions options;
    options.stopAfterChunk = c.stopAfterChunk;
    options.badgeResultDelayMs = c.badgeResultDelayMs;
    rig->sim.setOptions(options);
    offer(2, "3.0", 3500);
    bool disabled = false;
    QObject::connect(&buttons->update(), &FirmwareUpdate::transferStarted, mainWindow.get(),
                     [&] { disabled = !mainWindow->isEnabled(); });

    buttons->btnDevOTAClick();
    takeTheOffer();
    QMessageBox* box = waitForMessage("The NFC base did not answer. Check the connection and try again.");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(mainWindow->isEnabled());
    EXPECT_FALSE(buttons->processingWindow()->isVisible());
    EXPECT_FALSE(buttons->updateRunning());
    EXPECT_FALSE(rig->link->firmwareSending());
    clickOk(box);
    // In the second case the base is still "writing the badge", so a retry would meet the same
    // silence.
    if (!c.retry)
        return;

    // The button works again: the next click asks the service anew.
    const int checks = server->count("GET", "/nfc/checkOTA?type=2");
    // Default options give a base that answers again.
    rig->sim.setOptions(BaseSimOptions{});
    buttons->btnDevOTAClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return buttons->downloadWindow() != nullptr; }, 60000));
    // One more GET shows that the click asked the service anew rather than reusing the earlier
    // offer.
    EXPECT_EQ(server->count("GET", "/nfc/checkOTA?type=2"), checks + 1);
    // Later declines the offer, which ends the update without sending anything.
    QTest::mouseClick(buttons->downloadWindow()->btnLater, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !buttons->updateRunning(); }, 5000));
}

INSTANTIATE_TEST_SUITE_P(OtaCases, OtaButtonsSilence,
                         ::testing::Values(SilenceCase{"silentAfterTheFirstChunk", 1, 200, true},
                                           SilenceCase{"badgeResultNeverComes", -1, 600000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OtaButtonsTest, AFailedBaseUpdateShowsTheErrorMessage)
{
    BaseSimOptions options;
    options.failOta = true;
    rig->sim.setOptions(options);
    offer(1, "1.9");
    // The base button goes with type index 1, matching the offer placed just above.
    buttons->btnPedOTAClick();
    takeTheOffer();
    QMessageBox* box = waitForMessage("Base OTA update failed");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_TRUE(mainWindow->isEnabled());
    EXPECT_FALSE(buttons->processingWindow()->isVisible());
}

// Both buttons read the port box at the click, as Send does: an emptied box
// never falls back on the port chosen earlier, nor opens a port without a name.
TEST_F(OtaButtonsTest, AnEmptyPortBoxAsksForAPortAndTouchesNothing)
{
    QString box;
    // The port source is read at each click, so changing box changes what the next click sees.
    buttons->setPortSource([&box] { return box; });
    offer(1, "1.9");
    for (const auto click : {&OtaButtons::btnPedOTAClick, &OtaButtons::btnDevOTAClick}) {
        // An empty box and one holding only spaces both count as no port chosen.
        for (const QString& text : {QString(), QStringLiteral("   ")}) {
            box = text;
            (buttons.get()->*click)();
            QMessageBox* shown = waitForMessage(strings.text(u"strNoPortChosen"), 5000);
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->icon(), QMessageBox::Critical);
            EXPECT_FALSE(buttons->updateRunning());
            // Deleting the box at once prevents the next waitForMessage, which looks for the same
            // text, from finding this old box.
            delete shown;
        }
    }
    QTest::qWait(100);
    // The simulated base received no codes, which shows no port was opened for the refused clicks.
    EXPECT_TRUE(rig->sim.receivedCodes().empty()) << "nothing was asked of the base";
    EXPECT_TRUE(server->requests().isEmpty()) << "nothing was asked of the update service";
    EXPECT_FALSE(shownMessageTexts().join(' ').contains(QLatin1String("Open Error")));

    // With a port in the box the update runs.
    box = rig->port.portName();
    buttons->btnPedOTAClick();
    EXPECT_TRUE(buttons->updateRunning());
    takeTheOffer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !buttons->updateRunning(); }, 60000));
}

TEST_F(OtaButtonsTest, RefusedWhileAnImageIsBeingSent)
{
    BaseSimOptions silent;
    silent.silent = true;
    rig->sim.setOptions(silent);
    rig->link->setTimeouts(1500, 1500);
    // A 3000-byte image sent to a base that never answers keeps the link busy until its 1.5 s
    // time-outs.
    ASSERT_TRUE(rig->link->startImageTransfer(ByteArray(3000, 0x22), 5));
    offer(2, "3.0");
    buttons->btnDevOTAClick();
    QMessageBox* box = waitForMessage("Wait until the NFC transmission is complete", 5000);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(buttons->updateRunning());
    EXPECT_EQ(buttons->downloadWindow(), nullptr);
    EXPECT_TRUE(server->requests().isEmpty());
    // Waits for the refused transfer to end before TearDown frees the link under it.
    rig->waitForEnd();
}

TEST_F(OtaButtonsTest, MessagesOfTheFlowAreShownWithoutWaiting)
{
    struct Case {
        const char* latest;
        bool noBadge;
        const char* message;
        QMessageBox::Icon icon;
    };
    // The first case offers a version the badge already has, as its message says. In the second no
    // badge is present, so its version cannot be read.
    const Case cases[] = {
        {"2.1", false, "The current device firmware version is already the latest version", QMessageBox::Information},
        {"9.9", true, "Unable to get the device firmware version, please check if the device is placed on the base",
         QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        BaseSimOptions options;
        options.noBadge = c.noBadge;
        rig->sim.setOptions(options);
        offer(2, QString::fromLatin1(c.latest));
        buttons->btnDevOTAClick();
        QMessageBox* box = waitForMessage(QString::fromLatin1(c.message));
        ASSERT_NE(box, nullptr) << c.message;
        EXPECT_EQ(box->icon(), c.icon);
        // Window-modal boxes block only their own window, not the whole application.
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_FALSE(buttons->updateRunning());
        EXPECT_EQ(buttons->downloadWindow(), nullptr);
        clickOk(box);
        EXPECT_TRUE(QTest::qWaitFor([] { return shownMessageTexts().isEmpty(); }, 5000));
    }
}

TEST_F(OtaButtonsTest, ASecondClickWhileTheUpdateRunsIsIgnoredAndLaterEndsIt)
{
    offer(2, "3.0");
    buttons->btnDevOTAClick();
    buttons->btnDevOTAClick();
    // Three clicks in a row, and only the first one sends a request: one GET for type=2 and none
    // for type=1.
    buttons->btnPedOTAClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return buttons->downloadWindow() != nullptr; }, 60000));
    QTest::qWait(200);
    EXPECT_EQ(server->count("GET", "/nfc/checkOTA?type=2"), 1);
    EXPECT_EQ(server->count("GET", "/nfc/checkOTA?type=1"), 0);
    // While the offer is open the button is still refused.
    buttons->btnDevOTAClick();
    QTest::qWait(200);
    EXPECT_EQ(server->count("GET", "/nfc/checkOTA?type=2"), 1);

    // QPointer becomes null when the window is deleted, which lets the test see that it was
    // released.
    QPointer<TfrmFirmwareUpdate> window = buttons->downloadWindow();
    QTest::mouseClick(window->btnLater, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000)); // released once closed
    EXPECT_FALSE(buttons->updateRunning());
    EXPECT_EQ(ended->count(), 1);
    EXPECT_TRUE(shownMessageTexts().isEmpty());
    QTest::qWait(200);
    // After Later, no firmware frame may reach the base, not even after a short wait.
    EXPECT_EQ(firmwareFramesSent(rig->sim), 0);
}

TEST_F(OtaButtonsTest, AnUnreachableServiceIsShownAsAnError)
{
    settings.baseAddress = QUrl(QStringLiteral("https://localhost:%1").arg(closedLocalPort()));
    // A new controller is built, since the one from SetUp was made before the base address
    // changed.
    buttons = std::make_unique<OtaButtons>(mainWindow.get(), *rig->link, strings, settings, 1033,
                                           root.filePath("Firmware"));
    buttons->btnPedOTAClick();
    ASSERT_TRUE(QTest::qWaitFor([] { return !shownMessageTexts().isEmpty(); }, 60000));
    const QStringList texts = shownMessageTexts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains("cannot be reached")) << texts[0].toStdString();
    EXPECT_FALSE(buttons->updateRunning());
}

} // namespace
