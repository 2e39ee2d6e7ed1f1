/*
 * Covers FirmwareUpdate, the variant that never blocks. start() returns at once, and the run
 * advances through steps as replies arrive. It emits offerReady, downloadFailed, transferStarted,
 * badgeWriting and a single finished carrying a FirmwareUpdateResult. The fixture records every
 * signal in lists. waitForStop and waitForEnd spin the event loop until the run pauses at Offering
 * or ends. From there the test calls acceptOffer or declineOffer, and cancel may end a run at any
 * step. Parameterised suites check ends without an offer, ends that come from the transfer, and
 * query errors. Each also checks that no firmware frame reaches the base unless an update was
 * meant to be sent.
 */
#include "LinkTestRig.h"
#include "OtaTestSupport.h"

#include "ota/FirmwareUpdate.h"

#include "i18n/StringTable.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

using End = FirmwareUpdateResult::End;

// Type 1 is the base and any other index the badge, matching the service's type parameter.
Device deviceOf(int typeIndex)
{
    return typeIndex == 1 ? Device::Base : Device::Badge;
}

/// The simulated base (badge 2.1, base 1.8), a local update service, and the
/// update that never waits over both, its signals recorded.
class OtaUpdateFlowAsync : public OtaServiceTest {
protected:
    // The flow starts in language 1033. A test that needs another language calls makeFlow again,
    // which replaces the flow.
    void SetUp() override
    {
        OtaServiceTest::SetUp();
        rig = std::make_unique<LinkTestRig>();
        makeFlow(1033);
    }

    void makeFlow(int languageId)
    {
        // Each connection uses the flow as context, so a replaced flow's connections go with it.
        // The recorded lists are kept and accumulate across flows.
        flow = std::make_unique<FirmwareUpdate>(*rig->link, settings, root.filePath("Firmware"), strings, languageId);
        QObject::connect(flow.get(), &FirmwareUpdate::offerReady, flow.get(),
                         [this](const UpdateOffer& o) { offers.push_back(o); });
        QObject::connect(flow.get(), &FirmwareUpdate::downloadFailed, flow.get(),
                         [this](const QString& e) { downloadErrors << e; });
        QObject::connect(flow.get(), &FirmwareUpdate::transferStarted, flow.get(), [this] { steps << "sending"; });
        QObject::connect(flow.get(), &FirmwareUpdate::badgeWriting, flow.get(), [this] { steps << "badge writing"; });
        QObject::connect(flow.get(), &FirmwareUpdate::finished, flow.get(),
                         [this](const FirmwareUpdateResult& r) { results.push_back(r); });
    }

    void offer(int typeIndex, const QString& version, int size = 2500)
    {
        // The same seed scheme as elsewhere: type 2 at 2500 bytes gives seed 4500.
        image = firmwareBytes(size, quint32(typeIndex * 1000 + size));
        offerFirmware(*server, typeIndex, version, image, "/fw/image.bin");
    }

    /// Spins the event loop until the flow stops at the offer or ends.
    bool waitForStop()
    {
        // True once the run has ended or is waiting at Offering; false after 60 s.
        return QTest::qWaitFor([this] { return !flow->isRunning() || flow->step() == FirmwareUpdate::Step::Offering; },
                               60000);
    }
    /// Spins the event loop until the run ended, then a little longer for a second end that must not come.
    bool waitForEnd(std::size_t count = 1)
    {
        // count lets a test wait for the nth run's end. The extra 100 ms gives a wrongful second
        // finished time to arrive, so tests can assert a single end.
        const bool ended = QTest::qWaitFor([&] { return results.size() >= count; }, 120000);
        QTest::qWait(100);
        return ended;
    }
    /// The errors of the runs that failed, in words.
    QStringList errors() const
    {
        // Only results with error set contribute, each rendered through the string table.
        QStringList texts;
        for (const FirmwareUpdateResult& r : results)
            if (r.error)
                texts << r.message(strings);
        return texts;
    }

