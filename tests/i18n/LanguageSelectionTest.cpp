/*
 * Tests initializeLanguage and Localizer with language.dat and config.xml written into a temporary
 * folder. Each selection case lays out the files, runs initializeLanguage with a Localizer over a
 * fresh StringTable, and checks the chosen id, the locale the localizer ends on, the image-message
 * language, the send caption and the number of debug traces. The Localizer tests drive
 * setFileName, setActive and setLocale directly: a locale missing from the file, or deactivation,
 * brings back the default texts, and a [0] section is applied like any other language.
 */
#include "I18nTestSupport.h"

#include "i18n/LanguageSelection.h"
#include "i18n/Localizer.h"
#include "i18n/StringTable.h"
#include "log/DebugOutput.h"

#include <QDir>
#include <QTemporaryDir>

#include <ostream>

namespace {
// A file with a mark and only a 2052 section: a translated send caption, an empty new caption, and
// a wrongMsg2 holding a blank before \n and then a doubled backslash before n.
const QByteArray kOnly2052 = "\xEF\xBB\xBF[2052]\r\nbtnSendCaption=\"\xE5\x8F\x91\xE9\x80\x81\"\r\nbtnNewCaption=\"\"\r\n"
                             "wrongMsg2=\"\xE8\xAE\xA4\xE8\xAF\x81 \\n\\\\n\"\r\n";
// A word section after a valid one makes parse refuse the whole file.
const QByteArray kMalformed = "[2052]\r\nbtnSendCaption=\"x\"\r\n[zh-CN]\r\n";

// Wraps a fragment in the Config root, beside an empty Product element.
QByteArray configWith(const QByteArray& general)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n" + general + "\n<Product/>\n</Config>\n";
}

enum class LanguageFileKind { None, Shipped, Only2052, Malformed };

struct SelectionCase {
    const char* name;
    LanguageFileKind file;
    QByteArray config; // empty: no config.xml
    int expectedLanguageId;
    int expectedLocale;
    ImageMessageLanguage expectedImageMessages;
    QString expectedSend;
    // Number of debug traces expected; zero also means choice.problem is empty.
    int expectedTraces;
};

