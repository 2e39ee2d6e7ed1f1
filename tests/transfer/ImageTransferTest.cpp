// The Send flow over a real pseudo-terminal with the simulated base: chunking,
// the busy and silent base, image/firmware exclusivity, and a design coming
// back from the base as the picture the preview promised.
#include "transfer/SendImage.h"

#include "TransferTestSupport.h"
#include "basesim/BaseSimulator.h"
#include "designer/DesignRecords.h"
#include "designer/LayeredImage.h"
#include "link/BaseLink.h"
#include "link/SerialPort.h"
#include "log/KvellisError.h"
#include "transfer/BadgeImageBuilder.h"
#include "transfer/BadgePictureSaver.h"
#include "transfer/ProductCatalog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace {

// The configuration shipped in the source tree, which supplies each badge type's palette and inks.
const QString kCatalog = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");

// Polls the predicate, running the test thread's events in 10 ms slices with a 2 ms sleep, so
// queued signals from the serial thread are delivered. It returns false once timeoutMs has passed,
// 30 s by default.
template <typename Predicate>
bool waitFor(Predicate done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

ByteArray pattern(std::size_t size)
{
    ByteArray bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t((i * 37 + i / 1000) & 0xFF);
    return bytes;
}

// One record per transferEnded signal: which transfer, whether it succeeded, and the message key
// for its end.
struct Ended {
    Transfer type;
    bool success;
    QString key;
};

/// How a Send went up to the start of its transfer.
enum class Outcome { Started, NoBase, AlreadySending, Refused, Error, Ended };

/// A link to a simulated base over a pseudo-terminal, recording what the user would see.
struct Bench {
    // Members are built in declaration order: the simulator first, then the port, and the link
    // that holds the port by reference.
    BaseSimulator sim;
    SerialPort port;
    BaseLink link{port};
    // Every connection uses this object as its receiver, so its lambdas run on the test thread and
    // are dropped with it.
    QObject context;
    std::vector<std::unique_ptr<SendImage>> sends; // one per send, so that two can overlap
    std::vector<SendImageResult> results;
    // Given to each new SendImage before it starts. Tests lower it so a silent base is reported
    // quickly.
    int versionWaitMs = VersionQuery::kDefaultWaitMs;
    // The key of each finished result that has one, in order, standing for what the window would
    // show.
    QStringList messages;
    // The (number, total) pair of each chunkSent signal, in order.
    std::vector<std::pair<int, int>> chunks;
    std::vector<Ended> ended;

    explicit Bench(BaseSimOptions options = {}) : sim(options)
    {
        sim.start();
        // The port is pointed at the simulator's pseudo-terminal, and a test may later point it
        // elsewhere.
        port.setPortName(sim.portPath());
        QObject::connect(&link, &BaseLink::chunkSent, &context, [this](int n, int total) { chunks.emplace_back(n, total); });
        QObject::connect(&link, &BaseLink::transferEnded, &context,
                         [this](Transfer t, TransferEnd end) {
                             ended.push_back({t, end == TransferEnd::Succeeded, transferEndKey(t, end)});
                         });
    }

    /// Starts a Send and waits until its transfer started or it ended before.
    Outcome send(SendImage::BuildFunction build, int type)
    {
        // Each SendImage stays in sends, so it and its connections outlive this call and a second
        // Send can overlap the first.
        auto& op = *sends.emplace_back(std::make_unique<SendImage>(link));
        op.setVersionWaitMs(versionWaitMs);
        // Shared: the connections outlive this call.
        auto started = std::make_shared<bool>(false);
        auto end = std::make_shared<std::optional<SendImageResult>>();
        // The first progress signal of a Send is (0, 0), as the SendImageOperation test shows, so
        // a total of 0 marks the start of the transfer.
        QObject::connect(&op, &SendImage::progress, &context, [started](int, int total) {
            if (total == 0)
                *started = true;
        });
        QObject::connect(&op, &SendImage::finished, &context, [this, end](const SendImageResult& r) {
            *end = r;
            results.push_back(r);
            // What the window shows: the message of the Send's end.
            if (!r.key.isEmpty())
                messages << r.key;
        });
        op.start(std::move(build), type);
        EXPECT_TRUE(waitFor([&] { return *started || end->has_value(); }));
        // A start counts even if the Send has also finished by now.
        if (*started)
            return Outcome::Started;
        // A Send that neither started nor finished before the timeout counts as Error. Sent and
        // Cancelled fall to Ended.
        switch (*end ? (*end)->end : SendImageResult::End::Error) {
        case SendImageResult::End::NoBase: return Outcome::NoBase;
        case SendImageResult::End::AlreadySending: return Outcome::AlreadySending;
        case SendImageResult::End::Refused: return Outcome::Refused;
        case SendImageResult::End::Error: return Outcome::Error;
        default: return Outcome::Ended;
        }
    }
    Outcome send(const ByteArray& buffer, int type, int* builds = nullptr)
    {
        // Wraps the fixed buffer in a build function that counts its calls, so tests can check
        // whether the design was built at all.
        return send([buffer, builds] {
            if (builds)
                ++*builds;
            return buffer;
        }, type);
    }

    bool waitEnded(size_t count = 1) { return waitFor([&] { return ended.size() >= count; }); }

    // Frames of one command code, in the order the simulator received them.
    std::vector<BaseSimFrame> framesOf(std::uint8_t code) const
    {
        std::vector<BaseSimFrame> out;
        for (const BaseSimFrame& f : sim.receivedFrames())
            if (f.code == code)
                out.push_back(f);
        return out;
    }
};

ByteArray head(int total, int number)
{
    // Total first, then the chunk number, each in two bytes with the low byte first. Example:
    // head(3, 1) is {3, 0, 1, 0}.
    return {std::uint8_t(total), std::uint8_t(total >> 8), std::uint8_t(number), std::uint8_t(number >> 8)};
}

} // namespace