    QTemporaryDir root;
    std::unique_ptr<LinkTestRig> rig;
    std::unique_ptr<FirmwareUpdate> flow;
    StringTable strings;
    QByteArray image;
    QStringList downloadErrors;
    QStringList steps;
    std::vector<UpdateOffer> offers;
    std::vector<FirmwareUpdateResult> results;
};

TEST_F(OtaUpdateFlowAsync, UpdatesTheBadgeStepByStepWithoutWaiting)
{
    offer(2, "2.10"); // numerically newer than 2.1
    ASSERT_TRUE(flow->start(Device::Badge));
    // The click returned before the base could answer: the flow waits for it.
    EXPECT_EQ(flow->step(), FirmwareUpdate::Step::QueryingVersion);
    // The refused start must not disturb the running badge update.
    EXPECT_FALSE(flow->start(Device::Base)); // a second start is refused while one runs
    ASSERT_TRUE(waitForStop());
    ASSERT_EQ(offers.size(), 1u) << errors().join("; ").toStdString();
    EXPECT_EQ(flow->step(), FirmwareUpdate::Step::Offering);
    EXPECT_EQ(offers[0].device, Device::Badge);
    EXPECT_EQ(offers[0].caption, "Device firmware update");
    EXPECT_EQ(offers[0].currentVersionText, "Current firmware version: 2.1");
    EXPECT_EQ(offers[0].latestVersionText, "Latest firmware version: 2.10");
    EXPECT_EQ(offers[0].description, "English notes");
    EXPECT_EQ(offers[0].latestWord, 0x020A);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(firmwareFramesSent(rig->sim), 0); // nothing sent before the answer

    // acceptOffer moves to Downloading before returning.
    flow->acceptOffer();
    // The download runs; then the firmware goes out, and the device's result ends the run.
    EXPECT_EQ(flow->step(), FirmwareUpdate::Step::Downloading);
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(results.size(), 1u) << "the update ends exactly once";
    EXPECT_EQ(results[0].end, End::Updated);
    EXPECT_EQ(results[0].device, Device::Badge);
    EXPECT_EQ(results[0].key, "dOTASucMsg");
    EXPECT_EQ(results[0].kind, MessageKind::Information);
    EXPECT_EQ(results[0].message(strings), "Device OTA update succeeded. ");
    // A badge update reports the transfer start and then the badge writing. The base test below
    // expects only "sending".
    EXPECT_EQ(steps, (QStringList{"sending", "badge writing"}));
    EXPECT_FALSE(flow->isRunning());
    EXPECT_FALSE(rig->link->transferActive());
    EXPECT_EQ(readFile(root.filePath("Firmware/image.bin")), image);
    ASSERT_EQ(rig->ends.size(), 1u);
    EXPECT_TRUE(rig->ends[0].success);
    const std::vector<BaseSimFirmware> fw = rig->sim.receivedFirmware();
    ASSERT_EQ(fw.size(), 1u);
    EXPECT_EQ(fw[0].target, BaseSimTarget::Badge);
    EXPECT_EQ(fw[0].version, 0x020A);
    // The simulation's check of the received image against its CRC.
    EXPECT_TRUE(fw[0].crcMatches);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(fw[0].data.data()), qsizetype(fw[0].data.size())), image);
    EXPECT_TRUE(downloadErrors.isEmpty());
}

TEST_F(OtaUpdateFlowAsync, UpdatesTheBaseAndShowsTheChineseDescription)
{
    makeFlow(2052);
    offer(1, "1.9.3");
    ASSERT_TRUE(flow->start(Device::Base));
    ASSERT_TRUE(waitForStop());
    ASSERT_EQ(offers.size(), 1u) << errors().join("; ").toStdString();
    EXPECT_EQ(offers[0].caption, "Base firmware update");
    EXPECT_EQ(offers[0].currentVersionText, "Current firmware version: 1.8");
    EXPECT_EQ(offers[0].latestVersionText, "Latest firmware version: 1.9.3");
    EXPECT_EQ(offers[0].description, QString::fromUtf8("中文说明"));
    flow->acceptOffer();
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, End::Updated);
    EXPECT_EQ(results[0].key, "pOTASucMsg");
    EXPECT_EQ(steps, QStringList{"sending"});
    EXPECT_EQ(rig->sim.receivedFirmware().at(0).version, 0x0109);
}

