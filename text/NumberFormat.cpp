// Numbers to text (FormatFloat patterns, fixed decimals, shortest round-trip)
// and text to numbers.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "text/Regional.h"
#include "text/Strings.h"

namespace tessel::text {
namespace {

// A non-negative value as decimal digits rounded half away from zero at a
// fixed number of decimals. Rounding starts from 17 significant digits, the
// precision a double carries, so 0.125 rounds up and 2.675 (stored as
// 2.67499999...) does not.
struct FixedDigits {
    std::string integer;   // at least "0"
    std::string fraction;  // exactly the requested number of digits
    // Used to drop the minus sign when a negative value rounds to all zeros, so -0.004 at 2
    // decimals prints without a sign.
    bool IsZero() const {
        return integer.find_first_not_of('0') == std::string::npos &&
               fraction.find_first_not_of('0') == std::string::npos;
    }
};

FixedDigits ToFixedDigits(double value, int decimals) {
    char buf[64];
    // A precision of 16 after the point gives 17 significant digits, one digit before the point
    // and 16 after it.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                   std::chars_format::scientific, 16);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    // atoi reads exponents such as "+00" and "-03" including their sign.
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    // digits d0 d1 ... mean d0.d1... x 10^exponent; place the point.
    int pointPos = exponent + 1;
    if (pointPos < 1) {
        // For exponent -3 and decimals 2, pointPos is -2, so three zeros are prepended: "1234..."
        // becomes "0001234..." with the point after the first digit.
        digits.insert(0, static_cast<std::size_t>(1 - pointPos), '0');
        pointPos = 1;
    }
    const auto keep = static_cast<std::size_t>(pointPos + decimals);
    // Pads with zeros when more decimals are asked for than there are digits, so digits[keep]
    // always exists.
    if (digits.size() < keep + 1) digits.append(keep + 1 - digits.size(), '0');
    // Only the first dropped digit decides the rounding. 2.675 gives digits "26749999999999998",
    // keep 3 and digits[3] '4', so the result is 2.67.
    const bool roundUp = digits[keep] >= '5';
    digits.resize(keep);
    if (roundUp) {
        std::size_t i = keep;
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) {
            digits.insert(0, 1, '1');
            ++pointPos;
        } else {
            ++digits[i - 1];
        }
    }
    FixedDigits out{digits.substr(0, static_cast<std::size_t>(pointPos)),
                    digits.substr(static_cast<std::size_t>(pointPos))};
    const std::size_t firstNonZero = out.integer.find_first_not_of('0');
    // Leading zeros from the padding above are removed, but at least "0" is kept.
    out.integer = firstNonZero == std::string::npos ? "0" : out.integer.substr(firstNonZero);
    return out;
}

std::string Grouped(const std::string& integer, char separator) {
    std::string out;
    const std::size_t n = integer.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Inserts a separator wherever a multiple of three digits remains: "1234567" gets one
        // before index 1 and one before index 4, giving "1,234,567".
        if (i > 0 && (n - i) % 3 == 0) out += separator;
        out += integer[i];
    }
    return out;
}

// One section of a FormatFloat pattern: literal text around a numeric part.
struct NumberPattern {
    std::string prefix, suffix;
    int minInteger = 0;   // '0' placeholders before the point
    int minDecimals = 0;  // up to the last '0' after the point
    int maxDecimals = 0;  // all placeholders after the point
    bool grouping = false;
    bool hasPoint = false;
};

bool IsNumericChar(char c) {
    return c == '0' || c == '#' || c == '.' || c == ',';
}

// Copies quoted or plain literal text from pattern[i] up to the numeric part.
void AppendLiteral(std::string_view pattern, std::size_t& i, std::string& out) {
    const char c = pattern[i];
    if (c == '"' || c == '\'') {
        // Quoted text is copied without its quotes; an unclosed quote takes the rest of the
        // pattern.
        std::size_t close = pattern.find(c, i + 1);
        if (close == std::string_view::npos) close = pattern.size();
        out += pattern.substr(i + 1, close - i - 1);
        i = close + 1;
    } else {
        out += c;
        ++i;
    }
}

