/*
 * Checks the ASCII-only text helpers: trimming of blanks and control bytes, case changes and
 * case-insensitive comparison, FindText positions, 64-bit IntToStr, and splitting with or without
 * empty fields.
 */
#include "text/Strings.h"

#include <gtest/gtest.h>

#include <limits>

namespace tessel::text {
namespace {

TEST(Strings, TrimRemovesBlanksAndControlCharacters) {
    EXPECT_EQ(Trim(" \t\r\n name \x01\r\n"), "name");
    EXPECT_EQ(Trim("  inner  space  "), "inner  space");
    EXPECT_EQ(Trim("\t \r\n"), "");
    EXPECT_EQ(TrimLeft("  a  "), "a  ");
    EXPECT_EQ(TrimRight("  a  "), "  a");
    // Bytes above 127 are text, not blanks.
    EXPECT_EQ(Trim("\xB0x\xA0"), "\xB0x\xA0");
}

TEST(Strings, CaseChangesTouchAsciiOnly) {
    // Bytes above 127 pass through case changes unchanged, so FindText later treats E9 and C9 as
    // different bytes.
    EXPECT_EQ(UpperCase("abc-XYZ\xE9"), "ABC-XYZ\xE9");
    EXPECT_EQ(LowerCase("ABC-xyz\xC9"), "abc-xyz\xC9");
    EXPECT_TRUE(SameText("FtpServer", "FTPserver"));
    EXPECT_FALSE(SameText("FtpServer", "FtpServer2"));
    EXPECT_TRUE(StartsText("who", "WHOIS"));
    EXPECT_FALSE(StartsText("whois", "WHO"));
    EXPECT_TRUE(EndsText(".LNK", "shortcut.lnk"));
    EXPECT_EQ(FindText("Hello %DayTotal", "%DAYTOTAL"), 6u);
    EXPECT_EQ(FindText("abc", "abcd"), std::string_view::npos);
}

TEST(Strings, FindTextFindsTheFirstPlaceInEitherCase) {
    // The %%DATE% case shows that the first match wins even when a later one also fits.
    const struct {
        std::string_view s, needle;
        std::size_t at;
    } cases[] = {
        {"%", "%", 0},
        {"x%", "%d", std::string_view::npos},  // a first byte too near the end
        {"%d %DATE", "%date", 3},
        {"%%DATE%", "%DATE", 1},
        {"aXbxB", "xb", 1},
        {"aXaxB", "XB", 3},
        {"xyz", "", 0},
        {"ab\xE9", "B\xE9", 1},
        {"ab\xE9", "B\xC9", std::string_view::npos},
    };
    // An empty needle is found at 0, and a needle longer than what remains of the text is not
    // found.
    for (const auto& c : cases) EXPECT_EQ(FindText(c.s, c.needle), c.at) << c.s << " / " << c.needle;
}

TEST(Strings, IntToStrCovers64Bits) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(6000000000LL), "6000000000");
    EXPECT_EQ(IntToStr(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(Strings, SplitKeepsOrMergesEmptyFields) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Split("a||b|", '|'), (V{"a", "", "b", ""}));
    // Keep mode returns an empty field between adjacent separators and after a trailing one; Skip
    // drops them, and splitting empty text with Skip gives no fields.
    EXPECT_EQ(Split("a||b|", '|', EmptyFields::Skip), (V{"a", "b"}));
    EXPECT_EQ(Split("", ',', EmptyFields::Skip), V{});
    EXPECT_EQ(Split("one", ','), V{"one"});
    // SplitWords splits on runs of blanks and tabs and ignores blanks at both ends.
    EXPECT_EQ(SplitWords("  MDTM\t20240101 00  file "), (V{"MDTM", "20240101", "00", "file"}));
    EXPECT_EQ(Join({"a", "b", "c"}, ", "), "a, b, c");
}

}  // namespace
}  // namespace tessel::text
