// Barcodes are decoded from the picture the badge will show before it is sent.
#include "transfer/BarcodeCheck.h"

#include "CliRunner.h"
#include "TransferTestSupport.h"
#include "designer/BarcodeGenerator.h"
#include "designer/DesignRecords.h"
#include "designer/LayeredImage.h"
#include "designer/TemplateFile.h"
#include "i18n/UserMessage.h"
#include "transfer/BadgeImageBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Kind = BarcodeWarning::Kind;

/// A 296 × 128 black/white/red badge with one barcode layer drawn at
/// `pixelsPerModule` badge pixels a module.
struct BarcodeDesign {
    // The design under test; it must be declared before builder, which is constructed from it and
    // members initialise in declaration order.
    LayeredImage view;
    BadgeImageBuilder builder{view};
    // Index of the barcode layer, which every warning is expected to name in its layer field.
    int code = 0;

    BarcodeDesign(BarcodeSymbology symbology, const QString& data, double pixelsPerModule)
    {
        view.viewSize = QSize(296, 128);
        view.resizeBackground(296, 128, 0xFFFFFF);
        builder.badge.width = 296;
        builder.badge.height = 128;
        builder.badge.palette = {kWhite, kBlack, kRed};
        builder.badge.typeVal = 1;

        // The generator draws the bars alone, without human-readable text, so the measured first
        // dark run and the layer size depend only on the modules.
        BarcodeGenerator generator;
        generator.setSymbology(symbology);
        generator.setInputText(data);
        generator.setShowText(false);
        generator.setBarHeight(20);
        const QImage picture = generator.picture();
        // zint draws each module at a whole number of its own pixels.
        const int run = moduleRun(picture, symbology);
        code = view.addLayer(picture, 10, 10);
        DesignLayer& layer = view.layer(code);
        layer.posX = 10;
        layer.posY = 10;
        // Width in badge pixels is modules times pixelsPerModule, rounded. For example, a 58-pixel
        // picture with a run of 2 is 29 modules; at 1.5 that gives lround(43.5) = 44, which cannot
        // be split evenly between the modules.
        layer.width = int(std::lround(picture.width() / double(run) * pixelsPerModule));
        // A QR code stays square; a linear code gets a fixed height of 60 badge pixels whatever
        // its width.
        layer.height = symbology == BarcodeSymbology::QrCode ? layer.width : 60;
        // The barcode GUID and the record in userData go together on the layer; the record's data
        // is what the check compares with what it reads.
        layer.guid = barcodeLayerGuid();
        BarcodeRecord record;
        record.setSymbology(std::uint8_t(symbology));
        record.setData(data);
        layer.userData = record.toBytes();
    }

    /// The code's first dark run: 7 modules for a QR code's finder pattern,
    /// 2 for Code 128's start character.
    static int moduleRun(const QImage& picture, BarcodeSymbology symbology)
    {
        // Counts dark pixels from the left along the top row; a picture that starts with white
        // gives 0.
        int run = 0;
        while (run < picture.width() && qGray(picture.pixel(run, 0)) < 128)
            ++run;
        // Divides by the modules in the first dark element; std::max keeps the result at least 1,
        // so a white start, as with EAN-13, does not divide the width by zero. For example, a
        // 14-pixel QR finder run gives 14 / 7 = 2.
        return std::max(1, run / (symbology == BarcodeSymbology::QrCode ? 7 : 2));
    }
};

// Reduces warnings to their kinds so that a whole list, order included, can be compared with one
// EXPECT_EQ.
std::vector<Kind> kinds(const std::vector<BarcodeWarning>& warnings)
{
    std::vector<Kind> out;
    for (const BarcodeWarning& w : warnings)
        out.push_back(w.kind);
    return out;
}

} // namespace

