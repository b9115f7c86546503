/*
 * Holds the access list as strings, each starting with its marker character. Add, Remove and Deny
 * change the list and save it through Hooks, while AddBlocked and the block removals work in
 * memory only. "*" entries follow the shared hammer list.
 */
#include "server/admin/IPAccessList.h"

#include <algorithm>
#include <functional>

#include "text/Strings.h"

namespace tessel::server::admin {

namespace {

// An empty entry is never treated as a block marker.
bool IsBlocked(std::string_view entry) { return !entry.empty() && entry.front() == TIPAccessList::kBlocked; }

}  // namespace

void TIPAccessList::Save() const {
    if (Hooks.Save) Hooks.Save(entries_);
}

bool TIPAccessList::Append(std::string entry) {
    // An identical entry, marker included, is never added twice.
    if (std::find(entries_.begin(), entries_.end(), entry) != entries_.end()) return false;
    entries_.push_back(std::move(entry));
    return true;
}

bool TIPAccessList::Add(std::string_view text, bool allow) {
    const std::string mask = text::Trim(text);
    if (mask.empty()) return false;
    const bool added = Append((allow ? kAllow : kDeny) + mask);
    // The list is saved even when the entry already existed.
    Save();
    return added;
}

void TIPAccessList::Remove(std::vector<std::size_t> positions) {
    // From the last position down, so each removal leaves the earlier positions in place.
    std::sort(positions.begin(), positions.end(), std::greater<>());
    // Duplicate positions are removed so the same entry is never erased twice.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (std::size_t at : positions) {
        if (at >= entries_.size()) continue;
        // substr(1) drops the "*" so the hammer list is searched by the bare address.
        if (IsBlocked(entries_[at])) hammer_.Remove(std::string_view(entries_[at]).substr(1));
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    Save();
}

bool TIPAccessList::Deny(const engine::TFtpCtrlSocket& session) { return DenyAddress(entries_, session, Hooks); }

bool TIPAccessList::Admits(const engine::TFtpCtrlSocket& session) const { return CheckIPAccess(session, entries_); }

// No save is made, because the "*" entries are kept in memory only.
bool TIPAccessList::AddBlocked(std::string_view address) { return Append(kBlocked + std::string(address)); }

void TIPAccessList::RemoveExpiredBlocks() {
    // Walking backwards keeps the positions not yet checked valid after each erase.
    for (std::size_t i = entries_.size(); i-- > 0;) {
        if (IsBlocked(entries_[i]) && !hammer_.Contains(std::string_view(entries_[i]).substr(1)))
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void TIPAccessList::RemoveBlocks() { std::erase_if(entries_, [](const std::string& e) { return IsBlocked(e); }); }

}  // namespace tessel::server::admin
