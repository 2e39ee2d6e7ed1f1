/*
 * Checks the template file format through LayeredImage's save and load and through records stored
 * in layer user data. The tests cover round trips of every property, reading a sample written
 * independently, and rejecting damaged or hostile files without changing the open design. They
 * also cover replacing the target whole on save, reading pipes and devices, and the picture size
 * limits. The helpers forge files by patching a saved design at fixed offsets and then resealing
 * its length field and trailing CRC, so that the reader reaches the check under test instead of
 * stopping at the checksum.
 */
#include "designer/DesignRecords.h"
#include "designer/LayeredImage.h"
#include "designer/TemplateFile.h"
#include "log/KvellisError.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <array>
#include <functional>
#include <thread>

#include <csignal>
#include <sys/stat.h>

namespace {

// Independent CRC-32 (IEEE) so that the tests can forge well-formed hostile files.
std::uint32_t crc32Of(const QByteArray& data)
{
    // Standard reflected CRC-32: the register starts at all ones, each byte is XORed in and
    // shifted through eight rounds, and the result is inverted at the end.
    std::uint32_t c = 0xFFFFFFFFu;
    for (char ch : data) {
        c ^= static_cast<std::uint8_t>(ch);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Writes v in little-endian order at byte offset at, overwriting four existing bytes. The caller
// must make sure they exist.
void putLe32(QByteArray& b, qsizetype at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i));
}

// Writes v in big-endian order, the byte order PNG uses for its chunk fields and checksums.
void putBe32(QByteArray& b, qsizetype at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (8 * (3 - i)));
}

// Rewrites the trailing checksum after a test changed the body.
QByteArray resealed(QByteArray b)
{
    // The file is a 16-byte header, a body and a 4-byte CRC of everything before it. For a
    // 100-byte file, bodyEnd is 96, offset 12 gets the body length 80, and bytes 96 to 99 get the
    // CRC of bytes 0 to 95.
    const qsizetype bodyEnd = b.size() - 4;
    putLe32(b, 12, static_cast<std::uint32_t>(bodyEnd - 16));
    putLe32(b, bodyEnd, crc32Of(b.left(bodyEnd)));
    return b;
}

QImage gradient(int w, int h)
{
    // The colour varies over x and y, and alpha alternates between 255 and 128 in a checkerboard,
    // so any loss of colour or transparency on saving shows up in the comparison.
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba(x * 255 / w, y * 255 / h, 77, (x + y) % 2 ? 255 : 128));
    return image;
}

