/*
 * Maps each log code to its event record through a table indexed by code, and fills an event's
 * sentence with its arguments. Callers look a code up with FindLogEvent, which hides out-of-range
 * and silent codes, then pass the event's Sentence and their values to FillSentence. The Switch,
 * Color and Forced fields of the record decide where the filled line goes. The table's rows must
 * follow the TLogCode numbering, since a code is used directly as the array index.
 */
#include "server/policy/LogEvents.h"

#include <array>
#include <string>

namespace tessel::server::policy {
namespace {

using K = TLogSwitchKind;
// Short names for the colour column; rows that give no colour take Default from TLogEvent.
constexpr auto kServer = TLineColor::Server;
constexpr auto kClient = TLineColor::Client;
constexpr auto kDefault = TLineColor::Default;

// Indexed by code; an empty sentence logs nothing.
const std::array<TLogEvent, kLogCodeCount> kEvents{{
    {"asked to create dir '%s' --> Access allowed.", K::MakeDir},
    {"asked to create dir '%s' --> Access denied.", K::MakeDir},
    {"asked to download '%s' --> Access allowed.", K::Download},
    {"asked to download '%s' --> Access denied.", K::Download},
    {"asked to download '%s' --> Access denied (Not Enough Credits).", K::Download},
    {"asked to download '%s' --> Access denied (No Access Right).", K::Download},
    {"asked to download '%s' --> Access denied (No Such File).", K::Download},
    {"asked to upload '%s' in '%s' --> Access allowed.", K::Upload},
    {"asked to upload '%s' in '%s' --> Access denied.", K::Upload},
    {"asked to delete '%s' --> Access allowed.", K::CmdDele},
    {"asked to delete '%s' --> Access denied.", K::CmdDele},
    {"asked to rename '%s' --> Primary access allowed, waiting destination name.", K::CmdDele},
    {"asked to rename '%s' --> Primary access denied.", K::CmdDele},
    {"asked to rename '%s' to '%s' --> Access allowed.", K::CmdDele},
    {"asked to rename '%s' to '%s' --> Access denied.", K::CmdDele},
    {"asked to change directory : '%s' --> Access allowed.", K::ChgDir},
    {"asked to change directory : '%s' --> Access denied (No Access Right).", K::ChgDir},
    {"asked to change directory : '%s' --> Access denied (No Such Directory).", K::ChgDir},
    {"asked to download '%s' --> Access allowed. (Free File)", K::Download},
    {"'%s' deleted.", K::MakeDir},
    {"started uploading '%s' in '%s'.", K::Upload},
    {"aborted uploading '%s' in '%s' - %s.", K::UploadClose},
    {"file partially uploaded : '%s' deleted.", K::UploadClose},
    {"file partially uploaded : '%s' can't be deleted.", K::UploadClose},
    {"finished uploading '%s' in '%s' - %s.", K::UploadClose},
    {"started downloading '%s'.", K::Download},
    {"started downloading a free file '%s'.", K::Download},
    {"aborted downloading '%s' - %s", K::DownloadClose},
    {"", std::nullopt},
    {"finished downloading '%s' - %s", K::DownloadClose},
    {"connection failed : Too many users.", K::TriedConnection},
    {"connection failed : Someone with the same IP is already connected.", K::TriedConnection},
    {"connection failed : No more connections allowed, server is closed.", K::TriedConnection},
    {"", std::nullopt},
    {"connected to ip : %s, hostname : %s", K::TriedConnection},
    {"connection failed : IP is blocked for %d second(s).", K::TriedConnection},
    {"sending welcome message.", K::TriedConnection},
    {"connection failed : IP not welcomed on this server.", K::TriedConnection},
    {"logged in.", K::Connection},
    {"disconnected.", K::Disconnection},
    {"made dir '%s' in '%s'.", K::MakeDir},
    {"FTP Server closed. No more connection will be accepted.", std::nullopt, kDefault, true},
    {"FTP Server opened to new connections.", std::nullopt, kDefault, true},
    {"FTP Server going Off-line ...", std::nullopt, kDefault, true},
    {"FTP Server Off-line ...", std::nullopt, kDefault, true},
    {"%s", K::ShowServerAnswer, kServer},
    {"%s", K::ShowClientCommand, kClient},
    {"PASS ********", K::ShowClientCommand, kClient},
    {"system said : %s", K::ShowServerAnswer},
    {"executing %s", K::ShowServerAnswer},
    {"FTP Server On-line : IP(s) %s on port %s", std::nullopt, kDefault, true},
    {"added to the deny IP list !", K::ShowServerAnswer, kDefault, true},
}};

}  // namespace

// Codes 28 and 33 have empty sentences in the table and so come back as nullptr, the same as a
// negative code or one of 52 and above, so callers need one null check before logging.
const TLogEvent* FindLogEvent(int code) {
    if (code < 0 || code >= kLogCodeCount) return nullptr;
    const TLogEvent& event = kEvents[static_cast<std::size_t>(code)];
    return event.Sentence.empty() ? nullptr : &event;
}

// Walks the pattern once, copying each character except a two-character "%s" or "%d" slot, which
// is replaced by the next argument. Example: "aborted downloading '%s' - %s" with {"a.zip", "12
// KB"} gives "aborted downloading 'a.zip' - 12 KB".
std::string FillSentence(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A '%' opens a slot only when an 's' or 'd' follows it; a trailing '%', or one before any
        // other character such as "%x", is copied literally.
        const bool slot = pattern[i] == '%' && i + 1 < pattern.size() &&
                          (pattern[i + 1] == 's' || pattern[i + 1] == 'd');
        if (!slot) {
            out += pattern[i];
            continue;
        }
        // With more slots than arguments, the surplus slots leave nothing in the output; surplus
        // arguments are ignored. The ++i below skips the slot's letter.
        if (next != args.end()) out += *next++;
        ++i;
    }
    return out;
}

}  // namespace tessel::server::policy
