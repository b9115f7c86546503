/*
 * Tests the date and time layer. Dates are counted in days from 1899-12-30, and a time is the
 * fraction of a day. Decoding rounds to the millisecond, nested ScopedClock objects each replace
 * the clock until they go out of scope, and local-time conversion round-trips. Format tokens are
 * checked, along with the regional formats that drive DateToStr and TimeToStr and how those texts
 * are read back. Durations are checked last. Every test runs in RegionalTest; unless a test sets
 * its own, the formats give yyyy-mm-dd dates and hh:nn:ss times.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "RegionalFixture.h"
#include "text/Regional.h"

namespace tessel::text {
namespace {

using DateTime = RegionalTest;

// Tuesday 2024-03-05 14:07:09.045
TDateTime Sample() {
    // The fields are year, month, day, hour, minute, second and millisecond, in that order; 45 is
    // milliseconds.
    return EncodeDateTime({2024, 3, 5, 14, 7, 9, 45});
}

TEST_F(DateTime, CalendarArithmetic) {
    // Day 0 is 1899-12-30, 2024-03-05 is day 45356, and earlier dates are negative.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(2024, 3, 5), 45356.0);
    EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
    // Days of the week run from 1 for Sunday to 7 for Saturday.
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 5)), 3);   // Tuesday
    EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7); // Saturday
    EXPECT_EQ(DayOfWeek(EncodeDate(2023, 12, 31)), 1); // Sunday
    EXPECT_TRUE(IsValidDate(2024, 2, 29));
    EXPECT_FALSE(IsValidDate(2023, 2, 29));
    // Century years are leap years only when divisible by 400: 1900 is not, 2000 is.
    EXPECT_FALSE(IsValidDate(1900, 2, 29));
    EXPECT_TRUE(IsValidDate(2000, 2, 29));
    // The Try forms return nothing for fields out of range, such as month 13 or hour 24.
    EXPECT_FALSE(TryEncodeDate(2024, 13, 1));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0));

    const DateTimeParts p = DecodeDateTime(Sample());
    EXPECT_EQ(p.year, 2024);
    EXPECT_EQ(p.month, 3);
    EXPECT_EQ(p.day, 5);
    EXPECT_EQ(p.hour, 14);
    EXPECT_EQ(p.minute, 7);
    EXPECT_EQ(p.second, 9);
    EXPECT_EQ(p.millisecond, 45);
    EXPECT_EQ(p.dayOfWeek, 3);
    EXPECT_EQ(DateOf(Sample()), 45356.0);
    // NEAR allows for floating-point error in the day fraction.
    EXPECT_NEAR(TimeOf(Sample()), EncodeTime(14, 7, 9, 45), 1e-12);
}

TEST_F(DateTime, DecodingRoundsToTheMillisecondAcrossMidnight) {
    // 0.4 ms before midnight on 2024-12-31 rounds up to the next millisecond. That is 00:00:00.000
    // on 2025-01-01, with the carry reaching the year. 0.6 ms before midnight rounds to 999 ms of
    // the same day.
    const DateTimeParts p = DecodeDateTime(EncodeDate(2024, 12, 31) + (SecondsPerDay - 0.0004) / SecondsPerDay);
    EXPECT_EQ(p.year, 2025);
    EXPECT_EQ(p.month, 1);
    EXPECT_EQ(p.day, 1);
    EXPECT_EQ(p.hour, 0);
    EXPECT_EQ(p.millisecond, 0);
    EXPECT_EQ(DecodeDateTime(EncodeDate(2024, 12, 31) + (SecondsPerDay - 0.0006) / SecondsPerDay)
                  .millisecond,
              999);
}

TEST_F(DateTime, InjectedClockDrivesNowDateAndTime) {
    // A ScopedClock built from a value fixes Now; one built from a function calls it on each
    // reading; leaving a scope brings back the clock that was there before.
    ScopedClock outer(1.5);
    {
        TDateTime t = Sample();
        // Each reading advances t by one second first, so the first Now is already 14:07:10.
        ScopedClock ticking([&t] { return t += 1.0 / SecondsPerDay; });
        EXPECT_EQ(FormatDateTime("hh:nn:ss", Now()), "14:07:10");
        EXPECT_EQ(FormatDateTime("hh:nn:ss", Now()), "14:07:11");
    }
    EXPECT_EQ(Now(), 1.5);  // the outer clock is back
    ScopedClock clock(Sample());
    EXPECT_EQ(Now(), Sample());
    EXPECT_EQ(Date(), 45356.0);
    EXPECT_EQ(FormatDateTime("hh:nn:ss", Time()), "14:07:09");
    EXPECT_EQ(DateTimeToStr(Now()), "2024-03-05 14:07:09");
}

TEST_F(DateTime, PlatformClockIsRestoredAfterInjection) {
    { ScopedClock clock(1.0); }
    const TDateTime before = ToLocalDateTime(std::chrono::system_clock::now());
    const TDateTime now = Now();
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 1.0);  // a day: the clock is the real one, not 1.0
}

TEST_F(DateTime, LocalTimeConversionRoundTrips) {
    using namespace std::chrono;
    // The conversion keeps millisecond precision, here 123 ms.
    const system_clock::time_point tp{seconds(1700000000) + milliseconds(123)};
    EXPECT_EQ(FromLocalDateTime(ToLocalDateTime(tp)), tp);
}

TEST_F(DateTime, FormatTokens) {
    // mm means minutes right after an hour token and months elsewhere. mmm and MMMM give month
    // names, ddd and dddd give weekday names, and am/pm follows the pattern's case while ampm
    // gives PM. Quoted text is copied as it is, zzz is milliseconds, and c, ddddd, t and tt are
    // named formats.
    const std::pair<const char*, const char*> cases[] = {
        {"yyyy-mm-dd", "2024-03-05"},
        {"yy/m/d", "24/3/5"},
        {"hh:nn:ss", "14:07:09"},
        {"h:n:s", "14:7:9"},
        {"hh:mm", "14:07"},                         // mm after hh is minutes
        {"mm-dd-yyyy_hh.mm", "03-05-2024_14.07"},   // backup file suffix
        {"dd-mmm-yyyy", "05-Mar-2024"},             // daily log file suffix
        {"mmm-yyyy", "Mar-2024"},
        {"MMMM d, YYYY", "March 5, 2024"},
        {"ddd dddd", "Tue Tuesday"},
        {"h:nn am/pm", "2:07 pm"},
        {"hh:nn AM/PM", "02:07 PM"},
        {"h a/p", "2 p"},
        {"hh:nn ampm", "02:07 PM"},
        {"'Date:' yyyy \"at\" hh", "Date: 2024 at 14"},
        {"ss.zzz", "09.045"},
        {"c", "2024-03-05 14:07:09"},
        {"ddddd", "2024-03-05"},
        {"t", "14:07"},
        {"tt", "14:07:09"},
    };
    for (const auto& [pattern, expected] : cases) {
        EXPECT_EQ(FormatDateTime(pattern, Sample()), expected) << pattern;
    }
}

// On a 12-hour clock both 0 and 12 show as 12; without an am/pm token h keeps the 24-hour value.
TEST_F(DateTime, TwelveHourClockAtMidnightAndNoon) {
    const TDateTime day = EncodeDate(2024, 3, 5);
    EXPECT_EQ(FormatDateTime("h:nn am/pm", day + EncodeTime(0, 30, 0)), "12:30 am");
    EXPECT_EQ(FormatDateTime("h:nn am/pm", day + EncodeTime(12, 0, 0)), "12:00 pm");
    EXPECT_EQ(FormatDateTime("h:nn", day + EncodeTime(0, 30, 0)), "0:30");
}

TEST_F(DateTime, DateAndTimeTextFollowEverySecondAndEverySettingsChange) {
    // The text of a second is kept for the log's many lines; it must never outlive its second,
    // its settings, or hide milliseconds a format shows.
    const TDateTime noon = EncodeDate(2024, 3, 5) + EncodeTime(12, 0, 0);
    // One millisecond as a fraction of a day.
    const TDateTime ms = 1.0 / 86400000.0;
    EXPECT_EQ(TimeToStr(noon), "12:00:00");
    // 999 ms later is still the same second; 1000 ms later moves to the next one.
    EXPECT_EQ(TimeToStr(noon + 999 * ms), "12:00:00");
    EXPECT_EQ(TimeToStr(noon + 1000 * ms), "12:00:01");
    EXPECT_EQ(TimeToStr(noon - ms), "11:59:59");
    EXPECT_EQ(DateToStr(noon), "2024-03-05");
    EXPECT_EQ(DateToStr(noon + 1), "2024-03-06");
    RegionalSettings r;
    r.shortDateFormat = "dd/mm/yy";
    r.longTimeFormat = "hh:nn:ss.zzz";
    SetRegional(r);
    EXPECT_EQ(DateToStr(noon), "05/03/24");
    EXPECT_EQ(TimeToStr(noon), "12:00:00.000");
    // A format with zzz must show the milliseconds even within one second.
    EXPECT_EQ(TimeToStr(noon + 7 * ms), "12:00:00.007");
    // A long time format naming t takes the short time format.
    r.longTimeFormat = "t";  // another pattern by name
    SetRegional(r);
    EXPECT_EQ(TimeToStr(noon), FormatDateTime(r.shortTimeFormat, noon));
}

// Text in the regional layout reads back to the same instant. Two-digit years resolve to 2024 for
// 24 and to 1999 for 99.
TEST_F(DateTime, RegionalFormatsDriveDateAndTimeText) {
    RegionalSettings r;
    r.shortDateFormat = "dd/mm/yy";
    r.longTimeFormat = "h:nn:ss AM/PM";
    SetRegional(r);
    EXPECT_EQ(DateToStr(Sample()), "05/03/24");
    EXPECT_EQ(TimeToStr(Sample()), "2:07:09 PM");
    EXPECT_EQ(DateTimeToStr(Sample()), "05/03/24 2:07:09 PM");
    const auto back = TryStrToDateTime("05/03/24 2:07:09 PM");
    ASSERT_TRUE(back);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", *back), "2024-03-05 14:07:09");
    EXPECT_EQ(TryStrToDate("05/03/99"), EncodeDate(1999, 3, 5));
}

// Surrounding spaces and single-digit fields are accepted. Impossible dates, other layouts,
// trailing text, missing fields, empty text and times are all rejected.
TEST_F(DateTime, ReadingDates) {
    const TDateTime d = EncodeDate(2024, 3, 5);
    EXPECT_EQ(TryStrToDate("2024-03-05"), d);
    EXPECT_EQ(TryStrToDate(" 2024-3-5 "), d);
    EXPECT_FALSE(TryStrToDate("2024-02-30"));
    EXPECT_FALSE(TryStrToDate("05/03/2024"));  // not the configured layout
    EXPECT_FALSE(TryStrToDate("2024-03-05x"));
    EXPECT_FALSE(TryStrToDate("2024-03"));
    EXPECT_FALSE(TryStrToDate(""));
    EXPECT_FALSE(TryStrToDate("12:30:00"));

    // After the European settings, day/month/year is read and the ISO layout is refused.
    UseEuropeanSettings();
    EXPECT_EQ(TryStrToDate("05/03/2024"), d);
    EXPECT_FALSE(TryStrToDate("2024-03-05"));

    RegionalSettings named;
    named.shortDateFormat = "dd-mmm-yyyy";
    SetRegional(named);
    // Month names match in any case, short or full; names that are not month names are refused.
    EXPECT_EQ(TryStrToDate("05-MAR-2024"), d);
    EXPECT_EQ(TryStrToDate("05-March-2024"), d);
    EXPECT_FALSE(TryStrToDate("05-Mrz-2024"));
}

TEST_F(DateTime, ReadingTimesAndDateTimes) {
    // Seconds are optional and a point may separate the fields. 12 AM is midnight, a fraction
    // gives milliseconds, and hours outside the 12-hour range with PM are refused.
    EXPECT_EQ(TryStrToTime("14:07:09"), EncodeTime(14, 7, 9));
    EXPECT_EQ(TryStrToTime("14:07"), EncodeTime(14, 7, 0));
    EXPECT_EQ(TryStrToTime("14.07.09"), EncodeTime(14, 7, 9));
    EXPECT_EQ(TryStrToTime("2:07:09 pm"), EncodeTime(14, 7, 9));
    EXPECT_EQ(TryStrToTime("12:00 AM"), EncodeTime(0, 0, 0));
    EXPECT_EQ(TryStrToTime("14:07:09.250"), EncodeTime(14, 7, 9, 250));
    EXPECT_FALSE(TryStrToTime("13:00 PM"));
    EXPECT_FALSE(TryStrToTime("24:00:00"));
    EXPECT_FALSE(TryStrToTime("14:60"));
    EXPECT_FALSE(TryStrToTime("14:07 xyz"));
    EXPECT_FALSE(TryStrToTime(""));

    const TDateTime d = EncodeDate(2024, 3, 5);
    EXPECT_EQ(TryStrToDateTime("2024-03-05 14:07:09"), d + EncodeTime(14, 7, 9));
    EXPECT_EQ(TryStrToDateTime("2024-03-05"), d);
    EXPECT_FALSE(TryStrToDateTime("2024-03-05 25:00:00"));
    // Date and time must be separated; run together they are refused.
    EXPECT_FALSE(TryStrToDateTime("2024-03-0514:07:09"));
    // Unreadable text gives the supplied default.
    EXPECT_EQ(StrToDateTimeDef("garbage", 7.0), 7.0);

    // What DateTimeToStr writes reads back to the same second.
    const auto back = TryStrToDateTime(DateTimeToStr(Sample()));
    ASSERT_TRUE(back);
    // DateTimeToStr drops milliseconds, so the value read back is only within a second of the
    // original.
    EXPECT_NEAR(*back, Sample(), 1.0 / SecondsPerDay);
}

// Hours keep counting past 24 instead of turning into days, and a negative duration shows as zero.
TEST_F(DateTime, DurationsKeepCountingHoursPastADay) {
    EXPECT_EQ(FormatDuration(0), "00:00:00");
    EXPECT_EQ(FormatDuration(3661), "01:01:01");
    EXPECT_EQ(FormatDuration(25 * 3600 + 61), "25:01:01");
    EXPECT_EQ(FormatDuration(100 * 3600), "100:00:00");
    EXPECT_EQ(FormatDuration(-5), "00:00:00");
}

}  // namespace
}  // namespace tessel::text