TEST(BarcodeCheck, AQrCodeReadsAtAGoodSizeAndIsCaughtWhenShrunk)
{
    struct Case {
        const char* name;
        double pixelsPerModule;
        std::vector<Kind> expected;
    };
    // At 1.5 pixels a module both the small-module and the uneven-module warnings are expected, in
    // that order.
    const Case cases[] = {
        {"3 pixels a module", 3.0, {}},
        {"2 pixels a module", 2.0, {}},
        {"1 pixel a module", 1.0, {Kind::ModulesTooSmall}},
        {"1.5 pixels a module", 1.5, {Kind::ModulesTooSmall, Kind::UnevenModules}},
    };
    for (const Case& c : cases) {
        BarcodeDesign d(BarcodeSymbology::QrCode, QStringLiteral("A-001"), c.pixelsPerModule);
        const auto warnings = BarcodeCheck::run(d.builder);
        EXPECT_EQ(kinds(warnings), c.expected) << c.name;
        for (const BarcodeWarning& w : warnings)
            EXPECT_EQ(w.layer, d.code) << c.name;
    }

    // Builds a second design so that the exact text of the single warning at 1 pixel a module can
    // be checked, not only its kind.
    BarcodeDesign small(BarcodeSymbology::QrCode, QStringLiteral("A-001"), 1.0);
    const auto warnings = BarcodeCheck::run(small.builder);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text.message(), QStringLiteral("The QR code \"A-001\" cannot be read on this badge: its modules are smaller than 2 pixels."));
}

TEST(BarcodeCheck, ScalingByAFractionIsAdvisedAgainst)
{
    BarcodeDesign d(BarcodeSymbology::QrCode, QStringLiteral("A-001"), 2.5);
    // At 2.5 pixels a module other warnings may come first, so only the last one is checked as the
    // uneven-module advice.
    const auto warnings = BarcodeCheck::run(d.builder);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back().kind, Kind::UnevenModules);
    EXPECT_TRUE(warnings.back().text.message().contains(QLatin1String("make it 2 or 3 pixels a module"))) << warnings.back().text.message().toStdString();
}

TEST(BarcodeCheck, WhatCoversOrHidesACodeCounts)
{
    // A bar code with bars of 2 pixels reads; a shape over half of it does not.
    BarcodeDesign d(BarcodeSymbology::Code128, QStringLiteral("KV-2026"), 2.0);
    // Bars two pixels wide must read cleanly before the covering shape is added, or the later
    // Unreadable result would prove nothing.
    EXPECT_TRUE(BarcodeCheck::run(d.builder).empty());
    const DesignLayer& code = d.view.layer(d.code);
    // The shape sits on the code's position and covers its left half at full height, above the
    // code in layer order.
    const int shape = d.view.addLayer(LayerKind::Shape, code.posX, code.posY, code.width / 2, code.height);
    d.view.layer(shape).shape = 4;
    d.view.layer(shape).fillColor = 0x000000;
    // No anti-aliasing, so the shape's edge is a hard black edge and not a blend of grey pixels.
    d.view.layer(shape).antiAlias = false;
    // Only Unreadable is expected: the modules stay large enough, so the covering is the sole
    // reason.
    const auto covered = BarcodeCheck::run(d.builder);
    ASSERT_EQ(kinds(covered), std::vector<Kind>{Kind::Unreadable});
    EXPECT_EQ(covered[0].text.message(), QStringLiteral("The barcode \"KV-2026\" cannot be read on this badge."));

    // A hidden code is not sent, so not checked.
    d.view.layer(d.code).visible = false;
    // Once the code is hidden, the covering shape alone is left and nothing is checked.
    EXPECT_TRUE(BarcodeCheck::run(d.builder).empty());

    // Thin bars are named as the reason.
    BarcodeDesign thin(BarcodeSymbology::Code128, QStringLiteral("KV-2026"), 1.0);
    // At 1 pixel a bar the result names the small modules rather than a general failure to read.
    EXPECT_EQ(kinds(BarcodeCheck::run(thin.builder)), std::vector<Kind>{Kind::ModulesTooSmall});
}

