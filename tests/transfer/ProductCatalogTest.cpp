/*
 * These tests cover the reading of the XML product catalogue. Element and attribute names are
 * matched whatever their case, and items are listed from the first Product in document order. Name
 * lookup is exact, and palette text can be written as colour names, `$` hex, decimal integers or
 * space-separated RGB. The catalogue file is read again on each call, so a rewritten file shows up
 * without building a new catalogue. Files that are bad throw `KvellisError` naming the file and
 * the problem, and items lacking a size or colours are flagged unusable. The `writeFile` and
 * `catalogWithPalette` helpers build one-item catalogues in a temporary directory for the cases
 * that need custom content.
 */
#include "transfer/ProductCatalog.h"

#include "TransferTestSupport.h"
#include "log/KvellisError.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {

const QString kDataDir = QStringLiteral(KVELLIS_TEST_DATA_DIR "/transfer/");

// The file is opened with Truncate, so rewriting the same name replaces its whole content. EXPECT
// is used instead of ASSERT because a function that returns a value cannot use ASSERT.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    return path;
}

// Builds a catalogue whose single Product holds one Item named T with Value 2. By default V is "8"
// and H is "1"; the palette, V and H texts are spliced into the attributes exactly as given.
QByteArray catalogWithPalette(const QByteArray& palette, const QByteArray& v = "8", const QByteArray& h = "1")
{
    return "<Config><Product><Item Name=\"T\" V=\"" + v + "\" H=\"" + h + "\" Palette=\"" + palette
        + "\" Value=\"2\"/></Product></Config>";
}

} // namespace

TEST(ProductCatalog, FindsElementsAndAttributesWhateverTheirCase)
{
    const ProductCatalog catalog(kDataDir + "mixed-case.xml");
    const auto items = catalog.items();
    // Only the first Product counts; Items at any depth, in document order.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(catalog.names(), (QStringList{"Badge A", "Nested", "No value", "Bad value", "Badge A"}));
    EXPECT_EQ(items[0].widthText, "296");
    EXPECT_EQ(items[0].heightText, "128");
    // The V and H texts are kept as strings here; they are turned into numbers only through
    // `width()` and `height()`.
    EXPECT_EQ(items[0].palette, (BadgePalette{kWhite, kBlack, kRed}));
    EXPECT_EQ(items[0].typeVal, 5);
    // A leading `$` marks hexadecimal, so "$A" gives 10.
    EXPECT_EQ(items[1].typeVal, 10);  // "$A"
    EXPECT_EQ(items[1].palette, (BadgePalette{kWhite, kBlack}));
    EXPECT_EQ(items[2].typeVal, 0);   // missing
    EXPECT_EQ(items[2].palette, (BadgePalette{kWhite, kBlack, kRed}));
    // Value text that cannot be read gives type 0 instead of an error.
    EXPECT_EQ(items[3].typeVal, 0);   // "abc"
    EXPECT_EQ(catalog.languageId(), 2052);
}

