// Date and time to text in the FormatDateTime pattern language, and back.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "text/Regional.h"
#include "text/Strings.h"

namespace tessel::text {
namespace {

// Dates are formatted for every log line; this stays clear of the printf machinery.
std::string Padded(int value, int width) {
    // Widens to long long before negating, so the lowest int cannot overflow. The width counts the
    // sign, so Padded(-5, 2) gives -5 and Padded(7, 2) gives 07.
    std::string digits = std::to_string(value < 0 ? -static_cast<long long>(value) : value);
    const std::size_t room = static_cast<std::size_t>(std::max(width - (value < 0 ? 1 : 0), 0));
    if (digits.size() < room) digits.insert(0, room - digits.size(), '0');
    if (value < 0) digits.insert(0, 1, '-');
    return digits;
}

// Length of the run of one letter at pos, ignoring case, so yyYY counts as a single run of 4.
std::size_t CountRun(std::string_view pattern, std::size_t pos) {
    const char c = UpperChar(pattern[pos]);
    std::size_t n = 1;
    while (pos + n < pattern.size() && UpperChar(pattern[pos + n]) == c) ++n;
    return n;
}

// The 12-hour markers a pattern may carry, in the order they are tried.
struct Marker {
    // Tokens are compared without case through StartsText, so AM/PM and am/pm both match.
    std::string_view token;
    bool localeText;  // AMPM uses the configured texts; the others echo the token's case
};
constexpr Marker kMarkers[] = {{"am/pm", false}, {"a/p", false}, {"ampm", true}};

const Marker* MarkerAt(std::string_view pattern, std::size_t pos) {
    for (const Marker& m : kMarkers) {
        if (StartsText(m.token, pattern.substr(pos))) return &m;
    }
    return nullptr;
}

// Searches only the pattern after the hour run, skipping quoted text, so h becomes a 12-hour clock
// only when a marker follows it. An unclosed quote ends the search with false.
bool PatternUses12Hour(std::string_view pattern, std::size_t from) {
    for (std::size_t i = from; i < pattern.size(); ++i) {
        if (pattern[i] == '"' || pattern[i] == '\'') {
            const std::size_t close = pattern.find(pattern[i], i + 1);
            if (close == std::string_view::npos) return false;
            i = close;
        } else if (MarkerAt(pattern, i)) {
            return true;
        }
    }
    return false;
}

std::string MarkerText(const Marker& m, std::string_view written, bool pm) {
    const RegionalSettings& r = Regional();
    if (m.localeText) return pm ? r.timePMString : r.timeAMString;
    // "am/pm" gives am or pm, "a/p" gives a or p, in the case written.
    const std::size_t slash = written.find('/');
    // For a marker written as AM/pm, an afternoon time prints pm and a morning time prints AM.
    return std::string(pm ? written.substr(slash + 1) : written.substr(0, slash));
}

// Decodes the moment once in the constructor and then expands a pattern into text. Token and
// Nested call back into Format for regional sub-patterns, with the depth raised by one.
class DateFormatter {
public:
    explicit DateFormatter(TDateTime t) : p_(DecodeDateTime(t)) {}

