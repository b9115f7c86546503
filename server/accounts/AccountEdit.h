#pragma once
// The working copies the account editors change: clones of the live lists
// with the create, copy, rename and delete operations and their refusals.
// Nothing here is live until the store saves the copy.
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/accounts/Accounts.h"

namespace tessel::server::accounts {

using TRenameList = std::vector<std::pair<std::string, std::string>>;  // old, new

// Each operation returns the refusal message, or an empty text on success.
class TUserEdit {
public:
    TUserEdit(const TUserList& live, bool passwordEncrypt);

    TUserList Users;
    TRenameList Renames;

    PUsers Find(std::string_view name) const { return FindUser(Users, name); }
    // A new account with the defaults of an empty section and a random
    // password (stored under the password rule).
    std::string Create(std::string_view name);
    std::string Copy(std::string_view source, std::string_view newName);
    std::string Rename(std::string_view oldName, std::string_view newName);
    bool Delete(std::string_view name);

    // Changes the administrator makes that the save must not overwrite with
    // the running values of the live record.
    void SetPassword(TUsers& user, std::string_view typed) const;
    void EditRatioCredit(TUsers& user, double credit) const;
    void EditQuotaCurrent(TUsers& user, double used) const;

    // The name of the live account a copy was cloned from ("" for new ones).
    std::string OriginOf(const TUsers& user) const;
    bool PasswordEncrypt() const { return encrypt_; }

private:
    bool encrypt_;
    std::unordered_map<const TUsers*, std::string> origin_;
};

class TGroupEdit {
public:
    explicit TGroupEdit(const TGroupList& live);

    TGroupList Groups;
    TRenameList Renames;

    PGroups Find(std::string_view name) const { return FindGroup(Groups, name); }
    std::string Create(std::string_view name);
    std::string Copy(std::string_view source, std::string_view newName);
    std::string Rename(std::string_view oldName, std::string_view newName);
    bool Delete(std::string_view name);
    void SetPassword(TGroups& group, std::string_view typed, bool passwordEncrypt) const;

    // The values members depend on, as they were when the editor opened,
    // and whether a copy's values now differ from them.
    struct SharedValues {
        std::uint8_t RatioMethod = 0;
        double QuotaCurrent = 0, QuotaMax = 0, RatioCredit = 0;
        bool operator==(const SharedValues&) const = default;
    };
    std::string OriginOf(const TGroups& group) const;
    bool SharedValuesChanged(const TGroups& group) const;

private:
    std::unordered_map<const TGroups*, std::string> origin_;
    std::unordered_map<std::string, SharedValues> opened_;  // by origin name
};

}  // namespace tessel::server::accounts
