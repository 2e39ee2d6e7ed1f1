// kvellis-cli catalog, encode, render and send, run as the user runs them.
#include "TransferTestSupport.h"
#include "basesim/BaseSimulator.h"
#include "basesim/ImageSaver.h"
#include "designer/DesignRecords.h"
#include "designer/LayeredImage.h"
#include "log/KvellisError.h"
#include "transfer/BadgeEncoding.h"
#include "transfer/BadgePictureSaver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include "CliRunner.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace {

// This small fixture has the Tiny BW, Tiny BWR, Broken and Unknown layout types that the tests
// below use. The shipped configuration and sample template are used where the real badge types are
// needed.
const QString kFixtureConfig = QStringLiteral(KVELLIS_TEST_DATA_DIR "/transfer/cli-config.xml");
const QString kShippedConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");
const QString kSample = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples/visitor-badge.wt");


QByteArray readAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// The file name's extension chooses the picture format that Qt saves in.
QString savePicture(const QTemporaryDir& dir, const QString& name, const QImage& img)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(img.save(path));
    return path;
}

} // namespace

TEST(TransferCli, CatalogListsEveryItemWithSizeTypeAndPalette)
{
    const CliRun r = runCli({"catalog", "--config", kFixtureConfig});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    // Each line is the name, then "W × H", the type code and the palette as hex colours, all
    // separated by tabs.
    EXPECT_EQ(lines[0], QString::fromUtf8("Tiny BW\t8 × 2\ttype 2\t#FFFFFF #000000"));
    EXPECT_EQ(lines[1], QString::fromUtf8("Tiny BWR\t16 × 4\ttype 0\t#FFFFFF #000000 #FF0000"));
    // Broken's V is "abc", so it is listed with its raw size text and an unusable note, not left
    // out.
    EXPECT_TRUE(lines[2].startsWith(QString::fromUtf8("Broken\tabc × 4\ttype 3\t#FFFFFF #000000\t(unusable: ")));

    const CliRun bad = runCli({"catalog", "--config", "/nonexistent/config.xml"});
    EXPECT_EQ(bad.exitCode, 1);
    // A config that cannot be read exits with status 1 and an error naming the path.
    EXPECT_TRUE(bad.err.contains("/nonexistent/config.xml")) << bad.err.toStdString();
}

