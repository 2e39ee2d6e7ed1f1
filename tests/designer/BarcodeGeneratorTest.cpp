/*
 * Checks the barcode generator by drawing real symbols and reading them back with the zbarimg
 * command-line reader. Each picture is scaled up, framed in white and saved to a temporary PNG
 * before zbarimg reads it. The parameterised cases cover the four symbologies, and the plain tests
 * cover the defaults, UTF-8 input, the picture cache and the error path. Failed rendering surfaces
 * as a thrown KvellisError whose text has lost the library's numbered prefix. The generator's last
 * good picture is kept across such a failure.
 */
#include "designer/BarcodeGenerator.h"
#include "log/KvellisError.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zint.h>

namespace {

// Decodes a picture with zbar's command-line reader. The generator draws no
// quiet zone (the layout leaves room around the layer), so the test adds one,
// and scales the picture up so that the reader is not at the edge of its
// resolution.
QString decodeWithZbar(const QImage& picture, bool rawBytes = false)
{
    // Without zbarimg this returns a marker in angle brackets rather than failing. No expected
    // decoding looks like it, so the comparing test still fails and shows the reason.
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbarimg.isEmpty())
        return QStringLiteral("<zbarimg missing>");
    const int margin = 40;
    // FastTransformation repeats each pixel three times, so the picture stays pure black on white.
    // A smoothing scale would add grey edges. For example, 100×100 becomes 300×300 and, with the
    // margin, 380×380.
    const QImage big = picture.scaled(picture.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QImage framed(big.width() + 2 * margin, big.height() + 2 * margin, QImage::Format_RGB32);
    framed.fill(Qt::white);
    {
        // The painter lives in its own block so that it ends before the image is saved.
        QPainter painter(&framed);
        painter.drawImage(margin, margin, big);
    }
    // The folder and its PNG are deleted when the function returns, which is after zbarimg has
    // finished with the file.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("code.png"));
    if (!framed.save(file))
        return QStringLiteral("<cannot write png>");
    QProcess zbar;
    // rawBytes: the symbol's bytes as they are, without zbar's guess of their character set.
    QStringList args{QStringLiteral("-q"), file};
    // --raw drops the type prefix that zbar prints otherwise ("QR-Code:…"). -Sbinary keeps the
    // bytes undecoded, so the caller can read them as UTF-8 itself.
    if (rawBytes)
        args = QStringList{QStringLiteral("-q"), QStringLiteral("--raw"), QStringLiteral("-Sbinary"), file};
    zbar.start(zbarimg, args);
    if (!zbar.waitForFinished(60000))
        return QStringLiteral("<zbarimg hung>");
    QByteArray out = zbar.readAllStandardOutput();
    // In raw mode only the one newline zbar appends is cut, so whitespace that belongs to the data
    // survives. The normal mode trims everything.
    if (rawBytes && out.endsWith('\n'))
        out.chop(1);
    return rawBytes ? QString::fromUtf8(out) : QString::fromUtf8(out).trimmed();
}

// Alpha is masked off, so only pure black (0) and pure white (0xFFFFFF) pass. An empty image
// passes.
bool onlyBlackAndWhite(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y) & 0xFFFFFFu;
            if (p != 0 && p != 0xFFFFFFu)
                return false;
        }
    return true;
}

// Scans column by column and returns the leftmost column holding a pure black pixel, or -1 if
// there is none.
int firstBlackColumn(const QImage& image)
{
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if ((image.pixel(x, y) & 0xFFFFFFu) == 0)
                return x;
    return -1;
}

// decoded is zbar's whole line, type prefix included. For EAN-13 it also carries the check digit
// the library appends.
struct SymbolCase {
    const char* name;
    BarcodeSymbology symbology;
    const char* input;
    const char* decoded;
};

// GoogleTest calls this to describe a case in failure messages.
void PrintTo(const SymbolCase& c, std::ostream* os) { *os << c.name << " \"" << c.input << '"'; }

class BarcodeSymbols : public ::testing::TestWithParam<SymbolCase> {};

} // namespace

