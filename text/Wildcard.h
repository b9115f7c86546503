#pragma once
// File-style wildcard masks, matched without regard to ASCII case:
//   *      any run of characters, including none
//   ?      exactly one character
//   [abc]  one character of the set; ranges such as [a-z] are allowed
//   [!abc] one character not in the set
// A mask ending in ".*" also matches whatever it matches without that ".*",
// so "*.*" matches every name, with or without an extension, as directory
// masks expect ("C:\pub\*.*" matches "C:\pub\readme").
// A malformed mask (an unterminated "[") matches nothing.
#include <string>
#include <string_view>
#include <vector>

namespace tessel::text {

bool MatchesMask(std::string_view text, std::string_view mask);

// A mask parsed once and matched many times (directory walks).
class WildcardMask {
public:
    explicit WildcardMask(std::string_view mask);
    bool Matches(std::string_view text) const;
    bool IsValid() const { return valid_; }
    const std::string& Text() const { return text_; }

private:
    struct Element {
        enum class Kind { Literal, AnyChar, AnyRun, Set } kind = Kind::Literal;
        char literal = 0;      // upper-cased, for Literal
        bool negated = false;  // for Set
        std::string ranges;    // for Set: pairs of upper-cased low and high bytes
    };
    bool MatchFrom(std::string_view text, std::size_t elementCount) const;

    std::string text_;
    std::vector<Element> elements_;
    bool valid_ = true;
    bool optionalExtension_ = false;
};

}  // namespace tessel::text
