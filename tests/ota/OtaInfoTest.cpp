/*
 * Tests the update-check parsing code. A parameter table checks versionToWord on accepted and
 * refused version strings, and a further test checks its ordering. Two tests check OtaInfo::parse
 * on full replies and on replies with one description missing. A second table checks that
 * malformed replies throw KvellisError with a message naming the fault. Each table's PrintTo gives
 * readable case names in test output.
 */
#include "ota/OtaInfo.h"

#include "log/KvellisError.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <ostream>

namespace {

struct VersionCase {
    const char* text;
    // Any negative value marks a string that must throw KvellisError.
    int word; // -1: an error
};

void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << '"' << c.text << "\" -> ";
    if (c.word < 0)
        *os << "error";
    else
        *os << "0x" << std::hex << std::setw(4) << std::setfill('0') << c.word << std::dec;
}

class OtaVersionToWordTable : public ::testing::TestWithParam<VersionCase> {};

TEST_P(OtaVersionToWordTable, MakesTheWordOrRefuses)
{
    const VersionCase& c = GetParam();
    if (c.word < 0) {
        EXPECT_THROW(versionToWord(QString::fromUtf8(c.text)), KvellisError) << c.text;
    } else {
        EXPECT_EQ(versionToWord(QString::fromUtf8(c.text)), c.word) << c.text;
    }
}

// The expected words put the first part in the high byte and the second in the low byte, each
// taken modulo 256: "2.10" gives 0x020A, "1.300" gives 0x0100 plus 300 mod 256 (0x2C), and "256.1"
// gives 0x0001. Parts after the second are ignored ("1.2.x"), and leading zeros are accepted
// ("007.08"). Signs, spaces, commas, one part only and an over-long number are refused.
INSTANTIATE_TEST_SUITE_P(OtaVersions, OtaVersionToWordTable,
                         ::testing::Values(VersionCase{"1.8", 0x0108}, VersionCase{"2.10", 0x020A},
                                           VersionCase{"1.9", 0x0109}, VersionCase{"1.10", 0x010A},
                                           VersionCase{"1.2.7", 0x0102}, VersionCase{"1.300", 0x012C},
                                           VersionCase{"256.1", 0x0001}, VersionCase{"0.0", 0},
                                           VersionCase{"007.08", 0x0708}, VersionCase{"1.2.x", 0x0102},
                                           VersionCase{"1", -1}, VersionCase{"", -1}, VersionCase{"a.b", -1},
                                           VersionCase{"1.", -1}, VersionCase{".2", -1}, VersionCase{"-1.2", -1},
                                           VersionCase{"+1.2", -1}, VersionCase{"1.0x2", -1},
                                           VersionCase{" 1.2", -1}, VersionCase{"1,2", -1},
                                           VersionCase{"1.99999999999", -1}));

TEST(OtaVersionToWord, ComparesNumericallyAndNeverOffersADowngrade)
{
    // 0x0109 is less than 0x010A, so the minor part compares as a number and not as text.
    EXPECT_LT(versionToWord("1.9"), versionToWord("1.10"));
    // The third part is dropped, so both words are 0x0102, and 1.2.7 is never ranked above 1.2.
    EXPECT_GE(versionToWord("1.2"), versionToWord("1.2.7"));
    EXPECT_GT(versionToWord("2.0"), versionToWord("1.9"));
}

// Members come in no fixed order, and unknown members ("extra", "more") must be skipped, including
// nested arrays and null.
const char* const kFullReply = R"({"extra":[1,2,{"x":null}],"filemd5":"0123456789abcdef0123456789ABCDEF",
  "desc_cn":"修复了若干问题","filesize":70000,"fileurl":"https://h/fw/badge_v1.3.bin",
  "version":"1.3.1","desc_en":"Fixes","more":true})";

TEST(OtaInfoParse, ReadsMembersByNameInAnyOrderWithExtras)
{
    const OtaInfo info = OtaInfo::parse(QString::fromUtf8(kFullReply));
    EXPECT_EQ(info.version, "1.3.1");
    EXPECT_EQ(info.fileUrl, "https://h/fw/badge_v1.3.bin");
    EXPECT_EQ(info.fileSize, 70000);
    EXPECT_EQ(info.fileMd5, "0123456789abcdef0123456789ABCDEF");
    // Ids 1033 and 2052 select desc_en and desc_cn. Any other id, 0 included, gives an empty
    // string and no error.
    EXPECT_EQ(info.description(1033), "Fixes");
    EXPECT_EQ(info.description(2052), QString::fromUtf8("修复了若干问题"));
    EXPECT_EQ(info.description(1031), QString());
    EXPECT_EQ(info.description(0), QString());
}

