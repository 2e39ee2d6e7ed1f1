// The command line's dithering options: parsed alone, and through the program.
#include "cli/DitherArguments.h"

#include "CliRunner.h"
#include "log/KvellisError.h"
#include "transfer/BadgeEncoding.h"
#include "transfer/Dither.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The test configuration that defines the "Tiny BWR" badge type used by encode.
const QString kFixtureConfig = QStringLiteral(KVELLIS_TEST_DATA_DIR "/transfer/cli-config.xml");

// Sets up options as the program does: a valueless --dither flag and an -o that takes a value,
// with single-dash words read as long options so "-dither" works. The arguments are normalised
// first, and a parser error is thrown as KvellisError. Without --dither the result is nullopt.
std::optional<DitherChoice> parse(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption dither(QStringLiteral("dither"), QStringLiteral("dither"));
    const QCommandLineOption output(QStringLiteral("o"), QStringLiteral("out"), QStringLiteral("FILE"));
    parser.addOptions({dither, output});
    DitherArguments options;
    options.addTo(parser);
    // QCommandLineParser::parse takes the first element as the program name, so one is put in
    // front.
    if (!parser.parse(QStringList{QStringLiteral("kvellis-cli")} + DitherArguments::normalise(args)))
        throw KvellisError(parser.errorText());
    return options.read(parser, dither);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // An unreadable or missing file gives an empty array, so a failed encode compares unequal to
    // real output.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// A bare --dither and "fs75" both give the default DitherChoice{}. "-o x.bin" after a bare
// --dither is not taken as its method. Flags combine in any order, as in the bayer8 case with
// --perceptual first.
TEST(DitherArguments, MethodAndOptionsAreReadAndBareDitherIsTheClassic)
{
    struct Case {
        QStringList args;
        std::optional<DitherChoice> expected;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{"--dither"}, DitherChoice{}},
        {{"--dither", "-o", "x.bin"}, DitherChoice{}},
        {{"--dither", "fs75"}, DitherChoice{}},
        {{"--dither=atkinson"}, DitherChoice{DitherMethod::Atkinson}},
        {{"-dither", "sierra-lite"}, DitherChoice{DitherMethod::SierraLite}},
        {{"--dither", "jjn", "--serpentine", "--strength", "40", "--perceptual"}, DitherChoice{DitherMethod::JarvisJudiceNinke, true, 40, true}},
        {{"--perceptual", "--dither", "bayer8", "--strength=0"}, DitherChoice{DitherMethod::Bayer8, false, 0, true}},
        {{"--dither", "none"}, DitherChoice{DitherMethod::None}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.args), c.expected) << c.args.join(' ').toStdString();
    // A template after a bare --dither is not taken for its method.
    EXPECT_EQ(DitherArguments::normalise({"--dither", "badge.wt"}), (QStringList{"--dither", "badge.wt"}));
}

// Each case must throw, and the message is matched as a substring. "--dither=FS" shows that method
// names are case-sensitive; --strength accepts 0 to 100, so 101 is refused, and --serpentine or
// --strength without --dither is refused.
TEST(DitherArguments, BadValuesGetAClearMessage)
{
    struct Case {
        QStringList args;
        const char* message;
    };
    const Case cases[] = {
        {{"--dither", "floyd"}, "Unknown dithering method \"floyd\": use one of none fs75 fs atkinson stucki sierra sierra-lite jjn bayer4 bayer8."},
        {{"--dither=FS"}, "Unknown dithering method \"FS\""},
        {{"--dither", "fs", "--strength", "101"}, "--strength wants a whole number from 0 to 100, not \"101\"."},
        {{"--dither", "--strength", "half"}, "not \"half\""},
        {{"--serpentine"}, "go with --dither"},
        {{"--strength", "50"}, "go with --dither"},
    };
    for (const Case& c : cases) {
        try {
            parse(c.args);
            ADD_FAILURE() << "accepted " << c.args.join(' ').toStdString();
        } catch (const KvellisError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.message().toStdString();
        }
    }
}

// A 16×4 gradient is encoded by the program and, in this process, by ditherToIndexed and
// encodeBadgePicture with the same white, black and red palette. The two byte streams must match
// for the classic method and for Stucki.
TEST(DitherArguments, TheProgramDithersWithTheMethodAskedFor)
{
    QTemporaryDir dir;
    const BadgePalette palette{qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(255, 0, 0)};
    QImage picture(16, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            picture.setPixel(x, y, qRgb(40 + 12 * x, 90 + 20 * y, 100));
    const QString in = dir.filePath("in.png");
    ASSERT_TRUE(picture.save(in));
    auto encode = [&](const QStringList& extra) {
        const QString out = dir.filePath("out.bin");
        // Removed first so that a failed run reads back nothing rather than the bytes of the run
        // before.
        QFile::remove(out);
        const CliRun r = runCli(QStringList{"encode", "--config", kFixtureConfig, "--type", "Tiny BWR", "--image", in} + extra + QStringList{"-o", out});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return readAll(out);
    };
    auto expected = [&](const DitherChoice& choice) {
        const ByteArray bytes = encodeBadgePicture(ditherToIndexed(picture, palette, choice), palette, 0);
        // Copies the ByteArray into a QByteArray so it can be compared with the bytes read from
        // the file.
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    };
    const QByteArray classic = encode({"--dither"});
    EXPECT_EQ(classic, expected(DitherChoice{}));
    EXPECT_EQ(encode({"--dither", "fs75"}), classic);
    const DitherChoice stucki{DitherMethod::Stucki, true, 80, false};
    const QByteArray chosen = encode({"--dither", "stucki", "--serpentine", "--strength", "80"});
    EXPECT_EQ(chosen, expected(stucki));
    // Stucki, serpentine and strength 80 must change the output, or the option would not be
    // reaching the dithering.
    EXPECT_NE(chosen, classic);

    // An unknown method must fail before anything is written, so bad.bin must not exist.
    const CliRun bad = runCli({"encode", "--config", kFixtureConfig, "--type", "Tiny BWR", "--image", in, "--dither", "dots", "-o", dir.filePath("bad.bin")});
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_TRUE(bad.err.contains(QLatin1String("Unknown dithering method \"dots\""))) << bad.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("bad.bin")));
}
