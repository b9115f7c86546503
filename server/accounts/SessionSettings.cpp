/*
 * Derives a session's effective settings from its account and optional group. MergeDirectories
 * builds the access list from the user's entries, then adds group entries whose paths are not yet
 * listed; with UseGroupHomeDir, the group's first entry becomes element 0, the home.
 * ApplyAccountFlags ORs the plain flags, then hands links, message files and the time-out to
 * helpers, each with its own rule of precedence. The access list borrows pointers from the user's
 * and group's Dirs.
 */
#include "server/accounts/SessionSettings.h"

#include <algorithm>

#include "text/Strings.h"

namespace tessel::server::accounts {

namespace {

bool Listed(const std::vector<PDir>& list, const std::string& path) {
    // Paths are compared with text::SameText.
    return std::any_of(list.begin(), list.end(),
                       [&](PDir d) { return text::SameText(d->Path, path); });
}

void AppendMissing(std::vector<PDir>& list, const TAdvPDirList& dirs, std::size_t from) {
    for (std::size_t i = from; i < dirs.size(); ++i)
        if (!Listed(list, dirs[i]->Path)) list.push_back(dirs[i].get());
}

void ApplyLinks(TUsrData& s, const TUsers& u, const TGroups* g) {
    // All link settings are reset, then taken as one block from the user or else from the group,
    // never mixed; with neither, only TreatLinksAs is copied from the user.
    s.ResolveLNK = s.AddHomeLink = s.AddLinkFromFile = s.AddLinks = false;
    s.LinksFile.clear();
    s.TreatLinksAs = u.TreatLinksAs;
    auto take = [&s](const auto& a) {
        s.ResolveLNK = a.ResolveLNK;
        s.AddHomeLink = a.AddHomeLink;
        s.AddLinkFromFile = a.AddLinkFromFile;
        s.AddLinks = a.AddLinks;
        s.LinksFile = a.LinksFile;
        s.TreatLinksAs = a.TreatLinksAs;
    };
    if (u.AddLinks)
        take(u);
    else if (g && g->AddLinks)
        take(*g);
}

// The account's own switch decides alone when set, even with no file name;
// the group's is taken only with a file name.
void ApplyMessages(TUsrData& s, const TUsers& u, const TGroups* g) {
    if (u.ShowLoginMsg)
        s.LoginMsgFile = u.LoginMsgFile;
    else if (g && g->ShowLoginMsg && !g->LoginMsgFile.empty())
        s.LoginMsgFile = g->LoginMsgFile;
    else
        s.LoginMsgFile.clear();
    if (u.ShowChangeDirMsg)
        s.ChgDirMsgFile = u.ChgDirMsgFile;
    else if (g && g->ShowChangeDirMsg && !g->ChgDirMsgFile.empty())
        s.ChgDirMsgFile = g->ChgDirMsgFile;
    else
        s.ChgDirMsgFile.clear();
    // The show flags follow from whether a file was chosen, so a switch set with an empty file
    // name ends off.
    s.ShowLoginMsg = !s.LoginMsgFile.empty();
    s.ShowChangeDirMsg = !s.ChgDirMsgFile.empty();
}

void ApplyTimeout(TUsrData& s, const TUsers& u, const TGroups* g) {
    std::int32_t seconds = 0;
    if (u.TimeOutEnabled)
        seconds = u.Timeout;
    else if (g && g->TimeOutEnabled)
        seconds = g->Timeout;
    s.TimeOutEnabled = u.TimeOutEnabled || (g && g->TimeOutEnabled);
    // A negative time-out becomes 0; with neither switch on, Timeout keeps its previous value.
    if (s.TimeOutEnabled) s.Timeout = static_cast<std::uint32_t>(std::max(seconds, 0));
}

}  // namespace

void MergeDirectories(std::vector<PDir>& accessList, const TUsers& user) {
    accessList.clear();
    for (const auto& d : user.Dirs) accessList.push_back(d.get());
    // The group counts only when EnableGroup is set.
    const TGroups* g = user.EnableGroup ? user.Group : nullptr;
    if (!g) return;
    if (user.UseGroupHomeDir) {
        if (g->Dirs.empty()) return;
        // The group's home goes in front of the user's entries without a duplicate check against
        // them.
        accessList.insert(accessList.begin(), g->Dirs[0].get());
        AppendMissing(accessList, g->Dirs, 1);
    } else {
        // Without UseGroupHomeDir the user's first entry stays element 0.
        AppendMissing(accessList, g->Dirs, 0);
    }
}

void ApplyAccountFlags(TUsrData& s, const TUsers& u, const TGroups* g) {
    const bool grouped = g != nullptr;
    s.HideHiddenFiles = u.HideHiddenFiles || (grouped && g->HideHiddenFiles);
    s.AllowNoop = u.AllowNoop || (grouped && g->AllowNoop);
    s.RelativePath = u.RelativePath || (grouped && g->RelativePath);
    s.EnableSITECHAT = u.EnableSITECHAT || (grouped && g->EnableSITECHAT);
    s.EnableSITEWHO = u.EnableSITEWHO || (grouped && g->EnableSITEWHO);
    // Taken from the user alone, unlike the ORed flags above.
    s.EnableMaxUsers = u.EnableMaxUsers;
    ApplyLinks(s, u, g);
    ApplyMessages(s, u, g);
    ApplyTimeout(s, u, g);
}

}  // namespace tessel::server::accounts