TEST(ProductCatalog, LookupIsExactAndTakesTheFirstOfDuplicateNames)
{
    const ProductCatalog catalog(kDataDir + "mixed-case.xml");
    const auto a = catalog.find("Badge A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->typeVal, 5);
    // Lookup is case-sensitive, so "badge A" does not match "Badge A". A name found only outside
    // the item list gives an empty result as well.
    EXPECT_FALSE(catalog.find("badge A"));
    EXPECT_FALSE(catalog.find("Second product"));
}

TEST(ProductCatalog, AnItemGivesItsBadgeTypeOnlyForItsExactName)
{
    const ProductCatalog catalog(kDataDir + "mixed-case.xml");
    EXPECT_FALSE(catalog.find("badge A"));
    const auto item = catalog.find("Badge A");
    ASSERT_TRUE(item);
    // `badgeType` brings together name, numeric size, palette and type code from a single item.
    const BadgeType type = item->badgeType();
    EXPECT_EQ(type.name, QStringLiteral("Badge A"));
    EXPECT_EQ(type.width, item->width());
    EXPECT_EQ(type.height, item->height());
    EXPECT_EQ(type.palette, (BadgePalette{kWhite, kBlack, kRed}));
    EXPECT_EQ(type.typeVal, 5);
}

struct PaletteCase {
    const char* text;
    BadgePalette expected;
};

// Without this, gtest would print the parameter as raw bytes in failure messages; with it, the
// palette text is printed in quotes.
void PrintTo(const PaletteCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class PaletteForms : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(PaletteForms, ReadsEachPieceByTheFirstFormThatFits)
{
    EXPECT_EQ(parsePaletteText(QString::fromUtf8(GetParam().text)), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(ProductCatalog, PaletteForms, ::testing::Values(
    PaletteCase{"clWhite,clBlack,clRed", {kWhite, kBlack, kRed}},
    PaletteCase{"clWhite, ,clBlack", {kWhite, kBlack}},
    PaletteCase{"$FFFFFF,0,255 0 0", {kWhite, kBlack, kRed}},
    PaletteCase{"$0000FF,255, 255   0 0 ", {kRed, kRed, kRed}},
    PaletteCase{"$FF0000,65280", {qRgb(0, 0, 255), qRgb(0, 255, 0)}},
    PaletteCase{"clMoneyGreen,clSkyBlue,clCream,clMedGray",
                {qRgb(192, 220, 192), qRgb(166, 202, 240), qRgb(255, 251, 240), qRgb(160, 160, 164)}},
    PaletteCase{"CLWHITE,clblack", {kWhite, kBlack}},
    // Unreadable pieces are skipped and the rest move down one index.
    PaletteCase{"clPink,clBlack,256 0 0,1 2,$GG,-5,,clWhite", {kBlack, kWhite}},
    PaletteCase{"", {}}));

TEST(ProductCatalog, FixedColourNamesHaveTheirValues)
{
    // All twenty names the catalogue reader is expected to know. The last four are not pure
    // primary or grey mixes, so their exact values are pinned here.
    const struct { const char* name; int r, g, b; } table[] = {
        {"clBlack", 0, 0, 0}, {"clMaroon", 128, 0, 0}, {"clGreen", 0, 128, 0}, {"clOlive", 128, 128, 0},
        {"clNavy", 0, 0, 128}, {"clPurple", 128, 0, 128}, {"clTeal", 0, 128, 128}, {"clGray", 128, 128, 128},
        {"clSilver", 192, 192, 192}, {"clRed", 255, 0, 0}, {"clLime", 0, 255, 0}, {"clYellow", 255, 255, 0},
        {"clBlue", 0, 0, 255}, {"clFuchsia", 255, 0, 255}, {"clAqua", 0, 255, 255}, {"clWhite", 255, 255, 255},
        {"clMoneyGreen", 192, 220, 192}, {"clSkyBlue", 166, 202, 240}, {"clCream", 255, 251, 240},
        {"clMedGray", 160, 160, 164}};
    for (const auto& c : table) {
        const auto colour = parseCatalogColour(QString::fromLatin1(c.name));
        // ASSERT stops at the first unknown name, so the colour check below never dereferences an
        // empty result.
        ASSERT_TRUE(colour) << c.name;
        EXPECT_EQ(*colour, qRgb(c.r, c.g, c.b)) << c.name;
    }
}

TEST(ProductCatalog, ReadsTheFileAgainOnEveryUse)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "config.xml", catalogWithPalette("clWhite,clBlack"));
    // The catalogue object is built once and reused after each rewrite; every call to `names()`
    // must reflect the file as it is at that moment.
    const ProductCatalog catalog(path);
    EXPECT_EQ(catalog.names(), QStringList{"T"});
    writeFile(dir, "config.xml", "<C><Product><Item Name=\"U\"/><Item Name=\"V\"/></Product></C>");
    EXPECT_EQ(catalog.names(), (QStringList{"U", "V"}));
    writeFile(dir, "config.xml", "<C><General/></C>");
    // A file that has no Product element gives no items instead of an error.
    EXPECT_TRUE(catalog.names().isEmpty());
}

TEST(ProductCatalog, BadFilesGiveAnErrorNamingTheFileAndTheProblem)
{
    QTemporaryDir dir;
    // The missing case has null content, so no file is written. The empty case has "" content,
    // which is empty but not null, so a zero-byte file is written. The deep case opens 20000
    // nested elements to go past the 64-level limit.
    const struct { const char* file; QByteArray content; const char* problem; } cases[] = {
        {"missing.xml", {}, "does not exist"},
        {"broken.xml", "<Config><Product><Item Name=\"A\"></Product></Config>", "line 1"},
        {"empty.xml", "", "not a valid XML file"},
        {"deep.xml", "<Config><Product>" + QByteArray("<a>").repeated(20000) + QByteArray("</a>").repeated(20000)
                         + "</Product></Config>",
         "nested more than 64 deep"},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.file);
        if (!c.content.isNull())
            writeFile(dir, c.file, c.content);
        try {
            // Building and then reading sit together inside the try, so an error from either one
            // is caught. If nothing is thrown, the case fails.
            ProductCatalog(path).items();
            ADD_FAILURE() << c.file << " was accepted";
        } catch (const KvellisError& e) {
            EXPECT_TRUE(e.message().contains(c.file)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(c.problem)) << e.message().toStdString();
        }
    }
}

TEST(ProductCatalog, ItemsWithoutSizeOrColoursAreReportedUnusable)
{
    // A null reason marks the one usable case. For the others, the reason text must mention which
    // part is wrong. Unlike Value, sizes do not take the `$` hex form, so "$10" is refused as a
    // width. A palette with no readable piece is refused for its colours.
    const struct { QByteArray palette, v, h; const char* reason; } cases[] = {
        {"clWhite,clBlack", "296", "128", nullptr},
        {"clWhite,clBlack", "0", "128", "width"},
        {"clWhite,clBlack", "-5", "128", "width"},
        {"clWhite,clBlack", "$10", "128", "width"},
        {"clWhite,clBlack", "296", "12x", "height"},
        {"clWhite,clBlack", "296", "", "height"},
        {"clPink, ,", "296", "128", "colours"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString path = writeFile(dir, "config.xml", catalogWithPalette(c.palette, c.v, c.h));
        const auto item = ProductCatalog(path).find("T");
        ASSERT_TRUE(item);
        if (!c.reason) {
            EXPECT_TRUE(item->usable()) << item->unusableReason().toStdString();
            EXPECT_EQ(item->width(), 296);
            EXPECT_EQ(item->height(), 128);
        } else {
            EXPECT_FALSE(item->usable());
            EXPECT_TRUE(item->unusableReason().contains(c.reason)) << item->unusableReason().toStdString();
            // Each reason also quotes the item's name, so the message shows which item is at
            // fault.
            EXPECT_TRUE(item->unusableReason().contains("\"T\""));
        }
    }
}

TEST(ProductCatalog, ShippedCatalogCoversEveryTypeCodeWithUsableItems)
{
    const ProductCatalog catalog(QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml"));
    EXPECT_EQ(catalog.languageId(), 1033);
    std::set<int> codes;
    std::set<QString> names;
    for (const ProductItem& item : catalog.items()) {
        EXPECT_TRUE(item.usable()) << item.unusableReason().toStdString();
        EXPECT_TRUE(names.insert(item.name).second) << "duplicate " << item.name.toStdString();
        codes.insert(item.typeVal);
        // The expected palette length is derived from the type code: types 2 and 3 have two
        // colours, type 6 has up to 16, and every other code has exactly three.
        const size_t colours = item.typeVal == 2 || item.typeVal == 3 ? 2 : item.typeVal == 6 ? 16 : 3;
        if (item.typeVal == 6)
            EXPECT_LE(item.palette.size(), colours) << item.name.toStdString();
        else
            EXPECT_EQ(item.palette.size(), colours) << item.name.toStdString();
    }
    // Every code from 0 to 6 must be used by at least one shipped item.
    EXPECT_EQ(codes, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
}
