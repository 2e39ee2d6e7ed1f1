/*
 * Checks StringTable, the keyed table of interface texts. It covers the order and English defaults
 * of the registered rows, lookup that ignores letter case, and translation that starts again from
 * the defaults on each apply. It also covers percent-s formatting, the fallback for unknown keys,
 * and a colon rule over every row's Chinese text. Each test builds its own table, so a translation
 * applied in one test cannot leak into another.
 */
#include "I18nTestSupport.h"

#include "i18n/StringTable.h"
#include "log/DebugOutput.h"

#include "i18n/StringTableRows.h"

#include <QRegularExpression>
#include <QSet>

TEST(StringTable, RegistersTheCoreEntriesFirstInTheirOrderThenTheAdditions)
{
    StringTable table;
    const QStringList keys = table.keys();
    // At least one addition must follow the core rows, or reading keys[kCoreStringTableRowCount]
    // below would go past the end.
    ASSERT_GE(keys.size(), kCoreStringTableRowCount + 1);
    EXPECT_EQ(table.size(), int(stringTableRows().size()));
    EXPECT_EQ(keys.first(), "btnCancelCaption");
    EXPECT_EQ(keys[kCoreStringTableRowCount - 1], "yaheifont");
    EXPECT_EQ(keys[21], "connWNBErrMsg");
    // The first addition sits right after the last core row, so index kCoreStringTableRowCount is
    // the boundary between the two groups.
    EXPECT_EQ(keys[kCoreStringTableRowCount], "baseNoAnswerMsg");
    EXPECT_EQ(table.groupName(), "Custom Resource Strings");

    // Lookup ignores letter case, so two keys that differ only in case would shadow each other.
    // Folding every key to lower case and counting must lose none.
    QSet<QString> lower;
    for (const QString& k : keys)
        lower.insert(k.toLower());
    EXPECT_EQ(lower.size(), keys.size()) << "keys must differ in more than letter case";
}

TEST(StringTable, EnglishDefaultsAsRegistered)
{
    const struct {
        const char* key;
        QString english;
    } cases[] = {
        {"btnSendCaption", "Send"},
        {"chkItalicCaption", "Italit"},
        {"lblPixelWCaption", "Pixe"},
        {"lblPixelHCaption", "Pixe"},
        {"btnCatchCaptureCaption", "Catch[F5]"},
        {"connWNBErrMsg", "Unable to obtain the Base firmware version. Please reconnect \r\n"},
        {"openRegErrMsg", "Failed to open the registry key of the serial port list\r\n\r\n"},
        {"wrongMsg1", "Wrong screen type\r\n\r\n"},
        {"dOTASucMsg", "Device OTA update succeeded. "},
        {"strCurrentVersion", "Current firmware version: %s"},
        {"sendingMsg1", "Image sent successfully, Please put the badge on the NFC base!"},
        {"pnlHintCaption", "Tip: Please use the mouse to drag out the avatar selection in the image"},
        {"yaheifont", "Microsoft YaHei"},
        {"strSendOTAPrompt", "Sending OTA data to base, please wait..."},
        {"baseNoAnswerMsg", "The NFC base did not answer. Check the connection and try again."},
    };
    StringTable table;
    for (const auto& c : cases) {
        // With no translation applied, the current text and the English text must agree for each
        // row.
        EXPECT_EQ(s(table.text(QString::fromLatin1(c.key))), s(c.english)) << c.key;
        EXPECT_EQ(s(table.englishText(QString::fromLatin1(c.key))), s(c.english)) << c.key;
    }
}

TEST(StringTable, UseSitesSeeTheTextCurrentAtTheMomentOfUse)
{
    StringTable table;
    EXPECT_EQ(table.text(u"BTNSENDCAPTION"), "Send"); // keys without case
    // The translation keys are given in lower case and still reach the mixed-case entries. The
    // empty value counts as a translation, and a key the table lacks is dropped with no effect.
    table.applyTranslations({{"btnsendcaption", QString::fromUtf8("发送")}, {"btnnewcaption", QString()},
                             {"notakey", "ignored"}});
    EXPECT_EQ(table.text(u"btnSendCaption"), QString::fromUtf8("发送"));
    EXPECT_EQ(table.text(u"btnNewCaption"), QString()) << "an empty translation is a translation";
    EXPECT_EQ(table.text(u"btnOpenCaption"), "Open");
    // A second apply replaces the whole set. btnSendCaption is absent from it, so it falls back to
    // English instead of keeping the earlier translation.
    table.applyTranslations({{"btnopencaption", "Ouvrir"}});
    EXPECT_EQ(table.text(u"btnSendCaption"), "Send") << "applying starts from the defaults";
    EXPECT_EQ(table.text(u"btnOpenCaption"), "Ouvrir");
    table.resetToDefaults();
    EXPECT_EQ(table.text(u"btnOpenCaption"), "Open");
}

TEST(StringTable, FormatFillsPercentSInOrder)
{
    StringTable table;
    EXPECT_EQ(table.format(u"strCurrentVersion", {"1.2"}), "Current firmware version: 1.2");
    // Worked case: with {"a", "b"}, each %s takes the next argument in order, %% collapses to one
    // percent sign and %d is left untouched. With no arguments, every %s becomes empty.
    table.applyTranslations({{"strlatestversion", "%s of %s, 100%% %d"}});
    EXPECT_EQ(table.format(u"strLatestVersion", {"a", "b"}), "a of b, 100% %d");
    EXPECT_EQ(table.format(u"strLatestVersion", {}), " of , 100% %d");
}

TEST(StringTable, UnknownKeyShowsItselfAndIsTraced)
{
    QStringList traces;
    // The sink collects every debug trace while this scope lasts, so exactly one trace must come
    // from the unknown lookup and none from building the table.
    ScopedDebugOutputSink sink([&](const QString& t) { traces << t; });
    StringTable table;
    // An unknown key is shown as the key itself, so the missing entry stays visible in the
    // interface.
    EXPECT_EQ(table.text(u"btnNoSuchCaption"), "btnNoSuchCaption");
    EXPECT_FALSE(table.contains(u"btnNoSuchCaption"));
    ASSERT_EQ(traces.size(), 1);
    EXPECT_TRUE(traces[0].contains("btnNoSuchCaption"));
}

TEST(StringTable, ChineseTextsUseFullWidthColons)
{
    // One colon style a language: a Chinese label or message never mixes in an ASCII colon
    // (addresses and times, which need one, are not in the table).
    for (const StringTableRow& row : stringTableRows()) {
        const QString chinese = QString::fromUtf16(row.chinese);
        // The pattern matches an ASCII colon that follows anything other than an ASCII letter or
        // digit, or that ends the text. A colon after a Chinese character fails the check, while
        // "C:" inside a text passes.
        EXPECT_FALSE(chinese.contains(QRegularExpression(QStringLiteral("[^0-9A-Za-z]:|:$"))))
            << row.key << ": " << chinese.toStdString();
    }
}
