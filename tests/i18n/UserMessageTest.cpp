/*
 * Checks how a keyed error becomes text. keyedError fills the key's English template with its
 * arguments for message() and what(). userMessage renders the same key and arguments again through
 * a StringTable, so the window follows the current translation. An error built from plain text
 * shows that text unchanged. A cause is rendered through the same table and fills the last %s of
 * the outer template.
 */
#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"

#include <gtest/gtest.h>

TEST(UserMessage, AKeyedErrorIsEnglishForTheCommandLineAndTranslatedForTheWindow)
{
    const KvellisError e = keyedError(u"errTemplateNoSize", {QStringLiteral("a.wt"), QStringLiteral("0"), QStringLiteral("128")});
    EXPECT_EQ(e.message(), QStringLiteral("The template \"a.wt\" has no usable size (0 × 128)."));
    EXPECT_STREQ(e.what(), "The template \"a.wt\" has no usable size (0 × 128).");

    StringTable strings;
    // With no translation applied, the table's text for the key is the English template, so both
    // renderings agree.
    EXPECT_EQ(userMessage(e, strings), e.message());
    strings.applyTranslations({{QStringLiteral("errtemplatenosize"), QStringLiteral("模板“%s”没有可用的尺寸（%s × %s）。")}});
    EXPECT_EQ(userMessage(e, strings), QStringLiteral("模板“a.wt”没有可用的尺寸（0 × 128）。"));
}

TEST(UserMessage, AnErrorWithoutAKeyShowsItsTextAsItStands)
{
    StringTable strings;
    strings.applyTranslations({{QStringLiteral("errtemplatenosize"), QStringLiteral("x")}});
    // The table holds a translation, but an error without a key never looks it up.
    EXPECT_EQ(userMessage(KvellisError(QStringLiteral("Disk full")), strings), QStringLiteral("Disk full"));
}

TEST(UserMessage, ACauseIsShownInTheSameLanguageAsTheErrorItExplains)
{
    const KvellisError cause = keyedError(u"errTplNotOurs");
    const KvellisError e = keyedError(u"errTemplateCannotOpen", {QStringLiteral("list.csv")}, cause);
    EXPECT_EQ(e.message(), QStringLiteral("Cannot open the template \"list.csv\": it is not a Kvellis template file."));
    StringTable strings;
    strings.applyTranslations({{QStringLiteral("errtemplatecannotopen"), QStringLiteral("无法打开模板“%s”：%s。")},
                               {QStringLiteral("errtplnotours"), QStringLiteral("它不是 Kvellis 模板文件")}});
    EXPECT_EQ(userMessage(e, strings), QStringLiteral("无法打开模板“list.csv”：它不是 Kvellis 模板文件。"));
}