TEST(BarcodeCheck, WhatIsReadIsComparedWithTheLayersData)
{
    const struct {
        BarcodeSymbology symbology;
        QString drawn;    // what the picture holds
        QString recorded; // the layer's data
        std::vector<Kind> expected;
    } cases[] = {
        {BarcodeSymbology::Code128, QStringLiteral("KV-2026"), QStringLiteral("KV-2026"), {}},
        // Code 128's upper half (é) reads as itself, not as the bytes of another encoding.
        {BarcodeSymbology::Code128, QStringLiteral("Café-12"), QStringLiteral("Café-12"), {}},
        {BarcodeSymbology::Code128, QStringLiteral("KV-2026"), QStringLiteral("KV-2027"), {Kind::ReadsOtherData}},
        {BarcodeSymbology::QrCode, QStringLiteral("张伟"), QStringLiteral("张伟"), {}},
        {BarcodeSymbology::QrCode, QStringLiteral("A-001"), QStringLiteral("A-002"), {Kind::ReadsOtherData}},
        // An EAN-13's twelve digits read with their check digit.
        {BarcodeSymbology::Ean13, QStringLiteral("400638133393"), QStringLiteral("400638133393"), {}},
        {BarcodeSymbology::Ean13, QStringLiteral("400638133393"), QStringLiteral("590123412345"), {Kind::ReadsOtherData}},
    };
    // Each case draws one string but records another in the layer, so the check must compare what
    // it decodes with the record.
    for (const auto& c : cases) {
        // Linear codes at 2 pixels a bar, so that they stay on the 296-pixel
        // badge. An EAN-13 starts with white, where BarcodeDesign finds no
        // first bar to measure: 1.0 keeps the library's own 2 pixels a module.
        const double scale = c.symbology == BarcodeSymbology::QrCode ? 3.0 : c.symbology == BarcodeSymbology::Ean13 ? 1.0 : 2.0;
        BarcodeDesign d(c.symbology, c.drawn, scale);
        DesignLayer& layer = d.view.layer(d.code);
        // Dereferences the parsed record without a check, relying on the constructor having just
        // written a valid one; only the data changes, so the symbology stays the same.
        BarcodeRecord record = *BarcodeRecord::fromBytes(layer.userData);
        record.setData(c.recorded);
        layer.userData = record.toBytes();
        const auto warnings = BarcodeCheck::run(d.builder);
        EXPECT_EQ(kinds(warnings), c.expected) << c.drawn.toStdString() << " / " << c.recorded.toStdString() << ": "
                                               << (warnings.empty() ? std::string() : warnings[0].text.message().toStdString());
        // The message details are checked only when a warning is both expected and given, so a
        // missing warning fails once and not again here.
        if (!c.expected.empty() && !warnings.empty()) {
            EXPECT_TRUE(warnings[0].text.message().contains(u'"' + c.recorded + u'"')) << warnings[0].text.message().toStdString();
            // A prefix match, because the decoded text may be longer than what was drawn: an
            // EAN-13 reads with its check digit added.
            EXPECT_TRUE(warnings[0].text.args().value(1).startsWith(c.drawn)) << warnings[0].text.message().toStdString();
        }
    }
}

