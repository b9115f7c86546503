/*
 * Gives the account editors working copies of the live user and group lists. Create, copy, rename
 * and delete change only these clones. Each clone's address maps to the name of the live record it
 * came from, and renames are kept as old/new pairs. A name is accepted only after ValidAccountName
 * and a check, ignoring case, against every other record of the same list. On success the stored
 * name is the validated form. The group editor also snapshots each group's shared ratio and quota
 * values at opening, under the original name, so later edits can be detected.
 */
#include "server/accounts/AccountEdit.h"

#include <algorithm>

#include "server/accounts/AccountFiles.h"
#include "server/accounts/AccountRules.h"
#include "text/IniFile.h"
#include "text/Strings.h"

namespace tessel::server::accounts {

namespace {

template <class List>
bool Remove(List& list, const void* record) {
    // Records are matched by address, not by name.
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const auto& item) { return item.get() == record; });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// A name that no other record of the list uses (ignoring case), or the
// message refusing it.
template <class List, class NameOf>
std::string CheckName(const List& list, std::string_view name, const void* self, NameOf nameOf,
                      std::string_view duplicateMessage, std::string& accepted) {
    const auto valid = ValidAccountName(name);
    // The name stored is the validated form returned here, not the raw input.
    if (!valid) return std::string(kMsgInvalidName);
    // The record being renamed is excluded, so renaming "bob" to "Bob" is accepted. Rename then
    // records the pair, since the spelling differs.
    const bool taken = std::any_of(list.begin(), list.end(), [&](const auto& item) {
        return item.get() != self && text::SameText(nameOf(*item), *valid);
    });
    if (taken) return std::string(duplicateMessage);
    accepted = *valid;
    return {};
}

const std::string& UserName(const TUsers& u) { return u.AccountName; }
const std::string& GroupNameOf(const TGroups& g) { return g.GroupName; }

// The copy name: an empty one is refused as if taken.
template <class List, class NameOf>
std::string CheckCopyName(const List& list, std::string_view name, NameOf nameOf,
                          std::string& accepted) {
    if (text::Trim(name).empty()) return std::string(kMsgCopyExists);
    // self is null because a copy is new, so every existing record counts as a clash.
    return CheckName(list, name, nullptr, nameOf, kMsgCopyExists, accepted);
}

}  // namespace

// ---- users ----------------------------------------------------------------

TUserEdit::TUserEdit(const TUserList& live, bool passwordEncrypt)
    : Users(CloneList(live)), encrypt_(passwordEncrypt) {
    // Origins are keyed by each clone's address. Records made later by Create or Copy have no
    // entry.
    for (const auto& u : Users) origin_[u.get()] = u->AccountName;
}

std::string TUserEdit::Create(std::string_view name) {
    std::string accepted;
    if (auto refusal = CheckName(Users, name, nullptr, UserName, kMsgUserExists, accepted);
        !refusal.empty())
        return refusal;
    // Reading from an empty IniFile gives a record that holds only the reader's defaults.
    auto user = ReadUser(text::IniFile{}, accepted);
    user->Pass = StoredPassword(RandomPassword(), encrypt_);
    Users.push_back(std::move(user));
    return {};
}

std::string TUserEdit::Copy(std::string_view source, std::string_view newName) {
    const PUsers from = Find(source);
    // A missing source is refused with the same message as a taken copy name.
    if (!from) return std::string(kMsgCopyExists);
    std::string accepted;
    if (auto refusal = CheckCopyName(Users, newName, UserName, accepted); !refusal.empty())
        return refusal;
    auto copy = Clone(*from);
    copy->AccountName = accepted;
    Users.push_back(std::move(copy));
    return {};
}

std::string TUserEdit::Rename(std::string_view oldName, std::string_view newName) {
    const PUsers user = Find(oldName);
    if (!user) return std::string(kMsgInvalidName);
    std::string accepted;
    if (auto refusal = CheckName(Users, newName, user, UserName, kMsgUserExists, accepted);
        !refusal.empty())
        return refusal;
    // Nothing is recorded when the name is unchanged byte for byte. Renaming A to B and then B to
    // C leaves two pairs.
    if (accepted != user->AccountName) Renames.emplace_back(user->AccountName, accepted);
    user->AccountName = accepted;
    return {};
}