// A design with every layer role and every stored property set away from its default.
void buildFullDesign(LayeredImage& image)
{
    // Layer 0 is the background layer that every LayeredImage starts with. It gets a new size, a
    // template record in its user data and a lock.
    image.background = 0x0000FF;
    image.backgroundStyle = ViewBackgroundStyle::Chessboard;
    image.resizeBackground(296, 128, 0xFFFFFF);
    TemplateRecord t;
    // Non-ASCII characters and a double quote in the type name test the text encoding inside the
    // record.
    t.setTypeName(QString::fromUtf8("2.9\" 三色 BWR"));
    t.setBackground(0x0000FF);
    t.setWidth(296);
    t.setHeight(128);
    image.layer(0).userData = t.toBytes();
    image.layer(0).locked = true;

    // A picture at negative x, scaled from 24×18 to 240×180, checks that signed positions and
    // sizes different from the picture's own are stored.
    const int pic = image.addLayer(gradient(24, 18), -7, 3);
    image.layer(pic).width = 240;
    image.layer(pic).height = 180;
    image.layer(pic).tag = 1;

    const int photo = image.addLayer(gradient(8, 6), 100, 10);
    // The photo and barcode layers are told apart by their guid. The photo is also made invisible,
    // so that the visible flag is stored too.
    image.layer(photo).guid = photoLayerGuid();
    image.layer(photo).visible = false;

    const int code = image.addLayer(gradient(5, 5), 10, 20);
    image.layer(code).guid = barcodeLayerGuid();
    BarcodeRecord r;
    r.setSymbology(2);
    r.setData(QStringLiteral("KV-128"));
    r.setShowText(true);
    r.setHeight(44);
    // The barcode's settings travel as the bytes of a BarcodeRecord in userData, which the
    // round-trip test reads back out.
    image.layer(code).userData = r.toBytes();

    const int text = image.addLayer(LayerKind::Text, 40, 40, 120, 42);
    DesignLayer& tl = image.layer(text);
    tl.text = QString::fromUtf8("Anna Müller\n会议");
    tl.font = LayerFont{QStringLiteral("Microsoft YaHei"), 12.5, 0x00FF00, true, true};
    tl.alignment = TextAlignment::Center;
    tl.layout = TextLayout::Bottom;
    tl.autoSize = true;
    tl.wordWrap = true;
    tl.borderColor = 0x112233;
    // The border width is 0 while the border colour is still set, so the colour must be stored
    // even though it is not drawn.
    tl.borderWidth = 0;
    tl.fillColor = 0x445566;
    tl.antiAlias = false;
    tl.selectable = false;

    const int shape = image.addLayer(LayerKind::Shape, 150, 5, 100, 100);
    image.layer(shape).shape = 16;
    image.layer(shape).fillColor = kLayerColorNone;
    image.layer(shape).borderWidth = 7;
    image.layer(shape).tag = -5;

    const int line = image.addLayer(LayerKind::Line, 1, 2, 3, 4);
    // The line's points run from bottom-left to top-right, the opposite of the default diagonal,
    // so the stored points must be read back and not rebuilt.
    image.layer(line).points = {{0, 1}, {1, 0}};
    const int poly = image.addLayer(LayerKind::Polyline, 5, 6, 70, 80);
    image.layer(poly).points = {{0.25, 0.5}, {1, 1}, {0, 0.125}};
    image.layer(poly).polylineClosed = true;
    image.layer(poly).locked = true;
    // Index 4 is the text layer: 0 background, 1 picture, 2 photo, 3 barcode, 4 text.
    image.setCurrentIndex(4);
}

