#pragma once
// Colours of log lines, stored in the settings file by name ("clGreen") or by
// number, as the window toolkit of the administration windows writes them.
// A colour value is 0x00BBGGRR; values with the top bit set name one of the
// system's interface colours.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessel::server::policy {

using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;

// The colour's name when it has one, otherwise "$" and eight hexadecimal digits.
std::string ColorToString(TColor color);
// A colour name (any case) or a number (decimal, "$" or "0x" hexadecimal);
// nothing for any other text.
std::optional<TColor> StringToColor(std::string_view text);

}  // namespace tessel::server::policy
