#pragma once
// The server-wide IP access list: "+" entries allow, "-" entries deny, and "*" entries show the
// addresses anti-hammering blocks for now. The "+" and "-" entries persist (section BannedIP,
// rewritten whole after every change); the "*" entries live in memory only.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/admin/HammerList.h"
#include "server/admin/IpAccess.h"

namespace tessel::engine {
class TFtpCtrlSocket;
}

namespace tessel::server::admin {

class TIPAccessList {
public:
    // The hammer list is held for unbanning "*" entries; it must outlive this list.
    explicit TIPAccessList(THammerList& hammer) : hammer_(hammer) {}

    // Log: reports an address added by Deny. Save: writes the whole list; the "*" entries are
    // the writer's to leave out.
    TDenyHooks Hooks;

    // The entries themselves, for the login policy's bans and for display.
    std::vector<std::string>& Entries() { return entries_; }
    const std::vector<std::string>& Entries() const { return entries_; }

    // The list as read at start-up, replacing what is held.
    void Load(std::vector<std::string> stored) { entries_ = std::move(stored); }
    void Save() const;

    // The administrator's add: the trimmed text with "+" (allow) or "-" in front, appended when
    // no identical entry exists, then saved. An empty text does nothing. True when appended.
    bool Add(std::string_view text, bool allow);
    // Unban: removes the entries at the given positions (others are ignored), a "*" entry
    // taking its address off the hammer list as well, then saves.
    void Remove(std::vector<std::size_t> positions);
    // Adds "-" + the session's address unless listed (logging the addition), then saves.
    bool Deny(const engine::TFtpCtrlSocket& session);

    // Whether the list lets the session in (its address and, when known, its host name).
    bool Admits(const engine::TFtpCtrlSocket& session) const;

    // Anti-hammering's entries: the marker of a blocked address (not saved), the removal of
    // the markers whose address the hammer list no longer holds, and of all of them.
    bool AddBlocked(std::string_view address);
    void RemoveExpiredBlocks();
    void RemoveBlocks();

    static constexpr char kAllow = '+';
    static constexpr char kDeny = '-';
    static constexpr char kBlocked = '*';

private:
    bool Append(std::string entry);

    THammerList& hammer_;
    std::vector<std::string> entries_;
};

}  // namespace tessel::server::admin
