/*
 * Tests UpdateCheckClient against the local HTTPS test server from the OtaServiceTest fixture. A
 * check returns at once and later emits either replied, with the body and the HTTP status, or
 * failed, with a message, and only one check runs at a time. The parametrised suite sets up each
 * failure before the client is built, by editing settings, the server's routes or a listener that
 * never speaks TLS, and then looks for a fragment of the message. Other tests cover the timer
 * types, error pages, abort and destruction, certificate trust, base addresses with a path, and
 * how UpdateSteps::decide treats statuses other than 200.
 */
#include "OtaTestSupport.h"

#include "ota/UpdateCheckClient.h"
#include "ota/UpdateDecision.h"

#include "i18n/StringTable.h"
#include "log/KvellisError.h"

#include <QSignalSpy>
#include <QTest>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

class OtaUpdateCheck : public OtaServiceTest {};

TEST_F(OtaUpdateCheck, ReturnsAtOnceAndAnswersWithTheBodyAndTheFixedHeaders)
{
    TestRoute reply;
    // The body holds non-ASCII text, so the exact comparison at the replied check shows the bytes
    // come back as the same UTF-8 text.
    reply.body = QString::fromUtf8(R"({"desc_cn":"新固件","version":"1.4"})").toUtf8();
    // A badge check asks for type=2. In this file the Base device has no route and gets the
    // server's 404 page.
    server->setRoute("/nfc/checkOTA?type=2", reply);
    UpdateCheckClient check(settings);
    QSignalSpy replied(&check, &UpdateCheckClient::replied);
    QSignalSpy failed(&check, &UpdateCheckClient::failed);

    // check returns true before any reply arrives, which is why replied is still empty on the next
    // lines.
    ASSERT_TRUE(check.check(Device::Badge));
    EXPECT_TRUE(check.isRunning());
    EXPECT_EQ(replied.count(), 0);
    // One check at a time.
    EXPECT_FALSE(check.check(Device::Base));

    ASSERT_TRUE(replied.wait(20000));
    EXPECT_EQ(replied.at(0).at(0).toString(), QString::fromUtf8(R"({"desc_cn":"新固件","version":"1.4"})"));
    EXPECT_EQ(replied.at(0).at(1).toInt(), 200);
    EXPECT_EQ(check.lastHttpStatus(), 200);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_FALSE(check.isRunning());

    // The server records every request it receives. Exactly one request here proves that the
    // refused Base check sent nothing.
    const QList<RecordedRequest> requests = server->requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/nfc/checkOTA?type=2");
    EXPECT_EQ(requests[0].headers.value("accept"), "application/json");
    EXPECT_EQ(requests[0].headers.value("content-type"), "application/json; charset=utf-8;");
    EXPECT_TRUE(requests[0].headers.value("user-agent").startsWith("Kvellis/"));

    // Once ended, the next check goes out afresh.
    ASSERT_TRUE(check.check(Device::Badge));
    ASSERT_TRUE(replied.wait(20000));
    // A count of 2 shows that the second check sent a new request rather than reusing the first
    // answer.
    EXPECT_EQ(server->count("GET", "/nfc/checkOTA?type=2"), 2);
}

// One failure scenario: name becomes the test's name, arrange edits the settings, the HTTPS server
// or the mute listener, and says is a fragment the failure message must contain.
struct FailureCase {
    const char* name;
    std::function<void(UpdateServiceSettings&, HttpsTestServer&, QTcpServer&)> arrange;
    const char* says;
};

// Without this overload, gtest would print the struct's raw bytes in test output instead of the
// case name.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class OtaUpdateCheckFailure : public OtaUpdateCheck, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OtaUpdateCheckFailure, EndsWithAMessageAndNoReply)
{
    QTcpServer mute; // accepts connections and never speaks TLS
    // Port 0 lets the system choose a free port. The neverConnects case reads it back with
    // serverPort.
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    GetParam().arrange(settings, *server, mute);
    UpdateCheckClient check(settings);
    QSignalSpy replied(&check, &UpdateCheckClient::replied);
    QSignalSpy failed(&check, &UpdateCheckClient::failed);
    ASSERT_TRUE(check.check(Device::Badge));
    // failed may already have been emitted inside check(). QSignalSpy::wait only sees later
    // emissions, so waiting in that case would time out.
    if (failed.isEmpty()) {
        ASSERT_TRUE(failed.wait(30000));
    }
    // Exactly one failure: a check must not report the same failure twice.
    ASSERT_EQ(failed.count(), 1);
    const QString message = failed.at(0).at(0).toString();
    EXPECT_TRUE(message.contains(QString::fromLatin1(GetParam().says))) << message.toStdString();
    EXPECT_EQ(replied.count(), 0);
    EXPECT_FALSE(check.isRunning());
}

