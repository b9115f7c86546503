/*
 * Decides whether a client passes a "+"/"-" access list, and appends deny entries to such a list.
 * CheckIPAccess walks the entries, and MaskMatches tries each mask two ways: field by field
 * against the address (DotFields, IPCompare, FieldMatches), then as one wildcard pattern against
 * the host name. DenyAddress builds its entry with DenyEntry and reports through the caller's
 * hooks.
 */
#include "server/admin/IpAccess.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "engine/FtpSrvC.h"
#include "text/Wildcard.h"

namespace tessel::server::admin {

namespace {

// A mask with more fields than this is tried only against the host name, never field by field.
constexpr std::size_t kMaxAddressFields = 4;

// A whole decimal number with nothing else around it.
std::optional<long long> Decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Trailing text fails the number: in "12a" the parse stops at "a", so nothing is returned. A
    // leading "+" or surrounding spaces also fail.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

bool InRange(std::string_view addressField, std::string_view range) {
    // The split is at the first dash, so a negative low bound cannot be written: "-5-10" reads as
    // an empty low bound and matches nothing. Example: field "17" in "10-20" matches, while an
    // empty address field never matches.
    const auto dash = range.find('-');
    if (dash == std::string_view::npos) return false;
    const auto lo = Decimal(range.substr(0, dash));
    const auto hi = Decimal(range.substr(dash + 1));
    const auto value = Decimal(addressField);
    return lo && hi && value && *lo <= *value && *value <= *hi;
}

struct TEntryMatch {
    bool allowed = false;
    bool denied = false;
    int allowEntries = 0;
};

bool MaskMatches(std::string_view mask, std::string_view address, std::string_view hostName) {
    if (DotFields(mask).size() <= kMaxAddressFields && IPCompare(mask, address)) return true;
    return !hostName.empty() && text::MatchesMask(hostName, mask);
}

}  // namespace

std::vector<std::string_view> DotFields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    // The <= lets the field after the last dot be taken; an empty text gives no fields.
    while (start <= text.size()) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) dot = text.size();
        if (dot > start) fields.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    return fields;
}

bool FieldMatches(std::string_view addressField, std::string_view maskField) {
    if (maskField.size() >= 2 && maskField.front() == '[' && maskField.back() == ']')
        return InRange(addressField, maskField.substr(1, maskField.size() - 2));
    return text::MatchesMask(addressField, maskField);
}

bool IPCompare(std::string_view mask, std::string_view address) {
    const auto maskFields = DotFields(mask);
    const auto addressFields = DotFields(address);
    for (std::size_t i = 0; i < maskFields.size(); ++i) {
        const std::string_view field = i < addressFields.size() ? addressFields[i] : std::string_view{};
        if (!FieldMatches(field, maskFields[i])) return false;
    }
    return true;
}

bool CheckIPAccess(const std::vector<std::string>& list, std::string_view address, std::string_view hostName) {
    TEntryMatch m;
    for (const auto& entry : list) {
        if (entry.empty()) continue;
        const char sign = entry.front();
        // Every "+" entry is counted, matched or not, so a single "+" entry is enough to refuse
        // every client it does not cover.
        if (sign == '+') ++m.allowEntries;
        if (sign != '+' && sign != '-') continue;
        if (!MaskMatches(std::string_view(entry).substr(1), address, hostName)) continue;
        (sign == '+' ? m.allowed : m.denied) = true;
    }
    return !((m.allowEntries > 0 && !m.allowed) || m.denied);
}

bool CheckIPAccess(const engine::TFtpCtrlSocket& session, const std::vector<std::string>& list) {
    return CheckIPAccess(list, session.GetPeerAddr(), session.HostName);
}

std::string DenyEntry(std::string_view address) { return "-" + std::string(address); }

bool DenyAddress(std::vector<std::string>& list, const engine::TFtpCtrlSocket& session, const TDenyHooks& hooks) {
    const std::string entry = DenyEntry(session.GetPeerAddr());
    // The comparison is exact, so only the identical string counts as already listed.
    const bool added = std::find(list.begin(), list.end(), entry) == list.end();
    if (added) {
        list.push_back(entry);
        if (hooks.Log) hooks.Log(&session, kLogAddedToDenyList, {});
    }
    if (hooks.Save) hooks.Save(list);
    return added;
}

}  // namespace tessel::server::admin
