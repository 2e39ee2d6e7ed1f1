#include "LinkTestRig.h"
#include "OtaTestSupport.h"

#include "ota/FirmwareDownloader.h"
#include "ota/FirmwareUpdate.h"
#include "ota/UpdateCheckClient.h"

#include "i18n/StringTable.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

/// The simulated base (badge 2.1, base 1.8), a local update service, and the
/// flow that never waits over both, its signals recorded.
class OtaUpdateFlowAsync : public OtaServiceTest {
protected:
    void SetUp() override
    {
        OtaServiceTest::SetUp();
        rig = std::make_unique<LinkTestRig>();
        check = std::make_unique<UpdateCheckClient>(settings);
        makeFlow(1033);
    }

    void makeFlow(int languageId)
    {
        flow = std::make_unique<FirmwareUpdate>(*rig->link, *check, strings, languageId);
        QObject::connect(flow.get(), &FirmwareUpdate::message, flow.get(),
                         [this](LinkMessageKind, const QString& text) { shown << text; });
        QObject::connect(flow.get(), &FirmwareUpdate::offerReady, flow.get(),
                         [this](const UpdateOffer& o) { offers.push_back(o); });
        QObject::connect(flow.get(), &FirmwareUpdate::finished, flow.get(),
                         [this](UpdateFlowOutcome o) { outcomes.push_back(o); });
        QObject::connect(flow.get(), &FirmwareUpdate::failed, flow.get(),
                         [this](const QString& e) { errors << e; });
    }

    void offer(int typeIndex, const QString& version, int size = 2500)
    {
        image = firmwareBytes(size, quint32(typeIndex * 1000 + size));
        offerFirmware(*server, typeIndex, version, image, "/fw/image.bin");
    }

    /// Spins the event loop until the flow stops at the offer or ends.
    bool waitForStop()
    {
        return QTest::qWaitFor([this] { return !flow->isRunning() || flow->step() == FirmwareUpdate::Step::Offering; },
                               60000);
    }

    /// Downloads the offered file as the window would and returns its path.
    QString download(const UpdateOffer& o)
    {
        FirmwareDownloader downloader(settings, root.filePath("Firmware"));
        downloader.setFile(o.file);
        return downloadFirmwareAndWait(downloader);
    }

    QTemporaryDir root;
    std::unique_ptr<LinkTestRig> rig;
    std::unique_ptr<UpdateCheckClient> check;
    std::unique_ptr<FirmwareUpdate> flow;
    StringTable strings;
    QByteArray image;
    QStringList shown;
    QStringList errors;
    std::vector<UpdateOffer> offers;
    std::vector<UpdateFlowOutcome> outcomes;
};

TEST_F(OtaUpdateFlowAsync, UpdatesTheBadgeStepByStepWithoutWaiting)
{
    offer(2, "2.10"); // numerically newer than 2.1
    ASSERT_TRUE(flow->btnDevOTAClick());
    // The click returned before the base could answer: the flow waits for it.
    EXPECT_EQ(flow->step(), FirmwareUpdate::Step::QueryingVersion);
    EXPECT_FALSE(flow->btnPedOTAClick()); // a second start is refused while one runs
    ASSERT_TRUE(waitForStop());
    ASSERT_EQ(offers.size(), 1u) << errors.join("; ").toStdString();
    EXPECT_EQ(flow->step(), FirmwareUpdate::Step::Offering);
    EXPECT_EQ(offers[0].typeIndex, 2);
    EXPECT_EQ(offers[0].caption, "Device firmware update");
    EXPECT_EQ(offers[0].currentVersionText, "Current firmware version: 2.1");
    EXPECT_EQ(offers[0].latestVersionText, "Latest firmware version: 2.10");
    EXPECT_EQ(offers[0].description, "English notes");
    EXPECT_EQ(offers[0].latestWord, 0x020A);
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(firmwareFramesSent(rig->sim), 0); // nothing sent before the answer

    flow->acceptOffer(download(offers[0]));
    // The start goes to the link by a queued call; its answer ends the run.
    EXPECT_EQ(flow->step(), FirmwareUpdate::Step::Starting);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !outcomes.empty(); }, 60000));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], UpdateFlowOutcome::Started);
    EXPECT_FALSE(flow->isRunning());
    const auto end = rig->waitForEnd();
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->success);
    EXPECT_EQ(end->key, "dOTASucMsg");
    const std::vector<BaseSimFirmware> fw = rig->sim.receivedFirmware();
    ASSERT_EQ(fw.size(), 1u);
    EXPECT_EQ(fw[0].target, BaseSimTarget::Badge);
    EXPECT_EQ(fw[0].version, 0x020A);
    EXPECT_TRUE(fw[0].crcMatches);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(fw[0].data.data()), qsizetype(fw[0].data.size())), image);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(OtaUpdateFlowAsync, UpdatesTheBaseAndShowsTheChineseDescription)
{
    makeFlow(2052);
    offer(1, "1.9.3");
    ASSERT_TRUE(flow->btnPedOTAClick());
    ASSERT_TRUE(waitForStop());
    ASSERT_EQ(offers.size(), 1u) << errors.join("; ").toStdString();
    EXPECT_EQ(offers[0].caption, "Base firmware update");
    EXPECT_EQ(offers[0].currentVersionText, "Current firmware version: 1.8");
    EXPECT_EQ(offers[0].latestVersionText, "Latest firmware version: 1.9.3");
    EXPECT_EQ(offers[0].description, QString::fromUtf8("中文说明"));
    flow->acceptOffer(download(offers[0]));
    const auto end = rig->waitForEnd();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->key, "pOTASucMsg");
    EXPECT_EQ(rig->sim.receivedFirmware().at(0).version, 0x0109);
}

