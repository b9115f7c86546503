#pragma once
// User and group account records as held in memory, with their directory
// rights, links, contact data and usage statistics.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/Regional.h"

namespace tessel::server::accounts {

// Access-right bits of a directory entry. The bit values are not in letter
// order: +Subdirs is 0x80 and delete-directories is 0x40.
namespace rights {
constexpr std::uint8_t Read = 0x01;
constexpr std::uint8_t Write = 0x02;
constexpr std::uint8_t Delete = 0x04;
constexpr std::uint8_t Append = 0x08;
constexpr std::uint8_t Make = 0x10;
constexpr std::uint8_t List = 0x20;
constexpr std::uint8_t DelDir = 0x40;
constexpr std::uint8_t Subdirs = 0x80;
}  // namespace rights

// Each upper-case letter of RWDAMLSK found anywhere in the text sets its bit.
std::uint8_t ParseRights(std::string_view text);
// The eight positions R W D A M L S K, '-' where absent (e.g. "RW-A-LS-").
std::string RightsToText(std::uint8_t bits);

// The rights a new directory entry starts with in the editors.
constexpr std::uint8_t kNewEntryRights = rights::Read | rights::List;

struct TDir {
    std::string Path;  // absolute, always with a trailing backslash
    std::uint8_t Rights = 0;
};
using PDir = TDir*;

struct TLink {
    std::string Name;
    std::string Target;  // directory with trailing backslash, or "~" for home
};
using PLink = TLink*;

// An ordered list that owns its elements; copying it copies the elements, so
// the records holding such lists copy deeply.
template <class T>
class TOwnedList : public std::vector<std::unique_ptr<T>> {
    using Base = std::vector<std::unique_ptr<T>>;

public:
    TOwnedList() = default;
    TOwnedList(TOwnedList&&) noexcept = default;
    TOwnedList& operator=(TOwnedList&&) noexcept = default;
    TOwnedList(const TOwnedList& other) : Base() {
        this->reserve(other.size());
        for (const auto& item : other) this->push_back(std::make_unique<T>(*item));
    }
    TOwnedList& operator=(const TOwnedList& other) {
        if (this != &other) {
            TOwnedList copy(other);
            this->swap(copy);
        }
        return *this;
    }
    ~TOwnedList() = default;

