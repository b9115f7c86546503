#pragma once
// Users.ini and Groups.ini: reading and writing whole accounts, and the
// single-key updates made while the server runs.
#include <filesystem>
#include <string_view>

#include "server/accounts/Accounts.h"
#include "text/IniFile.h"

namespace tessel::server::accounts {

inline constexpr std::string_view kUsersFile = "Users.ini";
inline constexpr std::string_view kGroupsFile = "Groups.ini";

// One account from its section. A user is not attached to a group here.
std::unique_ptr<TGroups> ReadGroup(const text::IniFile& ini, const std::string& section);
std::unique_ptr<TUsers> ReadUser(const text::IniFile& ini, const std::string& section);

// Every section in file order; a missing file gives an empty list.
TGroupList ReadGroups(const text::IniFile& ini);
// Users are attached to their groups by exact name; a user whose group is
// not found, or who has no group switched on, loads without a group.
TUserList ReadUsers(const text::IniFile& ini, const TGroupList& groups);

// Writes the account as its own section, keys in writer order and only the
// keys whose "written when" condition holds.
void WriteGroup(text::IniFile& ini, const TGroups& group);
void WriteUser(text::IniFile& ini, const TUsers& user);

// Single-key updates of one account's section; the rest of the file is left
// as it is. The result carries the operating system's error text on failure.
text::FileResult SaveRatioCredit(const std::filesystem::path& usersFile, const TUsers& user);
text::FileResult SaveQuotaCurrent(const std::filesystem::path& usersFile, const TUsers& user);
// The nine statistics keys of one section (a user's or a group's).
text::FileResult SaveStatistics(const std::filesystem::path& file, std::string_view section,
                                const TStatus& stat);

}  // namespace tessel::server::accounts