    std::string Format(std::string_view pattern, int depth = 0) {
        std::string out;
        // lastLetter holds the letter of the last token run. Punctuation between runs leaves it
        // unchanged, so in hh:mm the mm still reads as minutes.
        char lastLetter = ' ';
        bool twelveHour = false;
        for (std::size_t i = 0; i < pattern.size();) {
            const char c = UpperChar(pattern[i]);
            if (c == '"' || c == '\'') {
                std::size_t close = pattern.find(pattern[i], i + 1);
                // An unclosed quote copies the rest of the pattern literally.
                if (close == std::string_view::npos) close = pattern.size();
                out += pattern.substr(i + 1, close - i - 1);
                i = close + 1;
                continue;
            }
            // Markers are looked for only at an A, before letter runs are handled, so their
            // letters are never read as date tokens.
            if (const Marker* m = (c == 'A') ? MarkerAt(pattern, i) : nullptr) {
                out += MarkerText(*m, pattern.substr(i, m->token.size()), p_.hour >= 12);
                i += m->token.size();
                lastLetter = 'A';
                continue;
            }
            // Non-letters such as separators and spaces are copied as they stand.
            if (c < 'A' || c > 'Z') {
                out += pattern[i++];
                continue;
            }
            const std::size_t n = CountRun(pattern, i);
            // Each hour run checks the rest of the pattern again, so at 14:00 the h in h:nn ampm
            // prints 2 while h:nn prints 14.
            if (c == 'H') twelveHour = PatternUses12Hour(pattern, i + n);
            // Delphi rule: "m" right after an hour token means minutes.
            const char token = (c == 'M' && lastLetter == 'H') ? 'N' : c;
            out += Token(token, n, pattern.substr(i, n), twelveHour, depth);
            lastLetter = c;
            i += n;
        }
        return out;
    }

private:
    std::string Token(char token, std::size_t n, std::string_view written, bool twelveHour,
                      int depth) {
        const RegionalSettings& r = Regional();
        // A one-letter run prints at least one digit and longer runs at least two, so d gives 5
        // and dd gives 05 on the fifth.
        const int width = n >= 2 ? 2 : 1;
        switch (token) {
            // yy keeps the last two digits of the year, so 2024 gives 24; three or more y print
            // four digits.
            case 'Y': return n <= 2 ? Padded(p_.year % 100, 2) : Padded(p_.year, 4);
            case 'M':
                if (n <= 2) return Padded(p_.month, width);
                // mmm picks the short name and mmmm or longer the long name, indexed by the month
                // minus one.
                return n == 3 ? r.shortMonthNames[p_.month - 1] : r.longMonthNames[p_.month - 1];
            case 'D':
                if (n <= 2) return Padded(p_.day, width);
                if (n == 3) return r.shortDayNames[p_.dayOfWeek - 1];
                if (n == 4) return r.longDayNames[p_.dayOfWeek - 1];
                // Five or more d expand the regional short date format.
                return Nested(r.shortDateFormat, depth);
            // In 12-hour mode, (hour + 11) % 12 + 1 maps 0 to 12, 13 to 1 and 12 to 12.
            case 'H': return Padded(twelveHour ? (p_.hour + 11) % 12 + 1 : p_.hour, width);
            case 'N': return Padded(p_.minute, width);
            case 'S': return Padded(p_.second, width);
            // zz or longer pads milliseconds to three digits, so 5 ms prints 005, while z prints
            // 5.
            case 'Z': return Padded(p_.millisecond, n >= 2 ? 3 : 1);
            case 'T': return Nested(n == 1 ? r.shortTimeFormat : r.longTimeFormat, depth);
            case 'C':
                // c expands the short date and long time formats, with one space between them.
                return Nested(r.shortDateFormat, depth) + " " + Nested(r.longTimeFormat, depth);
            // Letters with no meaning here are copied as written, keeping their case.
            default: return std::string(written);
        }
    }

    // Regional formats may themselves hold c or t; one level of nesting ends it.
    std::string Nested(std::string_view pattern, int depth) {
        // The empty string at depth one means such a token simply drops out of the output.
        return depth > 0 ? std::string() : Format(pattern, depth + 1);
    }