TEST_P(BarcodeSymbols, RendersAndDecodesBackToItsData)
{
    const SymbolCase& c = GetParam();
    BarcodeGenerator generator;
    generator.setSymbology(c.symbology);
    generator.setInputText(QString::fromUtf8(c.input));
    // QR codes have no human-readable line, so text is shown only for the linear symbologies.
    generator.setShowText(c.symbology != BarcodeSymbology::QrCode);
    generator.setBarHeight(30);
    const QImage picture = generator.picture();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.format(), QImage::Format_RGB32);
    EXPECT_TRUE(onlyBlackAndWhite(picture));
    EXPECT_EQ(decodeWithZbar(picture), QString::fromUtf8(c.decoded));
    // No border, no white space: without the text line the bars start in the
    // first column; EAN-13 keeps the library's room for its leading digit
    // (11 modules of 2 pixels at scale 1).
    generator.setShowText(false);
    EXPECT_EQ(firstBlackColumn(generator.picture()), c.symbology == BarcodeSymbology::Ean13 ? 22 : 0);
}

// The EAN-13 check digit of 590123412345 is 7. Digits in odd places sum to 17, even places to 22,
// and 17 + 3·22 = 83, whose complement to the next ten is 7. The name lambda turns each case into
// a test name such as Symbologies/BarcodeSymbols.RendersAndDecodesBackToItsData/ean13.
INSTANTIATE_TEST_SUITE_P(Symbologies, BarcodeSymbols,
                         ::testing::Values(SymbolCase{"qr", BarcodeSymbology::QrCode, "https://kvellis.example/b?id=42", "QR-Code:https://kvellis.example/b?id=42"},
                                           SymbolCase{"ean13", BarcodeSymbology::Ean13, "590123412345", "EAN-13:5901234123457"},
                                           SymbolCase{"code128", BarcodeSymbology::Code128, "KV-2026-abc", "CODE-128:KV-2026-abc"},
                                           SymbolCase{"i2of5", BarcodeSymbology::Interleaved2of5, "12345670", "I2/5:12345670"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BarcodeGenerator, StartsAsAQrCodeOf123456AndMapsToTheLibraryTypes)
{
    BarcodeGenerator generator;
    EXPECT_EQ(generator.symbology(), BarcodeSymbology::QrCode);
    EXPECT_EQ(generator.inputText(), QStringLiteral("123456"));
    EXPECT_EQ(generator.barHeight(), 50);
    EXPECT_EQ(generator.scale(), 1.0);
    EXPECT_TRUE(generator.showText());
    EXPECT_EQ(decodeWithZbar(generator.picture()), QStringLiteral("QR-Code:123456"));

    // zintSymbolType is static, so the mapping is checked without drawing anything.
    EXPECT_EQ(BarcodeGenerator::zintSymbolType(BarcodeSymbology::QrCode), 58);
    EXPECT_EQ(BarcodeGenerator::zintSymbolType(BarcodeSymbology::Ean13), 13);
    EXPECT_EQ(BarcodeGenerator::zintSymbolType(BarcodeSymbology::Code128), 20);
    EXPECT_EQ(BarcodeGenerator::zintSymbolType(BarcodeSymbology::Interleaved2of5), 3);
}

TEST(BarcodeGenerator, UnicodeTextIsEncodedAsUtf8)
{
    BarcodeGenerator generator;
    generator.setInputText(QString::fromUtf8("Grüße 会议"));
    const QImage picture = generator.picture();
    // Raw bytes read as UTF-8 match only if the generator put UTF-8 into the symbol. zbar's own
    // character-set guess is kept out.
    EXPECT_EQ(decodeWithZbar(picture, true), QString::fromUtf8("Grüße 会议"));
}

TEST(BarcodeGenerator, PictureIsKeptUntilASettingChanges)
{
    BarcodeGenerator generator;
    generator.setSymbology(BarcodeSymbology::Code128);
    generator.setInputText(QStringLiteral("ABC"));
    const QImage first = generator.picture();
    // Equal cacheKey values mean the same image data was handed back, not a new rendering.
    EXPECT_EQ(generator.picture().cacheKey(), first.cacheKey());
    generator.setInputText(QStringLiteral("ABC")); // same value: still cached
    EXPECT_EQ(generator.picture().cacheKey(), first.cacheKey());

    // A taller bar changes only the height; the width depends on the data and the scale.
    generator.setBarHeight(80);
    const QImage taller = generator.picture();
    EXPECT_GT(taller.height(), first.height());
    EXPECT_EQ(taller.width(), first.width());

    generator.setShowText(false);
    const QImage noText = generator.picture();
    EXPECT_LT(noText.height(), taller.height());

    generator.setScale(2.0);
    // Scale 2 doubles the width exactly, here measured on the picture without text.
    EXPECT_EQ(generator.picture().width(), noText.width() * 2);
}

// The library's "Error 310:" is not for people.
static bool hasLibraryCode(const QString& message)
{
    // Matches a numbered prefix such as "Error 310:" or "Warning 503:" anywhere in the text.
    return message.contains(QRegularExpression(QStringLiteral("(Error|Warning) *[0-9]+:")));
}

TEST(BarcodeGenerator, LibraryMessagesLoseTheirCode)
{
    EXPECT_EQ(withoutLibraryCode(QStringLiteral("Error 310: Input too long (13 character maximum)")),
              QStringLiteral("Input too long (13 character maximum)"));
    // Besides losing the prefix, the remaining text starts with a capital ("invalid" becomes
    // "Invalid"). Text without a prefix is returned unchanged.
    EXPECT_EQ(withoutLibraryCode(QStringLiteral("Warning 503: invalid check digit")), QStringLiteral("Invalid check digit"));
    EXPECT_EQ(withoutLibraryCode(QStringLiteral("Input too long")), QStringLiteral("Input too long"));
}

TEST(BarcodeGenerator, LibraryErrorCarriesItsTextAndKeepsThePreviousPicture)
{
    BarcodeGenerator generator;
    generator.setSymbology(BarcodeSymbology::Ean13);
    generator.setInputText(QStringLiteral("590123412345"));
    const QImage good = generator.picture();

    // Letters and empty text are both invalid for EAN-13.
    for (const QString& bad : {QStringLiteral("ABCDEF"), QString()}) {
        generator.setInputText(bad);
        try {
            generator.picture();
            ADD_FAILURE() << "accepted " << bad.toStdString();
        } catch (const KvellisError& e) {
            EXPECT_FALSE(e.message().isEmpty());
            EXPECT_FALSE(hasLibraryCode(e.message())) << e.message().toStdString();
            EXPECT_FALSE(e.key().isEmpty()) << "a message in the user's language";
        }
        // A failed rendering leaves the last good picture in place.
        EXPECT_EQ(generator.lastPicture(), good);
        // The next request tries again and fails again.
        EXPECT_THROW(generator.picture(), KvellisError);
    }
    // Valid data after the failures renders again. For 400638133393 the check digit is 1: odd
    // places sum to 20, even places to 23, and 20 + 69 = 89.
    generator.setInputText(QStringLiteral("400638133393"));
    EXPECT_EQ(decodeWithZbar(generator.picture()), QStringLiteral("EAN-13:4006381333931"));
}

TEST(BarcodeGenerator, Ean13TakesTwelveDigitsOrThirteenWithTheRightCheckDigit)
{
    // Shorter data once came out as an EAN-8 (or an add-on) without a word.
    const struct { const char* data; const char* decoded; } cases[] = {
        {"400638133393", "EAN-13:4006381333931"},
        {"4006381333931", "EAN-13:4006381333931"},
        {"4006381333932", nullptr}, // wrong check digit
        {"123456", nullptr},
        {"1234567", nullptr},
        {"12345678", nullptr},
        {"12", nullptr},
        {"40063813339312", nullptr},
        {"40063813339A", nullptr},
    };
    // A fresh generator per case, so no earlier picture or error carries over.
    for (const auto& c : cases) {
        BarcodeGenerator generator;
        generator.setSymbology(BarcodeSymbology::Ean13);
        generator.setInputText(QString::fromLatin1(c.data));
        // A null decoded value means the input must be rejected with a KvellisError.
        if (c.decoded) {
            EXPECT_EQ(decodeWithZbar(generator.picture()), QString::fromLatin1(c.decoded)) << c.data;
            continue;
        }
        try {
            generator.picture();
            ADD_FAILURE() << "accepted " << c.data;
        } catch (const KvellisError& e) {
            EXPECT_FALSE(e.message().isEmpty()) << c.data;
            // A rejection must carry readable text, without the library's numbered prefix.
            EXPECT_FALSE(hasLibraryCode(e.message())) << c.data << ": " << e.message().toStdString();
        }
    }
}
