/*
 * Drives the blocking FirmwareUpdateFlow end to end. LinkTestRig supplies the link to the base,
 * which reports badge 2.1 and base 1.8. The test server answers /nfc/checkOTA?type=N and serves
 * the image. run() wires the callbacks so shown messages land in shown and each offer lands in
 * offers before the accept flag decides. Type index 1 goes through btnPedOTAClick and any other
 * index through btnDevOTAClick. Tests check the returned UpdateFlowOutcome, the end the rig
 * reports, and the firmware the base simulation received, and confirm that no request or frame
 * goes out when no update should.
 */
#include "LinkTestRig.h"
#include "OtaTestSupport.h"

#include "ota/FirmwareUpdate.h"
#include "ota/UpdateCheckClient.h"

#include "i18n/StringTable.h"
#include "log/KvellisError.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <memory>

namespace {

/// The simulated base (badge 2.1, base 1.8), a local update service, and the flow over both.
class OtaUpdateFlow : public OtaServiceTest {
protected:
    void SetUp() override
    {
        OtaServiceTest::SetUp();
        // Each test gets a fresh rig, service client and downloader. Downloads land in
        // root/Firmware.
        rig = std::make_unique<LinkTestRig>();
        check = std::make_unique<UpdateCheckClient>(settings);
        downloader = std::make_unique<FirmwareDownloader>(settings, root.filePath("Firmware"));
    }

    /// The service offers `version` of a `size`-byte image for device type typeIndex.
    void offer(int typeIndex, const QString& version, int size = 2500)
    {
        // The seed differs per device and size; for type 2 at 2500 bytes it is 4500. This keeps
        // badge and base images apart.
        image = firmwareBytes(size, quint32(typeIndex * 1000 + size));
        offerFirmware(*server, typeIndex, version, image, "/fw/image.bin");
    }

    UpdateFlowOutcome run(int typeIndex, int languageId = 1033, bool accept = true)
    {
        FirmwareUpdateFlow::Callbacks callbacks;
        callbacks.showMessage = [this](LinkMessageKind, const QString& text) { shown << text; };
        // confirmThenDownload calls the confirm lambda with the offer and downloads through the
        // fixture's downloader only if it returns true. ADeclinedOfferSendsNothing shows that no
        // GET follows a refusal.
        callbacks.obtainFirmware = FirmwareUpdateFlow::confirmThenDownload(
            [this, accept](const UpdateOffer& o) {
                offers.push_back(o);
                return accept;
            },
            *downloader);
        FirmwareUpdateFlow flow(*rig->link, *check, strings, languageId, callbacks);
        // Type 1 is the base's button, and every other index is the badge's.
        return typeIndex == 1 ? flow.btnPedOTAClick() : flow.btnDevOTAClick();
    }

    QTemporaryDir root;
    std::unique_ptr<LinkTestRig> rig;
    std::unique_ptr<UpdateCheckClient> check;
    std::unique_ptr<FirmwareDownloader> downloader;
    StringTable strings;
    QByteArray image;
    QStringList shown;
    std::vector<UpdateOffer> offers;
};

TEST_F(OtaUpdateFlow, UpdatesTheBadgeToANumericallyNewerVersion)
{
    offer(2, "2.10"); // textually smaller than "2.1x", numerically newer than 2.1
    ASSERT_EQ(run(2), UpdateFlowOutcome::Started);
    const auto end = rig->waitForEnd();
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->success);
    EXPECT_EQ(end->key, "dOTASucMsg");

    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].caption, "Device firmware update");
    EXPECT_EQ(offers[0].currentVersionText, "Current firmware version: 2.1");
    EXPECT_EQ(offers[0].latestVersionText, "Latest firmware version: 2.10");
    EXPECT_EQ(offers[0].description, "English notes");
    const std::vector<BaseSimFirmware> fw = rig->sim.receivedFirmware();
    ASSERT_EQ(fw.size(), 1u);
    EXPECT_EQ(fw[0].target, BaseSimTarget::Badge);
    // "2.10" packs as major 2 in the high byte and minor 10 in the low byte: 2 * 256 + 10 =
    // 0x020A. This is why 2.10 counts as newer than 2.1.
    EXPECT_EQ(fw[0].version, 0x020A);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(fw[0].data.data()), qsizetype(fw[0].data.size())), image);
    EXPECT_TRUE(QFile::exists(root.filePath("Firmware/image.bin")));
}

TEST_F(OtaUpdateFlow, UpdatesTheBaseAndShowsTheChineseDescription)
{
    offer(1, "1.9.3");
    ASSERT_EQ(run(1, 2052), UpdateFlowOutcome::Started);
    const auto end = rig->waitForEnd();
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->success);
    EXPECT_EQ(end->key, "pOTASucMsg");
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].caption, "Base firmware update");
    EXPECT_EQ(offers[0].currentVersionText, "Current firmware version: 1.8");
    EXPECT_EQ(offers[0].latestVersionText, "Latest firmware version: 1.9.3");
    EXPECT_EQ(offers[0].description, QString::fromUtf8("中文说明"));
    // "1.9.3" packs to 0x0109, so the third part does not reach the device's version word.
    EXPECT_EQ(rig->sim.receivedFirmware().at(0).version, 0x0109);
}

// latest is the offered version text. noBadge takes the badge off the base. serviceAsked says
// whether a checkOTA query is expected.
struct NoOfferCase {
    const char* name;
    int typeIndex;
    const char* latest;
    bool noBadge;
    UpdateFlowOutcome outcome;
    const char* message;
    bool serviceAsked;
};

