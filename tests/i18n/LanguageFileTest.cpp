/*
 * Tests LanguageFile::parse and load on the shipped language.dat and on hand-made bytes. A
 * parameterized test re-encodes the shipped text as UTF-8 or UTF-16 with a byte-order mark, or as
 * per-section ANSI code pages without one, and checks that the detected encoding, sections and
 * values come back the same. Other tests pin how lines and values are read, show that UTF-8
 * without a mark is decoded as ANSI, and list malformed inputs that must be refused with a
 * one-line reason.
 */
#include "I18nTestSupport.h"

#include "i18n/LanguageFile.h"
#include "i18n/StringTable.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <ostream>

namespace {
// Requires the UTF-8 mark and returns the text after its three bytes, so callers can put the text
// under any other mark.
QString shippedText()
{
    const QByteArray bytes = readBytes(shippedLanguageFile());
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "the shipped file is UTF-8 with a byte-order mark";
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8.decode(bytes.mid(3));
    EXPECT_FALSE(utf8.hasError());
    return text;
}

// Without a mark each locale section's lines are in that locale's ANSI code page
// and everything else in the system's (ASCII here).
QByteArray encodeAnsiBySection(const QString& text)
{
    QByteArray out;
    // Lines before the first section, and every section header line, go out as ISO-8859-1.
    const char* codec = "ISO-8859-1";
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        const QString t = line.trimmed();
        if (t.startsWith(u'[') && t.endsWith(u']')) {
            const QString name = t.mid(1, t.size() - 2).trimmed();
            // [2052] switches later lines to GBK and [1033] to windows-1252; any other name falls
            // back to ISO-8859-1.
            codec = name == u"2052" ? "GBK" : name == u"1033" ? "windows-1252" : "ISO-8859-1";
            out += encode("ISO-8859-1", line);
        } else {
            out += encode(codec, line);
        }
        // A CRLF follows every piece of the split, the last one included.
        out += "\r\n";
    }
    return out;
}

struct EncodingCase {
    const char* name;
    LanguageFile::Encoding encoding;
};

// gtest prints a parameter through this, so test names and failures show the case name.
void PrintTo(const EncodingCase& c, std::ostream* os)
{
    *os << c.name;
}

class LanguageFileEncodings : public ::testing::TestWithParam<EncodingCase> {};

// The shipped translations, plus a continued 1033 section with a character outside
// ASCII, read the same whatever the encoding of the file.
TEST_P(LanguageFileEncodings, GiveTheSameTexts)
{
    // The appended [1033] header repeats a name already in the file, so it continues that section,
    // as the count of two languages below confirms; its values hold characters outside ASCII.
    const QString text = shippedText()
        + QStringLiteral("\r\n[1033]\r\nbtnSendCaption=\"S\u00e9nd\"\r\nbtnNewCaption=\"\u20acuro\"");
    QByteArray bytes;
    switch (GetParam().encoding) {
    case LanguageFile::Encoding::Utf8Bom: bytes = "\xEF\xBB\xBF" + text.toUtf8(); break;
    case LanguageFile::Encoding::Utf16LeBom: bytes = "\xFF\xFE" + encode("UTF-16LE", text); break;
    case LanguageFile::Encoding::Utf16BeBom: bytes = "\xFE\xFF" + encode("UTF-16BE", text); break;
    case LanguageFile::Encoding::Ansi: bytes = encodeAnsiBySection(text); break;
    }
    // Proves the ANSI fixture really carries GBK bytes for a known Chinese text, rather than some
    // fallback encoding.
    if (GetParam().encoding == LanguageFile::Encoding::Ansi) {
        ASSERT_TRUE(bytes.contains(encode("GBK", QString::fromUtf8("发送")))) << "the fixture really is GBK";
    }

    QString error;
    const auto file = LanguageFile::parse(bytes, &error);
    ASSERT_TRUE(file) << s(error);
    EXPECT_EQ(file->encoding(), GetParam().encoding);
    ASSERT_EQ(file->languages().size(), 2);
    EXPECT_EQ(file->languages()[0].localeId, 1033);
    EXPECT_EQ(file->languages()[1].localeId, 2052);

    const LanguageSection* zh = file->language(2052);
    ASSERT_NE(zh, nullptr);
    // Every built-in row must have a 2052 value equal to its Chinese column.
    for (const StringTableRow& row : stringTableRows()) {
        const QString key = QString::fromLatin1(row.key);
        ASSERT_TRUE(zh->contains(key)) << row.key;
        EXPECT_EQ(s(zh->value(key)), s(QString::fromUtf16(row.chinese))) << row.key;
    }
    // With the loop above, equal counts mean the 2052 section holds exactly the table's keys.
    EXPECT_EQ(zh->keys.size(), int(stringTableRows().size())) << "no key without a table entry";
    EXPECT_EQ(file->language(1033)->value(u"btnSendCaption"), QString::fromUtf16(u"S\u00e9nd"));
    EXPECT_EQ(file->language(1033)->value(u"btnNewCaption"), QString::fromUtf16(u"\u20acuro"));
}