NumberPattern ParseNumberPattern(std::string_view pattern) {
    NumberPattern p;
    std::size_t i = 0;
    while (i < pattern.size() && !IsNumericChar(pattern[i])) AppendLiteral(pattern, i, p.prefix);
    int decimalsSeen = 0;
    for (; i < pattern.size() && IsNumericChar(pattern[i]); ++i) {
        const char c = pattern[i];
        // A second '.' and any ',' after the point are ignored rather than ending the numeric
        // part.
        if (c == '.' && !p.hasPoint) {
            p.hasPoint = true;
        } else if (c == ',' && !p.hasPoint) {
            p.grouping = true;
        } else if (p.hasPoint && (c == '0' || c == '#')) {
            ++decimalsSeen;
            if (c == '0') p.minDecimals = decimalsSeen;
        } else if (c == '0') {
            // A '#' before the point adds no minimum digit, so "#,##0.00#" gives minInteger 1,
            // minDecimals 2, maxDecimals 3 and grouping.
            ++p.minInteger;
        }
    }
    p.maxDecimals = decimalsSeen;
    while (i < pattern.size()) AppendLiteral(pattern, i, p.suffix);
    return p;
}

std::string ApplyPattern(const NumberPattern& p, double value, bool withSign) {
    const RegionalSettings& r = Regional();
    // ToFixedDigits works on the absolute value, so a negative-section pattern formats the
    // magnitude and supplies its own sign text.
    FixedDigits d = ToFixedDigits(value, p.maxDecimals);
    while (static_cast<int>(d.fraction.size()) > p.minDecimals && !d.fraction.empty() &&
           d.fraction.back() == '0') {
        d.fraction.pop_back();
    }
    // An integer part of zero prints nothing unless '0' placeholders ask for it, so 0.5 with
    // "#.##" gives ".5" and with "0.##" gives "0.5".
    std::string integer = d.integer == "0" ? std::string() : d.integer;
    if (static_cast<int>(integer.size()) < p.minInteger) {
        integer.insert(0, static_cast<std::size_t>(p.minInteger) - integer.size(), '0');
    }
    std::string out = p.prefix;
    if (withSign && value < 0 && !d.IsZero()) out += '-';
    out += p.grouping ? Grouped(integer, r.thousandSeparator) : integer;
    // With no fraction digits left, the decimal separator is left out as well.
    if (!d.fraction.empty()) out += r.decimalSeparator + d.fraction;
    return out + p.suffix;
}

