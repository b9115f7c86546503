#pragma once
// Anti-hammering: counts the connections of each address over a repeating interval and blocks
// an address that connects more often than allowed, for a number of minutes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::server::admin {

// One address seen while anti-hammering is on.
struct THammer {
    static constexpr std::size_t kAddressLength = 16;  // longer addresses are cut

    std::string Address;
    std::int32_t Connections = 1;   // connections counted in the current interval
    std::int32_t Seconds = 1;       // seconds counted in the current interval
    std::int32_t BlockSeconds = 0;  // seconds of block left; 0: not blocked
};

class THammerList {
public:
    // Counts one connection of the address. Blocked when it makes more than maxConnections in
    // the interval (which starts the full block again) or while an earlier block runs. An
    // address not yet listed is added, not blocked.
    bool Check(std::string_view address, std::int32_t maxConnections, std::int32_t blockMinutes);

    // One second passes, visiting the entries from the last to the first: each restarts its
    // count once past intervalSeconds, and a running block counts down. The first block that
    // ends removes its entry and ends the tick (the entries not yet visited are not aged this
    // second); true then.
    bool Tick(std::int32_t intervalSeconds);

    void Remove(std::string_view address);
    bool Contains(std::string_view address) const;
    void Clear() { entries_.clear(); }

    const std::vector<THammer>& Entries() const { return entries_; }

private:
    std::vector<THammer> entries_;
};

}  // namespace tessel::server::admin
