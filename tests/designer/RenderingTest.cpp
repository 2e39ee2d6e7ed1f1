/*
 * Checks that layers render the pixels their settings call for. The tests cover hard edges without
 * anti-aliasing, pictures scaled to their layer, distinct shape outlines, border and fill colours,
 * text placement and point size, auto-size and lines. They also cover repeatable output, solid or
 * chessboard backgrounds, and boxes for characters the font lacks. Most tests build a LayeredImage
 * and call renderDesign for the whole badge. Others draw one DesignLayer onto a white QImage
 * through LayerRenderer::paintLayer. The pixels are then read back with the colour-set and
 * bounding-box helpers at the top.
 */
#include "designer/FontChoice.h"
#include "designer/LayerRenderer.h"
#include "designer/LayeredImage.h"
#include "designer/ShapeCatalogue.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <set>

namespace {

// Collects every distinct colour in the image as 0xRRGGBB. Converting to RGB32 first lets any
// source format be read the same way, and the mask drops the alpha byte so that opaque pixels
// compare equal to plain colour constants.
std::set<QRgb> colours(const QImage& image)
{
    std::set<QRgb> out;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            out.insert(rgb.pixel(x, y) & 0xFFFFFFu);
    return out;
}

// Turns a layer colour into the same alpha-free form that colours() and inkBox() produce, so the
// two can be compared in sets.
QRgb rgbOf(LayerColor c)
{
    return layerColorToRgb(c) & 0xFFFFFFu;
}

// Bounding box of the pixels of one colour.
QRect inkBox(const QImage& image, QRgb colour)
{
    // Starts as a null rectangle and grows by uniting one 1×1 rectangle per matching pixel, so a
    // colour that never occurs gives an empty box, which the tests check with isEmpty().
    QRect box;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if ((rgb.pixel(x, y) & 0xFFFFFFu) == colour)
                box |= QRect(x, y, 1, 1);
    return box;
}

// One parameter set: the case name, the layer kind, the shape number (used only by shape layers)
// and the fill and border colours, where kLayerColorNone leaves that part undrawn.
struct AliasCase {
    const char* name;
    LayerKind kind;
    int shape;
    LayerColor fill;
    LayerColor border;
};

// Lets GoogleTest print a failing case by its name instead of as raw bytes.
void PrintTo(const AliasCase& c, std::ostream* os) { *os << c.name; }

class AntiAliasOff : public ::testing::TestWithParam<AliasCase> {};

} // namespace

// A layer drawn without anti-aliasing shows only its own colours and what lies
// beneath, never a blend: the badge palette reduction relies on it.
TEST_P(AntiAliasOff, GivesOnlyTheLayerColoursAndTheColourBeneath)
{
    const AliasCase& c = GetParam();
    LayeredImage image;
    image.background = 0x00FFFF; // yellow beneath
    // The layer sits at (3, 2) with size 90×40, inside the 100×50 render below, so all of its
    // edges are drawn and none are clipped away.
    const int i = image.addLayer(c.kind, 3, 2, 90, 40);
    DesignLayer& l = image.layer(i);
    // Italic letters, an umlaut and digits give curved and slanted edges, which are where
    // anti-aliasing would otherwise blend colours.
    l.text = QStringLiteral("Kvellis Ägy 12");
    l.font.size = 14;
    l.font.italic = true;
    l.font.color = 0xFF0000; // blue
    l.shape = c.shape;
    l.fillColor = c.fill;
    l.borderColor = c.border;
    l.borderWidth = 3;
    l.wordWrap = true;

    // The only colours a hard-edged render may contain: the background, the text colour, and the
    // fill and border only when they are actually set.
    std::set<QRgb> allowed = {rgbOf(image.background), rgbOf(l.font.color)};
    if (c.fill != kLayerColorNone)
        allowed.insert(rgbOf(c.fill));
    if (c.border != kLayerColorNone)
        allowed.insert(rgbOf(c.border));

    // Anti-aliasing is switched off only after every other property is set, so the two renders
    // below differ in this one setting.
    l.antiAlias = false;
    const std::set<QRgb> hard = colours(image.renderDesign(100, 50));
    for (QRgb rgb : hard)
        EXPECT_TRUE(allowed.count(rgb)) << c.name << ": stray colour " << std::hex << rgb;
    // At least two colours means the layer put some ink over the background.
    EXPECT_GE(hard.size(), 2u) << c.name << ": nothing drawn";

    // The same layer with anti-aliasing blends its edges, so the check above means something.
    l.antiAlias = true;
    const std::set<QRgb> soft = colours(image.renderDesign(100, 50));
    // A blended edge adds colours outside the allowed set, so the soft render must show more
    // distinct colours than the allowed set holds.
    EXPECT_GT(soft.size(), allowed.size()) << c.name;
}

