#pragma once

#include "HttpsTestServer.h"
#include "TestCertificates.h"

#include "basesim/BaseSimulator.h"
#include "ota/FirmwareDownloader.h"
#include "ota/UpdateServiceSettings.h"
#include "log/KvellisError.h"

#include <QByteArray>
#include <QEventLoop>
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

/// A firmware image of `size` pseudo-random bytes, the same for the same seed.
/// Runs a download to its end in a local event loop and returns the verified
/// file's path. Throws KvellisError with the failure's message.
inline QString downloadFirmwareAndWait(FirmwareDownloader& downloader)
{
    QEventLoop loop;
    QString path;
    QString error;
    const auto onSuccess = QObject::connect(&downloader, &FirmwareDownloader::succeeded, &loop, [&](const QString& p) {
        path = p;
        loop.quit();
    });
    const auto onFailure = QObject::connect(&downloader, &FirmwareDownloader::failed, &loop, [&](const QString& m) {
        error = m;
        loop.quit();
    });
    const auto onCancel = QObject::connect(&downloader, &FirmwareDownloader::cancelled, &loop, &QEventLoop::quit);
    downloader.StartDownload();
    if (downloader.isRunning())
        loop.exec();
    QObject::disconnect(onSuccess);
    QObject::disconnect(onFailure);
    QObject::disconnect(onCancel);
    if (downloader.state() != FirmwareDownloader::State::Succeeded)
        throw KvellisError(error.isEmpty() ? QStringLiteral("The firmware download was cancelled.") : error);
    return path;
}

inline QByteArray firmwareBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char& b : bytes)
        b = char(gen.bounded(256));
    return bytes;
}

/// Lower-case hexadecimal MD5, as the update service announces it.
inline QString md5Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

/// The file's bytes, or empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// Writes the file and returns its path.
inline QString writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    EXPECT_EQ(f.write(content), content.size()) << path.toStdString();
    return path;
}

/// Serves `image` at `target` (e.g. "/fw/image.bin") and returns its address.
inline QString serveFirmware(HttpsTestServer& server, const QByteArray& target, const QByteArray& image)
{
    TestRoute route;
    route.contentType = "application/octet-stream";
    route.body = image;
    server.setRoute(target, route);
    return server.origin() + QString::fromLatin1(target);
}

/// Serves `image` at `target` and an update-check reply for device type `typeIndex`
/// that offers it as `version`, members in no particular order, with both descriptions.
inline void offerFirmware(HttpsTestServer& server, int typeIndex, const QString& version, const QByteArray& image,
                          const QByteArray& target)
{
    const QString url = serveFirmware(server, target, image);
    TestRoute reply;
    reply.body = QStringLiteral(R"({"filemd5":"%1","desc_cn":"中文说明","version":"%2","filesize":%3,)"
                                R"("fileurl":"%4","desc_en":"English notes"})")
                     .arg(md5Of(image), version)
                     .arg(image.size())
                     .arg(url)
                     .toUtf8();
    server.setRoute(QByteArray("/nfc/checkOTA?type=") + QByteArray::number(typeIndex), reply);
}

/// How many firmware frames (OTA starts and chunks) the simulated base received.
inline int firmwareFramesSent(const BaseSimulator& sim)
{
    const std::vector<std::uint8_t> codes = sim.receivedCodes();
    return int(std::count_if(codes.begin(), codes.end(),
                             [](std::uint8_t c) { return c == 0xA1 || c == 0xCC || c == 0xBB; }));
}

/// A local HTTPS update service whose certificate is trusted through the CA setting.
class OtaServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const TestCertificates& certs = TestCertificates::instance();
        ASSERT_TRUE(certs.ok()) << certs.error().toStdString();
        server = std::make_unique<HttpsTestServer>(certs.serverPem(), certs.serverKey());
        settings.baseAddress = QUrl(server->origin());
        settings.caFile = certs.caPem();
    }

    std::unique_ptr<HttpsTestServer> server;
    UpdateServiceSettings settings;
};