TEST(ImageTransfer, ABufferOfExactly3000BytesGoesInThreeFullChunks)
{
    Bench b;
    // Read where the chunk is written (the serial thread), before any later answer.
    std::mutex mutex;
    // Filled on the serial thread through the direct connection, and read later on the test
    // thread, hence the mutex.
    std::vector<bool> completedAtChunk;
    QObject::connect(&b.link, &BaseLink::chunkSent, &b.link, [&](int, int) {
        std::lock_guard lock(mutex);
        completedAtChunk.push_back(b.link.lastChunkSent());
    }, Qt::DirectConnection);
    // 3000 bytes make three chunks of exactly 1000, with no short last chunk.
    const ByteArray buffer = pattern(3000);
    ASSERT_EQ(b.send(buffer, 3), Outcome::Started);
    EXPECT_TRUE(b.link.imageSending());
    ASSERT_TRUE(b.waitEnded());

    EXPECT_TRUE(b.ended[0].success);
    EXPECT_EQ(b.ended[0].key, "sendingMsg1");
    EXPECT_EQ(b.messages, QStringList{"sendingMsg1"});
    EXPECT_FALSE(b.link.imageSending());
    EXPECT_EQ(b.chunks, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    {
        std::lock_guard lock(mutex);
        // Only the last chunk's signal sees lastChunkSent set.
        EXPECT_EQ(completedAtChunk, (std::vector<bool>{false, false, true}));
    }

    const auto starts = b.framesOf(0xAA);
    ASSERT_EQ(starts.size(), 1u);
    // One start frame, whose three-byte payload ends with the type code 3.
    EXPECT_EQ(starts[0].payload, (ByteArray{0x00, 0x00, 0x03}));
    const auto chunkFrames = b.framesOf(0xBB);
    ASSERT_EQ(chunkFrames.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const ByteArray& p = chunkFrames[size_t(i)].payload;
        // Each chunk frame is the 4-byte head followed by 1000 bytes of data: 1004 in all.
        ASSERT_EQ(p.size(), 1004u);
        EXPECT_EQ(ByteArray(p.begin(), p.begin() + 4), head(3, i + 1));
        // Chunk i must carry the buffer's bytes from i·1000 onwards, in order.
        EXPECT_TRUE(std::equal(p.begin() + 4, p.end(), buffer.begin() + i * 1000));
    }
    ASSERT_EQ(b.sim.receivedImages().size(), 1u);
    EXPECT_EQ(b.sim.receivedImages()[0].data, buffer);
    EXPECT_EQ(b.sim.receivedImages()[0].typeCode, 3);
    // The simulator lists any breach of the protocol it saw, and the list must be empty.
    EXPECT_TRUE(b.sim.violations().isEmpty()) << b.sim.violations().join("\n").toStdString();
}

TEST(ImageTransfer, AnEmptyBufferSendsOneEmptyChunkAndSucceeds)
{
    Bench b;
    // The link itself takes an empty buffer as one empty chunk (the sender
    // never gives it one: a type without a layout is refused before).
    ASSERT_TRUE(b.link.startImageTransfer(ByteArray{}, 3));
    ASSERT_TRUE(b.waitEnded());
    EXPECT_TRUE(b.ended[0].success);
    EXPECT_EQ(b.framesOf(0xAA).at(0).payload, (ByteArray{0x00, 0x00, 0x03}));
    const auto chunkFrames = b.framesOf(0xBB);
    ASSERT_EQ(chunkFrames.size(), 1u);
    // An empty chunk is only its head, with a total of 0 and number 1.
    EXPECT_EQ(chunkFrames[0].payload, head(0, 1));
    // The progress signal reports chunk 1 of a total of 0.
    EXPECT_EQ(b.chunks, (std::vector<std::pair<int, int>>{{1, 0}}));
}

TEST(ImageTransfer, ABusyBaseEndsTheTransferAndSendWorksAgain)
{
    BaseSimOptions busy;
    busy.busy = true;
    Bench b(busy);
    ASSERT_EQ(b.send(pattern(1500), 1), Outcome::Started);
    ASSERT_TRUE(b.waitEnded());
    EXPECT_FALSE(b.ended[0].success);
    EXPECT_EQ(b.ended[0].key, "waitNFCOffMsg");
    EXPECT_EQ(b.messages, QStringList{"waitNFCOffMsg"});
    EXPECT_FALSE(b.link.imageSending());
    // A busy base is answered before any chunk goes out.
    EXPECT_TRUE(b.framesOf(0xBB).empty());

    // Making the base normal again shows that the failed transfer left the link free for the next
    // Send.
    b.sim.setOptions(BaseSimOptions{});
    ASSERT_EQ(b.send(pattern(1500), 1), Outcome::Started);
    ASSERT_TRUE(b.waitEnded(2));
    EXPECT_TRUE(b.ended[1].success);
    EXPECT_EQ(b.sim.receivedImages().at(0).data, pattern(1500));
}

TEST(ImageTransfer, ASilentBaseIsReportedAndNothingIsBuiltOrStarted)
{
    BaseSimOptions silent;
    silent.silent = true;
    Bench b(silent);
    // 100 ms instead of the default, so the missing answer is reported within the test.
    b.versionWaitMs = 100;
    int builds = 0;
    EXPECT_EQ(b.send(pattern(10), 1, &builds), Outcome::NoBase);
    // Runs any queued call that could still build, before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(builds, 0);
    EXPECT_EQ(b.messages, QStringList{"connWNBErrMsg"});
    EXPECT_FALSE(b.link.imageSending());
    ASSERT_TRUE(waitFor([&] { return !b.sim.receivedCodes().empty(); }));
    // After the first frame arrives, the pause gives any later frame time to arrive, so the next
    // check also proves nothing followed the version query.
    QThread::msleep(100);
    EXPECT_EQ(b.sim.receivedCodes(), (std::vector<std::uint8_t>{0xA3}));
}

TEST(ImageTransfer, SendWhileSendingDoesNothingNotEvenAskTheVersion)
{
    BaseSimOptions slow;
    slow.delayMs = 300;
    Bench b(slow);
    int builds = 0;
    // 4000 bytes make four chunks, so the first transfer is still running when the second Send
    // comes.
    ASSERT_EQ(b.send(pattern(4000), 2, &builds), Outcome::Started);
    EXPECT_EQ(b.send(pattern(4000), 2, &builds), Outcome::AlreadySending);
    ASSERT_TRUE(b.waitEnded());
    EXPECT_TRUE(b.ended[0].success);
    // The refused Send never called its build function.
    EXPECT_EQ(builds, 1);
    // A version query in the middle of a transfer would mix two exchanges on the line.
    EXPECT_EQ(b.framesOf(0xA3).size(), 1u);
    EXPECT_EQ(b.framesOf(0xAA).size(), 1u);
    EXPECT_EQ(b.framesOf(0xBB).size(), 4u);
    EXPECT_TRUE(b.messages.filter("waitNFCOffMsg").isEmpty());
}

TEST(ImageTransfer, ImageAndFirmwareTransfersExcludeEachOther)
{
    BaseSimOptions slow;
    slow.delayMs = 200;
    Bench b(slow);

    // A firmware transfer runs: Send is refused with the wait message.
    ASSERT_TRUE(b.link.startFirmwareTransfer(Device::Base, pattern(3000), 0x0102));
    // The image Send is refused while the firmware transfer holds the link.
    EXPECT_EQ(b.send(pattern(2000), 1), Outcome::Refused);
    EXPECT_FALSE(b.link.imageSending());
    ASSERT_TRUE(b.waitEnded());
    // The first end recorded belongs to the firmware transfer, not to the refused Send.
    EXPECT_EQ(b.ended[0].type, Transfer::BaseFirmware);
    EXPECT_TRUE(b.messages.contains("waitNFCOffMsg"));
    EXPECT_TRUE(b.framesOf(0xAA).empty());

    // An image transfer runs: a firmware start is refused the same way.
    b.messages.clear();
    ASSERT_EQ(b.send(pattern(2000), 1), Outcome::Started);
    // The link refuses firmware while an image transfer runs, and returns false rather than
    // queuing it.
    EXPECT_FALSE(b.link.startFirmwareTransfer(Device::Badge, pattern(3000), 0x0102));
    ASSERT_TRUE(b.waitEnded(2));
    EXPECT_EQ(b.ended[1].type, Transfer::Image);
    EXPECT_TRUE(b.ended[1].success);
    EXPECT_TRUE(b.framesOf(0xCC).empty());
    EXPECT_EQ(b.sim.receivedImages().size(), 1u);
    EXPECT_TRUE(b.sim.violations().isEmpty()) << b.sim.violations().join("\n").toStdString();
}

TEST(ImageTransfer, ABaseThatStopsAnsweringEndsTheTransferAfterTheTimeOut)
{
    BaseSimOptions mute;
    mute.stopAfterChunk = 1;
    Bench b(mute);
    // Short timeouts, so a base that stops answering ends the transfer within the test.
    b.link.setTimeouts(1500, 1500);
    ASSERT_EQ(b.send(pattern(3000), 1), Outcome::Started);
    ASSERT_TRUE(b.waitEnded());
    EXPECT_FALSE(b.ended[0].success);
    EXPECT_EQ(b.ended[0].key, "baseNoAnswerMsg");
    EXPECT_FALSE(b.link.imageSending());
    // Two chunk frames reach the base, and no third follows the silence.
    EXPECT_EQ(b.framesOf(0xBB).size(), 2u);
}

TEST(ImageTransfer, ADesignSentThroughTheBaseComesBackAsThePreview)
{
    QTemporaryDir dir;
    Bench b;
    BadgePictureSaver saver(dir.path(), kCatalog);
    std::mutex mutex;
    std::optional<QString> saved;
    QString error;
    // The hook runs on the simulator's thread, hence the mutex. A failed save stores its message
    // and sets saved to an empty path, so the wait below still ends.
    b.sim.setImageHook([&](int type, const ByteArray& data) {
        std::lock_guard lock(mutex);
        try {
            saved = saver.save(type, data);
        } catch (const KvellisError& e) {
            error = e.message();
            saved = QString();
        }
    });

    // The sample template, opened as Open does: size from its record, palette and type from the catalog.
    LayeredImage design;
    design.loadFromFile(QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples/visitor-badge.wt"));
    // The template's record sits in the first layer's user data and gives the badge size and the
    // type name.
    const auto record = TemplateRecord::fromBytes(design.layer(0).userData);
    ASSERT_TRUE(record);
    const auto item = ProductCatalog(kCatalog).find(record->typeName());
    ASSERT_TRUE(item);
    BadgeImageBuilder builder(design);
    builder.badge.width = record->width();
    builder.badge.height = record->height();
    builder.badge.palette = item->palette;
    builder.badge.typeVal = item->typeVal;
    // The catalog's inks make the preview draw in the panel's colours, while the buffer keeps
    // palette indexes.
    builder.inks = item->inks;
    // The preview is taken before sending, so it is what the user was shown.
    const QImage preview = builder.previewImage();

    // The build function runs only when the Send asks for the buffer, after the base has answered.
    ASSERT_EQ(b.send([&builder] { return builder.buildImageBuffer(); }, builder.badge.typeVal), Outcome::Started);
    ASSERT_TRUE(b.waitEnded());
    ASSERT_TRUE(b.ended[0].success);
    ASSERT_TRUE(waitFor([&] { std::lock_guard lock(mutex); return saved.has_value(); }));
    std::lock_guard lock(mutex);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QImage received(*saved);
    ASSERT_FALSE(received.isNull());
    // The picture rebuilt from the received buffer must match the preview pixel for pixel.
    EXPECT_EQ(received.convertToFormat(QImage::Format_RGB32), preview.convertToFormat(QImage::Format_RGB32));
    // The preview holds the badge's colours only, in its panel's inks, and all three are used.
    ASSERT_EQ(item->inks.size(), item->palette.size());
    EXPECT_EQ(coloursOf(preview), (std::set<QRgb>(item->inks.begin(), item->inks.end())));
}

TEST(ImageTransfer, TheSaverNamesTheBufferItCannotPlace)
{
    QTemporaryDir dir;
    BadgePictureSaver saver(dir.path(), kCatalog);
    try {
        // Seventeen bytes fit no layout of type 2, yet the saver still writes them under the next
        // numbered name.
        saver.save(2, ByteArray(17));
        FAIL() << "no badge type of code 2 has 17 bytes";
    } catch (const KvellisError& e) {
        EXPECT_TRUE(e.message().contains("badge-0001-type2.bin")) << e.message().toStdString();
        EXPECT_TRUE(QFileInfo::exists(dir.filePath("badge-0001-type2.bin")));
    }
    // Bytes that cannot be kept are not claimed to be.
    ASSERT_TRUE(QDir(dir.path()).mkdir("badge-0002-type2.bin"));
    try {
        saver.save(2, ByteArray(17));
        FAIL() << "no badge type of code 2 has 17 bytes";
    } catch (const KvellisError& e) {
        EXPECT_TRUE(e.message().contains("could not be kept in")) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains("were kept")) << e.message().toStdString();
    }
    // The 7-colour and the 16-grey panel share type 6: the size tells them apart.
    const QString grey = saver.save(6, ByteArray(400 * 300 / 2, 0x0F));
    EXPECT_TRUE(grey.endsWith("badge-0003-type6.png"));
    const QImage picture(grey);
    EXPECT_EQ(picture.size(), QSize(400, 300));
    // The alpha is forced to opaque so that only the colour is compared.
    EXPECT_EQ(picture.pixel(0, 0) | 0xFF000000u, qRgb(255, 255, 255));

    // A type code without a layout (listed in this catalog) has no picture to show.
    BadgePictureSaver other(dir.path() + "/other", QStringLiteral(KVELLIS_TEST_DATA_DIR "/transfer/cli-config.xml"));
    try {
        other.save(9, {});
        FAIL() << "type 9 has no layout";
    } catch (const KvellisError& e) {
        EXPECT_TRUE(e.message().contains("no picture layout")) << e.message().toStdString();
        EXPECT_TRUE(QFileInfo::exists(dir.filePath("other/badge-0001-type9.bin")));
    }
}

TEST(ImageTransfer, ATypeCodeWithoutABufferLayoutIsRefusedBeforeAnythingIsBuiltOrSent)
{
    Bench b;
    // Codes without a buffer layout, including a negative one. The refusal is thrown from inside
    // send, before anything is waited for.
    for (int type : {7, 10, -1}) {
        int builds = 0;
        try {
            b.send(pattern(100), type, &builds);
            ADD_FAILURE() << "type " << type << " was not refused";
        } catch (const KvellisError& e) {
            EXPECT_TRUE(e.message().contains(QString::number(type))) << e.message().toStdString();
            EXPECT_EQ(e.key(), QStringLiteral("strNoBufferLayout"));
        }
        // The build function never ran, so the design was not built for a type that cannot be
        // sent.
        EXPECT_EQ(builds, 0) << type;
        EXPECT_FALSE(b.link.imageSending()) << type;
    }
    // Nothing but the version queries went out: no start command, no chunk.
    EXPECT_TRUE(b.framesOf(0xAA).empty());
    EXPECT_TRUE(b.framesOf(0xBB).empty());
}

// ---- The Send operation's own surface ----------------------------------------------

TEST(SendImageOperation, ReportsItsProgressAndEndsOnce)
{
    Bench b;
    SendImage op(b.link);
    std::vector<std::pair<int, int>> progress;
    std::vector<SendImageResult> ends;
    // No receiver object is given, so these lambdas run where the signal is emitted.
    QObject::connect(&op, &SendImage::progress, [&](int n, int total) { progress.emplace_back(n, total); });
    QObject::connect(&op, &SendImage::finished, [&](const SendImageResult& r) { ends.push_back(r); });
    // 2500 bytes make three chunks, the last of 500.
    op.start([] { return pattern(2500); }, 1);
    EXPECT_TRUE(op.isRunning());
    ASSERT_TRUE(waitFor([&] { return !ends.empty(); }));
    EXPECT_FALSE(op.isRunning());
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 0}, {1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(ends[0].end, SendImageResult::End::Sent);
    EXPECT_EQ(ends[0].key, "sendingMsg1");
    // The pause and event run catch a second finished signal if one came late.
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(ends.size(), 1u);
}

TEST(SendImageOperation, ACancelMidTransferSendsNoFurtherChunkAndTheNextSendWorks)
{
    BaseSimOptions slow;
    slow.delayMs = 150;
    Bench b(slow);
    SendImage op(b.link);
    std::vector<SendImageResult> ends;
    QObject::connect(&op, &SendImage::finished, [&](const SendImageResult& r) { ends.push_back(r); });
    bool cancelled = false;
    QObject::connect(&op, &SendImage::progress, [&](int n, int) {
        // std::exchange makes sure cancel is called only once, on the first report of chunk 2.
        if (n == 2 && !std::exchange(cancelled, true))
            op.cancel();
    });
    op.start([] { return pattern(5000); }, 1);
    ASSERT_TRUE(waitFor([&] { return !ends.empty(); }));
    EXPECT_EQ(ends[0].end, SendImageResult::End::Cancelled);
    ASSERT_TRUE(waitFor([&] { return !b.link.imageSending(); }));
    QThread::msleep(600); // the base's last acknowledgement comes and is ignored
    QCoreApplication::processEvents();
    // Only the chunk already under way when cancel came reached the base.
    EXPECT_EQ(b.framesOf(0xBB).size(), 2u) << "no chunk after the cancel";
    EXPECT_EQ(ends.size(), 1u);
    EXPECT_TRUE(b.messages.isEmpty()) << b.messages.join(",").toStdString();

    // The same operation is started again after its cancel.
    op.start([] { return pattern(1500); }, 1);
    ASSERT_TRUE(waitFor([&] { return ends.size() == 2u; }));
    EXPECT_EQ(ends[1].end, SendImageResult::End::Sent);
    EXPECT_EQ(b.sim.receivedImages().back().data, pattern(1500));
}

TEST(SendImageOperation, ACancelBeforeTheBaseAnswersSendsNothing)
{
    Bench b;
    SendImage op(b.link);
    std::vector<SendImageResult> ends;
    QObject::connect(&op, &SendImage::finished, [&](const SendImageResult& r) { ends.push_back(r); });
    int builds = 0;
    op.start([&builds] { ++builds; return pattern(10); }, 1);
    // cancel comes straight after start, before any answer, and finished has already been emitted
    // when it returns.
    op.cancel();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].end, SendImageResult::End::Cancelled);
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(ends.size(), 1u);
    // The build function never ran and no start frame went out, so a cancel before the version
    // answer leaves the line untouched.
    EXPECT_EQ(builds, 0);
    EXPECT_TRUE(b.framesOf(0xAA).empty());
}

TEST(SendImageOperation, AMissingPortEndsWithTheOpenErrorAndNothingElse)
{
    Bench b;
    // The port is renamed after Bench pointed it at the simulator, so opening it fails.
    b.port.setPortName(QStringLiteral("/dev/kvellis-no-such-port"));
    SendImage op(b.link);
    std::vector<SendImageResult> ends;
    QObject::connect(&op, &SendImage::finished, [&](const SendImageResult& r) { ends.push_back(r); });
    int builds = 0;
    op.start([&builds] { ++builds; return pattern(10); }, 1);
    ASSERT_TRUE(waitFor([&] { return !ends.empty(); }));
    EXPECT_EQ(ends[0].end, SendImageResult::End::Error);
    ASSERT_TRUE(ends[0].error.has_value());
    EXPECT_TRUE(ends[0].error->message().startsWith("Device \"/dev/kvellis-no-such-port\" Open Error !!!"))
        << ends[0].error->message().toStdString();
    // The failed open ends the Send before anything is built.
    EXPECT_EQ(builds, 0);
    EXPECT_FALSE(op.isRunning());
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(ends.size(), 1u);
}
