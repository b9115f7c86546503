#pragma once
// Address masks and "+"/"-" access lists: the server's IP access list, the accounts' IP rules
// and the home-IP masks all use the same matching.
//
// An entry is a sign followed by a mask: "+" allows (when a list holds any "+" entry, only
// matching clients pass), "-" denies, "*" marks an address blocked for now by anti-hammering
// and never matches here. A mask is dot-separated fields, each a decimal range "[lo-hi]" or a
// wildcard pattern; the whole mask is also matched, as one pattern, against the client's host
// name when that is known.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::engine {
class TFtpCtrlSocket;
}

namespace tessel::server::admin {

// The fields of a mask or an address: runs of dots count as one, trailing dots are ignored.
std::vector<std::string_view> DotFields(std::string_view text);

// One address field against one mask field. A field wholly in square brackets is a decimal
// range "lo-hi" (inclusive); a range that is not two decimal numbers matches nothing.
bool FieldMatches(std::string_view addressField, std::string_view maskField);

// Every field of the mask matches the address field at the same position (an address with
// fewer fields offers empty ones). A short mask therefore matches by prefix, and a mask with
// no fields matches every address.
bool IPCompare(std::string_view mask, std::string_view address);

// The access decision of a list for a client: refused when the list has "+" entries and none
// matched, or when a "-" entry matched (deny wins). Only masks of at most four fields are
// tested against the address; every mask is tested against a non-empty host name. An empty
// list grants access.
bool CheckIPAccess(const std::vector<std::string>& list, std::string_view address, std::string_view hostName);
bool CheckIPAccess(const engine::TFtpCtrlSocket& session, const std::vector<std::string>& list);

// The entry that denies one address.
std::string DenyEntry(std::string_view address);

// What DenyAddress reports through: the log call (session, log-event code, text) and the save
// of the whole list. Either may be left empty.
struct TDenyHooks {
    std::function<void(const engine::TFtpCtrlSocket* session, int code, std::string_view text)> Log;
    std::function<void(const std::vector<std::string>& list)> Save;
};

// Log-event code of an address added to the deny list.
inline constexpr int kLogAddedToDenyList = 51;

// Appends "-" + the session's address unless that exact entry is already listed (logging the
// addition), then saves the list either way. True when the entry was added.
bool DenyAddress(std::vector<std::string>& list, const engine::TFtpCtrlSocket& session, const TDenyHooks& hooks);

}  // namespace tessel::server::admin
