// The proof sheet of a list, written by kvellis-cli render --proof and read
// back with poppler's tools: pages counted, one page drawn back to pixels.
#include "CliRunner.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace {

const QString kConfig = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml");
const QString kListTemplate = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples/visitor-list.wt");
const QString kVisitors = QStringLiteral(KVELLIS_SOURCE_DIR "/resources/samples/visitors.csv");

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pageCount(const QString& pdf)
{
    for (const QString& line : run(QStringLiteral("pdfinfo"), {pdf}).split(u'\n')) {
        if (line.startsWith(QStringLiteral("Pages:")))
            return line.mid(6).trimmed().toInt();
    }
    return -1;
}

std::map<QRgb, int> colourCounts(const QImage& image)
{
    std::map<QRgb, int> out;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            ++out[rgb.pixel(x, y) & 0xFFFFFFu];
    return out;
}

} // namespace

TEST(ProofSheet, PagesFollowTheBadgesPerPage)
{
    QTemporaryDir dir;
    struct Case {
        QStringList extra;
        int pages;
    };
    const Case cases[] = {{{}, 1}, {{"--per-page", "1"}, 3}, {{"--per-page", "2"}, 2}, {{"--per-page", "4"}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra.join(u' ').toStdString());
        const QString pdf = dir.filePath(QStringLiteral("proof%1.pdf").arg(c.pages) + c.extra.join(QString()));
        const CliRun r = runCli(QStringList{"render", "--config", kConfig, kListTemplate, "--data", kVisitors, "--proof", pdf} + c.extra);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(pageCount(pdf), c.pages);
        EXPECT_TRUE(r.out.contains(QStringLiteral("3 badges on %1 pages").arg(c.pages))) << r.out.toStdString();
    }
    const CliRun bad = runCli({"render", "--config", kConfig, kListTemplate, "--data", kVisitors, "--proof", dir.filePath("x.pdf"), "--per-page", "0"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("x.pdf")));
}

// At true size and drawn back at three times 96 dots per inch, the page holds
// each badge's own pixels, each as three by three: every colour of the badge
// pictures covers about nine times as many page pixels as in the three
// pictures together (the edges of letters blur a little).
TEST(ProofSheet, APageShowsTheBadgesAtTrueSizeInTheirColours)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("proof.pdf");
    ASSERT_EQ(runCli({"render", "--config", kConfig, kListTemplate, "--data", kVisitors, "--proof", pdf, "-o", dir.filePath("png")}).exitCode, 0);
    run(QStringLiteral("pdftoppm"), {"-r", "288", "-f", "1", "-l", "1", "-png", pdf, dir.filePath("page")});
    const QStringList pages = QDir(dir.path()).entryList({"page*.png"});
    ASSERT_EQ(pages.size(), 1);
    const QImage page = QImage(dir.filePath(pages.first())).convertToFormat(QImage::Format_RGB32);
    // A4 at 288 dots per inch.
    EXPECT_NEAR(page.width(), 2381, 3);
    EXPECT_NEAR(page.height(), 3368, 3);

    std::map<QRgb, int> badges;
    const QStringList pictures = QDir(dir.filePath("png")).entryList({"*.png"});
    ASSERT_EQ(pictures.size(), 3);
    for (const QString& name : pictures)
        for (const auto& [colour, count] : colourCounts(QImage(dir.filePath("png/" + name))))
            badges[colour] += count;
    int checked = 0;
    for (const auto& [colour, count] : badges) {
        if (colour == 0xFFFFFFu || count < 500)
            continue; // the page is white too; few pixels are mostly edges
        int near = 0;
        for (int y = 0; y < page.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
            for (int x = 0; x < page.width(); ++x) {
                const QRgb p = line[x];
                if (std::abs(qRed(p) - qRed(colour)) <= 48 && std::abs(qGreen(p) - qGreen(colour)) <= 48 &&
                    std::abs(qBlue(p) - qBlue(colour)) <= 48)
                    ++near;
            }
        }
        EXPECT_NEAR(near / 9.0, count, count * 0.2) << std::hex << colour;
        ++checked;
    }
    EXPECT_GE(checked, 2); // black and red
}