bool TUserEdit::Delete(std::string_view name) {
    const PUsers user = Find(name);
    if (!user) return false;
    // The origin entry goes before removal, since its key is the record's address.
    origin_.erase(user);
    return Remove(Users, user);
}

void TUserEdit::SetPassword(TUsers& user, std::string_view typed) const {
    // The current stored password is handed in along with the typed text and the encryption rule.
    user.Pass = StoredPassword(typed, encrypt_, user.Pass);
}

void TUserEdit::EditRatioCredit(TUsers& user, double credit) const {
    user.RatioCredit = credit;
    // The flag marks the credit as set by the administrator rather than by running counts.
    user.RatioCreditEdited = true;
}

void TUserEdit::EditQuotaCurrent(TUsers& user, double used) const {
    user.QuotaCurrent = used;
    user.QuotaCurrentEdited = true;
}

std::string TUserEdit::OriginOf(const TUsers& user) const {
    const auto it = origin_.find(&user);
    return it == origin_.end() ? std::string() : it->second;
}

// ---- groups ---------------------------------------------------------------

TGroupEdit::TGroupEdit(const TGroupList& live) : Groups(CloneList(live)) {
    for (const auto& g : Groups) {
        // Snapshots are keyed by the live name, so a renamed clone still finds its own through
        // OriginOf.
        origin_[g.get()] = g->GroupName;
        opened_.emplace(g->GroupName,
                        SharedValues{g->RatioMethod, g->QuotaCurrent, g->QuotaMax, g->RatioCredit});
    }
}

std::string TGroupEdit::Create(std::string_view name) {
    std::string accepted;
    if (auto refusal = CheckName(Groups, name, nullptr, GroupNameOf, kMsgGroupExists, accepted);
        !refusal.empty())
        return refusal;
    // Unlike a new user, a new group gets no random password.
    Groups.push_back(ReadGroup(text::IniFile{}, accepted));
    return {};
}

std::string TGroupEdit::Copy(std::string_view source, std::string_view newName) {
    const PGroups from = Find(source);
    if (!from) return std::string(kMsgCopyExists);
    std::string accepted;
    if (auto refusal = CheckCopyName(Groups, newName, GroupNameOf, accepted); !refusal.empty())
        return refusal;
    auto copy = Clone(*from);
    copy->GroupName = accepted;
    Groups.push_back(std::move(copy));
    return {};
}

std::string TGroupEdit::Rename(std::string_view oldName, std::string_view newName) {
    const PGroups group = Find(oldName);
    if (!group) return std::string(kMsgInvalidName);
    std::string accepted;
    if (auto refusal =
            CheckName(Groups, newName, group, GroupNameOf, kMsgGroupExists, accepted);
        !refusal.empty())
        return refusal;
    if (accepted != group->GroupName) Renames.emplace_back(group->GroupName, accepted);
    group->GroupName = accepted;
    return {};
}

bool TGroupEdit::Delete(std::string_view name) {
    const PGroups group = Find(name);
    if (!group) return false;
    origin_.erase(group);
    return Remove(Groups, group);
}

void TGroupEdit::SetPassword(TGroups& group, std::string_view typed, bool passwordEncrypt) const {
    group.Pass = StoredPassword(typed, passwordEncrypt, group.Pass);
}

std::string TGroupEdit::OriginOf(const TGroups& group) const {
    const auto it = origin_.find(&group);
    return it == origin_.end() ? std::string() : it->second;
}

bool TGroupEdit::SharedValuesChanged(const TGroups& group) const {
    // Clones without an origin, or whose origin has no snapshot, report no change.
    const auto it = opened_.find(OriginOf(group));
    if (it == opened_.end()) return false;
    return !(it->second == SharedValues{group.RatioMethod, group.QuotaCurrent, group.QuotaMax,
                                        group.RatioCredit});
}

}  // namespace tessel::server::accounts
