/*
 * Keeps uptime as carried day, hour, minute and second fields, plus connection, hourly, byte and
 * file counters. CountConnection files each connection under the current uptime hour, so the 24
 * counters cover the last 24 uptime hours when each hour is cleared as it begins.
 */
#include "server/policy/ServerCounters.h"

#include <numeric>

namespace tessel::server::policy {

void TServerCounters::Tick() {
    // Carries like a clock: 23:59:59 plus one tick becomes 00:00:00 with days one higher.
    if (++seconds_ < 60) return;
    seconds_ = 0;
    if (++minutes_ < 60) return;
    minutes_ = 0;
    if (++hours_ < 24) return;
    hours_ = 0;
    ++days_;
}

std::int64_t TServerCounters::UptimeTotalSeconds() const {
    // 1 day 02:03:04 gives 86400 + 7200 + 180 + 4 = 93784.
    return seconds_ + minutes_ * 60LL + hours_ * 3600LL + days_ * 86400LL;
}

void TServerCounters::SetUptime(int days, int hours, int minutes, int seconds) {
    days_ = days;
    // Hours, minutes and seconds wrap by modulo without carrying into the next field; days are
    // kept as given.
    hours_ = hours % 24;
    minutes_ = minutes % 60;
    seconds_ = seconds % 60;
}

void TServerCounters::CountConnection() {
    ++connections_;
    ++connectionsShown_;
    ++hourly_[static_cast<std::size_t>(hours_)];
}

void TServerCounters::ClearHourlyCounter(int hour) {
    if (hour >= 0 && hour < kHours) hourly_[static_cast<std::size_t>(hour)] = 0;
}

std::int64_t TServerCounters::HourlyConnections(int hour) const {
    return hour >= 0 && hour < kHours ? hourly_[static_cast<std::size_t>(hour)] : 0;
}

std::int64_t TServerCounters::ConnectionsLast24Hours() const {
    return std::accumulate(hourly_.begin(), hourly_.end(), std::int64_t{0});
}

void TServerCounters::ResetStatistics() {
    // connections_ and the file counts are left unchanged.
    connectionsShown_ = 0;
    hourly_.fill(0);
    bytesUp_ = 0;
    bytesDown_ = 0;
}

}  // namespace tessel::server::policy