// Splits "positive;negative;zero" sections, leaving ';' inside quotes alone.
std::vector<std::string_view> PatternSections(std::string_view pattern) {
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    char quote = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (quote) {
            // A ';' between matching quotes stays inside its section: "0;'a;b'" splits into "0"
            // and "'a;b'".
            if (pattern[i] == quote) quote = 0;
        } else if (pattern[i] == '"' || pattern[i] == '\'') {
            quote = pattern[i];
        } else if (pattern[i] == ';') {
            sections.push_back(pattern.substr(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(pattern.substr(start));
    return sections;
}

std::string NonFinite(double value) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

}  // namespace

std::string FormatFloat(std::string_view pattern, double value) {
    if (!std::isfinite(value)) return NonFinite(value);
    const auto sections = PatternSections(pattern);
    const NumberPattern positive = ParseNumberPattern(sections[0]);
    // The zero section is chosen when the value rounds to zero at the positive section's decimals,
    // so with "0.00;(0.00);'-'" the value 0.001 prints "-".
    if (sections.size() >= 3 && ToFixedDigits(value, positive.maxDecimals).IsZero()) {
        return ApplyPattern(ParseNumberPattern(sections[2]), 0.0, false);
    }
    // An empty negative section, as in "0;;zero", falls back to the positive pattern with a
    // leading minus.
    if (value < 0 && sections.size() >= 2 && !sections[1].empty()) {
        return ApplyPattern(ParseNumberPattern(sections[1]), value, false);
    }
    return ApplyPattern(positive, value, true);
}

std::string FormatFixed(double value, int decimals) {
    if (!std::isfinite(value)) return NonFinite(value);
    if (decimals < 0) decimals = 0;
    const FixedDigits d = ToFixedDigits(value, decimals);
    // The sign follows the rounded digits, so -0.004 at 2 decimals gives "0.00".
    std::string out = (value < 0 && !d.IsZero()) ? "-" : "";
    out += d.integer;
    if (decimals > 0) out += Regional().decimalSeparator + d.fraction;
    return out;
}

std::string FloatToStr(double value) {
    if (!std::isfinite(value)) return NonFinite(value);
    if (value == 0) return "0";
    char buf[64];
    // Without a precision, to_chars gives the shortest digits that read back as the same double.
    const auto res =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = sci.find('e');
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    const bool negative = sci[0] == '-';
    std::string digits;
    for (char c : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (c != '.') digits += c;
    }
    const char sep = Regional().decimalSeparator;
    std::string out = negative ? "-" : "";
    // Exponents of 15 and above, or below -5, use E notation: 1e15 gives "1E15" and 1e-6 gives
    // "1E-6".
    if (exponent >= 15 || exponent < -5) {
        out += digits[0];
        if (digits.size() > 1) out += sep + digits.substr(1);
        return out + "E" + std::to_string(exponent);
    }
    if (exponent < 0) {
        // Small values get leading zeros: 0.00012 has exponent -4, so "0" + separator + "000" +
        // "12" gives "0.00012".
        return out + "0" + sep + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    const auto intLen = static_cast<std::size_t>(exponent + 1);
    // Digits shorter than the integer part are padded: 100 has digits "1" and intLen 3, giving
    // "100"; 1234.5 splits into "1234" and "5".
    if (digits.size() <= intLen) return out + digits + std::string(intLen - digits.size(), '0');
    return out + digits.substr(0, intLen) + sep + digits.substr(intLen);
}

std::optional<double> TryStrToFloat(std::string_view text) {
    std::string s = Trim(text);
    const char sep = Regional().decimalSeparator;
    if (sep != '.') {
        for (char& c : s) {
            // The regional separator is mapped to '.', so with ',' as separator "1,5" reads as
            // 1.5.
            if (c == sep) c = '.';
        }
    }
    std::size_t start = 0;
    bool negative = false;
    // The sign is handled here because from_chars does not accept a leading '+'.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        start = 1;
    }
    // from_chars would also take "inf" and "nan", which are not numbers here.
    if (start >= s.size() || !(std::isdigit(static_cast<unsigned char>(s[start])) || s[start] == '.')) {
        return std::nullopt;
    }
    double value = 0;
    const char* first = s.data() + start;
    const char* last = s.data() + s.size();
    const auto res = std::from_chars(first, last, value, std::chars_format::general);
    // Trailing text such as "1.5x" and values out of double range give no result.
    if (res.ec != std::errc() || res.ptr != last) return std::nullopt;
    return negative ? -value : value;
}

std::optional<std::int64_t> TryStrToInt64(std::string_view text) {
    const std::string s = Trim(text);
    std::size_t start = 0;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        start = 1;
    }
    int base = 10;
    // "$FF" and "0xFF" both read as hexadecimal 255, with an optional sign before the prefix.
    if (s.compare(start, 1, "$") == 0) {
        base = 16;
        start += 1;
    } else if (s.size() > start + 1 && s[start] == '0' && (s[start + 1] == 'x' || s[start + 1] == 'X')) {
        base = 16;
        start += 2;
    }
    // A sign after the prefix, as in "-$-5", is rejected, as is a prefix with no digits after it.
    if (start >= s.size() || s[start] == '+' || s[start] == '-') return std::nullopt;
    std::uint64_t magnitude = 0;
    const char* last = s.data() + s.size();
    const auto res = std::from_chars(s.data() + start, last, magnitude, base);
    if (res.ec != std::errc() || res.ptr != last) return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // A negative value may reach one past the positive maximum, so "-9223372036854775808" is
    // accepted and "9223372036854775808" is not.
    if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
    // The unsigned subtraction wraps to the two's-complement bit pattern, so a magnitude of 2^63
    // becomes the int64 minimum.
    if (negative) return static_cast<std::int64_t>(0 - magnitude);
    return static_cast<std::int64_t>(magnitude);
}

std::optional<std::int32_t> TryStrToInt(std::string_view text) {
    const auto v = TryStrToInt64(text);
    // Values that parse as 64-bit but fall outside the int32 range, such as "3000000000", give no
    // result, so StrToIntDef returns its fallback.
    if (!v || *v < std::numeric_limits<std::int32_t>::min() ||
        *v > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*v);
}

double StrToFloatDef(std::string_view text, double fallback) {
    return TryStrToFloat(text).value_or(fallback);
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) {
    return TryStrToInt(text).value_or(fallback);
}

std::int64_t StrToInt64Def(std::string_view text, std::int64_t fallback) {
    return TryStrToInt64(text).value_or(fallback);
}

}  // namespace tessel::text
