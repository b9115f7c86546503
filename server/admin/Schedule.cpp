/*
 * Converts a scheduled action between TSchedule and its stored "day,time,action" text, using the
 * text module's regional date, time and integer conversions.
 */
#include "server/admin/Schedule.h"

#include <vector>

#include "text/Strings.h"

namespace tessel::server::admin {

namespace {

// A number is a day index; anything else must be a date.
bool ParseDay(const std::string& field, TSchedule& entry) {
    if (const auto day = text::TryStrToInt(field)) {
        // An out-of-range day wraps to eight bits: "300" becomes 44 and "-1" becomes 255.
        entry.Day = static_cast<std::uint8_t>(*day);
        return true;
    }
    const auto date = text::TryStrToDate(field);
    if (!date) return false;
    entry.Day = TSchedule::kOnDate;
    entry.Date = *date;
    return true;
}

}  // namespace

std::optional<TSchedule> ParseSchedule(std::string_view stored) {
    // Empty fields are dropped before counting, so "1,,12:00:00,2" still yields three fields.
    // Trimming comes after the split.
    std::vector<std::string> fields = text::Split(stored, ',', text::EmptyFields::Skip);
    if (fields.size() != 3) return std::nullopt;
    for (auto& f : fields) f = text::Trim(f);
    TSchedule entry;
    if (!ParseDay(fields[0], entry)) return std::nullopt;
    const auto time = text::TryStrToTime(fields[1]);
    const auto action = text::TryStrToInt(fields[2]);
    if (!time || !action) return std::nullopt;
    entry.Time = *time;
    entry.Action = static_cast<std::uint8_t>(*action);
    return entry;
}

std::string FormatSchedule(const TSchedule& entry) {
    const std::string day =
        entry.Day == TSchedule::kOnDate ? text::DateToStr(entry.Date) : text::IntToStr(entry.Day);
    return day + "," + text::TimeToStr(entry.Time) + "," + text::IntToStr(entry.Action);
}

}  // namespace tessel::server::admin