    DateTimeParts p_;
};

// ---- Reading ---------------------------------------------------------------

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsBlank(char c) {
    // Every byte up to space, control characters included, counts as blank. Bytes above 127 do
    // not, because the cast is unsigned.
    return static_cast<unsigned char>(c) <= ' ';
}

// Reads up to maxDigits digits at pos; false when there is none.
bool ReadNumber(std::string_view text, std::size_t& pos, std::size_t maxDigits, int& value,
                std::size_t* digitsRead = nullptr) {
    // value is reset even when no digit is read, and pos advances past each digit taken.
    // digitsRead lets the caller tell 24 from 0024.
    std::size_t n = 0;
    value = 0;
    while (pos < text.size() && n < maxDigits && IsDigit(text[pos])) {
        value = value * 10 + (text[pos++] - '0');
        ++n;
    }
    if (digitsRead) *digitsRead = n;
    return n > 0;
}

// Matches one of the names at pos (case-insensitive, longest first wins).
int ReadName(std::string_view text, std::size_t& pos, const std::array<std::string, 12>& a,
             const std::array<std::string, 12>& b) {
    // Searches both name lists and keeps the longest match, so for the text March the long name
    // beats Mar and pos moves past all five letters. On a tie the short list's name stays, because
    // a later name must be strictly longer. With no match it returns -1 and pos stays where it
    // was.
    int best = -1;
    std::size_t bestLen = 0;
    for (const auto* names : {&a, &b}) {
        for (int i = 0; i < 12; ++i) {
            const std::string& name = (*names)[i];
            if (!name.empty() && name.size() > bestLen && StartsText(name, text.substr(pos))) {
                best = i + 1;
                bestLen = name.size();
            }
        }
    }
    pos += bestLen;
    return best;
}

// Years of two digits or fewer pivot at 50: 24 becomes 2024 and 99 becomes 1999. Three or more
// digits stand as read, so 024 stays 24.
int ExpandYear(int year, std::size_t digits) {
    if (digits > 2) return year;
    return year < 50 ? 2000 + year : 1900 + year;
}

// -1 marks a field the pattern never filled, which ReadDatePrefix then rejects.
struct DateFields {
    int year = -1, month = -1, day = -1;
};

bool ReadDateToken(char token, std::size_t n, std::string_view text, std::size_t& pos,
                   DateFields& f) {
    const RegionalSettings& r = Regional();
    std::size_t digits = 0;
    switch (token) {
        case 'Y':
            if (!ReadNumber(text, pos, 4, f.year, &digits)) return false;
            f.year = ExpandYear(f.year, digits);
            return true;
        case 'M':
            if (n <= 2) return ReadNumber(text, pos, 2, f.month);
            f.month = ReadName(text, pos, r.shortMonthNames, r.longMonthNames);
            return f.month > 0;
        case 'D':
            if (n <= 2) return ReadNumber(text, pos, 2, f.day);
            // A day name carries no information the numbers do not.
            while (pos < text.size() && !IsBlank(text[pos]) && !IsDigit(text[pos]) &&
                   text[pos] != ',') {
                ++pos;
            }
            // Succeeds even when no name letters were skipped, so the day name may be absent from
            // the text.
            return true;
        default: return false;
    }
}

// Reads a date laid out as the short date format from the start of text.
std::optional<TDateTime> ReadDatePrefix(std::string_view text, std::size_t& pos) {
    // Walks the short date format and the text together and leaves pos just past the date, so
    // callers can check what follows; any mismatch gives nullopt. With dd/mm/yyyy, the text
    // 05/03/2024 fills day 5, month 3 and year 2024.
    const std::string& pattern = Regional().shortDateFormat;
    DateFields f;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = UpperChar(pattern[i]);
        if (c == 'Y' || c == 'M' || c == 'D') {
            const std::size_t n = CountRun(pattern, i);
            if (!ReadDateToken(c, n, text, pos, f)) return std::nullopt;
            i += n;
        } else if (c == '"' || c == '\'') {
            std::size_t close = pattern.find(pattern[i], i + 1);
            if (close == std::string::npos) close = pattern.size();
            const std::string_view literal = std::string_view(pattern).substr(i + 1, close - i - 1);
            // Quoted pattern text must appear exactly in the text, with the same case.
            if (text.substr(pos, literal.size()) != literal) return std::nullopt;
            pos += literal.size();
            i = close + 1;
        } else if (IsBlank(pattern[i])) {
            while (pos < text.size() && IsBlank(text[pos])) ++pos;
            ++i;
        } else {
            // Any other pattern character, such as / or -, must match one text character compared
            // in upper case. A blank in the pattern, handled above, accepts any run of blanks,
            // including none.
            if (pos >= text.size() || UpperChar(text[pos]) != c) return std::nullopt;
            ++pos;
            ++i;
        }
    }
    // All three fields are required, and whether they form a real date is left to TryEncodeDate.
    if (f.year < 0 || f.month < 0 || f.day < 0) return std::nullopt;
    return TryEncodeDate(f.year, f.month, f.day);
}

// Reads a 12-hour marker (configured texts, AM/PM, A/P); 0 none, 1 am, 2 pm.
int ReadMarker(std::string_view rest) {
    const RegionalSettings& r = Regional();
    // The trailing text is trimmed and may be the configured texts or AM, PM, A or P in any case.
    // Anything else gives -1, which makes the caller reject the whole time.
    const std::string word = Trim(rest);
    if (word.empty()) return 0;
    if (SameText(word, r.timeAMString) || SameText(word, "AM") || SameText(word, "A")) return 1;
    if (SameText(word, r.timePMString) || SameText(word, "PM") || SameText(word, "P")) return 2;
    return -1;
}

}  // namespace

// Decodes t on every call; the per-second reuse applies only to DateToStr and TimeToStr.
std::string FormatDateTime(std::string_view pattern, TDateTime t) {
    return DateFormatter(t).Format(pattern);
}