// Covers plain text, text with fill and border, the ellipse (shape 0) and shape 14, each with a
// fill and border colour distinct from the yellow background and blue text.
INSTANTIATE_TEST_SUITE_P(Layers, AntiAliasOff,
                         ::testing::Values(AliasCase{"text", LayerKind::Text, 0, kLayerColorNone, kLayerColorNone},
                                           AliasCase{"text_fill_border", LayerKind::Text, 0, 0xFFFFFF, 0x0000FF},
                                           AliasCase{"ellipse", LayerKind::Shape, 0, 0x0000FF, 0x000000},
                                           AliasCase{"star", LayerKind::Shape, 14, 0x00FF00, 0xFF00FF}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rendering, PictureIsScaledToItsLayer)
{
    // A 2×2 picture with four distinct corner colours, so that each corner's scaled block can be
    // found on its own.
    QImage quad(2, 2, QImage::Format_RGB32);
    quad.setPixel(0, 0, qRgb(255, 0, 0));
    quad.setPixel(1, 0, qRgb(0, 255, 0));
    quad.setPixel(0, 1, qRgb(0, 0, 255));
    quad.setPixel(1, 1, qRgb(0, 0, 0));
    LayeredImage image;
    // The picture is placed at (10, 5) and then stretched to 40×20, so each source pixel becomes a
    // 20×10 block: red covers (10, 5) to (29, 14), green starts at x = 30 and the bottom row
    // starts at y = 15.
    const int i = image.addLayer(quad, 10, 5);
    DesignLayer& l = image.layer(i);
    l.width = 40;
    l.height = 20;
    l.antiAlias = false;

    // Without anti-aliasing the scaling must not smooth the blocks, so each colour's bounding box
    // is exactly one block.
    const QImage design = image.renderDesign(60, 30);
    EXPECT_EQ(inkBox(design, 0xFF0000), QRect(10, 5, 20, 10));
    EXPECT_EQ(inkBox(design, 0x00FF00), QRect(30, 5, 20, 10));
    EXPECT_EQ(inkBox(design, 0x0000FF), QRect(10, 15, 20, 10));
    EXPECT_EQ(inkBox(design, 0x000000), QRect(30, 15, 20, 10));

    // renderLayer draws only this layer at the requested size, with its own origin at (0, 0), so
    // the black block moves to (20, 10) and the 10, 5 offset no longer applies.
    const QImage one = image.renderLayer(i, 40, 20);
    EXPECT_EQ(one.format(), QImage::Format_RGB888); // 24-bit, as the encoding expects
    EXPECT_EQ(one.size(), QSize(40, 20));
    EXPECT_EQ(inkBox(one, 0x000000), QRect(20, 10, 20, 10));
}

TEST(Rendering, EveryShapeNumberDrawsSomethingDistinct)
{
    std::set<QByteArray> seen;
    // Every shape number from 0 up to kShapeCount is drawn black on white in a 64×64 box and must
    // leave some ink, stay within the box and differ from all earlier shapes.
    for (int shape = 0; shape < ShapeCatalogue::kShapeCount; ++shape) {
        DesignLayer l(LayerKind::Shape);
        l.width = 64;
        l.height = 64;
        l.shape = shape;
        l.fillColor = 0x000000;
        l.borderColor = kLayerColorNone;
        l.antiAlias = false;
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            // The inner scope ends the QPainter before the pixels are read, so the drawing is
            // complete when inkBox and the hash see it.
            LayerRenderer::paintLayer(painter, l, QRectF(0, 0, 64, 64));
        }
        const QRect ink = inkBox(image, 0x000000);
        EXPECT_FALSE(ink.isEmpty()) << ShapeCatalogue::shapeName(shape).toStdString();
        EXPECT_TRUE(QRect(0, 0, 64, 64).contains(ink));
        // A SHA-1 of the raw pixel bytes stands in for comparing whole images: two shapes that
        // draw the same pixels give the same hash, and the insert then fails.
        const QByteArray hash = QCryptographicHash::hash(
            QByteArrayView(image.constBits(), image.sizeInBytes()), QCryptographicHash::Sha1);
        EXPECT_TRUE(seen.insert(hash).second) << "shape " << shape << " looks like another shape";
    }
    // The names at the first, the 13th and the 20th number are fixed, and number 21 has no name.
    EXPECT_EQ(ShapeCatalogue::shapeName(0), QStringLiteral("Ellipse"));
    EXPECT_EQ(ShapeCatalogue::shapeName(13), QStringLiteral("Custom Shape"));
    EXPECT_EQ(ShapeCatalogue::shapeName(20), QStringLiteral("Arrow Down"));
    EXPECT_TRUE(ShapeCatalogue::shapeName(21).isEmpty());
}

