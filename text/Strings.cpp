/*
 * Holds the ASCII text helpers: trimming of control and space bytes, case folding, case-blind
 * comparison and search, and splitting and joining. Each function takes a string_view and returns
 * new strings or positions. None of them keeps state. The case-blind functions use UpperChar and
 * LowerChar one byte at a time.
 */
#include "text/Strings.h"

#include <algorithm>

namespace tessel::text {
namespace {

bool IsBlank(char c) {
    // Casting to unsigned char keeps bytes above 127 from counting as blanks; as a signed char
    // they would be negative, and so below ' '.
    return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

std::string TrimLeft(std::string_view s) {
    std::size_t first = 0;
    while (first < s.size() && IsBlank(s[first])) ++first;
    return std::string(s.substr(first));
}

std::string TrimRight(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0 && IsBlank(s[end - 1])) --end;
    return std::string(s.substr(0, end));
}

std::string Trim(std::string_view s) {
    std::size_t first = 0;
    std::size_t end = s.size();
    while (first < end && IsBlank(s[first])) ++first;
    while (end > first && IsBlank(s[end - 1])) --end;
    return std::string(s.substr(first, end - first));
}

std::string UpperCase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), UpperChar);
    return out;
}

std::string LowerCase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), LowerChar);
    return out;
}

bool SameText(std::string_view a, std::string_view b) {
    // The sizes are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return UpperChar(x) == UpperChar(y); });
}

bool StartsText(std::string_view prefix, std::string_view s) {
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
    return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

std::size_t FindText(std::string_view s, std::string_view needle) {
    if (needle.size() > s.size()) return std::string_view::npos;
    if (needle.empty()) return 0;
    // Only places that start with the needle's first byte, in either case, are compared; a
    // first byte without case (the '%' of a variable) is found with a plain search.
    const char lower = LowerChar(needle[0]), upper = UpperChar(needle[0]);
    const std::size_t last = s.size() - needle.size();
    for (std::size_t i = 0; i <= last; ++i) {
        // For a first byte with no case, find jumps straight to the next candidate; i may come
        // back as npos, or past last, where the needle can no longer fit.
        if (lower == upper) {
            i = s.find(lower, i);
            if (i == std::string_view::npos || i > last) break;
        } else if (s[i] != lower && s[i] != upper) {
            continue;
        }
        // After a failed compare the loop's ++i moves on, so overlapping candidates such as "aab"
        // in "aaab" are still found.
        if (SameText(s.substr(i, needle.size()), needle)) return i;
    }
    return std::string_view::npos;
}

std::string IntToStr(std::int64_t value) {
    return std::to_string(value);
}

std::vector<std::string> Split(std::string_view s, char delimiter, EmptyFields empties) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t pos = s.find(delimiter, start);
        const std::string_view field =
            s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start);
        // With Skip, leading, trailing and repeated delimiters produce nothing; with Keep, "a,"
        // gives "a" and "".
        if (!field.empty() || empties == EmptyFields::Keep) parts.emplace_back(field);
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return parts;
}

std::vector<std::string> SplitWords(std::string_view s) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsBlank(s[i])) ++i;
        const std::size_t start = i;
        while (i < s.size() && !IsBlank(s[i])) ++i;
        // Trailing blanks leave i equal to start, so no empty word is added.
        if (i > start) words.emplace_back(s.substr(start, i - start));
    }
    return words;
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The separator goes only between parts, so an empty vector gives an empty text.
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace tessel::text