class TemplateFiles : public ::testing::Test {
protected:
    // Every file lives in a fresh temporary directory per test, removed with the fixture.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Saves the full design and returns the file's bytes, the starting point for each forged file.
    // The EXPECT, unlike an ASSERT, still lets an empty array be returned on failure.
    QByteArray fullDesignBytes()
    {
        LayeredImage image;
        buildFullDesign(image);
        image.saveToFile(path(QStringLiteral("full.wt")));
        QFile f(path(QStringLiteral("full.wt")));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    // ASSERT_TRUE can only return from a void function, which is why this helper returns nothing.
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(TemplateFiles, EveryPropertySurvivesSaveAndLoadByteForByte)
{
    LayeredImage original;
    buildFullDesign(original);
    const QString first = path(QStringLiteral("first.wt"));
    original.saveToFile(first);

    LayeredImage loaded;
    loaded.loadFromFile(first);
    EXPECT_EQ(loaded.background, 0x0000FFu);
    EXPECT_EQ(loaded.backgroundStyle, ViewBackgroundStyle::Chessboard);
    EXPECT_EQ(loaded.currentIndex(), 4);
    // The layer count must match before the layers are compared by index, or the loop would read
    // past the shorter list.
    ASSERT_EQ(loaded.layerCount(), original.layerCount());
    for (int i = 0; i < original.layerCount(); ++i)
        EXPECT_TRUE(loaded.layer(i) == original.layer(i)) << "layer " << i;
    EXPECT_EQ(BarcodeRecord::fromBytes(loaded.layer(3).userData)->data(), QStringLiteral("KV-128"));
    EXPECT_EQ(TemplateRecord::fromBytes(loaded.layer(0).userData)->typeName(), QString::fromUtf8("2.9\" 三色 BWR"));
    // Equal layers must also render equal pixels, which covers anything operator== might not
    // compare.
    EXPECT_EQ(loaded.renderDesign(296, 128), original.renderDesign(296, 128));

    const QString second = path(QStringLiteral("second.wt"));
    loaded.saveToFile(second);
    QFile a(first);
    QFile b(second);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // Saving the loaded design again must reproduce the first file byte for byte, so the writer's
    // output depends only on the design.
    EXPECT_EQ(a.readAll(), b.readAll());
}

// The sample was written by a separate script from the documented layout
// (tests/data/designer/make_sample.py), so it checks the document too.
TEST_F(TemplateFiles, ReadsAFileWrittenFromTheDocumentedLayout)
{
    LayeredImage image;
    // KVELLIS_TEST_DATA_DIR is glued to the file name by string-literal concatenation at compile
    // time.
    image.loadFromFile(QStringLiteral(KVELLIS_TEST_DATA_DIR "/designer/sample-v1.wt"));
    ASSERT_EQ(image.layerCount(), 3);
    EXPECT_EQ(image.background, 0x0000FFu);
    EXPECT_EQ(image.currentIndex(), 2);
    const DesignLayer& bg = image.layer(0);
    EXPECT_EQ(bg.kind(), LayerKind::Image);
    EXPECT_TRUE(bg.locked);
    const auto record = TemplateRecord::fromBytes(bg.userData);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->typeName(), QStringLiteral("2.9 BWR"));
    EXPECT_EQ(record->width(), 296);
    EXPECT_EQ(record->height(), 128);
    EXPECT_EQ(bg.picture().size(), QSize(2, 1));
    EXPECT_EQ(bg.picture().pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(bg.picture().pixel(1, 0), qRgb(0, 0, 255));

    const DesignLayer& code = image.layer(1);
    EXPECT_EQ(code.guid, barcodeLayerGuid());
    // The barcode rectangle starts at x = -3, so the sample also checks that negative positions
    // are read as signed.
    EXPECT_EQ(code.rect(), QRect(-3, 4, 50, 60));
    const auto barcode = BarcodeRecord::fromBytes(code.userData);
    ASSERT_TRUE(barcode);
    EXPECT_EQ(barcode->data(), QStringLiteral("123456"));
    EXPECT_EQ(barcode->height(), 30);

    const DesignLayer& text = image.layer(2);
    EXPECT_EQ(text.kind(), LayerKind::Text);
    EXPECT_EQ(text.text, QString::fromUtf8("Grüße"));
    EXPECT_EQ(text.font.name, QStringLiteral("Microsoft YaHei"));
    EXPECT_EQ(text.font.size, 12.0);
    EXPECT_TRUE(text.font.bold);
    EXPECT_FALSE(text.font.italic);
    EXPECT_EQ(text.alignment, TextAlignment::Center);
    EXPECT_EQ(text.layout, TextLayout::Center);
    EXPECT_TRUE(text.wordWrap);
    EXPECT_EQ(text.fillColor, kLayerColorNone);
}

TEST_F(TemplateFiles, RejectedFilesLeaveTheDesignUntouched)
{
    const QByteArray good = fullDesignBytes();
    // Finds the first embedded PNG by its signature. It lies after the header, so its offset is
    // greater than 0.
    const qsizetype png = good.indexOf("\x89PNG");
    ASSERT_GT(png, 0);

    // A valid PNG on its own, not wrapped in a template, has to be rejected as foreign.
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::red);
    QByteArray foreignPng;
    {
        QBuffer buffer(&foreignPng);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(tiny);
    }

    struct Case {
        const char* name;
        std::function<QByteArray()> bytes;
        const char* message;
    };
    // Each case gives the forged bytes and the words the error message must contain. Cases past
    // the checksum test are resealed, so the reader must catch the fault named in the case, not a
    // bad CRC.
    const Case cases[] = {
        {"empty", [] { return QByteArray(); }, "not a Kvellis template"},
        {"foreign", [&] { return foreignPng; }, "not a Kvellis template"},
        {"header_only", [&] { return good.left(16); }, "truncated"},
        {"truncated", [&] { return good.left(good.size() / 2); }, "truncated"},
        {"one_byte_short", [&] { return good.left(good.size() - 1); }, "truncated"},
        {"flipped_byte", [&] { QByteArray b = good; b[40] = static_cast<char>(b[40] ^ 0x10); return b; }, "checksum"},
        {"newer_version", [&] { QByteArray b = good; b[8] = 2; return b; }, "newer version"},
        {"huge_layer_count", [&] { QByteArray b = good; putLe32(b, 25, 0x7FFFFFFF); return resealed(b); }, "layers"},
        {"no_layers", [&] { QByteArray b = good; putLe32(b, 25, 0); return resealed(b); }, "layers"},
        {"block_past_end", [&] { QByteArray b = good; putLe32(b, 29, 0x7FFFFFF0); return resealed(b); }, "ends too early"},
        {"unknown_kind", [&] { QByteArray b = good; b[33] = 9; return resealed(b); }, "unknown layer kind"},
        {"huge_user_data", [&] { QByteArray b = good; putLe32(b, 83, 0xFFFFFFF0u); return resealed(b); }, "larger than allowed"},
        {"huge_picture", [&] {
             // A valid PNG header that claims 100000 × 100000 pixels.
             QByteArray b = good;
             // In a PNG the IHDR data starts 16 bytes past the signature, with width and height as
             // big-endian 32-bit values.
             putBe32(b, png + 16, 100000);
             putBe32(b, png + 20, 100000);
             // The IHDR CRC covers the 4-byte chunk type and the 13 data bytes starting at offset
             // 12, and is stored right after them at offset 29.
             putBe32(b, png + 29, crc32Of(b.mid(png + 12, 17)));
             return resealed(b);
         }, "larger than allowed"},
    };

    for (const Case& c : cases) {
        LayeredImage image;
        buildFullDesign(image);
        // The background is changed after building, so a load that partly overwrote the design
        // before failing would show here.
        image.background = 0x00FF00;
        const std::vector<DesignLayer> before = image.layers();
        // Each case overwrites the same bad.wt, so the file holds only that case's bytes.
        write(QStringLiteral("bad.wt"), c.bytes());
        try {
            image.loadFromFile(path(QStringLiteral("bad.wt")));
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const KvellisError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.message))) << c.name << ": " << e.message().toStdString();
            // The message must name the file as well as the fault.
            EXPECT_TRUE(e.message().contains(QLatin1String("bad.wt"))) << c.name;
        }
        // Rejection is all or nothing: the layers and background compare equal to the state before
        // the failed load.
        EXPECT_TRUE(image.layers() == before) << c.name;
        EXPECT_EQ(image.background, 0x00FF00u) << c.name;
    }

    LayeredImage image;
    EXPECT_THROW(image.loadFromFile(path(QStringLiteral("missing.wt"))), KvellisError);
    // A missing file throws, and the design keeps the single background layer that a new
    // LayeredImage has.
    EXPECT_EQ(image.layerCount(), 1);
}