TEST(Rendering, ShapeBorderAndFillUseTheirColours)
{
    LayeredImage image;
    // The rectangle fills the whole 40×40 render with a 4-pixel border, so x = 1 lies in the
    // border and (20, 20) lies in the fill.
    const int i = image.addLayer(LayerKind::Shape, 0, 0, 40, 40);
    DesignLayer& l = image.layer(i);
    l.shape = 4; // rectangle
    l.fillColor = 0x0000FF;
    l.borderColor = 0xFF0000;
    l.borderWidth = 4;
    l.antiAlias = false;
    const QImage out = image.renderDesign(40, 40);
    // The expected values show that layer colours are stored with red and blue swapped relative to
    // QRgb: borderColor 0xFF0000 comes out as QRgb 0x0000FF and fillColor 0x0000FF as QRgb
    // 0xFF0000.
    EXPECT_EQ(out.pixel(1, 20) & 0xFFFFFFu, 0x0000FFu); // border: blue
    EXPECT_EQ(out.pixel(20, 20) & 0xFFFFFFu, 0xFF0000u); // fill: red
    l.fillColor = kLayerColorNone;
    // With no fill, the centre shows the design's white background through the shape.
    EXPECT_EQ(image.renderDesign(40, 40).pixel(20, 20) & 0xFFFFFFu, 0xFFFFFFu);
}

TEST(Rendering, TextAlignmentAndLayoutPlaceTheInk)
{
    struct Case {
        TextAlignment alignment;
        TextLayout layout;
        bool left, top;
    };
    // Each case gives the expected side of the ink: left and top for Left/Top, right and bottom
    // for Right/Bottom, while Center is checked by the middle of the ink box instead.
    const Case cases[] = {{TextAlignment::Left, TextLayout::Top, true, true}, {TextAlignment::Right, TextLayout::Bottom, false, false},
                          {TextAlignment::Center, TextLayout::Center, false, false}};
    for (const Case& c : cases) {
        DesignLayer l(LayerKind::Text);
        l.width = 200;
        l.height = 100;
        l.text = QStringLiteral("Ab");
        l.alignment = c.alignment;
        l.layout = c.layout;
        l.antiAlias = false;
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            LayerRenderer::paintLayer(painter, l, QRectF(0, 0, 200, 100));
        }
        const QRect ink = inkBox(image, 0x000000);
        ASSERT_FALSE(ink.isEmpty());
        if (c.alignment == TextAlignment::Center) {
            // The ink's centre may lie up to 6 pixels off horizontally and 8 vertically from the
            // box centre (100, 50), because the ink of "Ab" is not symmetric within its line.
            EXPECT_NEAR(ink.center().x(), 100, 6);
            EXPECT_NEAR(ink.center().y(), 50, 8);
        } else {
            // Ink counts as near an edge when it lies within 20 pixels of it in the 200×100 box,
            // and each side must match exactly one of the pair.
            EXPECT_EQ(ink.left() < 20, c.left);
            EXPECT_EQ(ink.right() > 180, !c.left);
            EXPECT_EQ(ink.top() < 20, c.top);
            EXPECT_EQ(ink.bottom() > 80, !c.top);
        }
    }
}