TEST(OtaInfoParse, MissingDescriptionIsAnErrorOnlyWhenItIsTheOneNeeded)
{
    const OtaInfo info = OtaInfo::parse(
        R"({"version":"1.3","fileurl":"https://h/a.bin","filesize":1,"filemd5":"0123456789abcdef0123456789abcdef","desc_en":"E"})");
    EXPECT_EQ(info.description(1033), "E");
    // desc_cn is missing, so asking for it throws; 1040 is not a supported id, so it returns empty
    // and does not throw.
    EXPECT_THROW(info.description(2052), KvellisError);
    EXPECT_EQ(info.description(1040), QString());
}

struct BadReply {
    const char* name;
    const char* text;
    const char* expectedInMessage;
};

void PrintTo(const BadReply& c, std::ostream* os)
{
    *os << c.name;
}

class OtaInfoParseErrors : public ::testing::TestWithParam<BadReply> {};

TEST_P(OtaInfoParseErrors, RefusesWithAClearMessage)
{
    const BadReply& c = GetParam();
    try {
        OtaInfo::parse(QString::fromUtf8(c.text));
        FAIL() << c.name << ": accepted";
    } catch (const KvellisError& e) {
        // Only a substring is checked, so the rest of the message may change wording.
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expectedInMessage))) << c.name << ": " << e.what();
    }
}

// Adjacent string literals join, so "{" GOOD_REST "}" forms one JSON object holding the three
// members that other cases leave valid.
#define GOOD_REST R"("fileurl":"https://h/a.bin","filesize":10,"filemd5":"0123456789abcdef0123456789abcdef")"

INSTANTIATE_TEST_SUITE_P(
    OtaReplies, OtaInfoParseErrors,
    ::testing::Values(
        BadReply{"html", "<html><body><h1>Not Found</h1></body></html>", "not a JSON object"},
        BadReply{"empty", "", "empty"},
        BadReply{"array", R"([{"version":"1.2"}])", "not a JSON object"},
        BadReply{"text", R"("1.2")", "not a JSON object"},
        BadReply{"noVersion", "{" GOOD_REST "}", "\"version\" is missing"},
        BadReply{"versionNumber", R"({"version":1.2,)" GOOD_REST "}", "\"version\" is a number"},
        BadReply{"noUrl", R"({"version":"1.2","filesize":10,"filemd5":"0123456789abcdef0123456789abcdef"})",
                 "\"fileurl\" is missing"},
        BadReply{"noSize", R"({"version":"1.2","fileurl":"https://h/a.bin","filemd5":"0123456789abcdef0123456789abcdef"})",
                 "\"filesize\" is missing"},
        BadReply{"sizeText", R"({"version":"1.2","fileurl":"https://h/a.bin","filesize":"10","filemd5":"0123456789abcdef0123456789abcdef"})",
                 "\"filesize\" is a text"},
        BadReply{"sizeFraction", R"({"version":"1.2","fileurl":"https://h/a.bin","filesize":10.5,"filemd5":"0123456789abcdef0123456789abcdef"})",
                 "\"filesize\""},
        BadReply{"sizeNegative", R"({"version":"1.2","fileurl":"https://h/a.bin","filesize":-1,"filemd5":"0123456789abcdef0123456789abcdef"})",
                 "\"filesize\""},
        BadReply{"noMd5", R"({"version":"1.2","fileurl":"https://h/a.bin","filesize":10})", "\"filemd5\" is missing"},
        BadReply{"md5Short", R"({"version":"1.2","fileurl":"https://h/a.bin","filesize":10,"filemd5":"abc"})",
                 "\"filemd5\" is not 32"},
        BadReply{"descNumber", R"({"version":"1.2","desc_en":5,)" GOOD_REST "}", "\"desc_en\" is a number"}),
    [](const ::testing::TestParamInfo<BadReply>& info) { return std::string(info.param.name); });

} // namespace
