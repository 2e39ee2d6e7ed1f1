/*
 * Checks shrink-to-fit for text layers. LayerRenderer::fitText picks the largest pixel size, down
 * to the layer's minimum, at which the text fits the box, and reports whether it fits. textFits
 * gives the same verdict, and paintLayer and renderDesign draw with the chosen size. Line breaks
 * may fall between Chinese characters and otherwise only between words. The last test checks how
 * the setting is stored in a template and what older files without it read as.
 */
#include "designer/LayerRenderer.h"
#include "designer/LayeredImage.h"
#include "designer/TemplateFile.h"

#include <gtest/gtest.h>

#include <QTextLayout>

namespace {

// Every layer here starts at 24 pt DejaVu Sans with shrinking on and an 8 pt floor, so cases
// differ only in their text, box and wrapping.
DesignLayer textLayer(const QString& text, int width, int height, bool wrap = false)
{
    DesignLayer l(LayerKind::Text);
    l.text = text;
    l.width = width;
    l.height = height;
    l.borderWidth = 0;
    l.font.name = QStringLiteral("DejaVu Sans");
    l.font.size = 24;
    l.wordWrap = wrap;
    l.shrinkToFit = true;
    l.minFontSize = 8;
    return l;
}

int pixelSize(const DesignLayer& l)
{
    return LayerRenderer::fitText(l, QSizeF(l.width, l.height)).font.pixelSize();
}

// Bounding box of the dark pixels.
QRect inkBox(const QImage& image)
{
    QRect box;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (qGray(rgb.pixel(x, y)) < 128)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Draws the layer alone on white at its own size, with the box at the image origin.
QImage drawn(const DesignLayer& l)
{
    QImage out(l.width, l.height, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    LayerRenderer::paintLayer(painter, l, QRectF(0, 0, l.width, l.height));
    return out;
}

} // namespace

TEST(ShrinkToFit, SizeAndVerdictFollowTheWordsAndTheBox)
{
    // At 96 dpi, 24 pt is 24 × 96 / 72 = 32 pixels and 8 pt is 10.67, which the expectations take
    // as 11.
    const int own = 32; // 24 pt at 96 dpi
    const int minimum = 11; // 8 pt
    struct Case {
        const char* name;
        const char* text;
        int width, height;
        bool wrap, shrink;
        bool fits;
        int lowest, highest; // pixel size drawn
    };
    // lowest and highest bound the pixel size chosen. The cases shrink strictly between the floor
    // and the own size, stay at the own size, or stop at the floor when nothing fits.
    const Case cases[] = {
        {"short name keeps its size", "Li Na", 200, 50, false, true, true, own, own},
        {"long name shrinks", "Maximilian Oberhausenberger", 200, 50, false, true, true, minimum + 1, own - 1},
        {"long name wraps before shrinking far", "Maximilian Oberhausenberger", 200, 90, true, true, true, 20, own - 1},
        {"impossible name is cut at the minimum", "Maximilian Alexander Oberhausenberger-Wittelsbach", 60, 20, false, true, false, minimum, minimum},
        {"without shrink the size stays and the verdict tells", "Maximilian Oberhausenberger", 200, 50, false, false, false, own, own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesignLayer l = textLayer(QString::fromUtf8(c.text), c.width, c.height, c.wrap);
        l.shrinkToFit = c.shrink;
        const LayerRenderer::TextFit fit = LayerRenderer::fitText(l, QSizeF(c.width, c.height));
        EXPECT_EQ(fit.fits, c.fits);
        // textFits must agree with the verdict returned by fitText.
        EXPECT_EQ(LayerRenderer::textFits(l), c.fits);
        EXPECT_GE(fit.font.pixelSize(), c.lowest);
        EXPECT_LE(fit.font.pixelSize(), c.highest);
        if (c.fits) {
            // The size found is the largest that fits: one pixel more does not.
            QFont bigger = fit.font;
            bigger.setPixelSize(fit.font.pixelSize() + 1);
            const int flags = c.wrap ? Qt::TextWordWrap : 0;
            // Measures the text one pixel larger in a box of the same width and unbounded height,
            // with the same wrap flag the layer uses.
            const QRectF needed = QFontMetricsF(bigger).boundingRect(QRectF(0, 0, c.width, 1e6), flags, l.text);
            // Only a size that was actually shrunk has to be the largest that fits, since a size
            // left at its own value could not have been any larger.
            if (fit.font.pixelSize() < own)
                EXPECT_TRUE(needed.width() > c.width || needed.height() > c.height);
        }
    }
}

TEST(ShrinkToFit, ChineseBreaksBetweenCharactersOtherTextBetweenWords)
{
    // Four characters side by side are too wide; two lines of two fit.
    DesignLayer chinese = textLayer(QString::fromUtf8("欧阳娜娜"), 70, 80, true);
    chinese.font.name = QStringLiteral("WenQuanYi Micro Hei");
    // A floor of 24 pt equals the own size, so fitText cannot shrink, and the verdict depends on
    // wrapping alone.
    chinese.minFontSize = 24; // no shrinking: only wrapping can make it fit
    EXPECT_TRUE(LayerRenderer::textFits(chinese));
    chinese.wordWrap = false;
    EXPECT_FALSE(LayerRenderer::textFits(chinese));

    // One long word is never broken inside: it does not fit a narrow box.
    DesignLayer word = textLayer(QStringLiteral("Oberhausenberger"), 70, 200, true);
    // A single word wider than 70 pixels fails even with wrapping and 200 pixels of height, while
    // three short words wrap onto lines that fit.
    word.minFontSize = 24;
    EXPECT_FALSE(LayerRenderer::textFits(word));
    DesignLayer words = textLayer(QStringLiteral("Li Na Wu"), 70, 200, true);
    words.minFontSize = 24;
    EXPECT_TRUE(LayerRenderer::textFits(words));
}

TEST(ShrinkToFit, TheDrawnWordsStayInsideTheBox)
{
    DesignLayer l = textLayer(QStringLiteral("Maximilian Oberhausenberger"), 200, 50);
    const QRect shrunk = inkBox(drawn(l));
    l.shrinkToFit = false;
    const QRect full = inkBox(drawn(l));
    ASSERT_FALSE(shrunk.isEmpty());
    // Not shrunk, the name runs into the box's right edge and is cut there.
    EXPECT_EQ(full.right(), l.width - 1);
    EXPECT_LT(shrunk.right(), l.width - 1);
    EXPECT_LT(shrunk.height(), full.height());
    // The whole badge draws the layer the same way.
    LayeredImage design;
    // The same text in a layer placed at (10, 5) on a 220×60 badge must give the same ink box,
    // shifted by that offset.
    DesignLayer placed = textLayer(l.text, 200, 50);
    placed.posX = 10;
    placed.posY = 5;
    design.addLayer(placed);
    const QImage badge = design.renderDesign(220, 60);
    EXPECT_EQ(inkBox(badge), shrunk.translated(10, 5));
}

TEST(ShrinkToFit, IsKeptInTheTemplateAndOlderFilesStayAsTheyWere)
{
    TemplateContents contents;
    contents.layers.emplace_back(LayerKind::Image);
    DesignLayer plain = textLayer(QStringLiteral("Li Na"), 100, 30);
    plain.shrinkToFit = false;
    contents.layers.push_back(plain);
    // The plain layer has shrinking off, so its bytes show the layout without the shrink item.
    const QByteArray without = TemplateFile::toBytes(contents);

    contents.layers[1].shrinkToFit = true;
    contents.layers[1].minFontSize = 9.5;
    const QByteArray with = TemplateFile::toBytes(contents);
    // The item: a 4-byte length, a flags byte and the 8-byte minimum size.
    EXPECT_EQ(with.size(), without.size() + 13);

    // Reading the bytes back must restore both the flag and the fractional minimum, and the whole
    // layer must compare equal.
    const TemplateContents read = TemplateFile::fromBytes(with);
    ASSERT_EQ(read.layers.size(), 2u);
    EXPECT_TRUE(read.layers[1].shrinkToFit);
    EXPECT_EQ(read.layers[1].minFontSize, 9.5);
    EXPECT_TRUE(read.layers[1] == contents.layers[1]);

    // A layer stored without the item reads back with shrinking off and the default minimum of 8
    // pt.
    const TemplateContents old = TemplateFile::fromBytes(without);
    EXPECT_FALSE(old.layers[1].shrinkToFit);
    EXPECT_EQ(old.layers[1].minFontSize, 8.0);
}
