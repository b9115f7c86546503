// Bringing live sessions into line with changed account records.
#include "platform/Files.h"
#include "server/accounts/AccountStore.h"
#include "server/accounts/SessionSettings.h"

namespace tessel::server::accounts {

namespace {

bool CreditPerSession(std::uint8_t method) { return method == 0 || method == 1; }

// Group ratio and quota values an account takes in, and the sources it then
// follows: 2 when it took the group's current values, 1 when it keeps its own.
void TakeGroupSettings(TUsers& a, const TGroups& g) {
    a.RatioSource = 0;
    a.QuotaSource = 0;
    const bool changed = a.GroupSettingsChanged;
    if (g.RatioEnabled) {
        a.RatioSource = changed ? 2 : 1;
        if (changed) {
            a.RatioDown = g.RatioDown;
            a.RatioUp = g.RatioUp;
            a.RatioCredit = g.RatioCredit;
        }
    }
    if (g.QuotaEnabled) {
        a.QuotaSource = changed ? 2 : 1;
        if (changed) {
            a.QuotaCurrent = g.QuotaCurrent;
            a.QuotaMax = g.QuotaMax;
        }
    }
    if (changed) {
        a.DefaultGroupRatioCredit = g.RatioCredit;
        a.DefaultGroupQuotaCredit = g.QuotaCurrent;
    }
}

// Returns whether the session's quota maximum came from the group.
bool ApplyGroupRatioAndQuota(TUsrData& s, const TUsers& a, const TGroups& g) {
    if (g.RatioEnabled) {
        s.RatioEnabled = true;
        if (a.GroupSettingsChanged) s.RatioMethod = g.RatioMethod;
        s.RatioDown = g.RatioDown;
        s.RatioUp = g.RatioUp;
        if (a.GroupSettingsChanged || g.RatioCredit != a.DefaultGroupRatioCredit)
            s.SetRatioCredit(g.RatioCredit);
    }
    if (!g.QuotaEnabled) return false;
    s.QuotaEnabled = true;
    if (a.GroupSettingsChanged || g.QuotaCurrent != a.DefaultGroupQuotaCredit)
        s.QuotaCurrent = g.QuotaCurrent;
    s.QuotaMax = g.QuotaMax;
    return true;
}

}  // namespace

void TAccountStore::ApplyChanges(TUserList& edited) {
    AttachGroups(edited);
    CloseOrphans(edited);
    ResetSessionCounts(edited);
    // Closing a session only schedules its end, so the list stays as it is.
    for (auto& s : sessions_) {
        if (!s->Account) continue;
        if (PUsers account = FindUserExact(edited, s->AccountName)) Rebind(*s, *account);
    }
    ReleaseRetired();
}

void TAccountStore::AttachGroups(TUserList& edited) {
    for (auto& a : edited) {
        a->Group = nullptr;
        if (!a->EnableGroup) continue;
        PGroups g = FindGroupExact(groups_, a->GroupName);
        if (!g) {
            a->EnableGroup = false;
            continue;
        }
        a->Group = g;
        TakeGroupSettings(*a, *g);
    }
}

void TAccountStore::CloseOrphans(const TUserList& edited) {
    for (auto& s : sessions_) {
        if (!s->Account || FindUserExact(edited, s->AccountName)) continue;
        s->Account = nullptr;
        s->Group = nullptr;
        s->AccessList.clear();  // its entries belong to records about to be freed
        Close(*s, kReplyAccountClosed);
    }
}

void TAccountStore::ResetSessionCounts(TUserList& edited) {
    for (auto& u : edited) u->SessionCount = 0;
    for (auto& g : groups_) g->SessionCount = 0;
}

void TAccountStore::Rebind(TUsrData& s, TUsers& account) {
    ++account.SessionCount;
    s.Group = account.EnableGroup ? account.Group : nullptr;
    if (s.Group) ++s.Group->SessionCount;
    MergeDirectories(s.AccessList, account);
    const bool homeUsable = HomeUsable(s);
    if (homeUsable) {
        if (s.Session) s.Session->HomeDir = s.AccessList.front()->Path;
        s.ShortcutLinks.clear();
        if (hooks_.AccessChanged) hooks_.AccessChanged(s);
    }
    ApplyAccountFlags(s, account, s.Group);
    ApplyRatioAndQuota(s, account);
    s.Account = &account;
    if (!homeUsable)
        Close(s, kReplyInvalidHome);
    else if (!account.Enabled)
        Close(s, kReplyAccountClosed);
}

// Runs while the session still points at the record it used until now, so
// that record's running quota can be carried into the new one.
void TAccountStore::ApplyRatioAndQuota(TUsrData& s, TUsers& a) {
    bool groupQuotaMax = false;
    if (s.Group) {
        groupQuotaMax = ApplyGroupRatioAndQuota(s, a, *s.Group);
    } else {
        s.RatioEnabled = a.RatioEnabled;
        s.RatioMethod = a.RatioMethod;
        s.RatioDown = a.RatioDown;
        s.RatioUp = a.RatioUp;
        s.QuotaEnabled = a.QuotaEnabled;
        if (a.RatioCreditEdited && CreditPerSession(a.RatioMethod)) s.SetRatioCredit(a.RatioCredit);
    }
    if (a.QuotaCurrentEdited)
        s.QuotaCurrent = a.QuotaCurrent;
    else if (s.Account)
        a.QuotaCurrent = s.Account->QuotaCurrent;
    if (!groupQuotaMax) s.QuotaMax = a.QuotaMax;
}

bool TAccountStore::HomeUsable(const TUsrData& s) const {
    if (s.AccessList.empty()) return false;
    const std::string& home = s.AccessList.front()->Path;
    return hooks_.DirectoryUsable ? hooks_.DirectoryUsable(home)
                                  : platform::SafeDirectoryExists(home);
}

void TAccountStore::Close(TUsrData& s, std::string_view reply) {
    if (hooks_.CloseSession) hooks_.CloseSession(s, reply);
}

}  // namespace tessel::server::accounts
