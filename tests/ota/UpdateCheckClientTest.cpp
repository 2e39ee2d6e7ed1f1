#include "OtaTestSupport.h"

#include "ota/OtaInfo.h"
#include "ota/UpdateCheckClient.h"

#include "log/KvellisError.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace {

class OtaUpdateCheck : public OtaServiceTest {};

TEST_F(OtaUpdateCheck, AsksForTheTypeWithTheFixedHeadersAndDecodesUtf8)
{
    TestRoute reply;
    reply.body = QString::fromUtf8(R"({"desc_cn":"新固件","version":"1.4","x":1})").toUtf8();
    server->setRoute("/nfc/checkOTA?type=2", reply);
    reply.body = R"({"version":"3.1"})";
    server->setRoute("/nfc/checkOTA?type=1", reply);

    UpdateCheckClient client(settings);
    EXPECT_EQ(client.GetOTAInfo(2), QString::fromUtf8(R"({"desc_cn":"新固件","version":"1.4","x":1})"));
    EXPECT_EQ(client.lastHttpStatus(), 200);
    EXPECT_EQ(client.GetOTAInfo(1), R"({"version":"3.1"})");

    const QList<RecordedRequest> requests = server->requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/nfc/checkOTA?type=2");
    EXPECT_EQ(requests[1].target, "/nfc/checkOTA?type=1");
    EXPECT_EQ(requests[0].headers.value("accept"), "application/json");
    EXPECT_EQ(requests[0].headers.value("content-type"), "application/json; charset=utf-8;");
    EXPECT_TRUE(requests[0].headers.value("user-agent").startsWith("Kvellis/")) << requests[0].headers.value("user-agent").data();
}

TEST_F(OtaUpdateCheck, ABaseAddressWithAPathKeepsIt)
{
    settings.baseAddress = QUrl(server->origin() + "/api/");
    UpdateCheckClient client(settings);
    EXPECT_EQ(client.checkAddress(2).toString(), server->origin() + "/api/nfc/checkOTA?type=2");
}

TEST_F(OtaUpdateCheck, AReplyWithAStatusOtherThan200IsNoOffer)
{
    const QByteArray offer = R"({"version":"9.9","fileurl":"https://h/fw.bin","filesize":10,"filemd5":"00"})";
    struct Case {
        int status; // 0: no route, the server's own 404 page
        QByteArray body;
    };
    const Case cases[] = {{0, {}}, {404, offer}, {500, offer}, {203, offer}, {204, {}}};
    for (const Case& c : cases) {
        if (c.status != 0) {
            TestRoute route;
            route.status = c.status;
            route.body = c.body;
            server->setRoute("/nfc/checkOTA?type=2", route);
        }
        UpdateCheckClient client(settings);
        const int expected = c.status == 0 ? 404 : c.status;
        try {
            const QString body = client.GetOTAInfo(2);
            ADD_FAILURE() << "HTTP " << expected << " taken as an offer: " << body.toStdString();
        } catch (const KvellisError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("HTTP %1").arg(expected))) << e.what();
        }
        EXPECT_EQ(client.lastHttpStatus(), expected);
    }
}

TEST_F(OtaUpdateCheck, AReplyThatTricklesInTimesOutAsAWhole)
{
    // One byte every 150 ms: no gap reaches the limit, the whole reply does many times over.
    TestRoute trickle;
    trickle.body = R"({"version":"1.4","fileurl":"https://h/fw.bin"})";
    trickle.trickleMs = 150;
    server->setRoute("/nfc/checkOTA?type=2", trickle);
    settings.responseTimeoutMs = 1000;
    UpdateCheckClient client(settings);
    try {
        const QString body = client.GetOTAInfo(2);
        FAIL() << "the trickle was waited for: " << body.toStdString();
    } catch (const KvellisError& e) {
        EXPECT_TRUE(e.message().contains("did not answer within 1 seconds")) << e.what();
    }
}

