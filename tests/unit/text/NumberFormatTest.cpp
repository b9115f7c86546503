/*
 * Tests the number formatting and parsing functions of Regional.h: FormatFloat patterns, fixed
 * decimals, shortest round-trip text, and the Def readers that return a fallback on bad input.
 * Each test runs under RegionalTest, so separators changed by UseEuropeanSettings are reset
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RegionalFixture.h"
#include "text/Regional.h"

namespace tessel::text {
namespace {

using Numbers = RegionalTest;

TEST_F(Numbers, FormatFloatPatterns) {
    struct Case {
        const char* pattern;
        double value;
        const char* expected;
    };
    // In patterns, 0 forces a digit, # shows one only when needed, a comma turns on thousands
    // grouping, and semicolons start the negative and zero sections. Text after the digits, quoted
    // or not, is copied, and # alone prints nothing for zero. The zero section is picked after
    // rounding, so 0.001 at two decimals gives zero; the negative section prints the magnitude, so
    // -5 under (0) is (5).
    const Case cases[] = {
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0.00", 0, "0.00"},
        {"#,##0.00", 0.005, "0.01"},  // halves round away from zero
        {"#,##0.00", -1234.5, "-1,234.50"},
        {"#,##0.00", 6000000000.0, "6,000,000,000.00"},
        {"#,##0.00", 123, "123.00"},
        {"#,##0", 999.5, "1,000"},
        {"#,##0", 123, "123"},
        {"#,##0", 0.4, "0"},
        {"#0", 2.5, "3"},
        {"#0", 0, "0"},
        {"0", 7.49, "7"},
        {"0", -7.5, "-8"},
        {"0.00", 0.125, "0.13"},
        {"0.00", 2.675, "2.67"},  // the double is 2.67499999...
        {"0.00", -0.001, "0.00"}, // no negative zero
        {"#,##0.00 MB", 1536.0, "1,536.00 MB"},
        {"#,##0.00 \"KB\"", 2.0, "2.00 KB"},
        {"#,##0.##", 1.5, "1.5"},
        {"#,##0.##", 2, "2"},
        {"0.0#", 1.256, "1.26"},
        {"0.0#", 1.2, "1.2"},
        {"000", 7, "007"},
        {"#", 0, ""},
        {"0;(0)", -5, "(5)"},
        {"0.00;-0.00;'zero'", 0.001, "zero"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatFloat(c.pattern, c.value), c.expected) << c.pattern << " " << c.value;
    }
}

TEST_F(Numbers, FixedDecimalsLikePrintf) {
    // 12.5 with no decimals gives 13, and a tiny negative that rounds to zero prints without a
    // minus sign. Large values print every integer digit rather than an exponent.
    EXPECT_EQ(FormatFixed(1.0 / 3, 3), "0.333");
    EXPECT_EQ(FormatFixed(1536 / 1024.0, 3), "1.500");
    EXPECT_EQ(FormatFixed(0, 3), "0.000");
    EXPECT_EQ(FormatFixed(0.0005, 3), "0.001");
    EXPECT_EQ(FormatFixed(-0.0001, 3), "0.000");
    EXPECT_EQ(FormatFixed(-2.5, 3), "-2.500");
    EXPECT_EQ(FormatFixed(12.5, 0), "13");
    EXPECT_EQ(FormatFixed(6000000000.0 / 1024, 3), "5859375.000");
    EXPECT_EQ(FormatFixed(1e20, 1), "100000000000000000000.0");
}

TEST_F(Numbers, ShortestRoundTripText) {
    // Plain notation covers values from 0.00001 up to below 1e15, such as the fifteen-digit
    // 123456789012345; 1e15 and values below 1e-5 use E notation. Digits are the fewest that read
    // back to the same double, hence the seventeen digits for 0.1+0.2.
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {0.1, "0.1"},
        {6000000000.0, "6000000000"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1.5e20, "1.5E20"},
        {0.00001, "0.00001"},
        {0.000001, "1E-6"},
        {2.5e-7, "2.5E-7"},
        {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(FloatToStr(value), expected);

    // Each sample, including the extremes of the double range, must survive FloatToStr followed by
    // TryStrToFloat unchanged.
    const double samples[] = {6000000000.0, 1099511627776.5, 1.0 / 3, 123.456, 1e300,
                              5e-324,       -0.75,           9007199254740993.0,
                              std::numeric_limits<double>::max()};
    for (double v : samples) {
        const auto back = TryStrToFloat(FloatToStr(v));
        ASSERT_TRUE(back) << FloatToStr(v);
        EXPECT_EQ(*back, v) << FloatToStr(v);
    }
}

TEST_F(Numbers, ConfiguredSeparators) {
    // Comma decimals and dot thousands change the output of every formatter below.
    UseEuropeanSettings();
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1.234,50");
    EXPECT_EQ(FormatFixed(1.0 / 3, 3), "0,333");
    EXPECT_EQ(FloatToStr(1.5), "1,5");
    // Both spellings of the decimal point read.
    EXPECT_EQ(StrToFloatDef("1,5", 0), 1.5);
    EXPECT_EQ(StrToFloatDef("1.5", 0), 1.5);
    EXPECT_EQ(StrToFloatDef("1.234,5", -1), -1);  // thousands separators are not numbers
}

TEST_F(Numbers, ReadingFloats) {
    EXPECT_EQ(StrToFloatDef("1.5", 0), 1.5);
    EXPECT_EQ(StrToFloatDef(" -0.25 ", 0), -0.25);
    EXPECT_EQ(StrToFloatDef("+3", 0), 3);
    EXPECT_EQ(StrToFloatDef(".5", 0), 0.5);
    EXPECT_EQ(StrToFloatDef("1E20", 0), 1e20);
    EXPECT_EQ(StrToFloatDef("2.5E-7", 0), 2.5e-7);
    EXPECT_EQ(StrToFloatDef("6000000000", 0), 6000000000.0);
    // Surrounding blanks, a leading plus and a missing integer part are accepted. Infinities, NaN,
    // trailing text and, under the default dot separator, a comma are rejected.
    for (const char* bad : {"", "abc", "1,5", "1.5x", "inf", "nan", "--1", "1 2", "-"}) {
        EXPECT_EQ(StrToFloatDef(bad, -9), -9) << bad;
    }
}

TEST_F(Numbers, ReadingIntegers) {
    EXPECT_EQ(StrToIntDef("42", 0), 42);
    EXPECT_EQ(StrToIntDef(" -7 ", 0), -7);
    EXPECT_EQ(StrToIntDef("+5", 0), 5);
    // Both $ and 0x mark hexadecimal. Values are checked against the 32-bit range, so 2147483648
    // falls back, while the 64-bit reader accepts its own minimum and rejects one past its
    // maximum.
    EXPECT_EQ(StrToIntDef("$1F", 0), 31);
    EXPECT_EQ(StrToIntDef("0x10", 0), 16);
    EXPECT_EQ(StrToIntDef("2147483647", 0), 2147483647);
    EXPECT_EQ(StrToIntDef("-2147483648", 0), std::numeric_limits<std::int32_t>::min());
    for (const char* bad : {"", "abc", "1.5", "2147483648", "--5", "5 5", "$", "0x", "1e3"}) {
        EXPECT_EQ(StrToIntDef(bad, -9), -9) << bad;
    }
    EXPECT_EQ(StrToInt64Def("6000000000", 0), 6000000000LL);
    EXPECT_EQ(StrToInt64Def("-9223372036854775808", 0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(StrToInt64Def("9223372036854775808", -9), -9);
}

}  // namespace
}  // namespace tessel::text