INSTANTIATE_TEST_SUITE_P(
    OtaCases, OtaUpdateCheckFailure,
    ::testing::Values(
        FailureCase{"unreachable",
                    [](UpdateServiceSettings& s, HttpsTestServer&, QTcpServer&) {
                        s.baseAddress = QUrl(QStringLiteral("https://localhost:%1").arg(closedLocalPort()));
                    },
                    "cannot be reached"},
        FailureCase{"untrusted",
                    [](UpdateServiceSettings& s, HttpsTestServer&, QTcpServer&) { s.caFile.clear(); },
                    "not trusted"},
        FailureCase{"silent",
                    [](UpdateServiceSettings& s, HttpsTestServer& server, QTcpServer&) {
                        TestRoute silent;
                        silent.silent = true;
                        server.setRoute("/nfc/checkOTA?type=2", silent);
                        // The message shows the time-out in seconds: 300 ms is shown as "0.3
                        // seconds".
                        s.responseTimeoutMs = 300;
                    },
                    "did not answer within 0.3 seconds"},
        FailureCase{"neverConnects",
                    [](UpdateServiceSettings& s, HttpsTestServer&, QTcpServer& mute) {
                        // mute accepts the TCP connection but never answers the TLS handshake, so
                        // the connect time-out ends the check, not the response time-out.
                        s.baseAddress = QUrl(QStringLiteral("https://localhost:%1").arg(mute.serverPort()));
                        s.connectTimeoutMs = 300;
                    },
                    "did not accept the connection within 0.3 seconds"},
        FailureCase{"endless",
                    [](UpdateServiceSettings& s, HttpsTestServer& server, QTcpServer&) {
                        TestRoute endless;
                        // 3 MiB arrive before the stall, which is more than the 1048576-byte (1
                        // MiB) limit. The size cap therefore ends the check long before the 120 s
                        // response time-out could.
                        endless.body = QByteArray(4 * 1024 * 1024, ' ');
                        endless.stallAfter = 3 * 1024 * 1024;
                        server.setRoute("/nfc/checkOTA?type=2", endless);
                        s.responseTimeoutMs = 120000;
                    },
                    "more than 1048576 bytes"},
        FailureCase{"trickle", // one byte every 150 ms: no gap reaches the limit, the whole reply does
                    [](UpdateServiceSettings& s, HttpsTestServer& server, QTcpServer&) {
                        TestRoute trickle;
                        trickle.body = R"({"version":"1.4","fileurl":"https://h/fw.bin"})";
                        // The 46-byte body at one byte per 150 ms takes about 6.9 s, far past the
                        // 1000 ms limit. This shows the response time-out covers the whole reply,
                        // not the gap between bytes.
                        trickle.trickleMs = 150;
                        server.setRoute("/nfc/checkOTA?type=2", trickle);
                        s.responseTimeoutMs = 1000;
                    },
                    "did not answer within 1 seconds"},
        FailureCase{"caFileWithoutCertificates",
                    [](UpdateServiceSettings& s, HttpsTestServer&, QTcpServer&) {
                        s.caFile = QStringLiteral(KVELLIS_TEST_DATA_DIR "/ota/not-a-certificate.pem");
                    },
                    "holds no PEM certificate"},
        FailureCase{"plainHttp",
                    [](UpdateServiceSettings& s, HttpsTestServer& server, QTcpServer&) {
                        // Same server and port but with the http scheme; the client refuses it
                        // with a message naming https.
                        s.baseAddress = QUrl(QStringLiteral("http://localhost:%1").arg(server.port()));
                    },
                    "https"}),
    [](const auto& info) { return std::string(info.param.name); });

// The 10 s time-outs are the service's promise: a coarse timer may end them half a second early.
TEST(OtaUpdateCheckTimers, TimeOutsRunOnPreciseTimers)
{
    // Default settings are enough here, because only the timers the constructor creates are
    // inspected.
    UpdateCheckClient check(UpdateServiceSettings {});
    QStringList names;
    for (const QTimer* timer : check.findChildren<QTimer*>()) {
        names << timer->objectName();
        EXPECT_EQ(timer->timerType(), Qt::PreciseTimer) << qPrintable(timer->objectName());
    }
    names.sort();
    // The names must match exactly, so a timer that is added, renamed or left unnamed fails the
    // test, not only one with a coarse type.
    EXPECT_EQ(names, (QStringList{"connectTimeout", "responseTimeout"}));
}

TEST_F(OtaUpdateCheck, AnErrorPageIsHandedOnWithItsStatus)
{
    UpdateCheckClient check(settings);
    QSignalSpy replied(&check, &UpdateCheckClient::replied);
    ASSERT_TRUE(check.check(Device::Base)); // no route: 404 with an HTML body
    ASSERT_TRUE(replied.wait(20000));
    // The error page arrives through replied, not failed; judging the status is left to the
    // caller.
    EXPECT_TRUE(replied.at(0).at(0).toString().contains("<html>"));
    EXPECT_EQ(replied.at(0).at(1).toInt(), 404);
}

