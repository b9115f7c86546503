#pragma once
// Regional settings and the date, time and number conversions built on them.
//
// Date-times are TDateTime values: days since 1899-12-30 00:00 as a double,
// the fraction being the time of day, always in local time. Every text the
// server writes or reads "in the system's short date / long time format" goes
// through DateToStr / TimeToStr / DateTimeToStr and their TryStrTo readers.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessel::text {

using TDateTime = double;

struct RegionalSettings {
    // Patterns in the FormatDateTime syntax. Separators are written literally
    // in them ("/" and ":" are ordinary characters).
    std::string shortDateFormat = "yyyy-mm-dd";
    std::string longTimeFormat = "hh:nn:ss";
    std::string shortTimeFormat = "hh:nn";
    char decimalSeparator = '.';
    char thousandSeparator = ',';
    std::string timeAMString = "AM";
    std::string timePMString = "PM";
    std::array<std::string, 12> shortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> longMonthNames{"January", "February", "March",     "April",
                                               "May",     "June",     "July",      "August",
                                               "September", "October", "November", "December"};
    // Sunday first.
    std::array<std::string, 7> shortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> longDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
};

// The process-wide settings. Change them only at start-up, before worker
// threads exist; afterwards they are read from any thread.
const RegionalSettings& Regional();
void SetRegional(const RegionalSettings& settings);
// Counts the calls of SetRegional: texts formatted under other settings are not reused.
std::uint64_t RegionalGeneration();

// ---- Clock -------------------------------------------------------------

// Local date and time broken down. month 1-12, day 1-31, dayOfWeek 1-7 with
// Sunday = 1 (filled by DecodeDateTime, ignored by EncodeDateTime).
struct DateTimeParts {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int dayOfWeek = 0;
};

using Clock = std::function<TDateTime()>;

TDateTime Now();   // the local date and time, from the injected clock if any
TDateTime Date();  // Now() without its time of day
TDateTime Time();  // Now()'s time of day only

// Replaces the clock behind Now() (tests) and returns the one it replaced;
// an empty function restores the platform clock. Install clocks before
// other threads call Now().
Clock SetClock(Clock clock);

// Installs a fixed or scripted clock for the lifetime of the object, then
// puts the previous one back.
class ScopedClock {
public:
    explicit ScopedClock(Clock clock);
    explicit ScopedClock(TDateTime fixed);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock previous_;
};

// Time points of the system clock (UTC) to and from local TDateTime.
TDateTime ToLocalDateTime(std::chrono::system_clock::time_point tp);
std::chrono::system_clock::time_point FromLocalDateTime(TDateTime t);

// ---- Calendar ----------------------------------------------------------

bool IsValidDate(int year, int month, int day);
std::optional<TDateTime> TryEncodeDate(int year, int month, int day);
std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int millisecond = 0);
TDateTime EncodeDate(int year, int month, int day);  // invalid date -> 0
TDateTime EncodeTime(int hour, int minute, int second, int millisecond = 0);
TDateTime EncodeDateTime(const DateTimeParts& parts);
DateTimeParts DecodeDateTime(TDateTime t);
int DayOfWeek(TDateTime t);  // Sunday = 1 ... Saturday = 7
TDateTime DateOf(TDateTime t);
TDateTime TimeOf(TDateTime t);

constexpr double SecondsPerDay = 86400.0;

// ---- Date and time text --------------------------------------------------

// Delphi FormatDateTime tokens, letters case-insensitive:
//   yyyy yy      year (4 digits / 2 digits)
//   m mm         month 1-12 (minute when right after an hour token)
//   mmm mmmm     short / long month name
//   d dd         day of month; ddd dddd short / long day name
//   ddddd        short date format; c  short date + " " + long time
//   h hh         hour; n nn minute; s ss second; z zzz milliseconds
//   t tt         short / long time format
//   am/pm a/p ampm   12-hour clock with the marker; makes h/hh 12-hour
//   "..." '...'  literal text; any other character is copied
std::string FormatDateTime(std::string_view pattern, TDateTime t);
std::string DateToStr(TDateTime t);      // short date format
std::string TimeToStr(TDateTime t);      // long time format
std::string DateTimeToStr(TDateTime t);  // short date + " " + long time

// Readers of the texts above. The date is read in the order of the short
// date format's year, month and day fields (1-4 digit numbers, or month names
// where the format has them; two-digit years land in 1950-2049). The time is
// hours[:minutes[:seconds[.milliseconds]]] with any one-character separator
// and an optional AM/PM marker. Surrounding blanks are ignored.
std::optional<TDateTime> TryStrToDate(std::string_view text);
std::optional<TDateTime> TryStrToTime(std::string_view text);
std::optional<TDateTime> TryStrToDateTime(std::string_view text);  // time part optional
TDateTime StrToDateTimeDef(std::string_view text, TDateTime fallback);

// A duration as "hh:mm:ss"; hours keep counting past 24 (at least 2 digits).
// Negative durations count as 0.
std::string FormatDuration(std::int64_t seconds);

// ---- Numbers -------------------------------------------------------------

// Delphi FormatFloat patterns: "0" digit placeholder, "#" optional digit,
// "." decimal point (written as the decimal separator), "," anywhere in the
// integer part turns on thousands grouping, quoted literals and other
// characters copied (so "#,##0.00 MB" works). Rounds half away from zero.
std::string FormatFloat(std::string_view pattern, double value);

// printf "%.<decimals>f", with the configured decimal separator.
std::string FormatFixed(double value, int decimals);

// The shortest decimal text that reads back as exactly the same double, with
// the configured decimal separator; plain digits for 1e-5 <= |v| < 1e15,
// otherwise mantissa "E" exponent (for example 1E20, 2.5E-7).
std::string FloatToStr(double value);

// Readers accept surrounding blanks. Floats take either "." or the configured
// decimal separator and an optional exponent; integers take an optional sign
// and decimal digits, or hexadecimal after "$" or "0x". Out-of-range values
// and trailing garbage are unreadable.
std::optional<double> TryStrToFloat(std::string_view text);
std::optional<std::int32_t> TryStrToInt(std::string_view text);
std::optional<std::int64_t> TryStrToInt64(std::string_view text);
double StrToFloatDef(std::string_view text, double fallback);
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);
std::int64_t StrToInt64Def(std::string_view text, std::int64_t fallback);

}  // namespace tessel::text