void PrintTo(const SelectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class LanguageSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(LanguageSelection, FollowsTheFilesBesideTheProgram)
{
    const SelectionCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    switch (c.file) {
    case LanguageFileKind::None: break;
    case LanguageFileKind::Shipped: writeBytes(dir.filePath("language.dat"), readBytes(shippedLanguageFile())); break;
    case LanguageFileKind::Only2052: writeBytes(dir.filePath("language.dat"), kOnly2052); break;
    case LanguageFileKind::Malformed: writeBytes(dir.filePath("language.dat"), kMalformed); break;
    }
    if (!c.config.isEmpty())
        writeBytes(dir.filePath("config.xml"), c.config);

    QStringList traces;
    // Collects every debug trace while the test runs, so they can be counted and joined into the
    // failure message.
    ScopedDebugOutputSink sink([&](const QString& t) { traces << t; });
    StringTable table;
    Localizer localizer(table);
    const LanguageChoice choice = initializeLanguage(localizer, dir.path());

    EXPECT_EQ(choice.languageId, c.expectedLanguageId);
    EXPECT_EQ(localizer.locale(), c.expectedLocale);
    EXPECT_EQ(choice.imageMessages, c.expectedImageMessages);
    EXPECT_EQ(s(table.text(u"btnSendCaption")), s(c.expectedSend));
    ASSERT_EQ(traces.size(), c.expectedTraces) << s(traces.join(" | "));
    EXPECT_EQ(choice.problem.isEmpty(), c.expectedTraces == 0);
    if (c.expectedTraces > 0) {
        EXPECT_FALSE(traces[0].contains(u'\n'));
    }
    // Locale 0 means nothing was applied, so a second key must keep its English default too.
    if (c.expectedLocale == 0) {
        EXPECT_EQ(table.text(u"btnNewCaption"), "New");
    }
}

const QByteArray kConfig2052 = configWith("<General><LanguageID>2052</LanguageID></General>");
const QByteArray kConfig1033 = configWith("<General><LanguageID>1033</LanguageID></General>");

// 2052 gives Chinese image messages and 1033 English. An id missing from the file or outside these
// two is still reported as chosen, but the locale stays 0 without a trace. A malformed file keeps
// the configured id with one trace. A missing, broken, non-numeric or misplaced LanguageID gives
// id 0 and one trace.
INSTANTIATE_TEST_SUITE_P(
    , LanguageSelection,
    ::testing::Values(
        // Without the translation file config.xml is not even read.
        SelectionCase{"NoFile", LanguageFileKind::None, kConfig2052, 0, 0, ImageMessageLanguage::Unchanged, "Send", 0},
        SelectionCase{"Chinese", LanguageFileKind::Shipped, kConfig2052, 2052, 2052, ImageMessageLanguage::Chinese,
                      QString::fromUtf8("发送"), 0},
        SelectionCase{"English", LanguageFileKind::Shipped, kConfig1033, 1033, 1033, ImageMessageLanguage::English,
                      "Send", 0},
        SelectionCase{"NamesInAnyCase", LanguageFileKind::Shipped,
                      configWith("<general>\n  <languageid> 2052 </languageid>\n</general>"), 2052, 2052,
                      ImageMessageLanguage::Chinese, QString::fromUtf8("发送"), 0},
        SelectionCase{"LocaleNotInFile", LanguageFileKind::Only2052, kConfig1033, 1033, 0,
                      ImageMessageLanguage::Unchanged, "Send", 0},
        SelectionCase{"OtherLocale", LanguageFileKind::Shipped,
                      configWith("<General><LanguageID>1041</LanguageID></General>"), 1041, 0,
                      ImageMessageLanguage::Unchanged, "Send", 0},
        SelectionCase{"MalformedFile", LanguageFileKind::Malformed, kConfig2052, 2052, 0,
                      ImageMessageLanguage::Unchanged, "Send", 1},
        SelectionCase{"NoConfig", LanguageFileKind::Shipped, QByteArray(), 0, 0, ImageMessageLanguage::Unchanged,
                      "Send", 1},
        SelectionCase{"BrokenConfig", LanguageFileKind::Shipped, "<Config><General><LanguageID>20", 0, 0,
                      ImageMessageLanguage::Unchanged, "Send", 1},
        SelectionCase{"LanguageIdNotANumber", LanguageFileKind::Shipped,
                      configWith("<General><LanguageID>Chinese</LanguageID></General>"), 0, 0,
                      ImageMessageLanguage::Unchanged, "Send", 1},
        // LanguageID must be a child of General, General a child of the root.
        SelectionCase{"LanguageIdElsewhere", LanguageFileKind::Shipped,
                      configWith("<LanguageID>2052</LanguageID><Other><General><LanguageID>2052</LanguageID>"
                                 "</General></Other><General/>"),
                      0, 0, ImageMessageLanguage::Unchanged, "Send", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Localizer, AppliesValuesOfTheActiveLanguageOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeBytes(dir.filePath("language.dat"), kOnly2052);
    StringTable table;
    Localizer localizer(table);
    localizer.setFileName(dir.filePath("language.dat"));
    // Activation must succeed once a file name is set; on failure lastError holds the reason.
    ASSERT_TRUE(localizer.setActive(true)) << s(localizer.lastError());

    localizer.setLocale(2052);
    EXPECT_EQ(localizer.locale(), 2052);
    EXPECT_EQ(table.text(u"btnSendCaption"), QString::fromUtf8("发送"));
    EXPECT_EQ(table.text(u"btnNewCaption"), QString()) << "an empty pair of quotes gives an empty text";
    EXPECT_EQ(table.text(u"wrongMsg2"), QString::fromUtf8("认证\r\n\\n")) << "a value may show as two lines";
    EXPECT_EQ(table.text(u"btnOpenCaption"), "Open") << "a key missing from the section keeps its default";

    // 1033 has no section in this file, so the locale drops to 0 and every text goes back to its
    // default.
    localizer.setLocale(1033);
    EXPECT_EQ(localizer.locale(), 0);
    EXPECT_EQ(table.text(u"btnSendCaption"), "Send");
    EXPECT_EQ(table.text(u"btnNewCaption"), "New");

    // Deactivating with a locale set also resets it to 0 and brings back the defaults.
    localizer.setLocale(2052);
    localizer.setActive(false);
    EXPECT_EQ(localizer.locale(), 0);
    EXPECT_EQ(table.text(u"btnSendCaption"), "Send");
}

TEST(Localizer, CustomResourceStringsSectionDoesNotTranslate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A custom resource strings group and a language section numbered 0, each setting a different
    // key.
    writeBytes(dir.filePath("language.dat"),
               "[Custom Resource Strings]\r\nbtnSendCaption=\"group\"\r\n[0]\r\nbtnNewCaption=\"zero\"\r\n");
    StringTable table;
    Localizer localizer(table);
    localizer.setFileName(dir.filePath("language.dat"));
    ASSERT_TRUE(localizer.setActive(true)) << s(localizer.lastError());
    EXPECT_EQ(localizer.file()->customResourceStrings().value(u"btnSendCaption"), "group");
    // Applies only section [0]; the group's value for btnSendCaption never reaches the table.
    localizer.setLocale(0);
    EXPECT_EQ(table.text(u"btnSendCaption"), "Send");
    EXPECT_EQ(table.text(u"btnNewCaption"), "zero") << "a section [0] is a language like any other";
}
} // namespace
