#include "OtaTestSupport.h"

#include "ota/UpdateCheckClient.h"

#include <QSignalSpy>
#include <QTest>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

class OtaUpdateCheckAsync : public OtaServiceTest {};

TEST_F(OtaUpdateCheckAsync, ReturnsAtOnceAndAnswersWithTheBodyAndTheFixedHeaders)
{
    TestRoute reply;
    reply.body = QString::fromUtf8(R"({"desc_cn":"新固件","version":"1.4"})").toUtf8();
    server->setRoute("/nfc/checkOTA?type=2", reply);
    UpdateCheckClient check(settings);
    QSignalSpy replied(&check, &UpdateCheckClient::replied);
    QSignalSpy failed(&check, &UpdateCheckClient::failed);

    ASSERT_TRUE(check.GetOTAInfo(2));
    EXPECT_TRUE(check.isRunning());
    EXPECT_EQ(replied.count(), 0);
    // One check at a time.
    EXPECT_FALSE(check.GetOTAInfo(1));

    ASSERT_TRUE(replied.wait(20000));
    EXPECT_EQ(replied.at(0).at(0).toString(), QString::fromUtf8(R"({"desc_cn":"新固件","version":"1.4"})"));
    EXPECT_EQ(replied.at(0).at(1).toInt(), 200);
    EXPECT_EQ(check.lastHttpStatus(), 200);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_FALSE(check.isRunning());

    const QList<RecordedRequest> requests = server->requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/nfc/checkOTA?type=2");
    EXPECT_EQ(requests[0].headers.value("accept"), "application/json");
    EXPECT_EQ(requests[0].headers.value("content-type"), "application/json; charset=utf-8;");
    EXPECT_TRUE(requests[0].headers.value("user-agent").startsWith("Kvellis/"));

    // Once ended, the next check goes out afresh.
    ASSERT_TRUE(check.GetOTAInfo(2));
    ASSERT_TRUE(replied.wait(20000));
    EXPECT_EQ(server->count("GET", "/nfc/checkOTA?type=2"), 2);
}

struct FailureCase {
    const char* name;
    std::function<void(UpdateServiceSettings&, HttpsTestServer&, QTcpServer&)> arrange;
    const char* says;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class OtaUpdateCheckAsyncFailure : public OtaUpdateCheckAsync, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OtaUpdateCheckAsyncFailure, EndsWithAMessageAndNoReply)
{
    QTcpServer mute; // accepts connections and never speaks TLS
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    GetParam().arrange(settings, *server, mute);
    UpdateCheckClient check(settings);
    QSignalSpy replied(&check, &UpdateCheckClient::replied);
    QSignalSpy failed(&check, &UpdateCheckClient::failed);
    ASSERT_TRUE(check.GetOTAInfo(2));
    if (failed.isEmpty()) {
        ASSERT_TRUE(failed.wait(30000));
    }
    ASSERT_EQ(failed.count(), 1);
    const QString message = failed.at(0).at(0).toString();
    EXPECT_TRUE(message.contains(QString::fromLatin1(GetParam().says))) << message.toStdString();
    EXPECT_EQ(replied.count(), 0);
    EXPECT_FALSE(check.isRunning());
}

INSTANTIATE_TEST_SUITE_P(
    OtaCases, OtaUpdateCheckAsyncFailure,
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
                        s.responseTimeoutMs = 300;
                    },
                    "did not answer within 0.3 seconds"},
        FailureCase{"neverConnects",
                    [](UpdateServiceSettings& s, HttpsTestServer&, QTcpServer& mute) {
                        s.baseAddress = QUrl(QStringLiteral("https://localhost:%1").arg(mute.serverPort()));
                        s.connectTimeoutMs = 300;
                    },
                    "did not accept the connection within 0.3 seconds"},
        FailureCase{"endless",
                    [](UpdateServiceSettings& s, HttpsTestServer& server, QTcpServer&) {
                        TestRoute endless;
                        endless.body = QByteArray(4 * 1024 * 1024, ' ');
                        endless.stallAfter = 3 * 1024 * 1024;
                        server.setRoute("/nfc/checkOTA?type=2", endless);
                        s.responseTimeoutMs = 120000;
                    },
                    "more than 1048576 bytes"},
        FailureCase{"plainHttp",
                    [](UpdateServiceSettings& s, HttpsTestServer& server, QTcpServer&) {
                        s.baseAddress = QUrl(QStringLiteral("http://localhost:%1").arg(server.port()));
                    },
                    "https"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OtaUpdateCheckAsync, AnErrorPageIsHandedOnWithItsStatus)
{
    UpdateCheckClient check(settings);
    QSignalSpy replied(&check, &UpdateCheckClient::replied);
    ASSERT_TRUE(check.GetOTAInfo(1)); // no route: 404 with an HTML body
    ASSERT_TRUE(replied.wait(20000));
    EXPECT_TRUE(replied.at(0).at(0).toString().contains("<html>"));
    EXPECT_EQ(replied.at(0).at(1).toInt(), 404);
}

TEST_F(OtaUpdateCheckAsync, AbortAndDestructionEndACheckSilently)
{
    TestRoute silent;
    silent.silent = true;
    server->setRoute("/nfc/checkOTA?type=2", silent);
    settings.responseTimeoutMs = 200;
    auto check = std::make_unique<UpdateCheckClient>(settings);
    QSignalSpy replied(check.get(), &UpdateCheckClient::replied);
    QSignalSpy failed(check.get(), &UpdateCheckClient::failed);
    ASSERT_TRUE(check->GetOTAInfo(2));
    check->abort();
    EXPECT_FALSE(check->isRunning());
    // Past the response time-out: an aborted check stays silent.
    EXPECT_FALSE(failed.wait(600));
    EXPECT_EQ(replied.count(), 0);
    ASSERT_TRUE(check->GetOTAInfo(2));
    check.reset(); // while running: the reply must not outlive its receiver
    QTest::qWait(400);
}

} // namespace
