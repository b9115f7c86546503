#pragma once
// Rules every stored account follows: names, passwords, and the invariants
// kept when an edited account is committed.
#include <optional>
#include <string>
#include <string_view>

#include "server/accounts/Accounts.h"

namespace tessel::server::accounts {

inline constexpr std::string_view kMsgInvalidName = "Name is invalid : '[, ]' are not allowed in name";
inline constexpr std::string_view kMsgUserExists =
    "There is already an account with the same name ! Please choose a new one.";
inline constexpr std::string_view kMsgGroupExists =
    "There is already an account with the same name ! Please enter a new one.";
inline constexpr std::string_view kMsgCopyExists = "An account with that name already exists !";
inline constexpr std::string_view kMsgDirInList = "This directory is already in the list !";
inline constexpr std::string_view kMsgShareMainDir =
    "This is the Server Main Directory !!.\r\n\r\nAre you sure you want to share it ?\r\n"
    "(Note: sharing this directory can lead to security violation !\r\n"
    "Moreover allowing access to this directory whereas protected\r\n"
    "mode is on can stuck your user in this directory !)";
// The question asked before keeping a directory that does not exist.
std::string InvalidDirectoryQuestion(std::string_view path);

// What the editors show in place of a stored digest.
inline constexpr std::string_view kEncryptedPassword = "-= Encrypted =-";

// The trimmed name when it can name an account (not empty, no brackets).
std::optional<std::string> ValidAccountName(std::string_view name);

// The stored form of a password: trimmed text, or its MD5 digest in 32
// upper-case hexadecimal digits when encryption is on. With encryption on the
// placeholder text keeps the digest already stored.
std::string StoredPassword(std::string_view typed, bool encrypt, std::string_view stored = {});
// What the editors show for a stored password.
std::string DisplayedPassword(std::string_view stored, bool encrypt);
// Eight characters drawn uniformly from the digits, '@' and the letters.
std::string RandomPassword();

// Invariants of a committed account: message and links switches only with a
// file, AddLinks only with one of its link sources, group use only with a name.
void CommitInvariants(TUsers& user);
void CommitInvariants(TGroups& group);

// Sets a user's group choice from the editor's tick and name, marking the
// group settings as changed when the account enters a group or another group.
void SetUserGroup(TUsers& user, bool ticked, std::string_view groupName);

// Statistics back to "never used".
void ResetStatistics(TStatus& stat);

// The message refusing a directory entry already in the list, or none.
// The path is given its trailing backslash.
std::optional<std::string> AddDirectoryEntry(TAdvPDirList& dirs, std::string_view path);
// Makes entry index the home directory by swapping it with entry 0.
void MakeHomeDirectory(TAdvPDirList& dirs, std::size_t index);

}  // namespace tessel::server::accounts
