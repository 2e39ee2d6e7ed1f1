/*
 * Tests the firmware download window against a local HTTPS test service. SetUp builds the window
 * over a shown main window and attaches spies. Each test then offers a file, through offer() or by
 * hand, and drives the window with clicks and keys. It checks the signals, labels, progress bar,
 * requests and the files left in the Firmware folder. A file already on disk whose size and MD5
 * match finishes the dialog at once; otherwise one HEAD and one GET fetch it. The failure cases
 * check twice in a row that the window reports the problem, stays open and leaves no file behind.
 */
#include "OtaTestSupport.h"
#include "OtaUiTestSupport.h"

#include "ota/ui/TfrmFirmwareUpdate.h"

#include "i18n/StringTable.h"

#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <ostream>

namespace {

/// The download window over a local HTTPS service, storing into a temporary
/// Firmware folder, shown with open() over a main window.
class TfrmFirmwareUpdateTest : public OtaServiceTest {
protected:
    // The order matters: the folder and the shown main window must exist before the window is
    // built over them, and both spies are attached right after construction so no finished or
    // firmwareReady emission is missed.
    void SetUp() override
    {
        // server and settings are not members here, so they come from the base fixture and must be
        // set up before they are used below.
        OtaServiceTest::SetUp();
        firmwareDir = root.filePath("Firmware");
        ASSERT_TRUE(QDir().mkpath(firmwareDir));
        mainWindow.resize(400, 300);
        mainWindow.show();
        window = std::make_unique<TfrmFirmwareUpdate>(strings, settings, firmwareDir, &mainWindow);
        finished = std::make_unique<QSignalSpy>(window.get(), &QDialog::finished);
        ready = std::make_unique<QSignalSpy>(window.get(), &TfrmFirmwareUpdate::firmwareReady);
    }

    /// Offers `bytes` as announced with `size` and `md5`, served at /fw/badge_v1.3.bin.
    void offer(const QByteArray& bytes, qint32 size, const QString& md5)
    {
        // Captions come from the string table, so the shown texts follow its entries; size and md5
        // are taken as given and may disagree with the served bytes.
        UpdateOffer o;
        o.caption = strings.text(u"strDevFirmwareUpdate");
        o.currentVersionText = strings.format(u"strCurrentVersion", {"1.2"});
        o.latestVersionText = strings.format(u"strLatestVersion", {"1.3"});
        o.description = QStringLiteral("Faster drawing.");
        // serveFirmware's return value is the address the window will fetch.
        o.file = FirmwareFile{serveFirmware(*server, "/fw/badge_v1.3.bin", bytes), size, md5};
        window->setOffer(o);
        // open() returns at once, so the test keeps running while the dialog is window modal over
        // mainWindow.
        window->open();
    }

    // The path the window is expected to store into, the last segment of the served address.
    QString finalPath() const { return QDir(firmwareDir).filePath("badge_v1.3.bin"); }
    /// Every file in the folder, temporary ones included.
    QStringList filesInFolder() const { return QDir(firmwareDir).entryList(QDir::Files | QDir::Hidden); }
    int fileRequests() const { return server->count("HEAD", "/fw/badge_v1.3.bin") + server->count("GET", "/fw/badge_v1.3.bin"); }
    void clickUpdateNow() { QTest::mouseClick(window->btnUpdateNow, Qt::LeftButton); }

    QTemporaryDir root;
    QString firmwareDir;
    StringTable strings;
    QWidget mainWindow;
    // Declared after mainWindow so it is destroyed first; otherwise mainWindow would delete its
    // child and the unique_ptr would delete it a second time.
    std::unique_ptr<TfrmFirmwareUpdate> window;
    std::unique_ptr<QSignalSpy> finished;
    std::unique_ptr<QSignalSpy> ready;
};

TEST_F(TfrmFirmwareUpdateTest, ShowsTheOfferWithItsCaptionsWindowModal)
{
    // The served bytes, the announced size and the MD5 all agree, but nothing is clicked, so only
    // the initial state is checked.
    offer(firmwareBytes(100, 1), 100, md5Of(firmwareBytes(100, 1)));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowModality(), Qt::WindowModal);
    // The window has a fixed size of 417 by 271.
    EXPECT_EQ(window->size(), QSize(417, 271));
    EXPECT_EQ(window->windowTitle(), "Device firmware update");
    EXPECT_EQ(window->lblCurrentVersion->text(), "Current firmware version: 1.2");
    EXPECT_EQ(window->lblLatestVersion->text(), "Latest firmware version: 1.3");
    EXPECT_EQ(window->lblUpdateInfo->text(), "Faster drawing.");
    EXPECT_EQ(window->lblUpdateProgress->text(), "Update progress");
    EXPECT_EQ(window->btnUpdateNow->text(), "Update now");
    EXPECT_EQ(window->btnLater->text(), "Later");
    EXPECT_TRUE(window->btnUpdateNow->isDefault());
    EXPECT_FALSE(window->imgLogo->pixmap().isNull());
    EXPECT_EQ(window->ProgressBar1->value(), 0);
    // Centred over the window it belongs to.
    EXPECT_LE((window->geometry().center() - mainWindow.geometry().center()).manhattanLength(), 40);
    // Every named control, logo and buttons included, must carry an accessible name.
    expectAccessibleNames(window.get());
}

