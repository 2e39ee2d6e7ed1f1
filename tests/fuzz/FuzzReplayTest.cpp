// Every input the fuzzers ever kept (a crash, a hang, a memory blow-up) and every
// seed is run again through its reader with the normal build: a fixed finding
// stays fixed.
#include "FuzzTargets.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace fuzz {
void PrintTo(const NamedTarget& t, std::ostream* os)
{
    *os << t.name;
}
} // namespace fuzz

namespace {

const QString kKeptDir = QStringLiteral(KVELLIS_TEST_DATA_DIR "/fuzz");
const QString kSeedDir = QStringLiteral(KVELLIS_SOURCE_DIR "/tests/fuzz/seeds");

/// The project's own sample files, which also seed the fuzzers.
QStringList samplesOf(const QString& target)
{
    const QString root = QStringLiteral(KVELLIS_SOURCE_DIR "/");
    if (target == QLatin1String("template_file"))
        return {root + "resources/samples/visitor-badge.wt", root + "tests/data/designer/sample-v1.wt"};
    if (target == QLatin1String("catalog"))
        return {root + "resources/config.xml", root + "tests/data/transfer/cli-config.xml",
                root + "tests/data/transfer/mixed-case.xml"};
    if (target == QLatin1String("language_file"))
        return {root + "resources/language.dat"};
    if (target == QLatin1String("list_csv"))
        return {root + "resources/samples/visitors.csv"};
    if (target == QLatin1String("list_xlsx"))
        return {root + "tests/data/lists/people.xlsx"};
    if (target == QLatin1String("list_ods"))
        return {root + "tests/data/lists/people.ods"};
    return {};
}

QStringList inputsOf(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!file.endsWith(QLatin1String(".gitkeep")))
            files << file;
    }
    files.sort();
    return files;
}

class FuzzReplay : public ::testing::TestWithParam<fuzz::NamedTarget> {};

TEST_P(FuzzReplay, KeptInputsAndSeedsAreHandled)
{
    const fuzz::NamedTarget& target = GetParam();
    fuzz::initialize(nullptr, nullptr);
    const QString name = QString::fromLatin1(target.name);
    const QStringList files = inputsOf(kKeptDir + QLatin1Char('/') + name) + inputsOf(kSeedDir + QLatin1Char('/') + name)
        + samplesOf(name);
    EXPECT_FALSE(files.isEmpty()) << "no seed for " << target.name;
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A crash or an abort() ends the whole test program: that is the failure.
        target.run(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(fuzz::targets().begin(), fuzz::targets().end()),
                         [](const ::testing::TestParamInfo<fuzz::NamedTarget>& info) { return std::string(info.param.name); });

TEST(FuzzReplayFolders, EveryFolderNamesATarget)
{
    QStringList known;
    for (const fuzz::NamedTarget& t : fuzz::targets())
        known << QString::fromLatin1(t.name);
    for (const QString& root : {kKeptDir, kSeedDir})
        for (const QString& folder : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            EXPECT_TRUE(known.contains(folder)) << qPrintable(root) << "/" << qPrintable(folder) << " is no fuzz target";
}

} // namespace