TEST(Rendering, FontPointsAreDesignPixelsAt96Dpi)
{
    DesignLayer l(LayerKind::Text);
    l.width = 300;
    l.height = 200;
    l.text = QStringLiteral("H");
    l.font.name = QStringLiteral("DejaVu Sans");
    l.font.size = 72; // 96 pixels
    l.antiAlias = false;
    // Points convert at 96 dpi, so 72 pt × 96 / 72 gives a pixel size of 96.
    EXPECT_EQ(LayerRenderer::layerQFont(l).pixelSize(), 96);
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        LayerRenderer::paintLayer(painter, l, QRectF(0, 0, 300, 200));
    }
    // A capital H is about 0.73 of the em in DejaVu Sans.
    EXPECT_NEAR(inkBox(image, 0x000000).height(), 70, 6);

    // The same glyph in bold must come out wider, which shows that the bold flag reaches the drawn
    // font.
    l.font.bold = true;
    QImage bold(300, 200, QImage::Format_RGB32);
    bold.fill(Qt::white);
    {
        QPainter painter(&bold);
        LayerRenderer::paintLayer(painter, l, QRectF(0, 0, 300, 200));
    }
    EXPECT_GT(inkBox(bold, 0x000000).width(), inkBox(image, 0x000000).width());
}

TEST(Rendering, AutoSizeFitsTheText)
{
    DesignLayer l(LayerKind::Text);
    l.width = 20;
    l.height = 10;
    l.text = QStringLiteral("A longer line of text");
    // Without autoSize, textLayerSize returns the layer's own width and height even when the text
    // needs more.
    EXPECT_EQ(LayerRenderer::textLayerSize(l), QSize(20, 10));
    l.autoSize = true;
    const QSize oneLine = LayerRenderer::textLayerSize(l);
    // With autoSize the layer grows to the text. The unwrapped line is wider than 100 pixels and
    // taller than the original 10.
    EXPECT_GT(oneLine.width(), 100);
    EXPECT_GT(oneLine.height(), 10);
    l.wordWrap = true;
    l.width = 60;
    const QSize wrapped = LayerRenderer::textLayerSize(l);
    // With word wrap, autoSize keeps the given width of 60 and grows only the height, which
    // exceeds the single-line height because the text now breaks onto several lines.
    EXPECT_EQ(wrapped.width(), 60);
    EXPECT_GT(wrapped.height(), oneLine.height());
}