TEST_F(TemplateFiles, SavingReplacesTheFileWholeOrNotAtAll)
{
    const QString target = path(QStringLiteral("design.wt"));
    LayeredImage big;
    buildFullDesign(big);
    big.saveToFile(target);
    LayeredImage small;
    small.saveToFile(target); // shorter: no tail of the old file may remain
    LayeredImage check;
    // check starts with two layers, so a count of 1 after loading proves the short file replaced
    // them.
    check.addLayer(LayerKind::Text);
    check.loadFromFile(target);
    EXPECT_EQ(check.layerCount(), 1);

    // A target that cannot be written: an error, and what was there stays.
    QDir(m_dir.path()).mkdir(QStringLiteral("folder.wt"));
    // A directory cannot be written as a file. Saving there throws and leaves the directory in
    // place.
    EXPECT_THROW(big.saveToFile(path(QStringLiteral("folder.wt"))), KvellisError);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("folder.wt"))).isDir());
    EXPECT_THROW(big.saveToFile(path(QStringLiteral("no/such/dir/x.wt"))), KvellisError);
    check.loadFromFile(target);
    EXPECT_EQ(check.layerCount(), 1);
    // After the failed saves no file matching *.wt.* is left behind in the directory.
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QStringList{QStringLiteral("*.wt.*")}, QDir::Files).isEmpty());
}

