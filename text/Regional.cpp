/*
 * Keeps the process-wide regional settings and an injectable clock, and converts between calendar
 * dates and TDateTime day counts. Dates are encoded by turning year, month and day into a day
 * count since 1970, moving it to the 1899-12-30 origin, and adding the time of day as a fraction;
 * decoding rounds to the millisecond and reverses those steps. Now(), Date() and Time() read the
 * clock that SetClock or ScopedClock installed, or the system clock when none is set. Conversions
 * to and from the system clock go through localtime_r and mktime under one mutex.
 */
#include "text/Regional.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>
#include <utility>

namespace tessel::text {
namespace {

// A function-local static is built on first use, so it exists before any other file's static
// initializer can read it.
RegionalSettings& MutableRegional() {
    static RegionalSettings settings;
    return settings;
}

Clock& InjectedClock() {
    static Clock clock;
    return clock;
}

// std::localtime and std::mktime share static state.
std::mutex& TimeZoneMutex() {
    static std::mutex m;
    return m;
}

// 24 * 60 * 60 * 1000 milliseconds.
constexpr std::int64_t kMsPerDay = 86400000;
// Days from 1970-01-01 to 1899-12-30 is -25569.
constexpr std::int64_t kUnixEpochOffset = 25569;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as months 13 and 14 of the year before, so each year starts in
    // March and the leap day falls at its end.
    y -= m <= 2;
    // Groups years into 400-year eras of 146097 days each; for negative years it subtracts 399
    // first, so the division rounds down rather than toward zero.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01 to 1970-01-01, so 1970-01-01 gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: turns a day count since 1970-01-01 into a year, month and day, reusing
// the same March-based eras.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

TDateTime PlatformNow() {
    return ToLocalDateTime(std::chrono::system_clock::now());
}

}  // namespace

const RegionalSettings& Regional() {
    return MutableRegional();
}

namespace {
std::atomic<std::uint64_t> regionalGeneration{0};
}  // namespace

void SetRegional(const RegionalSettings& settings) {
    MutableRegional() = settings;
    // The counter is bumped only after the new settings are in place, so a reader who sees the new
    // count also sees the new settings.
    ++regionalGeneration;
}

std::uint64_t RegionalGeneration() { return regionalGeneration.load(std::memory_order_relaxed); }

// ---- Clock ---------------------------------------------------------------

TDateTime Now() {
    const Clock& clock = InjectedClock();
    // An empty std::function tests false, so after SetClock({}) the platform clock is used again.
    return clock ? clock() : PlatformNow();
}

TDateTime Date() {
    return DateOf(Now());
}

TDateTime Time() {
    return TimeOf(Now());
}

Clock SetClock(Clock clock) {
    // Returns the clock it replaced, so the caller can put it back later; ScopedClock relies on
    // this.
    return std::exchange(InjectedClock(), std::move(clock));
}

ScopedClock::ScopedClock(Clock clock) : previous_(SetClock(std::move(clock))) {}

// The value is captured by copy, so every Now() inside the scope returns the same instant.
ScopedClock::ScopedClock(TDateTime fixed) : ScopedClock(Clock([fixed] { return fixed; })) {}

// Nested scopes must end in reverse order; each one puts back the clock that was active when it
// was built.
ScopedClock::~ScopedClock() {
    SetClock(std::move(previous_));
}

TDateTime ToLocalDateTime(std::chrono::system_clock::time_point tp) {
    using namespace std::chrono;
    const auto secs = time_point_cast<seconds>(tp);
    // time_point_cast truncates toward zero, so before 1970 this remainder is negative.
    auto ms = duration_cast<milliseconds>(tp - secs).count();
    std::time_t tt = system_clock::to_time_t(secs);
    std::tm local{};
    {
        // localtime_r reads the zone once; std::localtime checks the zone file on every call.
        std::lock_guard lock(TimeZoneMutex());
        localtime_r(&tt, &local);
    }
    // A negative remainder is set to 0, so times before 1970 lose their milliseconds instead of
    // giving an invalid time.
    if (ms < 0) ms = 0;
    // A leap second (tm_sec 60) is clamped to 59, because TryEncodeTime would reject it and the
    // time of day would fall to 0.
    DateTimeParts p{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min,        std::min(local.tm_sec, 59), static_cast<int>(ms)};
    return EncodeDateTime(p);
}

std::chrono::system_clock::time_point FromLocalDateTime(TDateTime t) {
    const DateTimeParts p = DecodeDateTime(t);
    std::tm local{};
    local.tm_year = p.year - 1900;
    local.tm_mon = p.month - 1;
    local.tm_mday = p.day;
    local.tm_hour = p.hour;
    local.tm_min = p.minute;
    local.tm_sec = p.second;
    // -1 lets mktime choose whether daylight saving time applies to that local time.
    local.tm_isdst = -1;
    std::time_t tt = 0;
    {
        std::lock_guard lock(TimeZoneMutex());
        tt = std::mktime(&local);
    }
    return std::chrono::system_clock::from_time_t(tt) + std::chrono::milliseconds(p.millisecond);
}

// ---- Calendar --------------------------------------------------------------

bool IsValidDate(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Only years 1 to 9999 are accepted, so the year is always four digits or fewer.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::optional<TDateTime> TryEncodeDate(int year, int month, int day) {
    if (!IsValidDate(year, month, day)) return std::nullopt;
    // Example: 1899-12-30 gives -25569 + 25569 = 0, and 1970-01-01 gives 25569.
    return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month),
                                             static_cast<unsigned>(day)) +
                               kUnixEpochOffset);
}