TEST(Rendering, LinesAndPolylinesFromFilesAreDrawn)
{
    LayeredImage image;
    // A line layer with no points set runs along the diagonal of its 50×50 box. Its blue border
    // colour renders as QRgb red because of the swapped byte order.
    const int line = image.addLayer(LayerKind::Line, 0, 0, 50, 50);
    image.layer(line).borderColor = 0x0000FF;
    image.layer(line).borderWidth = 2;
    image.layer(line).antiAlias = false;
    const int poly = image.addLayer(LayerKind::Polyline, 50, 0, 50, 50);
    DesignLayer& p = image.layer(poly);
    // Polyline points are fractions of the layer box, so (0,0), (1,0) and (1,1) in the box at x =
    // 50 become the triangle (50,0), (100,0), (100,50).
    p.points = {{0, 0}, {1, 0}, {1, 1}};
    p.polylineClosed = true;
    p.fillColor = 0x00FF00;
    p.borderColor = kLayerColorNone;
    p.antiAlias = false;
    const QImage out = image.renderDesign(100, 50);
    EXPECT_EQ(out.pixel(25, 25) & 0xFFFFFFu, 0xFF0000u); // on the diagonal
    // (5, 40) lies below the line's diagonal, where only the white background shows.
    EXPECT_EQ(out.pixel(5, 40) & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(out.pixel(95, 10) & 0xFFFFFFu, 0x00FF00u); // inside the closed triangle
    // (55, 45) lies below the triangle's hypotenuse, outside the closed fill.
    EXPECT_EQ(out.pixel(55, 45) & 0xFFFFFFu, 0xFFFFFFu);
}

TEST(Rendering, SameDesignSamePixels)
{
    auto build = [](LayeredImage& image) {
        // The chessboard background, wrapped text and shape 15 give many edges, so any
        // nondeterminism in rendering would show up in the pixels.
        image.backgroundStyle = ViewBackgroundStyle::Chessboard;
        const int t = image.addLayer(LayerKind::Text, 5, 5, 120, 42);
        image.layer(t).text = QStringLiteral("Name Surname");
        image.layer(t).wordWrap = true;
        const int s = image.addLayer(LayerKind::Shape, 60, 20, 50, 40);
        image.layer(s).shape = 15;
        image.layer(s).fillColor = 0x0000FF;
    };
    LayeredImage a;
    LayeredImage b;
    build(a);
    build(b);
    // Two separately built designs must render equal images, and so must two renders of the same
    // design.
    EXPECT_EQ(a.renderDesign(160, 80), b.renderDesign(160, 80));
    EXPECT_EQ(a.renderDesign(160, 80), a.renderDesign(160, 80));
}

TEST(Rendering, BackgroundSolidOrChessboard)
{
    LayeredImage image;
    image.background = 0x00FF00;
    // A solid background gives exactly its one colour and nothing else.
    EXPECT_EQ(colours(image.renderDesign(32, 16)), (std::set<QRgb>{0x00FF00}));
    image.backgroundStyle = ViewBackgroundStyle::Chessboard;
    const QImage board = image.renderDesign(32, 16);
    EXPECT_EQ(colours(board).size(), 2u);
    // Stepping 8 pixels to the right changes the square's colour, and stepping 8 right and 8 down
    // returns to the first colour.
    EXPECT_NE(board.pixel(0, 0), board.pixel(8, 0));
    EXPECT_EQ(board.pixel(0, 0), board.pixel(8, 8));
    int repaints = 0;
    // requestRepaint must emit changed exactly once per call, which the counter connected here
    // records.
    QObject::connect(&image, &LayeredImage::changed, [&] { ++repaints; });
    image.requestRepaint();
    EXPECT_EQ(repaints, 1);
}

// A character no installed font has is drawn as a box, as the window warns,
// not dropped: the text with it shows more ink than the text without it.
TEST(Rendering, CharactersTheFontLacksAreDrawnAsBoxes)
{
    const QString lacking = QString::fromUcs4(U"\U000F0001"); // private use: no font draws it
    QFont font(QStringLiteral("DejaVu Sans"));
    // This premise guards the rest: if some installed font did draw the character, the
    // expectations below would prove nothing.
    ASSERT_EQ(FontChoice::missingCharacters(font, lacking), lacking);
    // drawableText replaces each character the font lacks with U+25A1 (a white square) and leaves
    // text the font can draw unchanged.
    EXPECT_EQ(FontChoice::drawableText(font, QStringLiteral("A") + lacking + QStringLiteral("B")),
              QStringLiteral("A\u25A1B"));
    EXPECT_EQ(FontChoice::drawableText(font, QStringLiteral("Ann Lee")), QStringLiteral("Ann Lee"));

    auto ink = [](const QString& text) {
        DesignLayer l(LayerKind::Text);
        l.width = 120;
        l.height = 60;
        l.text = text;
        l.antiAlias = false;
        QImage image(120, 60, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            LayerRenderer::paintLayer(painter, l, QRectF(0, 0, 120, 60));
        }
        return inkBox(image, 0x000000);
    };
    const QRect alone = ink(QStringLiteral("A"));
    const QRect withBox = ink(QStringLiteral("A") + lacking);
    ASSERT_FALSE(alone.isEmpty());
    // The box must add more than 3 pixels of width beyond the "A" alone, which excludes a dropped
    // character or a zero-width glyph.
    EXPECT_GT(withBox.width(), alone.width() + 3) << "the lacking character leaves a visible box";
}