    T* Add(T item) {
        this->push_back(std::make_unique<T>(std::move(item)));
        return this->back().get();
    }
};

using TAdvPDirList = TOwnedList<TDir>;
using TAdvPLinkList = TOwnedList<TLink>;
// Appends a directory entry, giving the path its trailing backslash.
PDir AddDir(TAdvPDirList& dirs, std::string_view path, std::uint8_t bits);

struct TUserInf {
    std::string Name, Address, City, PhoneHome, PhoneWork, Fax, Email, Notes;
};

inline constexpr std::string_view kUnknownIP = "Unknown";

struct TStatus {
    text::TDateTime LastLogin = 0;  // 0 = never
    std::string LastIP{kUnknownIP};
    double Login = 0;
    double FilesUp = 0, FilesDown = 0;
    double KBUp = 0, KBDown = 0;  // bytes, despite the names
    double FailedUp = 0, FailedDown = 0;
};

inline constexpr std::string_view kAllIPHomes = "-= All IP Homes =-";

struct TGroups;

// A user account. The member initialisers are the fresh-record values; the
// values of keys absent from the file are applied by the reader.
struct TUsers {
    bool UseGroupHomeDir = false;
    bool ByPassMaxUser = false;
    bool AllowNoop = false;
    bool TimeOutEnabled = false;
    std::string ChgDirMsgFile;
    std::string LinksFile;
    std::string LoginMsgFile;
    bool ResolveLNK = false;
    std::string Login;
    bool EnableGroup = false;
    double RatioCredit = 0;
    std::int32_t SessionCount = 0;
    TAdvPDirList Dirs;  // entry 0 is the home directory
    bool Enabled = true;
    bool EnableLogin = false;
    bool EnableMaxUsers = false;
    bool EnablePass = false;
    std::string GroupName;
    TGroups* Group = nullptr;  // not owned
    bool HideHiddenFiles = false;
    std::string HomeIP;
    std::uint16_t MaxUsers = 0;
    std::string AccountName;
    bool AllowChangePassword = false;
    std::string Pass;
    bool QuotaEnabled = false;
    // 0 own settings, 1 group settings with own current value, 2 group's value.
    std::uint8_t QuotaSource = 0;
    double QuotaCurrent = 0;
    double QuotaMax = 0;
    bool RatioEnabled = false;
    // 0 own settings, 1 group ratio with own running credit, 2 group's credit.
    std::uint8_t RatioSource = 0;
    // 0 bytes per session, 1 files per session, 2 bytes all sessions, 3 files all sessions.
    std::uint8_t RatioMethod = 0;
    bool RelativePath = false;
    std::int32_t Timeout = 300;
    bool MaxSpeedEnabled = false;
    std::int32_t MaxSpeed = 0;
    std::uint8_t RatioDown = 1;
    std::uint8_t RatioUp = 1;
    double DefaultGroupRatioCredit = -1.0;
    double DefaultGroupQuotaCredit = -1.0;
    bool GroupSettingsChanged = false;
    bool QuotaCurrentEdited = false;
    bool RatioCreditEdited = false;
    TUserInf Info;
    bool ShowLoginMsg = false;
    bool ShowChangeDirMsg = false;
    bool AddLinks = false;
    bool AddHomeLink = false;
    bool AddLinkFromFile = false;
    bool TreatLinksAs = false;  // true: links in every directory; false: virtual dirs in home
    bool EnableSITECHAT = false;
    bool EnableSITEWHO = false;
    std::vector<std::string> BannedFiles;
    std::vector<std::string> IPs;
    bool EnableMaxConPerIP = false;
    std::uint16_t MaxConPerIP = 1;
    TStatus Stat;
};
using PUsers = TUsers*;

struct TGroups {
    bool ByPassMaxUser = false;
    bool AllowNoop = false;
    bool TimeOutEnabled = false;
    std::string LinksFile;
    std::string LoginMsgFile;
    std::string ChgDirMsgFile;
    double RatioCredit = 0;
    TAdvPDirList Dirs;
    bool Enabled = true;
    std::int32_t SessionCount = 0;
    bool EnablePass = false;
    bool HideHiddenFiles = false;
    std::string GroupName;
    std::string Pass;
    bool QuotaEnabled = false;
    double QuotaCurrent = 0;
    double QuotaMax = 0;
    bool RatioEnabled = false;
    std::uint8_t RatioMethod = 0;
    bool MaxSpeedEnabled = false;
    std::int32_t MaxSpeed = 0;
    bool RelativePath = false;
    std::int32_t Timeout = 300;
    std::uint8_t RatioDown = 1;
    std::uint8_t RatioUp = 1;
    bool ShowLoginMsg = false;
    bool ShowChangeDirMsg = false;
    bool AddLinks = false;
    bool AddHomeLink = false;
    bool AddLinkFromFile = false;
    bool ResolveLNK = false;
    bool TreatLinksAs = false;
    bool EnableSITECHAT = false;
    bool EnableSITEWHO = false;
    std::string Notes;
    std::vector<std::string> IPs;
    std::vector<std::string> BannedFiles;
    bool EnableMaxConPerIP = false;
    std::uint16_t MaxConPerIP = 1;
    bool EnableMaxUsers = false;
    std::uint16_t MaxUsers = 1;
    TStatus Stat;
};
using PGroups = TGroups*;

using TUserList = std::vector<std::unique_ptr<TUsers>>;
using TGroupList = std::vector<std::unique_ptr<TGroups>>;

// Deep copies carrying every field, the group reference and the edit flags,
// with SessionCount 0 (the copy has no sessions yet).
std::unique_ptr<TUsers> Clone(const TUsers& user);
std::unique_ptr<TGroups> Clone(const TGroups& group);
TUserList CloneList(const TUserList& users);
TGroupList CloneList(const TGroupList& groups);

// Lookups: by exact name (group attachment, sessions) or ignoring case
// (name uniqueness).
PUsers FindUserExact(const TUserList& users, std::string_view accountName);
PGroups FindGroupExact(const TGroupList& groups, std::string_view groupName);
PUsers FindUser(const TUserList& users, std::string_view accountName);
PGroups FindGroup(const TGroupList& groups, std::string_view groupName);

}  // namespace tessel::server::accounts
