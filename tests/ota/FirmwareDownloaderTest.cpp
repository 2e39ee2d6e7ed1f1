/*
 * Exercises FirmwareDownloader against a local test server. Each test serves a body at a route and
 * gives the downloader a FirmwareFile holding the URL, size and MD5. It then runs the download
 * through downloadFirmwareAndWait and checks the returned path, the firmware folder, the HEAD and
 * GET counts, or the KvellisError message. The OtaDownloader fixture owns a temporary root whose
 * firmware folder is never created up front. folderEntries also lists hidden files, so a leftover
 * temporary file fails the "nothing left behind" checks. Parameterised suites cover announced size
 * or MD5 mismatches, HEAD replies that fail or never come, and file names taken from hostile URLs.
 */
#include "OtaTestSupport.h"

#include "ota/FirmwareDownloader.h"

#include "log/DebugOutput.h"
#include "log/KvellisError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

#include <memory>

namespace {

class OtaDownloader : public OtaServiceTest {
protected:
    // Runs the base SetUp first. firmwareDir is only a path here and the folder is not made, so
    // the first download must create it and tests that place a file beforehand call mkpath
    // themselves.
    void SetUp() override
    {
        OtaServiceTest::SetUp();
        firmwareDir = root.filePath("bin/Firmware");
    }

    /// Serves `body` at /fw/<name> and returns the matching file description.
    FirmwareFile serve(const QByteArray& name, const QByteArray& body)
    {
        // Size and MD5 come from the same body the server sends, so the description matches the
        // reply unless a test alters it afterwards.
        return FirmwareFile{serveFirmware(*server, "/fw/" + name, body), qint32(body.size()), md5Of(body)};
    }

