#pragma once
// One scheduled action and its stored form: "day,time,action", the day being a number 0-7 or,
// for a single date, that date in the short date format, and the time in the long time format.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/Regional.h"

namespace tessel::server::admin {

struct TSchedule {
    static constexpr std::uint8_t kOnDate = 8;

    std::uint8_t Day = 0;       // 0 every day, 1 Sunday ... 7 Saturday, 8 the date in Date
    text::TDateTime Date = 0;   // for Day 8 only
    text::TDateTime Time = 0;   // time of day
    std::uint8_t Action = 0;    // index into the scheduler's action table

    bool operator==(const TSchedule&) const = default;
};

// Nothing when a field is missing or unreadable. Runs of commas count as one separator.
// Numbers are taken as they stand: a day or action outside the table parses and never acts.
std::optional<TSchedule> ParseSchedule(std::string_view stored);
std::string FormatSchedule(const TSchedule& entry);

}  // namespace tessel::server::admin