// This adds silent to the blocking flow's cases, so the silent base becomes one more case here.
struct NoOfferCase {
    const char* name;
    int typeIndex;
    const char* latest;
    bool noBadge;
    bool silent;
    End outcome;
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
    ASSERT_TRUE(flow->start(deviceOf(c.typeIndex)));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, c.outcome);
    EXPECT_EQ(results[0].message(strings), QString::fromUtf8(c.message));
    // AlreadyLatest is an Information end and NoVersion an Error end. In both, error stays unset,
    // so errors() lists neither.
    EXPECT_EQ(results[0].kind, c.outcome == End::AlreadyLatest ? MessageKind::Information : MessageKind::Error);
    EXPECT_TRUE(offers.empty());
    EXPECT_FALSE(results[0].error);
    EXPECT_EQ(server->count("GET", QByteArray("/nfc/checkOTA?type=") + QByteArray::number(c.typeIndex)),
              c.serviceAsked ? 1 : 0);
    EXPECT_EQ(server->count("HEAD", "/fw/image.bin") + server->count("GET", "/fw/image.bin"), 0);
    QTest::qWait(200);
    EXPECT_EQ(firmwareFramesSent(rig->sim), 0);
}

INSTANTIATE_TEST_SUITE_P(
    OtaCases, OtaUpdateFlowAsyncNoOffer,
    ::testing::Values(
        NoOfferCase{"sameVersionWithAThirdPart", 2, "2.1.7", false, false, End::AlreadyLatest,
                    "The current device firmware version is already the latest version", true},
        NoOfferCase{"badgeDowngrade", 2, "1.9", false, false, End::AlreadyLatest,
                    "The current device firmware version is already the latest version", true},
        NoOfferCase{"baseDowngrade", 1, "1.7", false, false, End::AlreadyLatest,
                    "The current base firmware version is already the latest version", true},
        NoOfferCase{"noBadgeOnTheBase", 2, "9.9", true, false, End::NoVersion,
                    "Unable to get the device firmware version, please check if the device is placed on the base", false},
        NoOfferCase{"silentBase", 1, "9.9", false, true, End::NoVersion,
                    "Unable to obtain the Base firmware version. Please reconnect \r\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// declineOffer ends the run inside the call with Declined and an empty message. No second finished
// follows within 200 ms. The flow then starts again and produces a second offer.
TEST_F(OtaUpdateFlowAsync, ADeclinedOfferSendsNothing)
{
    offer(2, "3.0");
    ASSERT_TRUE(flow->start(Device::Badge));
    ASSERT_TRUE(waitForStop());
    ASSERT_EQ(offers.size(), 1u);
    flow->declineOffer();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, End::Declined);
    EXPECT_TRUE(results[0].message(strings).isEmpty());
    EXPECT_FALSE(flow->isRunning());
    QTest::qWait(200);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(firmwareFramesSent(rig->sim), 0);
    EXPECT_EQ(server->count("GET", "/fw/image.bin"), 0);
    // The flow can run again afterwards.
    ASSERT_TRUE(flow->start(Device::Badge));
    ASSERT_TRUE(waitForStop());
    EXPECT_EQ(offers.size(), 2u);
}

// A failed download emits downloadFailed but keeps the run at Offering with no result, so
// acceptOffer can retry, and the retry fetches the file again. Declining after a failure ends once
// with DownloadFailed carrying the last download error, not with Declined.
TEST_F(OtaUpdateFlowAsync, AFailedDownloadLeavesTheOfferAndEndsOnceWhenLeft)
{
    offer(2, "3.0");
    TestRoute missing;
    missing.status = 404;
    missing.body = "no such file";
    server->setRoute("/fw/image.bin", missing);
    ASSERT_TRUE(flow->start(Device::Badge));
    ASSERT_TRUE(waitForStop());
    ASSERT_EQ(offers.size(), 1u);
    flow->acceptOffer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !downloadErrors.isEmpty(); }, 60000));
    // The offer stands: a second attempt may follow, and it fetches the file.
    EXPECT_EQ(flow->step(), FirmwareUpdate::Step::Offering);
    EXPECT_TRUE(results.empty());
    flow->acceptOffer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloadErrors.size() == 2; }, 60000));
    flow->declineOffer();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, End::DownloadFailed);
    EXPECT_EQ(results[0].message(strings), downloadErrors.last());
    QTest::qWait(200);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(firmwareFramesSent(rig->sim), 0);
    EXPECT_FALSE(QFileInfo::exists(root.filePath("Firmware/image.bin")));
}