void PrintTo(const NoOfferCase& c, std::ostream* os)
{
    *os << c.name;
}

class OtaUpdateFlowNoOffer : public OtaUpdateFlow, public ::testing::WithParamInterface<NoOfferCase> {};

// Each case shows exactly one message and makes no offer and no image request. No firmware frame
// may appear even after 200 ms more of events.
TEST_P(OtaUpdateFlowNoOffer, NothingIsDownloadedOrSent)
{
    const NoOfferCase& c = GetParam();
    BaseSimOptions options;
    options.noBadge = c.noBadge;
    rig->sim.setOptions(options);
    offer(c.typeIndex, QString::fromLatin1(c.latest));
    EXPECT_EQ(run(c.typeIndex), c.outcome);
    EXPECT_EQ(shown, QStringList{QString::fromUtf8(c.message)});
    EXPECT_TRUE(offers.empty());
    EXPECT_EQ(server->count("GET", QByteArray("/nfc/checkOTA?type=") + QByteArray::number(c.typeIndex)),
              c.serviceAsked ? 1 : 0);
    EXPECT_EQ(server->count("HEAD", "/fw/image.bin") + server->count("GET", "/fw/image.bin"), 0);
    rig->processEvents(200);
    EXPECT_EQ(firmwareFramesSent(rig->sim), 0);
}

// "2.1.7" against 2.1 is not newer, so the third part is ignored when comparing. With no badge
// present the flow stops before asking the service.
INSTANTIATE_TEST_SUITE_P(
    OtaCases, OtaUpdateFlowNoOffer,
    ::testing::Values(
        NoOfferCase{"sameVersionWithAThirdPart", 2, "2.1.7", false, UpdateFlowOutcome::AlreadyLatest,
                    "The current device firmware version is already the latest version", true},
        NoOfferCase{"badgeDowngrade", 2, "1.9", false, UpdateFlowOutcome::AlreadyLatest,
                    "The current device firmware version is already the latest version", true},
        NoOfferCase{"baseDowngrade", 1, "1.7", false, UpdateFlowOutcome::AlreadyLatest,
                    "The current base firmware version is already the latest version", true},
        NoOfferCase{"noBadgeOnTheBase", 2, "9.9", true, UpdateFlowOutcome::NoVersion,
                    "Unable to get the device firmware version, please check if the device is placed on the base", false}),
    [](const auto& info) { return std::string(info.param.name); });

// When the base never answers the version query, the flow ends with NoVersion and the base's
// message before any request reaches the server.
TEST_F(OtaUpdateFlow, ASilentBaseIsReportedWithoutAskingTheService)
{
    BaseSimOptions silent;
    silent.silent = true;
    rig->sim.setOptions(silent);
    offer(1, "9.9");
    EXPECT_EQ(run(1), UpdateFlowOutcome::NoVersion);
    EXPECT_EQ(shown, QStringList{"Unable to obtain the Base firmware version. Please reconnect \r\n"});
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(OtaUpdateFlow, ADeclinedOfferSendsNothing)
{
    offer(2, "3.0");
    EXPECT_EQ(run(2, 1033, false), UpdateFlowOutcome::Declined);
    EXPECT_EQ(offers.size(), 1u);
    EXPECT_EQ(server->count("GET", "/fw/image.bin"), 0);
    rig->processEvents(200);
    EXPECT_EQ(firmwareFramesSent(rig->sim), 0);
}

// Three runs fail in turn, each with a KvellisError: a 404 page, a version with no point, and an
// image whose MD5 differs from the offer. Only the third run gets as far as an offer, hence
// exactly one offer. No file remains and no frame is sent.
TEST_F(OtaUpdateFlow, ServiceAndDownloadErrorsEndTheFlowWithNothingSent)
{
    // No route for type 2: a 404 with an HTML page.
    try {
        run(2);
        FAIL() << "no error";
    } catch (const KvellisError& e) {
        EXPECT_TRUE(e.message().contains("404")) << e.what();
    }
    // A reply whose version has no point.
    TestRoute reply;
    reply.body = R"({"version":"3","fileurl":"https://h/a.bin","filesize":1,"filemd5":"0123456789abcdef0123456789abcdef"})";
    server->setRoute("/nfc/checkOTA?type=2", reply);
    EXPECT_THROW(run(2), KvellisError);
    // A download whose MD5 does not match.
    offer(2, "3.0");
    TestRoute other;
    other.body = firmwareBytes(2500, 77);
    server->setRoute("/fw/image.bin", other);
    EXPECT_THROW(run(2), KvellisError);
    EXPECT_FALSE(QFile::exists(root.filePath("Firmware/image.bin")));
    rig->processEvents(200);
    EXPECT_EQ(firmwareFramesSent(rig->sim), 0);
    EXPECT_TRUE(offers.size() == 1u);
}

TEST_F(OtaUpdateFlow, IsRefusedWhileATransferRuns)
{
    BaseSimOptions silent;
    silent.silent = true;
    rig->sim.setOptions(silent);
    // A silent base with 1.5 s timeouts keeps the started image transfer active while the flow is
    // tried. The closing waitForEnd lets that transfer end before teardown.
    rig->link->setTimeouts(1500, 1500);
    ASSERT_TRUE(rig->link->startImageTransfer(ByteArray(3000, 0x22), 5));
    offer(2, "3.0");
    EXPECT_EQ(run(2), UpdateFlowOutcome::Refused);
    EXPECT_EQ(shown, QStringList{"Wait until the NFC transmission is complete"});
    EXPECT_TRUE(server->requests().isEmpty());
    rig->waitForEnd();
}

} // namespace