std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int millisecond) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        millisecond < 0 || millisecond > 999) {
        return std::nullopt;
    }
    // Example: 12:00:00.000 gives 43200000 ms, and dividing by kMsPerDay gives 0.5.
    const std::int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
    return static_cast<double>(ms) / kMsPerDay;
}

TDateTime EncodeDate(int year, int month, int day) {
    // An invalid date encodes as 0.0, which is the same value as 1899-12-30.
    return TryEncodeDate(year, month, day).value_or(0.0);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    return TryEncodeTime(hour, minute, second, millisecond).value_or(0.0);
}

TDateTime EncodeDateTime(const DateTimeParts& p) {
    const TDateTime date = EncodeDate(p.year, p.month, p.day);
    const TDateTime time = EncodeTime(p.hour, p.minute, p.second, p.millisecond);
    // Before the epoch the fraction still counts forward from midnight.
    return date < 0 ? date - time : date + time;
}

DateTimeParts DecodeDateTime(TDateTime t) {
    // Rounding to the millisecond first makes 23:59:59.9999 the next day.
    const auto total = static_cast<std::int64_t>(std::llround(t * kMsPerDay));
    // Integer division truncates toward zero, which matches EncodeDateTime putting negative times
    // of day after the date.
    const std::int64_t days = total / kMsPerDay;
    // The time of day comes from the absolute value, so -1.25 gives 21600000 ms, that is 06:00.
    std::int64_t ms = (total < 0 ? -total : total) % kMsPerDay;
    DateTimeParts p;
    CivilFromDays(days - kUnixEpochOffset, p.year, p.month, p.day);
    p.millisecond = static_cast<int>(ms % 1000);
    ms /= 1000;
    p.second = static_cast<int>(ms % 60);
    ms /= 60;
    p.minute = static_cast<int>(ms % 60);
    p.hour = static_cast<int>(ms / 60);
    // 1899-12-30 was a Saturday.
    p.dayOfWeek = static_cast<int>(((days % 7) + 7 + 6) % 7) + 1;
    return p;
}

int DayOfWeek(TDateTime t) {
    return DecodeDateTime(t).dayOfWeek;
}

TDateTime DateOf(TDateTime t) {
    const DateTimeParts p = DecodeDateTime(t);
    return EncodeDate(p.year, p.month, p.day);
}

TDateTime TimeOf(TDateTime t) {
    const DateTimeParts p = DecodeDateTime(t);
    return EncodeTime(p.hour, p.minute, p.second, p.millisecond);
}

}  // namespace tessel::text