struct NoOfferCase {
    const char* name;
    int typeIndex;
    const char* latest;
    bool noBadge;
    bool silent;
    UpdateFlowOutcome outcome;
    const char* message;
    bool serviceAsked;
};

void PrintTo(const NoOfferCase& c, std::ostream* os)
{
    *os << c.name;
}

class OtaUpdateFlowAsyncNoOffer : public OtaUpdateFlowAsync, public ::testing::WithParamInterface<NoOfferCase> {};

TEST_P(OtaUpdateFlowAsyncNoOffer, SaysWhyAndSendsNothing)
{
    const NoOfferCase& c = GetParam();
    BaseSimOptions options;
    options.noBadge = c.noBadge;
    options.silent = c.silent;
    rig->sim.setOptions(options);
    offer(c.typeIndex, QString::fromLatin1(c.latest));
    ASSERT_TRUE(flow->start(c.typeIndex));
    ASSERT_TRUE(waitForStop());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], c.outcome);
    EXPECT_EQ(shown, QStringList{QString::fromUtf8(c.message)});
    EXPECT_TRUE(offers.empty());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(server->count("GET", QByteArray("/nfc/checkOTA?type=") + QByteArray::number(c.typeIndex)),
              c.serviceAsked ? 1 : 0);
    EXPECT_EQ(server->count("HEAD", "/fw/image.bin") + server->count("GET", "/fw/image.bin"), 0);
    QTest::qWait(200);
    EXPECT_EQ(firmwareFramesSent(rig->sim), 0);
}