    /// Everything in the firmware folder, temporary files included.
    QStringList folderEntries() const
    {
        // Hidden catches dot-named temporary files, and NoDotAndDotDot drops "." and "..". A
        // folder that does not exist gives an empty list, which the failure tests rely on.
        return QDir(firmwareDir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir root;
    QString firmwareDir;
};

// A 70000-byte download should raise progressMaximum to 70000, report rising counts ending at
// 70000, and make exactly one HEAD followed by one GET.
TEST_F(OtaDownloader, DownloadsVerifiesAndReportsProgress)
{
    const QByteArray body = firmwareBytes(70000, 1);
    const FirmwareFile file = serve("badge_v1.3.bin", body);

    QStringList traces;
    // Collects every debug trace line while the sink lives, so the final trace can be checked
    // after the download.
    ScopedDebugOutputSink sink([&](const QString& t) { traces << t; });
    FirmwareDownloader downloader(settings, firmwareDir);
    downloader.setFile(file);
    qint64 maximum = -1;
    QList<qint64> received;
    QObject::connect(&downloader, &FirmwareDownloader::progressMaximum, [&](qint64 m) { maximum = m; });
    QObject::connect(&downloader, &FirmwareDownloader::progress, [&](qint64 r, qint64) { received << r; });

    // The returned path is the firmware folder joined with the last piece of the URL path.
    const QString path = downloadFirmwareAndWait(downloader);
    EXPECT_EQ(path, QDir(firmwareDir).filePath("badge_v1.3.bin"));
    EXPECT_EQ(readFile(path), body);
    EXPECT_EQ(folderEntries(), QStringList{"badge_v1.3.bin"});
    EXPECT_EQ(maximum, 70000);
    ASSERT_FALSE(received.isEmpty());
    EXPECT_EQ(received.last(), 70000);
    // Received counts must never go backwards between progress signals.
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
    EXPECT_EQ(server->count("HEAD", "/fw/badge_v1.3.bin"), 1);
    EXPECT_EQ(server->count("GET", "/fw/badge_v1.3.bin"), 1);
    EXPECT_TRUE(traces.contains("Download Finished!"));
}

// Here the HEAD reply announces 4096 bytes for a 3000-byte body. The second progress argument
// stays 4096 from the first signal to the last, so a HEAD length, once known, is not replaced by
// the GET.
TEST_F(OtaDownloader, TheProgressMaximumComesFromTheHeadReply)
{
    const QByteArray body = firmwareBytes(3000, 8);
    const FirmwareFile file = serve("fw.bin", body);
    TestRoute route;
    route.contentType = "application/octet-stream";
    route.body = body;
    route.headLength = 4096;
    server->setRoute("/fw/fw.bin", route);

    FirmwareDownloader downloader(settings, firmwareDir);
    downloader.setFile(file);
    QList<qint64> maxima;
    QObject::connect(&downloader, &FirmwareDownloader::progress, [&](qint64, qint64 m) { maxima << m; });
    downloadFirmwareAndWait(downloader);
    ASSERT_FALSE(maxima.isEmpty());
    EXPECT_EQ(maxima.first(), 4096);
    EXPECT_EQ(maxima.last(), 4096);
}

// A file already in place with the announced size and MD5 is accepted at once. succeeded fires
// inside StartDownload, and no request reaches the server.
TEST_F(OtaDownloader, AFilePresentWithTheRightSizeAndMd5IsTakenWithoutARequest)
{
    const QByteArray body = firmwareBytes(2500, 2);
    FirmwareFile file = serve("base_v2.1.bin", body);
    file.md5 = file.md5.toUpper(); // the case of the digits does not matter
    ASSERT_TRUE(QDir().mkpath(firmwareDir));
    writeFile(QDir(firmwareDir).filePath("base_v2.1.bin"), body);

    FirmwareDownloader downloader(settings, firmwareDir);
    downloader.setFile(file);
    bool succeeded = false;
    QObject::connect(&downloader, &FirmwareDownloader::succeeded, [&] { succeeded = true; });
    downloader.StartDownload();
    EXPECT_TRUE(succeeded); // at once, before StartDownload returned
    EXPECT_TRUE(server->requests().isEmpty());
}

// Seed 4 gives bytes of the same 3000-byte size as seed 3 but different content, so only the MD5
// tells them apart. The file is fetched again with one GET and overwritten.
TEST_F(OtaDownloader, AFilePresentWithOtherContentIsReplaced)
{
    const QByteArray body = firmwareBytes(3000, 3);
    FirmwareFile file = serve("fw.bin", body);
    ASSERT_TRUE(QDir().mkpath(firmwareDir));
    writeFile(QDir(firmwareDir).filePath("fw.bin"), firmwareBytes(3000, 4)); // right size, wrong MD5

    FirmwareDownloader downloader(settings, firmwareDir);
    downloader.setFile(file);
    EXPECT_EQ(readFile(downloadFirmwareAndWait(downloader)), body);
    EXPECT_EQ(server->count("GET", "/fw/fw.bin"), 1);
}

// Each case alters what is announced, not what is served. A delta of +10 announces 5010 bytes for
// a 5000-byte body, and -10 announces 4990.
struct BadDownload {
    const char* name;
    int announcedSizeDelta; // added to the true size in the reply
    bool wrongMd5;
    const char* expectedInMessage;
};

void PrintTo(const BadDownload& c, std::ostream* os)
{
    *os << c.name;
}

class OtaDownloaderFailures : public OtaDownloader, public ::testing::WithParamInterface<BadDownload> {};

// After any refusal the state must be Failed and the folder must hold no partial or temporary
// file. The same object must then succeed once given the true description, so Failed does not
// block a later run.
TEST_P(OtaDownloaderFailures, ReportTheErrorLeaveNoFileAndAllowARetry)
{
    const BadDownload& c = GetParam();
    const QByteArray body = firmwareBytes(5000, 5);
    FirmwareFile file = serve("fw.bin", body);
    FirmwareFile announced = file;
    announced.size += c.announcedSizeDelta;
    if (c.wrongMd5)
        announced.md5 = md5Of("something else");

    FirmwareDownloader downloader(settings, firmwareDir);
    downloader.setFile(announced);
    try {
        downloadFirmwareAndWait(downloader);
        FAIL() << "accepted";
    } catch (const KvellisError& e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expectedInMessage))) << e.what();
    }
    EXPECT_EQ(downloader.state(), FirmwareDownloader::State::Failed);
    EXPECT_TRUE(folderEntries().isEmpty()) << folderEntries().join(",").toStdString();

