/*
 * Runs kvellis-cli as a child process against a simulated base on a pseudo-terminal and a local
 * update service, then checks its exit code, printed text and what the simulator received. The
 * update command compares the device's firmware version with the latest one offered and asks
 * before going on unless given --yes. It then downloads the image into the firmware folder and
 * sends it. The ota command sends a local file under a version given on the command line.
 */
#include "CliRunner.h"
#include "OtaTestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

/// kvellis-cli as a separate process, against the simulated base (badge 2.1, base 1.8)
/// on a pseudo-terminal and a local update service.
class OtaCli : public OtaServiceTest {
protected:
    void SetUp() override
    {
        OtaServiceTest::SetUp();
        // The simulator must be running before any case, since every command is pointed at its
        // port.
        sim.start();
    }

    void offer(int typeIndex, const QString& version, int size)
    {
        // The image is size bytes generated from a seed equal to size, and it is served at the
        // badge file's path whatever the type index.
        image = firmwareBytes(size, quint32(size));
        offerFirmware(*server, typeIndex, version, image, "/fw/badge_v2.5.bin");
    }

    QStringList updateArgs(const char* target, bool withCa = true)
    {
        QStringList a{"update", target, "--port", sim.portPath(), "--service", server->origin(),
                      "--firmware-dir", dir.filePath("Firmware")};
        // Leaving out the CA file makes the service unreachable for the CLI, which one case relies
        // on.
        if (withCa)
            a << "--ca-file" << TestCertificates::instance().caPem();
        return a;
    }

    QTemporaryDir dir;
    BaseSimulator sim;
    QByteArray image;
};

TEST_F(OtaCli, UpdateBadgeRunsEndToEnd)
{
    offer(2, "2.5", 70000);
    const CliRun r = runCli(updateArgs("--badge") << "--yes");
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Current firmware version: 2.1")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Latest firmware version: 2.5"));
    EXPECT_TRUE(r.out.contains("English notes"));
    EXPECT_TRUE(r.out.contains("Downloading: 70000 of 70000 bytes"));
    // The 70000-byte image goes out in 70 chunks.
    EXPECT_TRUE(r.out.contains("chunk 70 of 70"));
    EXPECT_TRUE(r.out.contains("Device OTA update succeeded."));
    EXPECT_EQ(readFile(dir.filePath("Firmware/badge_v2.5.bin")), image);
    const std::vector<BaseSimFirmware> fw = sim.receivedFirmware();
    ASSERT_EQ(fw.size(), 1u);
    EXPECT_TRUE(fw[0].crcMatches);
    // Version 2.5 is sent as 0x0205, with the major part in the high byte and the minor part in
    // the low byte.
    EXPECT_EQ(fw[0].version, 0x0205);
    EXPECT_EQ(fw[0].target, BaseSimTarget::Badge);
}

TEST_F(OtaCli, UpdateFailsWhenTheDeviceReportsFailure)
{
    BaseSimOptions corrupt;
    corrupt.corruptOta = true;
    sim.setOptions(corrupt);
    offer(2, "2.5", 2500);
    const CliRun r = runCli(updateArgs("--badge") << "--yes");
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("Device OTA update failed")) << r.err.toStdString();
}

TEST_F(OtaCli, AlreadyLatestIsSuccessAndNothingIsSent)
{
    // The simulated base already reports 1.8, so there is no prompt, no --yes is needed and
    // nothing is sent.
    offer(1, "1.8", 2500);
    const CliRun r = runCli(updateArgs("--base"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("The current base firmware version is already the latest version"));
    EXPECT_EQ(firmwareFramesSent(sim), 0);
}

TEST_F(OtaCli, UpdateAsksFirstAndANoChangesNothing)
{
    offer(2, "2.5", 2500);
    // Answering n on standard input declines: exit code 1, with no download request and no
    // firmware frames.
    const CliRun r = runCli(updateArgs("--badge"), "n\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains("Update now? [y/N]")) << r.out.toStdString();
    EXPECT_EQ(server->count("GET", "/fw/badge_v2.5.bin"), 0);
    EXPECT_EQ(firmwareFramesSent(sim), 0);
}

TEST_F(OtaCli, UpdateRefusesAServiceItCannotTrust)
{
    offer(2, "2.5", 2500);
    const CliRun r = runCli(updateArgs("--badge", false) << "--yes");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("cannot be reached")) << r.err.toStdString();
    EXPECT_EQ(firmwareFramesSent(sim), 0);
}

TEST_F(OtaCli, OtaSendsALocalFile)
{
    const QByteArray content = firmwareBytes(3000, 11);
    const QString file = writeFile(dir.filePath("base.bin"), content);
    const CliRun r = runCli({"ota", "--base", "--file", file, "--version", "1.3", "--port", sim.portPath()});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Base OTA update succeeded.")) << r.out.toStdString();
    const std::vector<BaseSimFirmware> fw = sim.receivedFirmware();
    ASSERT_EQ(fw.size(), 1u);
    EXPECT_EQ(fw[0].version, 0x0103);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(fw[0].data.data()), qsizetype(fw[0].data.size())), content);
}

TEST_F(OtaCli, OtaRefusesAnEmptyFileAndABadVersion)
{
    const QString empty = writeFile(dir.filePath("empty.bin"), QByteArray());
    CliRun r = runCli({"ota", "--badge", "--file", empty, "--version", "1.3", "--port", sim.portPath()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("empty")) << r.err.toStdString();
    // A version without a point is refused before any port traffic.
    r = runCli({"ota", "--badge", "--file", empty, "--version", "13", "--port", sim.portPath()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("no point")) << r.err.toStdString();
    // Each part fits one byte: 300.1 must not go out as 44.1.
    const QString file = writeFile(dir.filePath("fw.bin"), firmwareBytes(1500, 4));
    // Each part must lie in 0 to 255: 300 taken modulo 256 would be 44, hence the 44.1 the comment
    // warns of; -1 is refused too.
    for (const char* version : {"300.1", "1.256", "-1.3"}) {
        r = runCli({"ota", "--badge", "--file", file, "--version", version, "--port", sim.portPath()});
        EXPECT_EQ(r.exitCode, 1) << version;
        EXPECT_TRUE(r.err.contains("0 to 255")) << version << ": " << r.err.toStdString();
    }
    // None of the refused commands put any code on the simulated link.
    EXPECT_TRUE(sim.receivedCodes().empty());
}

} // namespace
