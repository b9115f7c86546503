/*
 * Answers the engine's login events. On USER, OnCheckAccount closes the client when the
 * server-wide client limit is exceeded, unless the selected account may by-pass it. On PASS,
 * OnAuthenticate applies the attempt limit, then CheckUser picks an account with FindAccount and
 * refuses it through Restrictions or an unusable home. Otherwise Commit writes the account, group,
 * access list and merged settings into the session's TUsrData. The SessionCount fields of accounts
 * and groups are shared by all sessions: Commit raises them, and a repeated login first lowers
 * those of the previous one. OnLogged then builds the session's links.
 */
#include "server/accounts/LoginPolicy.h"

#include <algorithm>

#include "platform/Files.h"
#include "server/accounts/Links.h"
#include "server/accounts/SessionSettings.h"
#include "server/admin/IpAccess.h"
#include "server/admin/SettingsFile.h"
#include "text/Md5.h"
#include "text/Strings.h"

namespace tessel::server::accounts {

namespace {

// Null when the account does not enable its group, so callers test a single pointer.
PGroups GroupInForce(const TUsers& u) { return u.EnableGroup ? u.Group : nullptr; }

// The password an account is matched against, and whether it has one.
struct TEffectivePassword {
    std::string text;
    bool enabled = false;
};

TEffectivePassword EffectivePassword(const TUsers& u, const admin::TServerConfig& cfg) {
    const PGroups g = GroupInForce(u);
    // The group's password applies only when the account does not enable its own and a group is in
    // force.
    TEffectivePassword p = (!u.EnablePass && g) ? TEffectivePassword{g->Pass, g->EnablePass}
                                                : TEffectivePassword{u.Pass, u.EnablePass};
    // Only plain passwords compared without case are uppercased, matching PreparedPassword; an
    // encrypted stored value is compared as is.
    if (!cfg.Password_Encrypt && cfg.Password_Insensitive) p.text = text::UpperCase(p.text);
    return p;
}

std::string PreparedPassword(const std::string& typed, const admin::TServerConfig& cfg) {
    // The digest of the typed text must equal the stored text exactly, so Password_Insensitive has
    // no effect here.
    if (cfg.Password_Encrypt) return text::Md5Hex(typed);
    return cfg.Password_Insensitive ? text::UpperCase(typed) : typed;
}

std::string PreparedName(const std::string& name, const admin::TServerConfig& cfg) {
    return cfg.Login_Insensitive ? text::UpperCase(name) : name;
}

bool ByPassesMaxUser(const TUsers& u) {
    const PGroups g = GroupInForce(u);
    return u.ByPassMaxUser || (g && g->ByPassMaxUser);
}

bool HomeUsable(const std::vector<PDir>& accessList) {
    // An empty merged list means no home; the home is the first entry, as Commit also takes it.
    if (accessList.empty()) return false;
    const std::string& home = accessList.front()->Path;
    return platform::SafeDirectoryExists(home) && CanEnterDirectory(accessList, home);
}

// Ratio values as the account's RatioSource says: its own, or the group's with the account's
// own running credit (1) or the group's credit (2).
void ApplyRatio(TUsrData& s, const TUsers& u, const TGroups* g) {
    s.RatioEnabled = u.RatioEnabled || (g && g->RatioEnabled);
    auto take = [&s](const auto& from, double credit) {
        s.RatioDown = from.RatioDown;
        s.RatioUp = from.RatioUp;
        s.RatioMethod = from.RatioMethod;
        s.SetRatioCredit(credit);
    };
    // With a group and RatioSource 0, the account's values are copied only when its own ratio is
    // enabled.
    if (!g || u.RatioSource == 0) {
        if (u.RatioEnabled || !g) take(u, u.RatioCredit);
    } else if (g->RatioEnabled) {
        // The account's own credit is kept only for source 1 with group method 2 or 3; otherwise
        // the group's credit is taken.
        const bool accountCredit = u.RatioSource == 1 && (g->RatioMethod == 2 || g->RatioMethod == 3);
        take(*g, accountCredit ? u.RatioCredit : g->RatioCredit);
    }
}

void ApplyQuota(TUsrData& s, const TUsers& u, const TGroups* g) {
    s.QuotaEnabled = u.QuotaEnabled || (g && g->QuotaEnabled);
    if (!g || u.QuotaSource == 0) {
        if (u.QuotaEnabled || !g) {
            s.QuotaCurrent = u.QuotaCurrent;
            s.QuotaMax = u.QuotaMax;
        }
    } else if (g->QuotaEnabled) {
        // Source 2 also takes the group's current usage; source 1 leaves QuotaCurrent as the
        // session held it and takes only the maximum.
        if (u.QuotaSource == 2) s.QuotaCurrent = g->QuotaCurrent;
        s.QuotaMax = g->QuotaMax;
    }
}

void ApplySpeedLimit(engine::TFtpCtrlSocket& c, const TUsers& u, const TGroups* g) {
    const bool groupLimit = g && g->MaxSpeedEnabled;
    c.SpeedLimited = u.MaxSpeedEnabled || groupLimit;
    // The account's limit wins over the group's; with a limit of 4096 and a receive size of 8192
    // the size becomes 4096, while a limit of 16384 leaves 8192.
    c.SpeedLimit = u.MaxSpeedEnabled ? u.MaxSpeed : (groupLimit ? g->MaxSpeed : 0);
    // A buffer of no bytes could never receive, so a limit of nothing leaves it alone.
    if (c.SpeedLimited && c.SpeedLimit > 0 && c.SpeedLimit < c.RcvSize()) c.SetRcvSize(c.SpeedLimit);
    // Records the size after any cut as the one to return to.
    c.NormalRcvSize = c.RcvSize();
}

// The effective settings of the account merged with its group (none without one).
void ApplyEffectiveSettings(engine::TFtpCtrlSocket& c, TUsrData& s, const TUsers& u, const TGroups* g) {
    ApplyAccountFlags(s, u, g);
    ApplyRatio(s, u, g);
    ApplyQuota(s, u, g);
    ApplySpeedLimit(c, u, g);
}

void Decrement(std::int32_t& count) {
    // Never goes below zero, so releasing a count that was never taken leaves zero.
    if (count > 0) --count;
}

// A session that logs in again (after REIN) gives up the counts its previous login took.
void ReleasePreviousLogin(TUsrData& data) {
    if (!data.Account) return;
    Decrement(data.Account->SessionCount);
    // The group is released only while the previous account still enables its group.
    if (data.Group && data.Account->EnableGroup) Decrement(data.Group->SessionCount);
}

}  // namespace

TLoginPolicy::TLoginPolicy(const admin::TServerConfig& config, TAccountStore& store)
    : config_(config), store_(store) {}

void TLoginPolicy::Bind(engine::TFtpServer& server) {
    server.OnCheckAccount = [this](engine::TFtpServer& s, engine::TFtpCtrlSocket& c, bool& allowed) {
        OnCheckAccount(s, c, allowed);
    };
    server.OnAuthenticate = [this](engine::TFtpServer& s, engine::TFtpCtrlSocket& c, const std::string& user,
                                   const std::string& pass, int& result) { OnAuthenticate(s, c, user, pass, result); };
    server.OnLogged = [this](engine::TFtpServer& s, engine::TFtpCtrlSocket& c) { OnLogged(s, c); };
}

// ---- USER ---------------------------------------------------------------------------------------

void TLoginPolicy::OnCheckAccount(engine::TFtpServer& sender, engine::TFtpCtrlSocket& client, bool&) {
    // The account nearest the start of the list that the name selects decides.
    bool byPass = false;
    const TUserList& users = store_.Users();
    for (auto it = users.rbegin(); it != users.rend(); ++it) {
        const TUsers& u = **it;
        // Walking backwards makes the last assignment come from the earliest account whose login
        // equals the name or that has no login at all.
        if (u.Login == client.UserName || !u.EnableLogin) byPass = ByPassesMaxUser(u);
    }
    // A MaxClients of zero or less means no limit; the client is turned away only when the count
    // is above the limit.
    if (byPass || sender.MaxClients <= 0 || sender.ClientCount() <= sender.MaxClients) return;
    if (Hooks.TooManyUsers)
        Hooks.TooManyUsers(client);
    else
        sender.SendAnswer(client, std::string(kReplyTooManyUsers));
    Log(&client, kLogTooManyUsers);
    // Closed after the reply and the log entry; allowed is never touched.
    client.Close();
}

// ---- PASS ---------------------------------------------------------------------------------------

void TLoginPolicy::OnAuthenticate(engine::TFtpServer&, engine::TFtpCtrlSocket& client, const std::string& userName,
                                  const std::string& password, int& authenticated) {
    // Once exhausted, no account is looked up and the engine closes the session.
    if (AttemptsExhausted(client)) {
        authenticated = arTooManyAttempts;
        return;
    }
    // The engine passes the session's own fields, which a successful login rewrites.
    const std::string typedName = userName;
    const std::string typedPassword = password;
    const TCheckUserResult result = CheckUser(client, typedName, typedPassword);
    if (result.success) {
        const PUsrData data = UsrDataOf(client);
        // Anonymous logins log the typed name and password joined by "/"; others log no text.
        Log(&client, kLogLoggedIn, data && data->Anonymous ? typedName + "/" + typedPassword : std::string());
    }
    authenticated = result.success ? arLoggedIn : result.code;
}

bool TLoginPolicy::AttemptsExhausted(engine::TFtpCtrlSocket& client) {
    // Passes while failures stay at or under UserPass_Max, so with a maximum of 3 the fourth
    // failure exhausts; the address is banned only when UserPass_Ban is set and a list is bound.
    if (!admin::EffectiveUserPassBlock(config_) || client.LoginFailures <= config_.UserPass_Max) return false;
    if (config_.UserPass_Ban && IPAccessList) {
        admin::TDenyHooks hooks{Hooks.Log, Hooks.SaveIPAccessList};
        admin::DenyAddress(*IPAccessList, client, hooks);
    }
    return true;
}

TCheckUserResult TLoginPolicy::CheckUser(engine::TFtpCtrlSocket& client, const std::string& userName,
                                         const std::string& password) {
    const PUsrData data = UsrDataOf(client);
    if (!data) return {false, arNoAccount};
    const TChoice choice = FindAccount(client, userName, password);
    if (!choice.account) return {false, arNoAccount};
    // The home is checked only after Restrictions pass; both kinds of refusal count as refused
    // connections, while a missing account is not counted.
    int refusal = Restrictions(client, *data, *choice.account);
    std::vector<PDir> accessList;
    if (refusal == arLoggedIn) {
        MergeDirectories(accessList, *choice.account);
        if (!HomeUsable(accessList)) refusal = arInvalidHome;
    }
    if (refusal != arLoggedIn) {
        Count(&admin::TStat::ConnectionsRefused);
        return {false, refusal};
    }
    Commit(client, *data, choice, userName, std::move(accessList));
    return {true, arLoggedIn};
}

// The first full match wins at once; otherwise the last account of the best kind found.
TLoginPolicy::TChoice TLoginPolicy::FindAccount(const engine::TFtpCtrlSocket& client, const std::string& userName,
                                                const std::string& password) const {
    // The typed name and password are prepared once; each stored login is prepared in the loop.
    const std::string name = PreparedName(userName, config_);
    const std::string pass = PreparedPassword(password, config_);
    PUsers loginOnly = nullptr, passwordOnly = nullptr, anonymous = nullptr;
    for (const auto& entry : store_.Users()) {
        TUsers& u = *entry;
        // This change stays in the stored account.
        if (u.EnableGroup && !u.Group) u.EnableGroup = false;
        const TEffectivePassword p = EffectivePassword(u, config_);
        // Accounts bound to another local address are skipped before any matching.
        if (SkippedByHomeIP(u, client)) continue;
        const bool nameMatches = name == PreparedName(u.Login, config_);
        // By whether an account needs a login and a password: needing both, a full match returns
        // at once; login only needs the name; password only needs the password whatever the name;
        // neither is anonymous. A later account of the same kind overwrites an earlier one.
        if (u.EnableLogin && p.enabled) {
            if (nameMatches && pass == p.text) return {&u, false};
        } else if (u.EnableLogin) {
            if (nameMatches) loginOnly = &u;
        } else if (p.enabled) {
            if (pass == p.text) passwordOnly = &u;
        } else {
            anonymous = &u;
        }
    }
    if (loginOnly) return {loginOnly, false};
    if (passwordOnly) return {passwordOnly, false};
    return {anonymous, anonymous != nullptr};
}

bool TLoginPolicy::SkippedByHomeIP(const TUsers& u, const engine::TFtpCtrlSocket& client) const {
    // Applies only when listening on selected addresses with a home IP list; an empty HomeIP or
    // kAllIPHomes matches any local address.
    const bool multiHomed = config_.Listen_OnSelectedIP && !config_.HomeIPList.empty();
    return multiHomed && !u.HomeIP.empty() && u.HomeIP != kAllIPHomes && u.HomeIP != client.LocalIP;
}

// Steps that may refuse a chosen account before its home directory is looked at.
int TLoginPolicy::Restrictions(const engine::TFtpCtrlSocket& client, const TUsrData& data,
                               const TUsers& u) const {
    const PGroups g = GroupInForce(u);
    if (!u.Enabled || (g && !g->Enabled)) return arNoAccount;
    std::vector<std::string> rules = u.IPs;
    // The account's rules come first, then the group's, in one copied list.
    if (g) rules.insert(rules.end(), g->IPs.begin(), g->IPs.end());
    if (!admin::CheckIPAccess(client, rules)) return arAddressRefused;
    // A session logging in again still holds the counts of its previous login.
    const int ownAccount = data.Account == &u ? 1 : 0;
    const int ownGroup = (g && data.Account && data.Group == g) ? 1 : 0;
    if (u.EnableMaxUsers && u.SessionCount - ownAccount >= u.MaxUsers) return arTooManyUsers;
    if (g && g->EnableMaxUsers && g->SessionCount - ownGroup >= g->MaxUsers) return arTooManyUsers;
    // -1 means no limit; a limit of 0 refuses every login.
    int perAddress = -1;
    if (u.EnableMaxConPerIP)
        perAddress = u.MaxConPerIP;
    else if (g && g->EnableMaxConPerIP)
        perAddress = g->MaxConPerIP;
    if (perAddress >= 0 && SessionsFromAddress(client, u) >= perAddress) return arPerAddressLimit;
    return arLoggedIn;
}

int TLoginPolicy::SessionsFromAddress(const engine::TFtpCtrlSocket& client, const TUsers& account) const {
    const std::string address = client.GetPeerAddr();
    // Counts only logged-in sessions of this account from the same peer address.
    return static_cast<int>(std::count_if(store_.Sessions().begin(), store_.Sessions().end(), [&](const auto& s) {
        return s->Account == &account && s->Session && s->Session->LoggedIn &&
               s->Session->GetPeerAddr() == address;
    }));
}

void TLoginPolicy::Commit(engine::TFtpCtrlSocket& client, TUsrData& data, const TChoice& choice,
                          const std::string& userName, std::vector<PDir> accessList) {
    TUsers& u = *choice.account;
    const PGroups g = GroupInForce(u);
    // The first access-list entry, already checked by HomeUsable in CheckUser.
    const std::string home = accessList.front()->Path;
    client.SetDirectory(home);
    client.HomeDir = home;
    // Must run before Account and Group are replaced, so that the previous login's counts are the
    // ones released.
    ReleasePreviousLogin(data);
    data.Account = &u;
    data.Group = g;
    data.AccessList = std::move(accessList);
    ApplyEffectiveSettings(client, data, u, g);
    data.IdleSeconds = 0;
    data.AccountName = u.AccountName;
    data.Anonymous = choice.anonymous;
    // An anonymous session shows the typed name and the account name in brackets, as "guest [" +
    // AccountName + "]".
    client.UserName = choice.anonymous ? userName + " [" + u.AccountName + "]" : userName;
    client.LoggedIn = true;
    data.Status = kStatusLogged;
    // Raised after the release, so logging in again to the same account leaves the count
    // unchanged.
    ++u.SessionCount;
    if (g) ++g->SessionCount;
    Count(&admin::TStat::ConnectionsAccepted);
    if (choice.anonymous) Count(&admin::TStat::ConnectionsAnonymous);
    if (Hooks.SessionLoggedIn) Hooks.SessionLoggedIn(data);
}

// ---- after login ----------------------------------------------------------------------------------

void TLoginPolicy::OnLogged(engine::TFtpServer&, engine::TFtpCtrlSocket& client) {
    const PUsrData data = UsrDataOf(client);
    // Links are built only when path settings are bound, for the home directory Commit set.
    if (data && Paths) BuildLinkList(*data, client, client.Directory(), *Paths);
    if (Hooks.UserLoggedIn) Hooks.UserLoggedIn(client);
    if (Hooks.SendLoginMessage) Hooks.SendLoginMessage(client);
}

void TLoginPolicy::IdleTimeoutPass(engine::TFtpServer& server) const {
    accounts::IdleTimeoutPass(server, Hooks.UserTimeOut);
}

void TLoginPolicy::Count(double admin::TStat::*counter) const {
    // The counter is picked by a member pointer such as &admin::TStat::ConnectionsAccepted;
    // nothing is counted without Stats.
    if (Stats) Stats->*counter += 1;
}

void TLoginPolicy::Log(const engine::TFtpCtrlSocket* session, int code, std::string_view text) const {
    if (Hooks.Log) Hooks.Log(session, code, text);
}

}  // namespace tessel::server::accounts
