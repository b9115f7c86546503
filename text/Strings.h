#pragma once
// Small text helpers shared by every library: blank trimming, ASCII case,
// 64-bit integer text and delimiter splitting.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::text {

// Blanks are every byte from 0 to 32 (spaces and control characters), so a
// value read from a file or a command line loses stray CR, LF and tabs too.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// ASCII only: bytes above 127 keep their value whatever code page they are in.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// Inline: the case-blind comparisons below call them once per byte.
constexpr char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Comparisons that ignore ASCII case.
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
// Position of the first occurrence of needle in s ignoring ASCII case, or npos.
std::size_t FindText(std::string_view s, std::string_view needle);

std::string IntToStr(std::int64_t value);

enum class EmptyFields {
    Keep,  // "a||b" gives "a", "", "b"; an empty text gives one empty field
    Skip   // runs of delimiters count as one; no empty field is returned
};
std::vector<std::string> Split(std::string_view s, char delimiter,
                               EmptyFields empties = EmptyFields::Keep);
// Words separated by runs of blanks (bytes 0-32); never returns an empty word.
std::vector<std::string> SplitWords(std::string_view s);

std::string Join(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace tessel::text
