#pragma once
// How a session's effective settings follow from its account and group.
#include <vector>

#include "server/accounts/Accounts.h"
#include "server/accounts/UsrData.h"

namespace tessel::server::accounts {

// Rebuilds a session's access list from the user and, when the user has a
// group in force, the group. The user's own entries win over group entries
// for the same path; only UseGroupHomeDir lets the group's first entry
// become the home directory.
void MergeDirectories(std::vector<PDir>& accessList, const TUsers& user);

// The settings a session takes from its account and group beside the ratio,
// quota and speed: the OR-merged flags, the link switches and links file,
// the message files and the idle time-out. group may be none.
void ApplyAccountFlags(TUsrData& session, const TUsers& user, const TGroups* group);

}  // namespace tessel::server::accounts
