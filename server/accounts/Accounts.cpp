/*
 * Turns access-right bits into letter text and back, appends directory entries, copies account
 * records and lists, and finds accounts by name. Parsing and printing rights both walk one letter
 * table in its written order, so they share a single letter-to-bit mapping. Single records and
 * whole lists are copied through one template, which copy-constructs a record and zeroes its
 * session count. The four lookups are linear scans that return the first match, or null when there
 * is none.
 */
#include "server/accounts/Accounts.h"

#include <array>

#include "text/Strings.h"

namespace tessel::server::accounts {

namespace {

struct RightLetter {
    char letter;
    std::uint8_t bit;
};

// Written order of the letters; the bits are not in this order.
constexpr std::array<RightLetter, 8> kRightLetters{{{'R', rights::Read},
                                                    {'W', rights::Write},
                                                    {'D', rights::Delete},
                                                    {'A', rights::Append},
                                                    {'M', rights::Make},
                                                    {'L', rights::List},
                                                    {'S', rights::Subdirs},
                                                    {'K', rights::DelDir}}};

// The copy constructor copies the owned directory and link lists element by element, while Group
// stays a pointer to the same group. Only SessionCount is reset.
template <class T>
std::unique_ptr<T> CloneRecord(const T& source) {
    auto copy = std::make_unique<T>(source);
    copy->SessionCount = 0;
    return copy;
}

template <class List>
List CloneAll(const List& list) {
    List copy;
    // Reserving first means the loop makes a single allocation for the list's pointers.
    copy.reserve(list.size());
    for (const auto& item : list) copy.push_back(CloneRecord(*item));
    return copy;
}

}  // namespace

// Order does not matter: "WR" and "RW" both give Read|Write (0x03). Repeated letters, lower-case
// letters and other characters add nothing, and empty text gives 0.
std::uint8_t ParseRights(std::string_view text) {
    std::uint8_t bits = 0;
    for (const auto& r : kRightLetters)
        if (text.find(r.letter) != std::string_view::npos) bits |= r.bit;
    return bits;
}

// Always eight characters. For example, Read|List|Subdirs (0x01|0x20|0x80 = 0xA1) gives
// "R----LS-".
std::string RightsToText(std::uint8_t bits) {
    std::string text;
    for (const auto& r : kRightLetters) text += (bits & r.bit) ? r.letter : '-';
    return text;
}

// An empty path becomes a lone backslash. A path that already ends in one is kept unchanged, so no
// entry gets a doubled trailing backslash. The returned pointer is owned by dirs.
PDir AddDir(TAdvPDirList& dirs, std::string_view path, std::uint8_t bits) {
    std::string p(path);
    if (p.empty() || p.back() != '\\') p += '\\';
    return dirs.Add(TDir{std::move(p), bits});
}

std::unique_ptr<TUsers> Clone(const TUsers& user) { return CloneRecord(user); }
std::unique_ptr<TGroups> Clone(const TGroups& group) { return CloneRecord(group); }
TUserList CloneList(const TUserList& users) { return CloneAll(users); }
TGroupList CloneList(const TGroupList& groups) { return CloneAll(groups); }

// The comparison is case-sensitive. With duplicate names, the first record in list order wins.
PUsers FindUserExact(const TUserList& users, std::string_view accountName) {
    for (const auto& u : users)
        if (u->AccountName == accountName) return u.get();
    return nullptr;
}

PGroups FindGroupExact(const TGroupList& groups, std::string_view groupName) {
    for (const auto& g : groups)
        if (g->GroupName == groupName) return g.get();
    return nullptr;
}

// The same scan as FindUserExact, but names are compared through text::SameText.
PUsers FindUser(const TUserList& users, std::string_view accountName) {
    for (const auto& u : users)
        if (text::SameText(u->AccountName, accountName)) return u.get();
    return nullptr;
}

PGroups FindGroup(const TGroupList& groups, std::string_view groupName) {
    for (const auto& g : groups)
        if (text::SameText(g->GroupName, groupName)) return g.get();
    return nullptr;
}

}  // namespace tessel::server::accounts