INSTANTIATE_TEST_SUITE_P(
    OtaCases, OtaUpdateFlowAsyncNoOffer,
    ::testing::Values(
        NoOfferCase{"sameVersionWithAThirdPart", 2, "2.1.7", false, false, UpdateFlowOutcome::AlreadyLatest,
                    "The current device firmware version is already the latest version", true},
        NoOfferCase{"badgeDowngrade", 2, "1.9", false, false, UpdateFlowOutcome::AlreadyLatest,
                    "The current device firmware version is already the latest version", true},
        NoOfferCase{"baseDowngrade", 1, "1.7", false, false, UpdateFlowOutcome::AlreadyLatest,
                    "The current base firmware version is already the latest version", true},
        NoOfferCase{"noBadgeOnTheBase", 2, "9.9", true, false, UpdateFlowOutcome::NoVersion,
                    "Unable to get the device firmware version, please check if the device is placed on the base", false},
        NoOfferCase{"silentBase", 1, "9.9", false, true, UpdateFlowOutcome::NoVersion,
                    "Unable to obtain the Base firmware version. Please reconnect \r\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OtaUpdateFlowAsync, ADeclinedOfferSendsNothing)
{
    offer(2, "3.0");
    ASSERT_TRUE(flow->btnDevOTAClick());
    ASSERT_TRUE(waitForStop());
    ASSERT_EQ(offers.size(), 1u);
    flow->declineOffer();
    ASSERT_EQ(outcomes, std::vector<UpdateFlowOutcome>{UpdateFlowOutcome::Declined});
    EXPECT_FALSE(flow->isRunning());
    QTest::qWait(200);
    EXPECT_EQ(firmwareFramesSent(rig->sim), 0);
    // The flow can run again afterwards.
    ASSERT_TRUE(flow->btnDevOTAClick());
    ASSERT_TRUE(waitForStop());
    EXPECT_EQ(offers.size(), 2u);
}

struct ErrorCase {
    const char* name;
    const char* replyBody; ///< nullptr: no route (a 404 page)
    bool fileMissing;      ///< the offer is taken with a path where no file is
    const char* says;
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class OtaUpdateFlowAsyncError : public OtaUpdateFlowAsync, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(OtaUpdateFlowAsyncError, EndsWithTheErrorAndNothingSent)
{
    const ErrorCase& c = GetParam();
    if (c.replyBody) {
        TestRoute reply;
        reply.body = c.replyBody;
        server->setRoute("/nfc/checkOTA?type=2", reply);
    } else if (c.fileMissing) {
        offer(2, "3.0");
    }
    ASSERT_TRUE(flow->btnDevOTAClick());
    ASSERT_TRUE(waitForStop());
    if (c.fileMissing) {
        ASSERT_EQ(offers.size(), 1u);
        flow->acceptOffer(root.filePath("Firmware/nothing-here.bin"));
    }
    ASSERT_EQ(errors.size(), 1) << shown.join("; ").toStdString();
    EXPECT_TRUE(errors[0].contains(QString::fromLatin1(c.says))) << errors[0].toStdString();
    EXPECT_TRUE(outcomes.empty());
    EXPECT_FALSE(flow->isRunning());
    EXPECT_FALSE(rig->link->otaActive());
    QTest::qWait(200);
    EXPECT_EQ(firmwareFramesSent(rig->sim), 0);
}

INSTANTIATE_TEST_SUITE_P(
    OtaCases, OtaUpdateFlowAsyncError,
    ::testing::Values(
        ErrorCase{"errorPage", nullptr, false, "404"},
        ErrorCase{"versionWithoutPoint",
                  R"({"version":"3","fileurl":"https://h/a.bin","filesize":1,"filemd5":"0123456789abcdef0123456789abcdef"})",
                  false, "3"},
        ErrorCase{"notJson", "firmware 3.0", false, "JSON"},
        ErrorCase{"firmwareFileMissing", nullptr, true, "cannot be read"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OtaUpdateFlowAsync, AnUnreachableServiceEndsTheFlowAndAFreshClickAsksAgain)
{
    settings.baseAddress = QUrl(QStringLiteral("https://localhost:%1").arg(closedLocalPort()));
    check = std::make_unique<UpdateCheckClient>(settings);
    makeFlow(1033);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_TRUE(flow->btnDevOTAClick());
        ASSERT_TRUE(waitForStop());
        ASSERT_EQ(errors.size(), attempt);
        EXPECT_TRUE(errors.last().contains("cannot be reached")) << errors.last().toStdString();
    }
}

TEST_F(OtaUpdateFlowAsync, IsRefusedWhileATransferRuns)
{
    BaseSimOptions silent;
    silent.silent = true;
    rig->sim.setOptions(silent);
    rig->link->setTimeouts(1500, 1500);
    ASSERT_TRUE(rig->link->startImageTransfer(ByteArray(3000, 0x22), 5));
    offer(2, "3.0");
    ASSERT_TRUE(flow->btnDevOTAClick());
    ASSERT_TRUE(waitForStop());
    ASSERT_EQ(outcomes, std::vector<UpdateFlowOutcome>{UpdateFlowOutcome::Refused});
    EXPECT_EQ(shown, QStringList{"Wait until the NFC transmission is complete"});
    EXPECT_FALSE(flow->isRunning());
    EXPECT_TRUE(server->requests().isEmpty());
    rig->waitForEnd();
}

TEST_F(OtaUpdateFlowAsync, CancelEndsTheRunOnceAtAnyStepAndNothingIsSent)
{
    offer(2, "2.10");
    // While the version is asked for.
    ASSERT_TRUE(flow->btnDevOTAClick());
    flow->cancel();
    ASSERT_EQ(outcomes, std::vector<UpdateFlowOutcome>{UpdateFlowOutcome::Cancelled});
    EXPECT_FALSE(flow->isRunning());
    // At the offer.
    ASSERT_TRUE(flow->btnDevOTAClick());
    ASSERT_TRUE(waitForStop());
    ASSERT_EQ(offers.size(), 1u) << errors.join("; ").toStdString();
    flow->cancel();
    EXPECT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes.back(), UpdateFlowOutcome::Cancelled);
    flow->acceptOffer(download(offers[0])); // too late: the run has ended
    QTest::qWait(300);
    EXPECT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(firmwareFramesSent(rig->sim), 0);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(server->count("GET", "/nfc/checkOTA?type=2"), 1) << "the cancelled query never reached the service";
}

} // namespace