// teach sets the base simulation's options after the offer is ready. The version query therefore
// behaves normally, and only the transfer meets the fault.
struct TransferEndCase {
    const char* name;
    int typeIndex;
    void (*teach)(BaseSimOptions&);
    End end;
    const char* key;
};

void PrintTo(const TransferEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class OtaUpdateFlowAsyncTransfer : public OtaUpdateFlowAsync, public ::testing::WithParamInterface<TransferEndCase> {};

TEST_P(OtaUpdateFlowAsyncTransfer, TheTransfersEndIsTheUpdatesOneEnd)
{
    const TransferEndCase& c = GetParam();
    // One-second link timeouts let the case where the base stops answering end quickly.
    rig->link->setTimeouts(1000, 1000);
    offer(c.typeIndex, "9.0");
    ASSERT_TRUE(flow->start(deviceOf(c.typeIndex)));
    ASSERT_TRUE(waitForStop());
    ASSERT_EQ(offers.size(), 1u) << errors().join("; ").toStdString();
    BaseSimOptions options;
    c.teach(options);
    rig->sim.setOptions(options);
    flow->acceptOffer();
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(results.size(), 1u) << "the update ends exactly once";
    EXPECT_EQ(results[0].end, c.end);
    EXPECT_EQ(results[0].key, c.key);
    // Busy is the only Information end among these; every transfer failure is an Error.
    EXPECT_EQ(results[0].kind, c.end == End::Busy ? MessageKind::Information : MessageKind::Error);
    EXPECT_FALSE(flow->isRunning());
    EXPECT_FALSE(rig->link->transferActive());
}

// The base reporting failure gives the base's failure key and a badge CRC mismatch the badge's.
// Silence after chunk 2 gives the no-answer key. A busy base ends Busy with the key that asks to
// wait.
INSTANTIATE_TEST_SUITE_P(
    OtaCases, OtaUpdateFlowAsyncTransfer,
    ::testing::Values(
        TransferEndCase{"baseReportsFailure", 1, [](BaseSimOptions& o) { o.failOta = true; }, End::TransferFailed,
                        "pOTAFalMSG"},
        TransferEndCase{"badgeCrcMismatch", 2, [](BaseSimOptions& o) { o.corruptOta = true; }, End::TransferFailed,
                        "dOTAFalMSG"},
        TransferEndCase{"baseStopsAnswering", 1, [](BaseSimOptions& o) { o.stopAfterChunk = 2; }, End::TransferFailed,
                        "baseNoAnswerMsg"},
        TransferEndCase{"busyBase", 2, [](BaseSimOptions& o) { o.busy = true; }, End::Busy, "waitNFCOffMsg"}),
    [](const auto& info) { return std::string(info.param.name); });

// Setting neither field leaves the checkOTA route unset, so the service answers with a 404 page.
struct ErrorCase {
    const char* name;
    const char* replyBody; ///< nullptr: no route (a 404 page)
    bool portMissing;      ///< the base's port is gone when the version is asked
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
    } else if (c.portMissing) {
        offer(2, "3.0");
        rig->port.setPortName(root.filePath("no-such-port"));
    }
    ASSERT_TRUE(flow->start(Device::Badge));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, End::Failed);
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].contains(QString::fromLatin1(c.says))) << errors()[0].toStdString();
    EXPECT_EQ(results[0].kind, MessageKind::Error);
    EXPECT_TRUE(offers.empty());
    EXPECT_FALSE(flow->isRunning());
    // The run must end without the link ever sending firmware.
    EXPECT_FALSE(rig->link->firmwareSending());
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
        ErrorCase{"portMissing", nullptr, true, "no-such-port"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OtaUpdateFlowAsync, AnUnreachableServiceEndsTheFlowAndAFreshClickAsksAgain)
{
    // closedLocalPort gives a port nothing listens on. The flow is rebuilt after the change, so it
    // is built with the new address.
    settings.baseAddress = QUrl(QStringLiteral("https://localhost:%1").arg(closedLocalPort()));
    makeFlow(1033);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_TRUE(flow->start(Device::Badge));
        // results accumulates across attempts, so attempt n waits for n ends. A failed run must
        // not block the next start, which asks the service again.
        ASSERT_TRUE(waitForEnd(attempt));
        ASSERT_EQ(errors().size(), attempt);
        EXPECT_EQ(results.back().end, End::Failed);
        EXPECT_TRUE(errors().last().contains("cannot be reached")) << errors().last().toStdString();
    }
}

