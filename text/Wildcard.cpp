/*
 * Parses a file-style mask once into a list of elements: upper-cased literals, single-character
 * wildcards, star runs and bracket sets. Matches then compares texts against that list with a
 * greedy scan that backtracks to the last star. It retries without a trailing ".*" when the mask
 * ends in one. An unterminated set marks the mask invalid, and Matches then returns false before
 * it looks at the elements.
 */
#include "text/Wildcard.h"

#include "text/Strings.h"

namespace tessel::text {

WildcardMask::WildcardMask(std::string_view mask) : text_(mask) {
    std::size_t i = 0;
    while (i < mask.size()) {
        Element e;
        const char c = mask[i++];
        if (c == '*') {
            e.kind = Element::Kind::AnyRun;
            // Consecutive stars are one star; keeping one bounds backtracking.
            if (!elements_.empty() && elements_.back().kind == Element::Kind::AnyRun) continue;
        } else if (c == '?') {
            e.kind = Element::Kind::AnyChar;
        } else if (c == '[') {
            e.kind = Element::Kind::Set;
            // A '!' negates the set only when it comes right after '['.
            if (i < mask.size() && mask[i] == '!') {
                e.negated = true;
                ++i;
            }
            while (i < mask.size() && mask[i] != ']') {
                const char lo = UpperChar(mask[i]);
                char hi = lo;
                // A '-' right before ']' is a literal, so "[a-]" holds 'a' and '-'.
                if (i + 2 < mask.size() && mask[i + 1] == '-' && mask[i + 2] != ']') {
                    hi = UpperChar(mask[i + 2]);
                    i += 2;
                }
                e.ranges += lo;
                // A single character is stored as a range with equal ends; ranges are upper-cased,
                // so [a-z] matches upper-case letters after matchesOne upper-cases the text.
                e.ranges += hi;
                ++i;
            }
            if (i >= mask.size()) {
                // The elements parsed so far stay in place; Matches checks valid_ before it uses
                // them.
                valid_ = false;
                return;
            }
            ++i;  // the closing bracket
        } else {
            e.literal = UpperChar(c);
        }
        elements_.push_back(std::move(e));
    }
    const std::size_t n = elements_.size();
    // Set only when the last two elements are a literal '.' and a star.
    optionalExtension_ = n >= 2 && elements_[n - 1].kind == Element::Kind::AnyRun &&
                         elements_[n - 2].kind == Element::Kind::Literal &&
                         elements_[n - 2].literal == '.';
}

namespace {

bool InRanges(const std::string& ranges, char c) {
    const auto u = static_cast<unsigned char>(c);
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) {
        if (u >= static_cast<unsigned char>(ranges[i]) &&
            u <= static_cast<unsigned char>(ranges[i + 1])) {
            return true;
        }
    }
    return false;
}

}  // namespace

// elementCount lets Matches ignore a trailing ".*" without copying the elements. Example with "*c"
// and "cbc": the star is recorded, 'c' matches, 'b' fails, so the star takes 'c' and then 'b', and
// the last 'c' matches.
bool WildcardMask::MatchFrom(std::string_view text, std::size_t elementCount) const {
    auto matchesOne = [this](std::size_t ei, char c) {
        const Element& e = elements_[ei];
        const char u = UpperChar(c);
        switch (e.kind) {
            case Element::Kind::AnyChar: return true;
            case Element::Kind::Literal: return e.literal == u;
            case Element::Kind::Set: return InRanges(e.ranges, u) != e.negated;
            case Element::Kind::AnyRun: return false;
        }
        return false;
    };
    // Greedy scan that, on a mismatch, lets the last star swallow one more
    // character; linear in practice because runs of stars are merged.
    std::size_t ti = 0, ei = 0;
    std::size_t starElement = std::string_view::npos, starText = 0;
    while (ti < text.size()) {
        if (ei < elementCount && elements_[ei].kind == Element::Kind::AnyRun) {
            starElement = ei++;
            starText = ti;
        } else if (ei < elementCount && matchesOne(ei, text[ti])) {
            ++ei;
            ++ti;
        } else if (starElement != std::string_view::npos) {
            ei = starElement + 1;
            ti = ++starText;
        } else {
            return false;
        }
    }
    while (ei < elementCount && elements_[ei].kind == Element::Kind::AnyRun) ++ei;
    return ei == elementCount;
}

bool WildcardMask::Matches(std::string_view text) const {
    if (!valid_) return false;
    if (MatchFrom(text, elements_.size())) return true;
    // Example: "*.*" does not match "readme" in full, but with two elements fewer, "*" alone does.
    return optionalExtension_ && MatchFrom(text, elements_.size() - 2);
}

bool MatchesMask(std::string_view text, std::string_view mask) {
    // The mask is parsed again on every call.
    return WildcardMask(mask).Matches(text);
}

}  // namespace tessel::text
