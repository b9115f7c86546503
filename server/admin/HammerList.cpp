/*
 * Keeps one entry per address, matched on at most its first 16 characters, in a vector that is
 * searched linearly. Check counts connections and starts blocks, and Tick ages them.
 */
#include "server/admin/HammerList.h"

#include <algorithm>
#include <limits>

namespace tessel::server::admin {

namespace {

// Two addresses that share their first 16 characters share one entry.
std::string_view Stored(std::string_view address) { return address.substr(0, THammer::kAddressLength); }

// Minutes as seconds, kept inside the field's range whatever the settings say.
std::int32_t BlockSecondsOf(std::int32_t minutes) {
    // Widened to 64 bits before multiplying: 30 minutes gives 1800, and a negative value gives 0,
    // which means no block.
    const std::int64_t seconds = static_cast<std::int64_t>(minutes) * 60;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(seconds, 0, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

bool THammerList::Check(std::string_view address, std::int32_t maxConnections, std::int32_t blockMinutes) {
    const auto key = Stored(address);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const THammer& h) { return h.Address == key; });
    // The first connection of an address starts at Connections 1 and is never blocked.
    if (it == entries_.end()) {
        entries_.push_back(THammer{.Address = std::string(key)});
        return false;
    }
    // The counter saturates at its maximum instead of overflowing.
    if (it->Connections < std::numeric_limits<std::int32_t>::max()) ++it->Connections;
    // With maxConnections 3, the fourth connection in one interval blocks the address and restarts
    // a full block.
    if (it->Connections > maxConnections) {
        it->BlockSeconds = BlockSecondsOf(blockMinutes);
        return true;
    }
    // Below the limit, the address is still refused while an earlier block is running.
    return it->BlockSeconds > 0;
}

bool THammerList::Tick(std::int32_t intervalSeconds) {
    // Walking backwards means an erase does not shift the entries that are still to be visited.
    for (std::size_t i = entries_.size(); i-- > 0;) {
        THammer& h = entries_[i];
        if (h.Seconds < std::numeric_limits<std::int32_t>::max()) ++h.Seconds;
        // Past the interval, both the second count and the connection count start again from zero.
        if (h.Seconds > intervalSeconds) h.Seconds = h.Connections = 0;
        if (h.BlockSeconds <= 0) continue;
        if (--h.BlockSeconds == 0) {
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

void THammerList::Remove(std::string_view address) {
    const auto key = Stored(address);
    std::erase_if(entries_, [&](const THammer& h) { return h.Address == key; });
}

bool THammerList::Contains(std::string_view address) const {
    const auto key = Stored(address);
    return std::any_of(entries_.begin(), entries_.end(), [&](const THammer& h) { return h.Address == key; });
}

}  // namespace tessel::server::admin