TEST_F(OtaUpdateCheck, AnEndlessReplyIsRefusedWithoutHoldingIt)
{
    // Far more than any reply, and never finished: the check must stop on the size, not on the time-out.
    TestRoute endless;
    endless.body = QByteArray(4 * 1024 * 1024, ' ');
    endless.stallAfter = 3 * 1024 * 1024;
    server->setRoute("/nfc/checkOTA?type=2", endless);
    settings.responseTimeoutMs = 120000;
    UpdateCheckClient client(settings);
    try {
        client.GetOTAInfo(2);
        FAIL() << "no error";
    } catch (const KvellisError& e) {
        EXPECT_TRUE(e.message().contains("more than 1048576 bytes")) << e.what();
    }
}

TEST_F(OtaUpdateCheck, AnUnreachableServiceIsAnErrorEachTime)
{
    settings.baseAddress = QUrl(QStringLiteral("https://localhost:%1").arg(closedLocalPort()));
    UpdateCheckClient client(settings);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            client.GetOTAInfo(2);
            FAIL() << "no error";
        } catch (const KvellisError& e) {
            EXPECT_TRUE(e.message().contains("cannot be reached")) << e.what();
        }
    }
}

TEST_F(OtaUpdateCheck, AnUntrustedCertificateIsRefused)
{
    // The same server, but its authority is not trusted: only the system's are.
    settings.caFile.clear();
    UpdateCheckClient client(settings);
    try {
        client.GetOTAInfo(2);
        FAIL() << "an untrusted service was accepted";
    } catch (const KvellisError& e) {
        EXPECT_TRUE(e.message().contains("not trusted")) << e.what();
    }

    // A server with a self-signed certificate for the right name, with our authority trusted.
    const TestCertificates& certs = TestCertificates::instance();
    HttpsTestServer stranger(certs.strangerPem(), certs.strangerKey());
    TestRoute reply;
    reply.body = R"({"version":"9.9"})";
    stranger.setRoute("/nfc/checkOTA?type=2", reply);
    settings.caFile = certs.caPem();
    settings.baseAddress = QUrl(stranger.origin());
    UpdateCheckClient strangerClient(settings);
    EXPECT_THROW(strangerClient.GetOTAInfo(2), KvellisError);
    EXPECT_EQ(stranger.count("GET", "/nfc/checkOTA?type=2"), 0);
}

TEST_F(OtaUpdateCheck, AServiceThatDoesNotAnswerTimesOut)
{
    TestRoute silent;
    silent.silent = true;
    server->setRoute("/nfc/checkOTA?type=2", silent);
    settings.responseTimeoutMs = 300;
    UpdateCheckClient client(settings);
    try {
        client.GetOTAInfo(2);
        FAIL() << "no error";
    } catch (const KvellisError& e) {
        EXPECT_TRUE(e.message().contains("did not answer")) << e.what();
    }
    EXPECT_EQ(server->count("GET", "/nfc/checkOTA?type=2"), 1);
}

TEST_F(OtaUpdateCheck, AServiceThatNeverCompletesTheConnectionTimesOut)
{
    // Accepts the TCP connection and never speaks TLS.
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    settings.baseAddress = QUrl(QStringLiteral("https://localhost:%1").arg(mute.serverPort()));
    settings.connectTimeoutMs = 300;
    UpdateCheckClient client(settings);
    try {
        client.GetOTAInfo(1);
        FAIL() << "no error";
    } catch (const KvellisError& e) {
        EXPECT_TRUE(e.message().contains("accept the connection")) << e.what();
    }
}

TEST_F(OtaUpdateCheck, RefusesAnAddressThatIsNotHttpsAndACaFileWithoutCertificates)
{
    settings.baseAddress = QUrl(QStringLiteral("http://localhost:%1").arg(server->port()));
    EXPECT_THROW(UpdateCheckClient(settings).GetOTAInfo(2), KvellisError);
    settings.baseAddress = QUrl(server->origin());
    settings.caFile = QStringLiteral(KVELLIS_TEST_DATA_DIR "/ota/not-a-certificate.pem");
    EXPECT_THROW(UpdateCheckClient(settings).GetOTAInfo(2), KvellisError);
    EXPECT_TRUE(server->requests().isEmpty());
}

} // namespace