TEST_F(TfrmFirmwareUpdateTest, AVerifiedFileOnDiskClosesTheWindowAtOnceWithoutARequest)
{
    // A verified copy is written first, so Update now has nothing to fetch.
    const QByteArray image = firmwareBytes(2500, 7);
    writeFile(finalPath(), image);
    offer(image, image.size(), md5Of(image).toUpper()); // the digits' case does not matter
    clickUpdateNow();
    ASSERT_EQ(finished->count(), 1); // before any event was processed
    EXPECT_EQ(finished->at(0).at(0).toInt(), QDialog::Accepted);
    ASSERT_EQ(ready->count(), 1);
    // firmwareReady carries the final path, and FFilename reports the same one.
    EXPECT_EQ(ready->at(0).at(0).toString(), finalPath());
    EXPECT_EQ(window->FFilename(), finalPath());
    EXPECT_FALSE(window->isVisible());
    // Verification needs no contact with the service at all.
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(TfrmFirmwareUpdateTest, ADownloadShowsItsProgressAgainstTheHeadSizeAndClosesWithTheVerifiedFile)
{
    // 300000 bytes is large enough that the progress bar receives several updates.
    const QByteArray image = firmwareBytes(300000, 8);
    TestRoute route;
    route.contentType = "application/octet-stream";
    route.body = image;
    route.headLength = 2 * image.size(); // the bar follows what HEAD says, not the reply's "filesize"
    QList<int> values;
    // Every value the bar takes is recorded to check its order and range afterwards.
    QObject::connect(window->ProgressBar1, &QProgressBar::valueChanged, [&](int v) { values << v; });
    offer(image, image.size(), md5Of(image));
    server->setRoute("/fw/badge_v1.3.bin", route);
    clickUpdateNow();
    EXPECT_FALSE(window->btnUpdateNow->isEnabled()); // while it runs
    // wait() runs the event loop, which lets the transfer proceed for up to 60 seconds.
    ASSERT_TRUE(finished->wait(60000));
    EXPECT_EQ(finished->at(0).at(0).toInt(), QDialog::Accepted);
    // The maximum is twice the body, which shows it came from HEAD.
    EXPECT_EQ(window->ProgressBar1->maximum(), 2 * image.size());
    ASSERT_FALSE(values.isEmpty());
    // The bar never moves backwards.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_TRUE(values.contains(image.size())) << "the bar never showed the whole file received";
    EXPECT_EQ(readFile(finalPath()), image);
    // Whatever temporary file the download used is gone, leaving only the final name.
    EXPECT_EQ(filesInFolder(), QStringList{"badge_v1.3.bin"});
    EXPECT_EQ(server->count("HEAD", "/fw/badge_v1.3.bin"), 1);
    EXPECT_EQ(server->count("GET", "/fw/badge_v1.3.bin"), 1);
}

// One way a download can fail; says is the expected status text, in UTF-8.
struct FailureCase {
    const char* name;
    /// Arranges the service for the image; returns the announced MD5.
    std::function<QString(HttpsTestServer&, UpdateServiceSettings&, const QByteArray&)> arrange;
    qint32 sizeDelta; ///< announced size = real size + this
    const char* says;
};

// gtest prints the parameter by its name instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class TfrmFirmwareUpdateFailure : public TfrmFirmwareUpdateTest, public ::testing::WithParamInterface<FailureCase> {};

// The window is rebuilt after arrange because one case points settings.baseAddress at a closed
// port. The offer's address is built from settings, not from serveFirmware. Two attempts show that
// a failure resets the window: the button is enabled again and no file remains.
TEST_P(TfrmFirmwareUpdateFailure, SaysSoKeepsTheWindowOpenAndLetsTheUserTryAgain)
{
    const FailureCase& c = GetParam();
    const QByteArray image = firmwareBytes(5000, 9);
    const QString md5 = c.arrange(*server, settings, image);
    window = std::make_unique<TfrmFirmwareUpdate>(strings, settings, firmwareDir, &mainWindow);
    finished = std::make_unique<QSignalSpy>(window.get(), &QDialog::finished);
    UpdateOffer o;
    o.caption = QStringLiteral("Device firmware update");
    // sizeDelta makes the announced size differ from the served one, e.g. 5000 + 10 = 5010 for
    // shorterThanAnnounced.
    o.file = FirmwareFile{settings.baseAddress.toString() + "/fw/badge_v1.3.bin", qint32(image.size()) + c.sizeDelta, md5};
    window->setOffer(o);
    window->open();

    for (int attempt = 1; attempt <= 2; ++attempt) {
        clickUpdateNow();
        // The button coming back on marks the end of the attempt; each attempt may take up to 60
        // seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->btnUpdateNow->isEnabled(); }, 60000)) << attempt;
        EXPECT_EQ(window->lblStatus->text(), QString::fromUtf8(c.says));
        EXPECT_FALSE(window->lblStatus->toolTip().isEmpty()); // the detail
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(finished->count(), 0);
        EXPECT_FALSE(QFile::exists(finalPath()));
        EXPECT_TRUE(filesInFolder().isEmpty()) << filesInFolder().join(", ").toStdString();
    }
}

// Returns the true MD5 so a case can announce it unchanged.
QString serveImage(HttpsTestServer& server, const QByteArray& image)
{
    serveFirmware(server, "/fw/badge_v1.3.bin", image);
    return md5Of(image);
}

INSTANTIATE_TEST_SUITE_P(
    OtaCases, TfrmFirmwareUpdateFailure,
    ::testing::Values(
        FailureCase{"wrongMd5",
                    [](HttpsTestServer& s, UpdateServiceSettings&, const QByteArray& image) {
                        serveImage(s, image);
                        // The size still matches, but the MD5 of the image with one extra byte
                        // cannot match the served bytes.
                        return md5Of(image + "x");
                    },
                    0, "The downloaded firmware does not match its announced size or MD5. Please try again."},
        FailureCase{"shorterThanAnnounced",
                    [](HttpsTestServer& s, UpdateServiceSettings&, const QByteArray& image) {
                        // The true MD5, with the announced size 10 bytes longer than the body.
                        return serveImage(s, image);
                    },
                    10, "The downloaded firmware does not match its announced size or MD5. Please try again."},
        FailureCase{"transferFails",
                    [](HttpsTestServer& s, UpdateServiceSettings&, const QByteArray& image) {
                        TestRoute route;
                        route.body = image;
                        // GET answers 500 although a body is set, so the transfer itself fails.
                        route.getStatus = 500;
                        s.setRoute("/fw/badge_v1.3.bin", route);
                        return md5Of(image);
                    },
                    0, "The firmware download failed. Please try again."},
        FailureCase{"serviceUnreachable",
                    [](HttpsTestServer&, UpdateServiceSettings& settings, const QByteArray& image) {
                        // A local port with nothing listening, so the window cannot reach the
                        // service.
                        settings.baseAddress = QUrl(QStringLiteral("https://localhost:%1").arg(closedLocalPort()));
                        return md5Of(image);
                    },
                    0,
                    "The firmware file cannot be fetched from the update service. Check the network connection and "
                    "try again."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TfrmFirmwareUpdateTest, LaterDuringADownloadCancelsItAndLeavesNoFile)
{
    // The download must be caught mid-way, so the file is larger than the point where the route
    // stalls.
    const QByteArray image = firmwareBytes(400000, 10);
    offer(image, image.size(), md5Of(image));
    TestRoute route;
    route.contentType = "application/octet-stream";
    route.body = image;
    route.stallAfter = 100000; // then holds the connection open
    server->setRoute("/fw/badge_v1.3.bin", route);
    clickUpdateNow();
    // A value above zero proves bytes arrived before Later is clicked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->ProgressBar1->value() > 0; }, 60000));
    EXPECT_TRUE(window->downloader().isRunning());

    // The spy is attached to the downloader the window owns, before the click.
    QSignalSpy cancelled(&window->downloader(), &FirmwareDownloader::cancelled);
    QTest::mouseClick(window->btnLater, Qt::LeftButton);
    // finished is counted at once after the click, with no event loop run in between.
    ASSERT_EQ(finished->count(), 1);
    EXPECT_EQ(finished->at(0).at(0).toInt(), QDialog::Rejected);
    EXPECT_EQ(cancelled.count(), 1); // stopped before the window closed
    EXPECT_FALSE(window->downloader().isRunning());
    EXPECT_EQ(ready->count(), 0);
    EXPECT_FALSE(QFile::exists(finalPath()));
    EXPECT_TRUE(filesInFolder().isEmpty()) << filesInFolder().join(", ").toStdString();
    // Releasing the window now is safe: nothing of the transfer reaches it any more.
    window.reset();
    // qWait runs the event loop for 300 ms, giving any late transfer event the chance to write a
    // file.
    QTest::qWait(300);
    EXPECT_FALSE(QFile::exists(finalPath()));
}

TEST_F(TfrmFirmwareUpdateTest, LaterBeforeUpdateNowChangesNothing)
{
    const QByteArray old = QByteArray("an older file");
    // A file of a different content under the final name must survive untouched.
    writeFile(finalPath(), old);
    const QByteArray image = firmwareBytes(1000, 11);
    offer(image, image.size(), md5Of(image));
    // Esc rejects the dialog without a click on any button.
    QTest::keyClick(window.get(), Qt::Key_Escape); // the close box and Esc do what "Later" does
    ASSERT_EQ(finished->count(), 1);
    EXPECT_EQ(finished->at(0).at(0).toInt(), QDialog::Rejected);
    EXPECT_EQ(readFile(finalPath()), old);
    // Nothing was fetched, not even HEAD.
    EXPECT_TRUE(server->requests().isEmpty());
}

} // namespace