TEST_F(OtaUpdateCheck, AbortAndDestructionEndACheckSilently)
{
    TestRoute silent;
    silent.silent = true;
    server->setRoute("/nfc/checkOTA?type=2", silent);
    // With a 200 ms response time-out, the 600 ms wait below covers it three times over, so a
    // timer left running after abort would have emitted failed.
    settings.responseTimeoutMs = 200;
    auto check = std::make_unique<UpdateCheckClient>(settings);
    QSignalSpy replied(check.get(), &UpdateCheckClient::replied);
    QSignalSpy failed(check.get(), &UpdateCheckClient::failed);
    ASSERT_TRUE(check->check(Device::Badge));
    check->abort();
    EXPECT_FALSE(check->isRunning());
    // Past the response time-out: an aborted check stays silent.
    EXPECT_FALSE(failed.wait(600));
    EXPECT_EQ(replied.count(), 0);
    // After an abort the client accepts a new check straight away.
    ASSERT_TRUE(check->check(Device::Badge));
    check.reset(); // while running: the reply must not outlive its receiver
    // Lets pending network and timer events run after destruction, so any late emission or use of
    // the deleted client happens inside this test.
    QTest::qWait(400);
}

TEST_F(OtaUpdateCheck, AStrangersSelfSignedCertificateIsRefused)
{
    // A server with a self-signed certificate for the right name; only our authority is trusted.
    const TestCertificates& certs = TestCertificates::instance();
    // The stranger certificate names localhost in both CN and subjectAltName. Only the missing
    // chain to the trusted authority can therefore make the client reject it.
    HttpsTestServer stranger(certs.strangerPem(), certs.strangerKey());
    TestRoute reply;
    reply.body = R"({"version":"9.9"})";
    stranger.setRoute("/nfc/checkOTA?type=2", reply);
    settings.caFile = certs.caPem();
    settings.baseAddress = QUrl(stranger.origin());
    UpdateCheckClient client(settings);
    QSignalSpy replied(&client, &UpdateCheckClient::replied);
    QSignalSpy failed(&client, &UpdateCheckClient::failed);
    ASSERT_TRUE(client.check(Device::Badge));
    ASSERT_TRUE(failed.wait(30000));
    EXPECT_TRUE(failed.at(0).at(0).toString().contains("not trusted")) << failed.at(0).at(0).toString().toStdString();
    EXPECT_EQ(replied.count(), 0);
    // Zero recorded requests show that the connection ended during the handshake, before any HTTP
    // request was sent.
    EXPECT_EQ(stranger.count("GET", "/nfc/checkOTA?type=2"), 0);
}

TEST_F(OtaUpdateCheck, ABaseAddressWithAPathKeepsIt)
{
    settings.baseAddress = QUrl(server->origin() + "/api/");
    UpdateCheckClient client(settings);
    // The client adds nfc/checkOTA?type=2 after the base path /api/ instead of replacing that
    // path.
    EXPECT_EQ(client.checkAddress(Device::Badge).toString(), server->origin() + "/api/nfc/checkOTA?type=2");
}

TEST_F(OtaUpdateCheck, AReplyWithAStatusOtherThan200IsNoOffer)
{
    // A complete offer body, so any case that decide accepted would mean the status alone was
    // ignored.
    const QByteArray offer = R"({"version":"9.9","fileurl":"https://h/fw.bin","filesize":10,"filemd5":"00"})";
    struct Case {
        int status; // 0: no route, the server's own 404 page
        QByteArray body;
    };
    // 203 and 204 are also refused, although they are 2xx statuses. The status-0 case comes first
    // because routes set by later cases are never removed, and it needs the route to be missing.
    const Case cases[] = {{0, {}}, {404, offer}, {500, offer}, {203, offer}, {204, {}}};
    const StringTable strings;
    for (const Case& c : cases) {
        if (c.status != 0) {
            TestRoute route;
            route.status = c.status;
            route.body = c.body;
            server->setRoute("/nfc/checkOTA?type=2", route);
        }
        UpdateCheckClient client(settings);
        QSignalSpy replied(&client, &UpdateCheckClient::replied);
        ASSERT_TRUE(client.check(Device::Badge));
        ASSERT_TRUE(replied.wait(20000));
        const int expected = c.status == 0 ? 404 : c.status;
        EXPECT_EQ(client.lastHttpStatus(), expected);
        // decide must throw a KvellisError whose message names the status. Returning normally
        // counts as taking the reply for an offer.
        try {
            UpdateSteps::decide(Device::Badge, QStringLiteral("1.0"), replied.at(0).at(0).toString(), replied.at(0).at(1).toInt(),
                                strings, 1033);
            ADD_FAILURE() << "HTTP " << expected << " taken as an offer";
        } catch (const KvellisError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("HTTP status %1").arg(expected))) << e.what();
        }
    }
}

} // namespace