namespace {

// Every log line shows the date and the time: the text of the last second is kept for a
// pattern that shows nothing finer than the second and names no other pattern.
std::string FormatBySecond(std::string_view pattern, TDateTime t) {
    struct Kept {
        std::string pattern;
        std::uint64_t generation = 0;
        std::int64_t second = -1;
        std::string text;
    };
    // Two slots per thread let DateToStr and TimeToStr, which alternate between two patterns, each
    // keep their own text.
    thread_local Kept kept[2];
    // The time is taken as whole milliseconds since day zero. Negative times get -1 and skip the
    // kept texts.
    const std::int64_t ms = t >= 0 ? static_cast<std::int64_t>(std::llround(t * 86400000.0)) : -1;
    // A z shows milliseconds, so the same second can print differently.
    if (ms < 0 || pattern.find_first_of("zZtTcC") != std::string_view::npos) return FormatDateTime(pattern, t);
    const std::int64_t second = ms / 1000;
    // The regional generation is part of the match, so a text kept under another generation value
    // is not returned.
    const std::uint64_t generation = RegionalGeneration();
    for (const Kept& k : kept)
        if (k.second == second && k.generation == generation && k.pattern == pattern) return k.text;
    // A slot already holding this pattern is overwritten. Otherwise the parity of the second picks
    // the slot, so a third pattern takes the two slots in turn.
    Kept& slot = kept[0].pattern == pattern ? kept[0] : kept[1].pattern == pattern ? kept[1] : kept[second & 1];
    slot = {std::string(pattern), generation, second, FormatDateTime(pattern, t)};
    return slot.text;
}

}  // namespace

std::string DateToStr(TDateTime t) {
    return FormatBySecond(Regional().shortDateFormat, t);
}

std::string TimeToStr(TDateTime t) {
    return FormatBySecond(Regional().longTimeFormat, t);
}

// Two separate calls, each able to reuse its kept text, joined by a space.
std::string DateTimeToStr(TDateTime t) {
    return DateToStr(t) + " " + TimeToStr(t);
}

// The whole trimmed text must be the date; any trailing character makes it fail.
std::optional<TDateTime> TryStrToDate(std::string_view text) {
    const std::string s = Trim(text);
    std::size_t pos = 0;
    const auto date = ReadDatePrefix(s, pos);
    if (!date || pos != s.size()) return std::nullopt;
    return date;
}

std::optional<TDateTime> TryStrToTime(std::string_view text) {
    const std::string s = Trim(text);
    std::size_t pos = 0;
    int fields[4] = {0, 0, 0, 0};
    int count = 0;
    // Reads up to four numbers of at most nine digits each: hours, minutes, seconds and
    // milliseconds. A separator is a single non-digit, non-blank character followed by a digit, so
    // 14:07:09.250 gives 14, 7, 9 and 250, while 2:30 pm stops at the blank.
    while (count < 4 && ReadNumber(s, pos, 9, fields[count])) {
        ++count;
        const bool separator = pos + 1 < s.size() && !IsDigit(s[pos]) && !IsBlank(s[pos]) &&
                               IsDigit(s[pos + 1]);
        if (!separator) break;
        ++pos;
    }
    if (count == 0) return std::nullopt;
    // Fields not read stay 0, and a fourth field above 999 cannot be milliseconds.
    if (count == 4 && fields[3] > 999) return std::nullopt;
    const int marker = ReadMarker(std::string_view(s).substr(pos));
    if (marker < 0) return std::nullopt;
    int hour = fields[0];
    if (marker > 0) {
        if (hour < 1 || hour > 12) return std::nullopt;
        // With a marker the hour must be 1 to 12: 12 am gives 0, 12 pm gives 12 and 2 pm gives 14.
        hour = hour % 12 + (marker == 2 ? 12 : 0);
    }
    // Minute and second ranges are not checked here; the result of TryEncodeTime is returned as it
    // is.
    return TryEncodeTime(hour, fields[1], fields[2], fields[3]);
}

std::optional<TDateTime> TryStrToDateTime(std::string_view text) {
    const std::string s = Trim(text);
    std::size_t pos = 0;
    const auto date = ReadDatePrefix(s, pos);
    if (!date) return std::nullopt;
    if (pos == s.size()) return date;
    // Date and time must be separated by at least one blank; the rest, blanks included, is parsed
    // as a time and trimmed there.
    if (!IsBlank(s[pos])) return std::nullopt;
    const auto time = TryStrToTime(std::string_view(s).substr(pos));
    if (!time) return std::nullopt;
    // For a date before day zero the time fraction is subtracted rather than added, so the
    // fraction grows in the same direction as the date's sign.
    return *date < 0 ? *date - *time : *date + *time;
}

TDateTime StrToDateTimeDef(std::string_view text, TDateTime fallback) {
    return TryStrToDateTime(text).value_or(fallback);
}

// Negative durations print as 00:00:00, and hours do not wrap at 24, so 90061 seconds gives
// 25:01:01.
std::string FormatDuration(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return buf;
}

}  // namespace tessel::text