TEST(TransferCli, EncodeScalesThePictureToTheBadgeAndDithersOnRequest)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("buffer.bin");

    // A 4 × 1 black picture fills the whole 8 × 2 badge.
    const QString black = savePicture(dir, "black.png", solid(4, 1, qRgb(0, 0, 0)));
    CliRun r = runCli({"encode", "--config", kFixtureConfig, "--type", "Tiny BW", "--image", black, "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // 4 × 1 scaled to 8 × 2 gives 16 black pixels at one bit each, so there are two bytes with
    // every bit set (black is a set bit).
    EXPECT_EQ(readAll(out), QByteArray("\xFF\xFF", 2));

    // Grey 100 is nearer black; dithered it turns partly white.
    const QImage greyPicture = solid(8, 2, qRgb(100, 100, 100));
    const QString grey = savePicture(dir, "grey.png", greyPicture);
    r = runCli({"encode", "--config", kFixtureConfig, "--type", "Tiny BW", "--image", grey, "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Without dithering, each pixel takes the nearest colour, so the grey gives the same all-black
    // buffer.
    EXPECT_EQ(readAll(out), QByteArray("\xFF\xFF", 2));

    r = runCli({"encode", "--config", kFixtureConfig, "--type", "Tiny BW", "--image", grey, "--dither", "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QImage dithered;
    // This rebuilds what the CLI should produce using the same dither strength (0.75), palette and
    // type 2 encoding, so the bytes must match exactly.
    ditherToPalette(greyPicture, dithered, {qRgb(255, 255, 255), qRgb(0, 0, 0)}, 0.75);
    const ByteArray expected = encodeBadgePicture(dithered.convertToFormat(QImage::Format_RGB32), {qRgb(255, 255, 255), qRgb(0, 0, 0)}, 2);
    EXPECT_EQ(readAll(out), QByteArray(reinterpret_cast<const char*>(expected.data()), qsizetype(expected.size())));
    // This guards against the dither leaving the grey all black, which would make the match above
    // pass trivially.
    EXPECT_NE(readAll(out), QByteArray("\xFF\xFF", 2));
}

TEST(TransferCli, ATemplateTakesItsSizeFromItsRecordAndOnlyColoursAndTypeFromTheCatalog)
{
    // "Broken" has no usable V in the catalog; a template made for it carries its own size.
    QTemporaryDir dir;
    LayeredImage design;
    // The background is 8 × 2 white. Layer 0 carries the template record, which gives the type
    // name and size.
    design.resizeBackground(8, 2, 0xFFFFFF);
    TemplateRecord record;
    record.setTypeName(QStringLiteral("Broken"));
    record.setWidth(8);
    record.setHeight(2);
    design.layer(0).userData = record.toBytes();
    // A 1 × 1 black layer is stretched to 4 × 2 at the origin, so it covers the left half of both
    // rows.
    const int black = design.addLayer(solid(1, 1, kBlack), 0, 0);
    design.layer(black).width = 4;
    design.layer(black).height = 2;
    const QString path = dir.filePath("broken.wt");
    design.saveToFile(path);

    const CliRun r = runCli({"encode", "--config", kFixtureConfig, path, "-o", dir.filePath("b.bin")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Type 3: one plane, top row first, right-hand pixel first: four white then four black.
    EXPECT_EQ(readAll(dir.filePath("b.bin")), QByteArray("\x0F\x0F", 2));
}

TEST(TransferCli, RenderWritesWhatTheBufferShows)
{
    QTemporaryDir dir;
    QImage picture(16, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            picture.setPixel(x, y, x < 5 ? qRgb(200, 20, 20) : y < 2 ? qRgb(30, 30, 30) : qRgb(230, 230, 230));
    const QString in = savePicture(dir, "in.png", picture);
    // Encoding and rendering are both run from the same picture. The rendered file is then checked
    // against the encoded buffer decoded independently as type 0.
    const CliRun enc = runCli({"encode", "--config", kFixtureConfig, "--type", "Tiny BWR", "--image", in, "-o", dir.filePath("b.bin")});
    ASSERT_EQ(enc.exitCode, 0) << enc.err.toStdString();
    const CliRun ren = runCli({"render", "--config", kFixtureConfig, "--type", "Tiny BWR", "--image", in, "-o", dir.filePath("r.png")});
    ASSERT_EQ(ren.exitCode, 0) << ren.err.toStdString();

    const QByteArray raw = readAll(dir.filePath("b.bin"));
    const ByteArray buffer(raw.begin(), raw.end());
    const BadgePalette palette{qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(255, 0, 0)};
    // A palette picture of the badge's own colours: small, and quick to write.
    const QImage file(dir.filePath("r.png"));
    // The render is saved as an indexed picture whose table is exactly the badge palette, in
    // palette order.
    EXPECT_EQ(file.format(), QImage::Format_Indexed8);
    EXPECT_EQ(file.colorTable(), QList<QRgb>(palette.begin(), palette.end()));
    // 96 dots per inch, with or without a display.
    EXPECT_EQ(file.dotsPerMeterX(), 3780);
    EXPECT_EQ(file.dotsPerMeterY(), 3780);
    const QImage rendered = file.convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(rendered, decodeBadgeBuffer(buffer, 0, 16, 4, palette));
    EXPECT_EQ(rendered.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(rendered.pixel(10, 0), qRgb(0, 0, 0));
    // These spot checks show each region going to its nearest badge colour: red, black and white.
    EXPECT_EQ(rendered.pixel(10, 3), qRgb(255, 255, 255));
}

TEST(TransferCli, AnOutputIsReplacedWholeOrNotAtAll)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(16, 4, QImage::Format_RGB32);
    picture.fill(qRgb(30, 30, 30));
    const QString in = savePicture(dir, "in.png", picture);
    const QStringList design{"--config", kFixtureConfig, "--type", "Tiny BWR", "--image", in, "-o"};
    // Writes a file, then sets its permissions, so that a replacement can be checked for keeping
    // them.
    auto put = [&dir](const char* name, const QByteArray& bytes, QFile::Permissions permissions) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        ASSERT_TRUE(f.setPermissions(permissions));
    };
    const QFile::Permissions own = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;

    // A failed write leaves the earlier file untouched.
    put("old.xyz", "keep", own);
    const CliRun failed = runCli(QStringList{"render"} + design + QStringList{dir.filePath("old.xyz")});
    EXPECT_EQ(failed.exitCode, 1);
    // The .xyz extension is not a format that can be written, so render fails before anything is
    // replaced.
    EXPECT_TRUE(failed.err.contains("unknown picture format")) << failed.err.toStdString();
    EXPECT_EQ(readAll(dir.filePath("old.xyz")), QByteArray("keep"));

    // A written one replaces it and keeps its permissions (owner, group, others).
    put("old.png", "keep", own);
    put("old.bin", "keep", own);
    // The same picture and type are used for both commands. Only the output path differs, and with
    // it the extension.
    ASSERT_EQ(runCli(QStringList{"render"} + design + QStringList{dir.filePath("old.png")}).exitCode, 0);
    ASSERT_EQ(runCli(QStringList{"encode"} + design + QStringList{dir.filePath("old.bin")}).exitCode, 0);
    EXPECT_EQ(QImage(dir.filePath("old.png")).size(), QSize(16, 4));
    // A 16 × 4 picture has 64 pixels; at 2 bits each that is 16 bytes.
    EXPECT_EQ(readAll(dir.filePath("old.bin")).size(), 2 * 16 * 4 / 8);
    // Mask 0x7077 keeps Qt's owner, group and others bits and drops the per-user bits, so only the
    // permissions that are stored on disk are compared.
    EXPECT_EQ(QFile::permissions(dir.filePath("old.png")) & 0x7077, own);
    EXPECT_EQ(QFile::permissions(dir.filePath("old.bin")) & 0x7077, own);

    // Nothing is left behind either way.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

TEST(TransferCli, UnusableInputsAreRefusedWithAClearMessage)
{
    QTemporaryDir dir;
    const QString pic = savePicture(dir, "p.png", solid(2, 2, qRgb(0, 0, 0)));
    const QString out = dir.filePath("o.bin");
    const struct { QStringList args; const char* message; } cases[] = {
        {{"encode", "--config", kFixtureConfig, "--type", "Broken", "--image", pic, "-o", out}, "not a positive whole number"},
        {{"encode", "--config", kFixtureConfig, "--type", "Nope", "--image", pic, "-o", out}, "not in the catalog"},
        {{"encode", "--config", kFixtureConfig, "--type", "Tiny BW", "--image", dir.filePath("none.png"), "-o", out}, "Cannot read the picture"},
        {{"encode", "--config", kFixtureConfig, "--type", "Tiny BW", "-o", out}, "go together"},
        {{"encode", "--config", kFixtureConfig, kSample, "--type", "Tiny BW", "--image", pic, "-o", out}, "either one template"},
        {{"encode", "--config", kFixtureConfig, kSample, "-o", out}, "not in the catalog"},
        {{"encode", "--config", kShippedConfig, kSample, "--dither", "-o", out}, "--dither goes with --image"},
        {{"encode", "--config", kShippedConfig, dir.filePath("missing.wt"), "-o", out}, "missing.wt"},
        {{"render", "--config", kFixtureConfig, "--type", "Unknown layout", "--image", pic, "-o", dir.filePath("o.png")}, "no buffer layout"},
        {{"encode", "--config", kShippedConfig, kSample}, "-o FILE is missing"},
        {{"send", "--config", kShippedConfig, kSample}, "--port PORT is missing"},
    };
    for (const auto& c : cases) {
        const CliRun r = runCli(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
    }
    // No refused command may create the output file, not even partly.
    EXPECT_FALSE(QFile::exists(out));
}

TEST(TransferCli, SendShowsProgressAndTheBaseGetsWhatRenderShows)
{
    QTemporaryDir dir;
    BaseSimulator sim;
    std::mutex mutex;
    std::optional<QString> saved;
    // The saver's callback sets `saved`, and the polling loop below reads it. Both take the mutex,
    // so the value is never read while it is being written.
    installImageSaver(sim, dir.filePath("received"), kShippedConfig, [&](const QString& line) {
        std::lock_guard lock(mutex);
        saved = line;
    });
    sim.start();

    const CliRun r = runCli({"send", "--config", kShippedConfig, kSample, "--port", sim.portPath()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // 296 × 128, type 1: 9472 bytes in 10 chunks.
    for (int i = 1; i <= 10; ++i)
        EXPECT_TRUE(r.out.contains(QStringLiteral("chunk %1 of 10").arg(i))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Image sent successfully, Please put the badge on the NFC base!")) << r.out.toStdString();
    EXPECT_TRUE(sim.violations().isEmpty()) << sim.violations().join('\n').toStdString();

    const CliRun ren = runCli({"render", "--config", kShippedConfig, kSample, "-o", dir.filePath("preview.png")});
    ASSERT_EQ(ren.exitCode, 0) << ren.err.toStdString();
    QElapsedTimer t;
    t.start();
    // Polls every 10 ms for up to 30 seconds until the simulator reports a saved picture.
    while (t.elapsed() < 30000) {
        std::lock_guard lock(mutex);
        if (saved)
            break;
        QThread::msleep(10);
    }
    std::lock_guard lock(mutex);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->startsWith("Saved picture ")) << saved->toStdString();
    // `mid(14)` strips the 14-character "Saved picture " prefix, leaving the path. The picture the
    // base received must show the same colours as the render preview.
    EXPECT_EQ(QImage(saved->mid(14)).convertToFormat(QImage::Format_RGB32),
              QImage(dir.filePath("preview.png")).convertToFormat(QImage::Format_RGB32)) << saved->toStdString();
}

TEST(TransferCli, SendFailsWhenTheBaseIsBusySilentOrStopsAnswering)
{
    QTemporaryDir dir;
    const QString pic = savePicture(dir, "p.png", solid(8, 2, qRgb(0, 0, 0)));
    BaseSimOptions busy;
    busy.busy = true;
    BaseSimOptions silent;
    silent.silent = true;
    BaseSimOptions mute;
    mute.stopAfterChunk = 1;
    // Busy refuses the transfer and silent never answers. Mute stops after the first chunk, and
    // the client must notice within its 2000 ms timeout.
    const struct { BaseSimOptions options; const char* message; } cases[] = {
        {busy, "the base is busy"},
        {silent, "Unable to obtain the Base firmware version"},
        {mute, "the base stopped answering"},
    };
    for (const auto& c : cases) {
        // Each case gets its own simulator, so the options of one case cannot affect the next.
        BaseSimulator sim(c.options);
        sim.start();
        // The 7-colour badge needs 192 chunks: a base that stops after one is noticed.
        const QImage big = solid(800, 480, qRgb(0, 0, 255));
        const QString bigPath = savePicture(dir, "big.png", big);
        const CliRun r = runCli({"send", "--config", kShippedConfig, "--type", "7.3\" 7-colour 800x480", "--image", bigPath,
                              "--port", sim.portPath(), "--timeout", "2000"});
        EXPECT_EQ(r.exitCode, 1) << c.message << "\n" << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        // Whatever the failure, the success message must never be printed.
        EXPECT_FALSE(r.out.contains("Image sent successfully")) << r.out.toStdString();
    }
}
