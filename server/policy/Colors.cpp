/*
 * Converts log-line colours to and from the text kept in the settings file. Both directions search
 * the same kNames table first, so a name written by ColorToString reads back through
 * StringToColor. A value with no entry is written as a "$" hexadecimal number, and a text with no
 * entry is read as a number.
 */
#include "server/policy/Colors.h"

#include <array>
#include <cstdio>

#include "text/Regional.h"
#include "text/Strings.h"

namespace tessel::server::policy {
namespace {

// One table row: a colour value and the exact name written to the settings file for it.
struct NamedColor {
    TColor value;
    std::string_view name;
};

// Interface colours carry the system's colour index under this flag.
constexpr TColor System(int index) { return static_cast<TColor>(0xFF000000u | static_cast<unsigned>(index)); }

// The sixteen basic colours come first, then four more fixed colours, then the interface colours
// and the two special values; searches take the first row that matches.
constexpr std::array<NamedColor, 52> kNames{{
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"},
    {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},
    {0xA4A0A0, "clMedGray"},
    {System(10), "clActiveBorder"},
    {System(2), "clActiveCaption"},
    {System(12), "clAppWorkSpace"},
    {System(1), "clBackground"},
    {System(15), "clBtnFace"},
    {System(20), "clBtnHighlight"},
    {System(16), "clBtnShadow"},
    {System(18), "clBtnText"},
    {System(9), "clCaptionText"},
    {0x20000000, "clDefault"},
    {System(27), "clGradientActiveCaption"},
    {System(28), "clGradientInactiveCaption"},
    {System(17), "clGrayText"},
    {System(13), "clHighlight"},
    {System(14), "clHighlightText"},
    {System(26), "clHotLight"},
    {System(11), "clInactiveBorder"},
    {System(3), "clInactiveCaption"},
    {System(19), "clInactiveCaptionText"},
    {System(24), "clInfoBk"},
    {System(23), "clInfoText"},
    {System(4), "clMenu"},
    {System(30), "clMenuBar"},
    {System(29), "clMenuHighlight"},
    {System(7), "clMenuText"},
    {0x1FFFFFFF, "clNone"},
    {System(0), "clScrollBar"},
    {System(21), "cl3DDkShadow"},
    {System(22), "cl3DLight"},
    {System(5), "clWindow"},
    {System(6), "clWindowFrame"},
    {System(8), "clWindowText"},
}};

}  // namespace

std::string ColorToString(TColor color) {
    // A linear search where the first row whose value equals color gives the name; the number form
    // is used only when no row matches.
    for (const auto& named : kNames) {
        if (named.value == color) return std::string(named.name);
    }
    char buffer[16];
    // The value is cast to unsigned so negative colours print as eight digits: 0x123456 gives
    // "$00123456", and an unnamed System(99) gives "$FF000063". Sixteen bytes hold the "$", the
    // eight digits and the terminator.
    std::snprintf(buffer, sizeof buffer, "$%.8X", static_cast<unsigned>(color));
    return buffer;
}

std::optional<TColor> StringToColor(std::string_view text) {
    // Both the name search and the number parse use the trimmed text, so " clRed " reads as clRed.
    const std::string trimmed = text::Trim(text);
    for (const auto& named : kNames) {
        if (text::SameText(named.name, trimmed)) return named.value;
    }
    // Hexadecimal texts such as "$FF000000" exceed the signed range but name a colour.
    if (auto wide = text::TryStrToInt64(trimmed)) {
        // The range allows both the signed and the unsigned spelling of one colour: "-16777201"
        // and "$FF00000F" both become System(15). Anything above UINT32_MAX or below INT32_MIN is
        // rejected instead of being truncated.
        if (*wide >= INT32_MIN && *wide <= static_cast<std::int64_t>(UINT32_MAX)) {
            return static_cast<TColor>(static_cast<std::uint32_t>(*wide));
        }
    }
    // Reached for text that is neither a known name nor an in-range number.
    return std::nullopt;
}

}  // namespace tessel::server::policy