TEST(BarcodeCheck, RenderAndSendWarnAndStrictRefuses)
{
    // Both the template and every output go into this directory, which is removed when the test
    // ends.
    QTemporaryDir dir;
    BarcodeDesign d(BarcodeSymbology::QrCode, QStringLiteral("A-001"), 1.0);
    TemplateContents contents;
    // Copies every layer of the built design, background included, into the template to save.
    for (int i = 0; i < d.view.layerCount(); ++i)
        contents.layers.push_back(d.view.layer(i));
    TemplateRecord record;
    record.setTypeName(QString::fromUtf8("2.9\" BWR 296x128"));
    record.setWidth(296);
    record.setHeight(128);
    // The template record sits on layer 0; it gives the badge type name and size that the command
    // line uses to choose the badge.
    contents.layers[0].userData = record.toBytes();
    const QString path = dir.filePath("code.wt");
    TemplateFile::save(contents, path);
    const QString config = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");

    // Without --strict the barcode warning goes to standard error but the command still exits 0
    // and writes the picture.
    const CliRun warned = runCli({"render", "--config", config, path, "-o", dir.filePath("a.png")});
    EXPECT_EQ(warned.exitCode, 0) << warned.err.toStdString();
    EXPECT_TRUE(warned.err.contains(QLatin1String("The QR code \"A-001\" cannot be read on this badge: its modules are smaller than 2 pixels.")))
        << warned.err.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("a.png")));

    // With --strict the same warning becomes a failure: exit 1, the "Not rendered" wording and not
    // "Not sent", and no picture is written.
    const CliRun strict = runCli({"render", "--config", config, path, "--strict", "-o", dir.filePath("b.png")});
    EXPECT_EQ(strict.exitCode, 1);
    EXPECT_TRUE(strict.err.contains(QLatin1String("Not rendered: a barcode would not read on the badge (--strict)."))) << strict.err.toStdString();
    EXPECT_FALSE(strict.err.contains(QLatin1String("Not sent"))) << strict.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("b.png")));

    // Send checks before it opens the port: with --strict a port that does not exist is never reached.
    const CliRun send = runCli({"send", "--config", config, path, "--strict", "--port", dir.filePath("no-such-port")});
    // The port path does not exist, so exit 1 together with the barcode message shows that the
    // check failed before the port was opened.
    EXPECT_EQ(send.exitCode, 1);
    EXPECT_TRUE(send.err.contains(QLatin1String("A-001"))) << send.err.toStdString();
    EXPECT_TRUE(send.err.contains(QLatin1String("Not sent: a barcode would not read on the badge (--strict)."))) << send.err.toStdString();
}

TEST(BarcodeCheck, AListRenderChecksEveryBadgeAsASingleRenderDoes)
{
    // A list render once printed nothing for a QR code of 1-pixel modules, even with --strict.
    QTemporaryDir dir;
    // The data is a placeholder, so each row of the list yields a badge with its own code.
    BarcodeDesign d(BarcodeSymbology::QrCode, QStringLiteral("${Code}"), 1.0);
    TemplateContents contents;
    for (int i = 0; i < d.view.layerCount(); ++i)
        contents.layers.push_back(d.view.layer(i));
    TemplateRecord record;
    record.setTypeName(QString::fromUtf8("2.9\" BWR 296x128"));
    record.setWidth(296);
    record.setHeight(128);
    contents.layers[0].userData = record.toBytes();
    const QString path = dir.filePath("list.wt");
    TemplateFile::save(contents, path);
    QFile list(dir.filePath("list.csv"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // A header row and two badges, whose Code column gives A-001 and A-002.
    list.write("Name,Code\nAnn,A-001\nBo,A-002\n");
    list.close();
    const QString config = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");

    const CliRun warned = runCli({"render", "--config", config, path, "--data", dir.filePath("list.csv"), "-o", dir.filePath("out")});
    EXPECT_EQ(warned.exitCode, 0) << warned.err.toStdString();
    // Each warning is prefixed with the badge's number and name; the second is matched only up to
    // its common start.
    for (const char* expected : {"badge 1 (Ann): The QR code \"A-001\" cannot be read on this badge: its modules are smaller than 2 pixels.",
                                 "badge 2 (Bo): The QR code \"A-002\" cannot be read"})
        EXPECT_TRUE(warned.err.contains(QLatin1String(expected))) << expected << "\n" << warned.err.toStdString();
    // Warnings alone stop no badge from being rendered.
    EXPECT_TRUE(warned.out.contains(QLatin1String("2 of 2 badges rendered"))) << warned.out.toStdString();

    // A proof PDF is also requested, so the test can check that strict mode writes no file of any
    // kind.
    const CliRun strict = runCli({"render", "--config", config, path, "--data", dir.filePath("list.csv"), "--strict", "-o",
                                  dir.filePath("strict"), "--proof", dir.filePath("proof.pdf")});
    EXPECT_EQ(strict.exitCode, 1);
    EXPECT_TRUE(strict.err.contains(QLatin1String("Not rendered: a barcode would not read on the badge (--strict)."))) << strict.err.toStdString();
    // The output directory does not exist at all, so strict mode checks every badge before it
    // writes the first.
    EXPECT_FALSE(QDir(dir.filePath("strict")).exists()); // nothing written, not even the first badge
    EXPECT_FALSE(QFile::exists(dir.filePath("proof.pdf")));
}