TEST_F(OtaUpdateFlowAsync, IsRefusedWhileATransferRuns)
{
    BaseSimOptions silent;
    silent.silent = true;
    rig->sim.setOptions(silent);
    rig->link->setTimeouts(1500, 1500);
    // A silent base with 1.5 s timeouts keeps this image transfer active while the update is
    // tried. The update ends Busy before asking the service.
    ASSERT_TRUE(rig->link->startImageTransfer(ByteArray(3000, 0x22), 5));
    offer(2, "3.0");
    ASSERT_TRUE(flow->start(Device::Badge));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, End::Busy);
    EXPECT_EQ(results[0].message(strings), "Wait until the NFC transmission is complete");
    EXPECT_EQ(results[0].kind, MessageKind::Information);
    EXPECT_FALSE(flow->isRunning());
    EXPECT_TRUE(server->requests().isEmpty());
    rig->waitForEnd();
}

TEST_F(OtaUpdateFlowAsync, CancelEndsTheRunOnceAtAnyStepAndNothingIsSent)
{
    offer(2, "2.10");
    // While the version is asked for.
    ASSERT_TRUE(flow->start(Device::Badge));
    // cancel during QueryingVersion ends the run inside the call, before the query gets an answer.
    flow->cancel();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, End::Cancelled);
    EXPECT_FALSE(flow->isRunning());
    // At the offer.
    ASSERT_TRUE(flow->start(Device::Badge));
    ASSERT_TRUE(waitForStop());
    ASSERT_EQ(offers.size(), 1u) << errors().join("; ").toStdString();
    flow->cancel();
    EXPECT_EQ(results.size(), 2u);
    EXPECT_EQ(results.back().end, End::Cancelled);
    // Ignored: the run already ended, so no download starts and no second finished comes.
    flow->acceptOffer(); // too late: the run has ended
    QTest::qWait(300);
    EXPECT_EQ(results.size(), 2u);
    EXPECT_EQ(firmwareFramesSent(rig->sim), 0);
    EXPECT_TRUE(errors().isEmpty());
    // Only the second run asked the service. The first was cancelled before its version query was
    // answered.
    EXPECT_EQ(server->count("GET", "/nfc/checkOTA?type=2"), 1) << "the cancelled query never reached the service";
}

} // namespace