// A pipe or a device reports no size: it is read in bounded pieces, and a
// foreign start stops the reading at once.
TEST_F(TemplateFiles, StreamsAreReadWithinTheLimits)
{
    LayeredImage image;
    try {
        // /dev/zero never ends, so the loader must stop as soon as the start fails to match,
        // rather than read until it runs out of memory.
        image.loadFromFile(QStringLiteral("/dev/zero"));
        ADD_FAILURE() << "/dev/zero was accepted";
    } catch (const KvellisError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("not a Kvellis template"))) << e.message().toStdString();
    }
    EXPECT_EQ(image.layerCount(), 1);

    const QByteArray good = fullDesignBytes();
    const QString fifo = path(QStringLiteral("pipe.wt"));
    // A named pipe reports no size, so the loader has to read it in pieces as the writer thread
    // fills it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Should the reader stop early, the writer must get an error, not a signal.
    ::signal(SIGPIPE, SIG_IGN);
    // The writer runs on its own thread because opening a FIFO for writing blocks until the reader
    // opens it.
    std::thread writer([&] {
        QFile out(fifo);
        if (out.open(QIODevice::WriteOnly))
            out.write(good);
    });
    EXPECT_NO_THROW(image.loadFromFile(fifo));
    writer.join();
    // Eight layers: the background plus the seven that buildFullDesign adds.
    EXPECT_EQ(image.layerCount(), 8);
}

// Pictures up to the format's limit are read back: Qt's own default allocation
// limit of the reader (128 MiB) must not make a saved design unreadable.
TEST_F(TemplateFiles, APictureAboveQtsDefaultReaderLimitOpensAgain)
{
    LayeredImage design;
    QImage big(6000, 6000, QImage::Format_RGB32); // 137 MiB of pixels
    big.fill(QColor(10, 200, 30));
    const int index = design.addLayer(big, 0, 0);
    const QString target = path(QStringLiteral("big.wt"));
    // A single 6000×6000 picture lies within the 8192 × 8192 limit that the next test checks, so
    // saving must succeed and the file must open again.
    design.saveToFile(target);
    LayeredImage reopened;
    ASSERT_NO_THROW(reopened.loadFromFile(target));
    // Two layers: the background and the big picture, which keeps the index returned by addLayer.
    ASSERT_EQ(reopened.layerCount(), 2);
    EXPECT_EQ(reopened.layer(index).picture().size(), QSize(6000, 6000));
    EXPECT_EQ(reopened.layer(index).picture().pixel(5999, 5999), QColor(10, 200, 30).rgb());
}

// A picture too big for the file is refused when it is put into the design,
// with a message, never at the next Open.
TEST_F(TemplateFiles, APictureTooBigForTheFileIsRefusedWhenAdded)
{
    struct Case {
        const char* name;
        std::function<void(LayeredImage&)> add;
        const char* says;
    };
    // The first three cases break the limit on one picture in either direction or on the
    // background; the last two stay within it per picture but break the combined limit.
    const Case cases[] = {
        {"TooWide", [](LayeredImage& d) { d.addLayer(QImage(8193, 2, QImage::Format_RGB32)); }, "8192 × 8192"},
        {"TooHigh", [](LayeredImage& d) { d.addLayer(LayerKind::Image, 0, 0, 10, 9000); }, "8192 × 8192"},
        {"BackgroundTooLarge", [](LayeredImage& d) { d.resizeBackground(9000, 10, 0xFFFFFF); }, "8192 × 8192"},
        {"TooManyPixelsTogether",
         [](LayeredImage& d) {
             // Each 6000×6000 layer is allowed on its own, and it is the second that must be
             // refused for the pixels the two hold together.
             d.addLayer(LayerKind::Image, 0, 0, 6000, 6000);
             d.addLayer(LayerKind::Image, 0, 0, 6000, 6000);
         },
         "together"},
        {"CopiesTooManyPixelsTogether",
         [](LayeredImage& d) {
             const int first = d.addLayer(LayerKind::Image, 0, 0, 6000, 6000);
             // A copy of an existing picture layer counts toward the same combined limit as a new
             // layer.
             d.addCopy(d.layer(first));
         },
         "together"},
    };
    for (const Case& c : cases) {
        LayeredImage design;
        try {
            c.add(design);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const KvellisError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.says))) << c.name << ": " << e.message().toStdString();
        }
        // What the design holds still saves and opens.
        const QString target = path(QStringLiteral("kept.wt"));
        // Whatever was accepted before the refusal must still save and reopen with the same layer
        // count.
        design.saveToFile(target);
        LayeredImage reopened;
        EXPECT_NO_THROW(reopened.loadFromFile(target)) << c.name;
        EXPECT_EQ(reopened.layerCount(), design.layerCount()) << c.name;
    }
}