    // The same downloader tries again once the reply is right.
    downloader.setFile(file);
    EXPECT_EQ(readFile(downloadFirmwareAndWait(downloader)), body);
    EXPECT_EQ(folderEntries(), QStringList{"fw.bin"});
}

// Shorter-than-announced fails with "bytes were announced", a longer body with "larger than", and
// a wrong digest with "MD5". The name generator makes each case's name part of the test name.
INSTANTIATE_TEST_SUITE_P(OtaFaults, OtaDownloaderFailures,
                         ::testing::Values(BadDownload{"shorterThanAnnounced", 10, false, "bytes were announced"},
                                           BadDownload{"longerThanAnnounced", -10, false, "larger than"},
                                           BadDownload{"md5Mismatch", 0, true, "MD5"}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no route the server answers 404, and that status must appear in the message. Nothing may be
// written.
TEST_F(OtaDownloader, AMissingFileIsReportedWithItsStatus)
{
    FirmwareDownloader downloader(settings, firmwareDir);
    downloader.setFile({server->origin() + "/fw/missing.bin", 10, md5Of("x")});
    try {
        downloadFirmwareAndWait(downloader);
        FAIL() << "accepted";
    } catch (const KvellisError& e) {
        EXPECT_TRUE(e.message().contains("404")) << e.what();
    }
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(OtaDownloader, AnErrorPageIsRefusedAsSoonAsItBegins)
{
    // HEAD is fine, the GET answers 500 with a page that never ends: the failure
    // must come from the status, not from the stall time-out.
    const QByteArray page(200000, 'x');
    TestRoute route;
    route.contentType = "text/html";
    route.body = page;
    // Only the GET gets the 500; the HEAD uses the route's normal status.
    route.getStatus = 500;
    route.stallAfter = 100000;
    server->setRoute("/fw/fw.bin", route);
    // An idle limit of two minutes means a failure that only came after the stall would leave the
    // test waiting far past the status check.
    settings.downloadIdleTimeoutMs = 120000;

    FirmwareDownloader downloader(settings, firmwareDir);
    downloader.setFile({server->origin() + "/fw/fw.bin", qint32(page.size()), md5Of(page)});
    try {
        downloadFirmwareAndWait(downloader);
        FAIL() << "accepted";
    } catch (const KvellisError& e) {
        EXPECT_TRUE(e.message().contains("HTTP 500")) << e.what();
    }
    // One GET: the error page is not retried.
    EXPECT_EQ(server->count("GET", "/fw/fw.bin"), 1);
    EXPECT_TRUE(folderEntries().isEmpty()) << folderEntries().join(",").toStdString();
}

// headStatus is the status answered to HEAD. headSilent makes HEAD go unanswered, which
// responseTimeoutMs below then ends.
struct HeadCase {
    const char* name;
    int headStatus;
    bool headSilent;
};

void PrintTo(const HeadCase& c, std::ostream* os)
{
    *os << c.name;
}

class OtaDownloaderHead : public OtaDownloader, public ::testing::WithParamInterface<HeadCase> {};

// A HEAD that fails or times out must not stop the download. The progress maximum then comes from
// the GET, 5000 here. Exactly one HEAD is made, with no second try.
TEST_P(OtaDownloaderHead, AFailedHeadOnlyLosesNothing)
{
    const HeadCase& c = GetParam();
    const QByteArray body = firmwareBytes(5000, 11);
    const FirmwareFile file = serve("fw.bin", body);
    TestRoute route;
    route.contentType = "application/octet-stream";
    route.body = body;
    route.headStatus = c.headStatus;
    route.headSilent = c.headSilent;
    server->setRoute("/fw/fw.bin", route);
    settings.responseTimeoutMs = 500; // how long an unanswered HEAD is waited for

    FirmwareDownloader downloader(settings, firmwareDir);
    downloader.setFile(file);
    qint64 maximum = -1;
    QObject::connect(&downloader, &FirmwareDownloader::progressMaximum, [&](qint64 m) { maximum = m; });
    const QString path = downloadFirmwareAndWait(downloader);
    EXPECT_EQ(readFile(path), body);
    EXPECT_EQ(maximum, 5000) << "the GET's length sizes the progress bar";
    EXPECT_EQ(server->count("HEAD", "/fw/fw.bin"), 1);
    EXPECT_EQ(server->count("GET", "/fw/fw.bin"), 1);
    EXPECT_EQ(folderEntries(), QStringList{"fw.bin"});
}

INSTANTIATE_TEST_SUITE_P(OtaFaults, OtaDownloaderHead,
                         ::testing::Values(HeadCase{"MethodNotAllowed", 405, false},
                                           HeadCase{"Forbidden", 403, false},
                                           HeadCase{"NeverAnswered", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OtaDownloader, ADownloadBelowTheFloorRateEndsWithAClearMessage)
{
    // 20 bytes a second, never idle long enough for the stall limit.
    const QByteArray body = firmwareBytes(2000, 12);
    const FirmwareFile file = serve("slow.bin", body);
    TestRoute route;
    route.contentType = "application/octet-stream";
    route.body = body;
    // Each trickle step comes well inside the 30 s idle limit, so only the rate floor can end this
    // download.
    route.trickleMs = 50;
    server->setRoute("/fw/slow.bin", route);
    settings.downloadIdleTimeoutMs = 30000;
    // With a 1024 bytes a second floor checked over a 1000 ms window, the trickle falls below it
    // within the first window. The message must name both "too slow" and the floor.
    settings.downloadMinBytesPerSecond = 1024;
    settings.downloadRateWindowMs = 1000;

    FirmwareDownloader downloader(settings, firmwareDir);
    downloader.setFile(file);
    try {
        downloadFirmwareAndWait(downloader);
        FAIL() << "the trickle was waited for";
    } catch (const KvellisError& e) {
        EXPECT_TRUE(e.message().contains("too slow")) << e.what();
        EXPECT_TRUE(e.message().contains("1024 bytes a second")) << e.what();
    }
    EXPECT_TRUE(folderEntries().isEmpty()) << folderEntries().join(",").toStdString();
}

// The firmware name is taken by a symlink to a file outside the folder. The download must replace
// the link with a regular file and leave the link's target as it was. The root may hold no other
// file than precious.bin; bin is a folder and is not listed.
TEST_F(OtaDownloader, ALinkUnderTheFirmwareNameIsReplacedNotWrittenThrough)
{
    const QByteArray body = firmwareBytes(2500, 13);
    const FirmwareFile file = serve("badge_v2.5.bin", body);
    const QString elsewhere = root.filePath("precious.bin");
    writeFile(elsewhere, "keep me");
    ASSERT_TRUE(QDir().mkpath(firmwareDir));
    const QString linkPath = QDir(firmwareDir).filePath("badge_v2.5.bin");
    ASSERT_TRUE(QFile::link(elsewhere, linkPath));

    FirmwareDownloader downloader(settings, firmwareDir);
    downloader.setFile(file);
    const QString path = downloadFirmwareAndWait(downloader);
    EXPECT_EQ(path, linkPath);
    EXPECT_FALSE(QFileInfo(linkPath).isSymLink());
    EXPECT_EQ(readFile(linkPath), body);
    EXPECT_EQ(readFile(elsewhere), "keep me") << "the link's target was overwritten";
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"precious.bin"});
}

// With caFile cleared, the download must throw before any GET reaches the server and leave nothing
// behind.
TEST_F(OtaDownloader, AnUntrustedServerIsRefused)
{
    const FirmwareFile file = serve("fw.bin", firmwareBytes(100, 6));
    settings.caFile.clear();
    FirmwareDownloader downloader(settings, firmwareDir);
    downloader.setFile(file);
    EXPECT_THROW(downloadFirmwareAndWait(downloader), KvellisError);
    EXPECT_EQ(server->count("GET", "/fw/fw.bin"), 0);
    EXPECT_TRUE(folderEntries().isEmpty());
}

// No fixture server is used. Every URL's last piece is empty, a dot name, encoded traversal, a
// drive prefix, a NUL byte, a reserved device name, a trailing dot or a '?'.
class OtaHostileFileNames : public ::testing::TestWithParam<const char*> {};

// ExtractURLFileName throws on its own. StartDownload, however, reports through failed and state
// Failed instead of throwing. The temporary root must stay completely empty, so not even the
// firmware folder is created.
TEST_P(OtaHostileFileNames, AreRefusedBeforeAnythingIsWritten)
{
    const QString url = QString::fromUtf8(GetParam());
    EXPECT_THROW(FirmwareDownloader::ExtractURLFileName(url), KvellisError) << GetParam();

    QTemporaryDir root;
    const QString firmwareDir = root.filePath("bin/Firmware");
    FirmwareDownloader downloader(UpdateServiceSettings{}, firmwareDir);
    downloader.setFile({url, 4, md5Of("evil")});
    QString message;
    QObject::connect(&downloader, &FirmwareDownloader::failed, [&](const QString& m) { message = m; });
    downloader.StartDownload();
    EXPECT_EQ(downloader.state(), FirmwareDownloader::State::Failed);
    EXPECT_FALSE(message.isEmpty());
    EXPECT_TRUE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(OtaAddresses, OtaHostileFileNames,
                         ::testing::Values("https://h/fw/", "https://h/fw/..", "https://h/fw/%2E%2E",
                                           "https://h/fw/..%2F..%2F..%2Fetc%2Fpasswd%2F",
                                           "https://h/fw/..%5C..%5Cevil.exe", "https://h/fw/C:evil.bin",
                                           "https://h/fw/a%00b.bin", "https://h/fw/con.bin", "https://h/fw/nul",
                                           "https://h/fw/fw.bin.", "https://h/fw/what%3F.bin"));

// The name is the percent-decoded last path segment. The query and fragment are ignored even when
// they hold '/'. "..%2F..%2Fevil.bin" decodes to "../../evil.bin" before splitting, so only
// "evil.bin" remains.
TEST(OtaFirmwareFileName, IsTheLastPieceOfThePath)
{
    EXPECT_EQ(FirmwareDownloader::ExtractURLFileName("https://h/fw/badge_v1.3.bin"), "badge_v1.3.bin");
    EXPECT_EQ(FirmwareDownloader::ExtractURLFileName("https://h/a/b/base%20v2.bin?sig=1/2#x"), "base v2.bin");
    EXPECT_EQ(FirmwareDownloader::ExtractURLFileName("https://h/fw/..%2F..%2Fevil.bin"), "evil.bin");
}

TEST_F(OtaDownloader, CancelStopsTheTransferAndLeavesNothing)
{
    const QByteArray body = firmwareBytes(200000, 7);
    FirmwareFile file = serve("big.bin", body);
    TestRoute stalling;
    stalling.contentType = "application/octet-stream";
    stalling.body = body;
    // The server stops after 50000 of the 200000 bytes, which keeps the download in Downloading
    // for as long as the test needs.
    stalling.stallAfter = 50000;
    server->setRoute("/fw/big.bin", stalling);

    auto downloader = std::make_unique<FirmwareDownloader>(settings, firmwareDir);
    downloader->setFile(file);
    QEventLoop loop;
    bool ended = false;
    // The first positive count proves the transfer is under way. The 60 s timer only guards
    // against a download that never starts.
    QObject::connect(downloader.get(), &FirmwareDownloader::progress, &loop, [&](qint64 r) {
        if (r > 0)
            loop.quit();
    });
    QObject::connect(downloader.get(), &FirmwareDownloader::succeeded, [&] { ended = true; });
    QObject::connect(downloader.get(), &FirmwareDownloader::failed, [&] { ended = true; });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    downloader->StartDownload();
    loop.exec();
    // Fails here if the timer ended the wait or the download already finished.
    ASSERT_EQ(downloader->state(), FirmwareDownloader::State::Downloading);

    // Destroying the downloader mid-transfer must emit neither succeeded nor failed. Within the
    // 300 ms that follow, the partial data must be gone from the folder.
    downloader.reset(); // the window closes mid-download
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_FALSE(ended);
    EXPECT_TRUE(folderEntries().isEmpty()) << folderEntries().join(",").toStdString();
}

} // namespace
