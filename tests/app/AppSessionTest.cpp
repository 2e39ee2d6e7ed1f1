// The window's side of the link without a window: the link on the serial
// thread, the port choice, the Send and the daily log, against the simulated
// base on a real pseudo-terminal.
#include "app/AppSession.h"

#include "basesim/BaseSimulator.h"
#include "link/VersionQuery.h"
#include "log/Log4me.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

/// A session with no listed ports and the simulated base's path typed in.
struct SessionRig {
    explicit SessionRig(BaseSimOptions options = {}) : sim(options)
    {
        sim.start();
        session.choosePortText(sim.portPath());
    }
    BaseSimulator sim;
    AppSession session{std::make_unique<PortList>(PortList::Source{})};
};

TEST(AppSession, TheLinkLivesOnTheSerialThreadAndALateBaseIsStillHeard)
{
    BaseSimOptions slow;
    slow.delayMs = 300; // a base under load
    SessionRig rig(slow);
    EXPECT_NE(rig.session.link().thread(), QThread::currentThread());
    EXPECT_EQ(rig.session.chosenPort(), rig.sim.portPath());

    VersionQuery query(rig.session.link(), Device::Base);
    QSignalSpy finished(&query, &VersionQuery::finished);
    QElapsedTimer clock;
    clock.start();
    query.start();
    EXPECT_LT(clock.elapsed(), 100) << "the window never waits for the base";
    ASSERT_TRUE(finished.wait(10000));
    const auto result = finished.at(0).at(0).value<VersionResult>();
    EXPECT_TRUE(result.succeeded()) << (result.error ? result.error->message().toStdString() : std::string());
    EXPECT_EQ(result.version, "1.8");
}

TEST(AppSession, ASendRunsToItsEndAndTheDailyLogTellsIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("logs"));
    QFile ini(dir.filePath("log4me.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[log4me]\npath=logs\nlevel=info\n");
    ini.close();
    Log4me log({dir.path(), {}});
    log.start();

    SessionRig rig;
    rig.session.setLog(&log);
    // A path typed key by key is no use of the port: nothing for the log yet.
    const QString path = rig.sim.portPath();
    for (int length = 1; length <= path.size(); ++length)
        rig.session.choosePortText(path.left(length));
    QSignalSpy finished(&rig.session.send(), &SendImage::finished);
    rig.session.send().start([] { return ByteArray(1500, 0x11); }, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.session.imageTransferActive() || !finished.isEmpty(); }, 10000));
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished.at(0).at(0).value<SendImageResult>().end, SendImageResult::End::Sent);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.session.imageTransferActive(); }, 5000));
    ASSERT_EQ(rig.sim.receivedImages().size(), 1u);

    // A port that is not there: a clear error, and the program goes on.
    rig.session.choosePortText(QStringLiteral("/dev/kvellis-no-such-port"));
    rig.session.send().start([] { return ByteArray(10, 0x11); }, 1);
    ASSERT_TRUE(finished.wait(10000));
    const auto missing = finished.at(1).at(0).value<SendImageResult>();
    EXPECT_EQ(missing.end, SendImageResult::End::Error);
    ASSERT_TRUE(missing.error.has_value());
    EXPECT_TRUE(missing.error->message().contains("Open Error")) << missing.error->message().toStdString();
    // The session logs the failed open from its own queued connection, which may
    // be delivered just after the Send's end.
    QTest::qWait(200);
    log.stop();

    const QStringList files = QDir(dir.filePath("logs")).entryList({"*.log"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(dir.filePath("logs")).filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString& expected :
         {QStringLiteral("Port %1 opened").arg(path), QStringLiteral("Transfer of the image started on %1").arg(path),
          QStringLiteral("Transfer of the image ended: succeeded (sendingMsg1)"),
          QStringLiteral("The port /dev/kvellis-no-such-port could not be opened")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    // The port is logged where it is used, never once per key typed.
    EXPECT_FALSE(text.contains(QLatin1String("Port chosen"))) << text.toStdString();
}

} // namespace
