/*
 * Reads the system clock and turns it into fractional days since 1899-12-30, adding the zone
 * offset in force at that instant for local time and none for UTC.
 */
#include "platform/Clock.h"

#include <sys/time.h>

#include <ctime>

namespace tessel::platform {

namespace {
constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 counted from 1899-12-30

double ToDays(const timeval& tv, long offsetSeconds) {
    double secs = static_cast<double>(tv.tv_sec + offsetSeconds) + tv.tv_usec / 1e6;
    return kUnixEpochDays + secs / 86400.0;
}

long LocalOffsetSeconds(time_t t) {
    tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}
}  // namespace

double NowDateTime() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return ToDays(tv, LocalOffsetSeconds(tv.tv_sec));
}

double UtcNowDateTime() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return ToDays(tv, 0);
}

// tm_gmtoff counts seconds east of UTC, so an offset of 3600 gives a bias of -60 minutes.
int UtcBiasMinutes() { return static_cast<int>(-LocalOffsetSeconds(time(nullptr)) / 60); }

}  // namespace tessel::platform
