/*
 * Runs the program's strings command through runCli and checks what it prints. It prints one
 * tab-separated line per table entry, in table order, with the chosen locale section of a language
 * file applied. The --missing option lists untranslated keys instead. A bad file or a bad argument
 * gives exit status 1 and a single error line. Each test gets its own temporary directory for the
 * files it writes.
 */
#include "CliRunner.h"
#include "I18nTestSupport.h"

#include "i18n/StringTable.h"

#include <QTemporaryDir>

namespace {
class StringsCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
    }

    // Every run puts the command name first, so a test passes only that command's own options.
    CliRun run(const QStringList& args) { return runCli(QStringList{"strings"} + args); }

    QTemporaryDir m_dir;
    StringTable m_table;
};

TEST_F(StringsCommand, PrintsEveryEntryWithTheSectionApplied)
{
    const QString file = m_dir.filePath("fr.dat");
    // The file starts with a UTF-8 byte order mark and holds two numbered sections. Only the
    // section chosen with --locale is applied, so btnOpenCaption, which is set only in [2052],
    // must print its English default.
    writeBytes(file, "\xEF\xBB\xBF[1036]\r\nbtnSendCaption=\"Envoyer\"\r\nbtnNewCaption=\"\"\r\n"
                     "wrongMsg2=\"C:\\dir\tx \\n\"\r\n[2052]\r\nbtnOpenCaption=\"x\"\r\n");
    const CliRun r = run({"--file", file, "--locale", "1036"});
    EXPECT_EQ(r.exitCode, 0) << s(r.err);
    ASSERT_EQ(r.lines().size(), m_table.size());
    const QStringList keys = m_table.keys();
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_TRUE(r.lines()[i].startsWith(keys[i] + u'\t')) << s(r.lines()[i]);
    EXPECT_TRUE(r.lines().contains("btnSendCaption\tEnvoyer"));
    EXPECT_TRUE(r.lines().contains("btnNewCaption\t"));
    EXPECT_TRUE(r.lines().contains("btnOpenCaption\tOpen"));
    // Printed values escape backslashes, tabs and line breaks so that each entry fits on one line.
    // The file's backslash-n escape comes out here as a CR LF pair.
    EXPECT_TRUE(r.lines().contains("wrongMsg2\tC:\\\\dir\\tx\\r\\n"));
    EXPECT_TRUE(r.lines().contains("connWNBErrMsg\tUnable to obtain the Base firmware version. Please reconnect \\r\\n"));

    const CliRun missing = run({"--file", file, "--locale", "1036", "--missing"});
    EXPECT_EQ(missing.exitCode, 0);
    // --missing lists, in table order, the keys the section leaves untranslated. btnNewCaption is
    // not listed because an empty value still counts as a translation.
    QStringList expected = keys;
    expected.removeAll("btnSendCaption");
    expected.removeAll("btnNewCaption");
    expected.removeAll("wrongMsg2");
    EXPECT_EQ(missing.lines(), expected);

    const CliRun absent = run({"--file", file, "--locale", "1033", "--missing"});
    EXPECT_EQ(absent.lines(), keys) << "a locale without a section translates nothing";
}

TEST_F(StringsCommand, ShippedFileTranslatesEverything)
{
    const CliRun r = run({"--file", shippedLanguageFile(), "--locale", "2052", "--missing"});
    EXPECT_EQ(r.exitCode, 0) << s(r.err);
    EXPECT_EQ(r.lines(), QStringList());
}

TEST_F(StringsCommand, RejectedFileGivesItsReasonAndStatusOne)
{
    const QString file = m_dir.filePath("bad.dat");
    // The third line opens a section whose name is not a number, so the whole file is refused and
    // nothing is printed to standard output.
    writeBytes(file, "[2052]\r\nbtnSendCaption=\"x\"\r\n[Chinese]\r\n");
    const CliRun r = run({"--file", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.lines().isEmpty());
    EXPECT_EQ(r.err.count(u'\n'), 1) << s(r.err);
    EXPECT_TRUE(r.err.contains("line 3: section name \"Chinese\"")) << s(r.err);

    EXPECT_EQ(run({"--file", m_dir.filePath("none.dat")}).exitCode, 1);
    EXPECT_EQ(run({"--locale", "chinese"}).exitCode, 1);
    EXPECT_EQ(run({"--bogus"}).exitCode, 1);
}

TEST_F(StringsCommand, DefaultsToTheFilesBesideTheProgram)
{
    // With no options the command finds its files beside the program, and it must still print one
    // line per entry.
    const CliRun r = run({});
    EXPECT_EQ(r.exitCode, 0) << s(r.err);
    EXPECT_EQ(r.lines().size(), m_table.size());
}
} // namespace