// Empty prefix; each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(, LanguageFileEncodings,
                         ::testing::Values(EncodingCase{"Utf8Bom", LanguageFile::Encoding::Utf8Bom},
                                           EncodingCase{"Utf16LeBom", LanguageFile::Encoding::Utf16LeBom},
                                           EncodingCase{"Utf16BeBom", LanguageFile::Encoding::Utf16BeBom},
                                           EncodingCase{"AnsiGbk", LanguageFile::Encoding::Ansi}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LanguageFile, LineAndValueRules)
{
    // Each line tests one rule. A pair before any section is dropped, blanks around keys and
    // values are trimmed, ';' lines and lines without '=' are skipped, a lone LF or CR also ends a
    // line, and the first of keys differing only in case wins. A header with blanks inside
    // continues [2052], and the custom resource strings header in any case opens a separate group.
    const QByteArray bytes = "\xEF\xBB\xBF"
        "stray=\"before any section\"\r\n"
        "[2052]\r\n"
        "  \tsend  =   \"Send it\"   \r\n"
        "; open=\"commented out\"\r\n"
        "open=\"first\"\n"
        "OPEN=\"second\"\r"
        "no equals sign here\r\n"
        "\r\n"
        "blankN=\"a \\nb\"\r\n"
        "blankUpperN=\"a \\Nb\"\r\n"
        "twoBreaks=\"x \\n \\n\"\r\n"
        "escaped=\"a\\\\nb\"\r\n"
        "blankEscaped=\"a \\\\nb\"\r\n"
        "path=\"C:\\dir\\name\"\r\n"
        "unquoted=unquoted\r\n"
        "empty=\"\"\r\n"
        "oneChar=x\r\n"
        "nothing=\r\n"
        "inner=\"   say \"hi\"   \"\r\n"
        "equals=\"a=b\"\r\n"
        "[ 2052 ]\r\n"
        "cancel=\"continued\"\r\n"
        "Send=\"late duplicate\"\r\n"
        "[custom resource strings]\r\n"
        "ok=\"group only\"\r\n";
    QString error;
    const auto file = LanguageFile::parse(bytes, &error);
    ASSERT_TRUE(file) << s(error);
    // "[ 2052 ]" is trimmed to 2052, so its pairs join the first section rather than forming a
    // second one.
    ASSERT_EQ(file->languages().size(), 1) << "a section of the same name continues the first";
    const LanguageSection& zh = file->languages()[0];

    // The first and last characters of a value are dropped whether or not they are quotes:
    // unquoted gives nquote, and oneChar and nothing give empty. A blank then \n or \N becomes
    // CRLF, the blank included. A doubled backslash before n becomes one backslash and n, with no
    // break even after a blank. Other backslashes stay.
    const struct {
        const char* key;
        QString value;
    } cases[] = {
        {"send", "Send it"},
        {"SEND", "Send it"},
        {"open", "first"},
        {"blankN", "a\r\nb"},
        {"blankUpperN", "a\r\nb"},
        {"twoBreaks", "x\r\n\r\n"},
        {"escaped", "a\\nb"},
        {"blankEscaped", "a \\nb"},
        {"path", "C:\\dir\\name"},
        {"unquoted", "nquote"},
        {"empty", ""},
        {"oneChar", ""},
        {"nothing", ""},
        {"inner", "   say \"hi\"   "},
        {"equals", "a=b"},
        {"cancel", "continued"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(zh.contains(QString::fromLatin1(c.key))) << c.key;
        EXPECT_EQ(s(zh.value(QString::fromLatin1(c.key))), s(c.value)) << c.key;
    }
    EXPECT_FALSE(zh.contains(u"stray"));
    EXPECT_FALSE(zh.contains(u"no equals sign here"));
    // A key keeps the spelling of its first occurrence, and the later OPEN adds no second key.
    EXPECT_EQ(zh.keys.first(), "send");
    EXPECT_EQ(zh.keys.filter(QRegularExpression("^open$", QRegularExpression::CaseInsensitiveOption)).size(), 1);
    // The group's pairs are kept apart and never enter a language section.
    EXPECT_EQ(file->customResourceStrings().value(u"ok"), "group only");
    EXPECT_FALSE(zh.contains(u"ok"));
}

TEST(LanguageFile, Utf8WithoutAMarkIsReadAsAnsi)
{
    const QByteArray utf8 = QString::fromUtf8("发送").toUtf8();
    QString error;
    // With no mark, the bytes of the [2052] section are decoded as GBK, the ANSI code page of that
    // locale.
    const auto file = LanguageFile::parse("[2052]\r\nk=\"" + utf8 + "\"\r\n", &error);
    ASSERT_TRUE(file) << s(error);
    QStringDecoder gbk("GBK", QStringConverter::Flag::Stateless);
    // The expected text is the quoted value decoded as GBK with the quote characters then cut off,
    // and it must differ from the original.
    const QString asGbk = QString(gbk.decode("\"" + utf8 + "\"")).mid(1).chopped(1);
    EXPECT_EQ(file->language(2052)->value(u"k"), asGbk);
    EXPECT_NE(asGbk, QString::fromUtf8("发送"));
}

struct RejectedCase {
    const char* name;
    QByteArray bytes;
    QString reasonPart;
};

void PrintTo(const RejectedCase& c, std::ostream* os)
{
    *os << c.name;
}

class LanguageFileRejected : public ::testing::TestWithParam<RejectedCase> {};

TEST_P(LanguageFileRejected, WithAOneLineReason)
{
    QString error;
    EXPECT_FALSE(LanguageFile::parse(GetParam().bytes, &error));
    EXPECT_TRUE(error.contains(GetParam().reasonPart)) << s(error);
    EXPECT_FALSE(error.contains(u'\n'));
}

// Section names must be decimal numbers that are not negative and not too large. The reason quotes
// the trimmed name and gives the line, counting from 1 and including comment lines. Invalid UTF-8
// after a UTF-8 mark names its line. A UTF-16 mark before an odd number of bytes is refused; the
// explicit length 5 keeps the embedded zero byte.
INSTANTIATE_TEST_SUITE_P(
    , LanguageFileRejected,
    ::testing::Values(
        RejectedCase{"WordSection", "[2052]\r\nk=\"v\"\r\n[Chinese]\r\n", "line 3: section name \"Chinese\""},
        RejectedCase{"NegativeLocale", "[-1]\r\n", "line 1: section name \"-1\""},
        RejectedCase{"LocaleTooLarge", "[99999999999]\r\n", "\"99999999999\""},
        RejectedCase{"EmptySectionName", "; x\r\n[ ]\r\n", "line 2: section name \"\""},
        RejectedCase{"NumberWithSuffix", "[2052x]\r\n", "\"2052x\""},
        RejectedCase{"BadUtf8", "\xEF\xBB\xBF[2052]\r\nk=\"\xC3\x28\"\r\n", "line 2: bytes that are not valid UTF-8"},
        RejectedCase{"OddUtf16", QByteArray("\xFF\xFE[\0" "2", 5), "odd number of bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// load prefixes its reason with the path and a colon and a blank.
TEST(LanguageFile, LoadNamesTheFileInItsReason)
{
    QString error;
    EXPECT_FALSE(LanguageFile::load(QStringLiteral("/nonexistent/language.dat"), &error));
    EXPECT_TRUE(error.startsWith("/nonexistent/language.dat: ")) << s(error);
}
} // namespace
