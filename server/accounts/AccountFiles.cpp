/*
 * Turns user and group records into INI sections and back. SectionReader gives each key its
 * default when absent and clamps numbers into range. ReadUsers then links each user to its group
 * by exact name and derives where the user's ratio and quota come from, so groups must be read
 * first. SectionWriter often writes a boolean only when it differs from the reader's default. Free
 * text is written only when it is not empty. SaveRatioCredit, SaveQuotaCurrent and SaveStatistics
 * rewrite single keys or the statistics of one section in a file, without a full write.
 */
#include "server/accounts/AccountFiles.h"

#include "platform/Files.h"

#include <algorithm>

#include "text/Strings.h"

namespace tessel::server::accounts {

namespace {

using text::IniFile;

// Reads and writes one section; the key names are the reader's and the
// writer's spellings, which differ for a few keys but match as INI names.
class SectionReader {
public:
    // The reader keeps references, so the IniFile and the section name must outlive it.
    SectionReader(const IniFile& ini, const std::string& section) : ini_(ini), s_(section) {}

    bool Bool(std::string_view key, bool absent) const { return ini_.ReadBool(s_, key, absent); }
    std::string Str(std::string_view key, std::string_view absent = {}) const {
        return ini_.ReadString(s_, key, absent);
    }
    std::int32_t Int(std::string_view key, std::int32_t absent) const {
        return ini_.ReadInteger(s_, key, absent);
    }
    double Float(std::string_view key, double absent) const {
        return ini_.ReadFloat(s_, key, absent);
    }
    std::uint16_t Word(std::string_view key, std::uint16_t absent) const {
        // Values are clamped to 0..65535, so -5 reads as 0 and 70000 as 65535.
        return static_cast<std::uint16_t>(std::clamp(Int(key, absent), 0, 0xFFFF));
    }
    // Ratio factors are 1..255; a stored 0 would divide by zero later.
    std::uint8_t Factor(std::string_view key) const {
        // Clamping turns a stored 0 into 1 and 300 into 255.
        return static_cast<std::uint8_t>(std::clamp(Int(key, 1), 1, 255));
    }
    std::uint8_t Method(std::string_view key) const {
        return static_cast<std::uint8_t>(std::clamp(Int(key, 0), 0, 255));
    }

    // Blank entries are skipped; the first missing key ends the list.
    std::vector<std::string> Rules(std::string_view prefix) const {
        std::vector<std::string> rules;
        for (auto& value : ini_.ReadList(s_, prefix)) {
            // Values are trimmed before they are kept.
            std::string trimmed = text::Trim(value);
            if (!trimmed.empty()) rules.push_back(std::move(trimmed));
        }
        return rules;
    }

    // A missing or blank Dir<n> ends the list.
    TAdvPDirList Dirs() const {
        TAdvPDirList dirs;
        // Dir<n> and Attr<n> pair by index n counted from 0. With Dir0 and Dir2 present, only Dir0
        // is read.
        for (int n = 0;; ++n) {
            const std::string index = text::IntToStr(n);
            // A directory may be written in host form ("/srv/ftp"): it means the drive path mapping to it.
            const std::string path = platform::RealPathFromConfig(text::Trim(Str("Dir" + index)));
            if (path.empty()) break;
            AddDir(dirs, path, ParseRights(Str("Attr" + index)));
        }
        return dirs;
    }

    TStatus Stat() const {
        TStatus st;
        // The counters are kept as floating values. A missing last IP reads as kUnknownIP.
        st.Login = Float("Stat_Login", 0);
        st.LastLogin = ini_.ReadDateTime(s_, "Stat_LastLogin", 0);
        st.LastIP = Str("Stat_LastIP", kUnknownIP);
        st.KBUp = Float("Stat_KBUp", 0);
        st.KBDown = Float("Stat_KBDown", 0);
        st.FilesUp = Float("Stat_FilesUp", 0);
        st.FilesDown = Float("Stat_FilesDown", 0);
        st.FailedUp = Float("Stat_FailedUp", 0);
        st.FailedDown = Float("Stat_FailedDown", 0);
        return st;
    }

private:
    const IniFile& ini_;
    const std::string& s_;
};

class SectionWriter {
public:
    SectionWriter(IniFile& ini, const std::string& section) : ini_(ini), s_(section) {}

    void Bool(std::string_view key, bool value) { ini_.WriteBool(s_, key, value); }
    void BoolIf(std::string_view key, bool value, bool whenValue) {
        // Callers pass the opposite of the reader's default. A value at its default writes no key:
        // Enabled=true writes nothing, while false is written.
        if (value == whenValue) Bool(key, value);
    }
    void Int(std::string_view key, std::int32_t value) { ini_.WriteInteger(s_, key, value); }
    void Float(std::string_view key, double value) { ini_.WriteFloat(s_, key, value); }
    void Str(std::string_view key, std::string_view value) { ini_.WriteString(s_, key, value); }
    void StrIfAny(std::string_view key, std::string_view value) {
        if (!value.empty()) Str(key, value);
    }

    void Dirs(const TAdvPDirList& dirs) {
        // The index is the position in the list and is kept past a skipped empty path. Reading
        // stops at the first missing Dir<n>.
        for (std::size_t n = 0; n < dirs.size(); ++n) {
            if (dirs[n]->Path.empty()) continue;
            const std::string index = text::IntToStr(static_cast<std::int64_t>(n));
            Str("Dir" + index, dirs[n]->Path);
            Str("Attr" + index, RightsToText(dirs[n]->Rights));
        }
    }
    void Rules(std::string_view prefix, const std::vector<std::string>& rules) {
        // Keys are the prefix followed by a number counted from 0 in list order.
        for (std::size_t n = 0; n < rules.size(); ++n)
            Str(std::string(prefix) + text::IntToStr(static_cast<std::int64_t>(n)), rules[n]);
    }
    void Stat(const TStatus& st) {
        Float("Stat_Login", st.Login);
        ini_.WriteDateTime(s_, "Stat_LastLogin", st.LastLogin);
        Str("Stat_LastIP", st.LastIP);
        Float("Stat_KBUp", st.KBUp);
        Float("Stat_KBDown", st.KBDown);
        Float("Stat_FilesUp", st.FilesUp);
        Float("Stat_FilesDown", st.FilesDown);
        Float("Stat_FailedUp", st.FailedUp);
        Float("Stat_FailedDown", st.FailedDown);
    }

private:
    IniFile& ini_;
    const std::string& s_;
};

// Enabled, EnableLogin, EnablePass, AllowNoop, TimeOutEnabled and TreatLinksAs default to true;
// every other flag here defaults to false.
void ReadUserFlags(const SectionReader& r, TUsers& u) {
    u.UseGroupHomeDir = r.Bool("UseGroupHomeDir", false);
    u.ByPassMaxUser = r.Bool("By-Pass_MaxUser", false);
    u.AllowNoop = r.Bool("AllowNoop", true);
    u.TimeOutEnabled = r.Bool("TimeOutEnabled", true);
    u.ResolveLNK = r.Bool("ResolveLNK", false);
    u.EnableGroup = r.Bool("EnableGroup", false);
    u.Enabled = r.Bool("Enabled", true);
    u.EnableLogin = r.Bool("EnableLogin", true);
    u.EnableMaxUsers = r.Bool("EnableMaxUsers", false);
    u.EnablePass = r.Bool("EnablePass", true);
    u.HideHiddenFiles = r.Bool("Hide hidden Files", false);
    u.AllowChangePassword = r.Bool("AllowChangePassword", false);
    u.QuotaEnabled = r.Bool("QuotaEnabled", false);
    u.RatioEnabled = r.Bool("RatioEnabled", false);
    u.RelativePath = r.Bool("RelativePath", false);
    u.MaxSpeedEnabled = r.Bool("MaxSpeedEnabled", false);
    u.ShowLoginMsg = r.Bool("ShowLoginMsg", false);
    u.ShowChangeDirMsg = r.Bool("ShowChangeDirMsg", false);
    u.AddLinks = r.Bool("AddLinks", false);
    u.AddHomeLink = r.Bool("AddHomeLink", false);
    u.AddLinkFromFile = r.Bool("AddLinkFromFile", false);
    u.TreatLinksAs = r.Bool("TreatLinksAs", true);
    u.EnableSITECHAT = r.Bool("EnableSITECHAT", false);
    u.EnableSITEWHO = r.Bool("EnableSITEWHO", false);
    u.EnableMaxConPerIP = r.Bool("EnableMaxConPerIP", false);
}

void ReadUserValues(const SectionReader& r, TUsers& u, const std::string& section) {
    u.ChgDirMsgFile = r.Str("ChgDirMsgFile");
    u.LinksFile = r.Str("LinksFile");
    u.LoginMsgFile = r.Str("LoginMsgFile");
    // A missing Login defaults to the section name. A blank Home-IP becomes kAllIPHomes. A missing
    // DefaultGroup credit reads as -1.0.
    u.Login = r.Str("Login", section);
    u.RatioCredit = r.Float("RatioCredit", 0);
    u.GroupName = r.Str("GroupName");
    u.HomeIP = r.Str("Home-IP");
    if (text::Trim(u.HomeIP).empty()) u.HomeIP = kAllIPHomes;
    u.MaxUsers = r.Word("MaxUsers", 0);
    u.Pass = r.Str("Pass");
    u.QuotaCurrent = r.Float("QuotaCurrent", 0);
    u.QuotaMax = r.Float("QuotaMax", 0);
    u.RatioMethod = r.Method("RatioMethod");
    u.Timeout = r.Int("Timeout", 600);
    u.MaxSpeed = r.Int("MaxSpeed", 512);
    u.RatioDown = r.Factor("RatioDown");
    u.RatioUp = r.Factor("RatioUp");
    u.DefaultGroupRatioCredit = r.Float("DefaultGroupRatioCredit", -1.0);
    u.DefaultGroupQuotaCredit = r.Float("DefaultGroupQuotaCredit", -1.0);
    u.MaxConPerIP = r.Word("MaxConPerIP", 1);
}

void ReadInfo(const SectionReader& r, TUserInf& info) {
    info.Name = r.Str("Info_Name");
    info.Address = r.Str("Info_Address");
    info.City = r.Str("Info_City");
    info.PhoneHome = r.Str("Info_PhoneHome");
    info.PhoneWork = r.Str("Info_PhoneWork");
    info.Fax = r.Str("Info_Fax");
    info.Email = r.Str("Info_Email");
    info.Notes = r.Str("Info_Notes");
}

// 0 when the user's own setting is on; otherwise 1 while the user's remembered
// default differs from the group's value (the user runs its own count), 2
// when they agree (the user follows the group).
std::uint8_t DeriveSource(bool ownEnabled, bool groupEnabled, double userDefault,
                          double groupValue) {
    // Example: with the user's ratio off and the group's on, a remembered 50 against a group value
    // of 50 gives 2 (follows the group). An absent key read as -1 against 50 gives 1. If the
    // group's setting is off, the result is 0 whatever the values.
    if (ownEnabled || !groupEnabled) return 0;
    return userDefault != groupValue ? 1 : 2;
}

void AttachGroup(TUsers& u, const TGroupList& groups) {
    // Without EnableGroup, or when no group has exactly that name, the link and the name are
    // cleared, so WriteUser later writes no GroupName. The sources are set only when a group was
    // found.
    PGroups g = u.EnableGroup ? FindGroupExact(groups, u.GroupName) : nullptr;
    if (!g) {
        u.EnableGroup = false;
        u.GroupName.clear();
        u.Group = nullptr;
        return;
    }
    u.Group = g;
    u.RatioSource =
        DeriveSource(u.RatioEnabled, g->RatioEnabled, u.DefaultGroupRatioCredit, g->RatioCredit);
    u.QuotaSource =
        DeriveSource(u.QuotaEnabled, g->QuotaEnabled, u.DefaultGroupQuotaCredit, g->QuotaCurrent);
}

// Sections whose names differ only in case are one account: the first wins,
// as it is also the one whose keys are read.
std::vector<std::string> DistinctSections(const IniFile& ini) {
    std::vector<std::string> names;
    // The file's section order is kept. Each name is compared with every earlier one.
    for (auto& name : ini.ReadSections()) {
        const bool seen = std::any_of(names.begin(), names.end(),
                                      [&](const std::string& n) { return text::SameText(n, name); });
        if (!seen) names.push_back(std::move(name));
    }
    return names;
}

void WriteInfo(SectionWriter& w, const TUserInf& info) {
    w.StrIfAny("Info_Name", info.Name);
    w.StrIfAny("Info_Address", info.Address);
    w.StrIfAny("Info_City", info.City);
    w.StrIfAny("Info_PhoneHome", info.PhoneHome);
    w.StrIfAny("Info_PhoneWork", info.PhoneWork);
    w.StrIfAny("Info_Fax", info.Fax);
    w.StrIfAny("Info_Email", info.Email);
    w.StrIfAny("Info_Notes", info.Notes);
}

void WriteUserAccess(SectionWriter& w, const TUsers& u) {
    // Home-Ip, TimeOut, MaxConPerIp and MaxUsers are always written. The other access keys follow
    // the default-omission rule.
    w.BoolIf("Enabled", u.Enabled, false);
    w.BoolIf("EnableLogin", u.EnableLogin, false);
    w.StrIfAny("Login", u.Login);
    w.BoolIf("EnablePass", u.EnablePass, false);
    w.StrIfAny("Pass", u.Pass);
    w.BoolIf("AllowChangePassword", u.AllowChangePassword, true);
    w.BoolIf("EnableGroup", u.EnableGroup, true);
    w.StrIfAny("GroupName", u.GroupName);
    w.BoolIf("Hide Hidden Files", u.HideHiddenFiles, true);
    w.BoolIf("AllowNoop", u.AllowNoop, false);
    w.Str("Home-Ip", u.HomeIP);
    w.BoolIf("RelativePath", u.RelativePath, true);
    w.BoolIf("TimeOutEnabled", u.TimeOutEnabled, false);
    w.Int("TimeOut", u.Timeout);
    w.BoolIf("By-Pass_MaxUser", u.ByPassMaxUser, true);
    w.BoolIf("EnableMaxConPerIP", u.EnableMaxConPerIP, true);
    w.Int("MaxConPerIp", u.MaxConPerIP);
    w.BoolIf("EnableMaxUsers", u.EnableMaxUsers, true);
    w.Int("MaxUsers", u.MaxUsers);
}

void WriteUserLimits(SectionWriter& w, const TUsers& u) {
    w.BoolIf("RatioEnabled", u.RatioEnabled, true);
    w.Int("RatioMethod", u.RatioMethod);
    w.Int("RatioUp", u.RatioUp);
    w.Int("RatioDown", u.RatioDown);
    w.Float("RatioCredit", u.RatioCredit);
    w.BoolIf("QuotaEnabled", u.QuotaEnabled, true);
    w.BoolIf("MaxSpeedEnabled", u.MaxSpeedEnabled, true);
    w.Int("MaxSpeed", u.MaxSpeed);
    w.Float("QuotaCurrent", u.QuotaCurrent);
    w.Float("QuotaMax", u.QuotaMax);
    // The remembered group defaults are written only for a user in a group. Otherwise they read
    // back as -1.0.
    if (u.EnableGroup) {
        w.Float("DefaultGroupRatioCredit", u.DefaultGroupRatioCredit);
        w.Float("DefaultGroupQuotaCredit", u.DefaultGroupQuotaCredit);
    }
}

void WriteUserMessagesAndLinks(SectionWriter& w, const TUsers& u) {
    w.BoolIf("ShowLoginMsg", u.ShowLoginMsg, true);
    w.StrIfAny("LoginMsgFile", u.LoginMsgFile);
    w.BoolIf("ShowChangeDirMsg", u.ShowChangeDirMsg, true);
    w.StrIfAny("ChgDirMsgFile", u.ChgDirMsgFile);
    w.BoolIf("AddLinks", u.AddLinks, true);
    w.StrIfAny("LinksFile", u.LinksFile);
    w.BoolIf("TreatLinksAs", u.TreatLinksAs, false);
    w.BoolIf("ResolveLNK", u.ResolveLNK, true);
    w.BoolIf("AddLinkFromFile", u.AddLinkFromFile, true);
    w.BoolIf("AddHomeLink", u.AddHomeLink, true);
    w.BoolIf("EnableSITECHAT", u.EnableSITECHAT, true);
    w.BoolIf("EnableSITEWHO", u.EnableSITEWHO, true);
    w.BoolIf("UseGroupHomeDir", u.UseGroupHomeDir, true);
}

void WriteGroupAccess(SectionWriter& w, const TGroups& g) {
    // Groups have no Login or GroupName keys, and their section name is the group name itself.
    w.BoolIf("Enabled", g.Enabled, false);
    w.BoolIf("EnablePass", g.EnablePass, false);
    w.StrIfAny("Pass", g.Pass);
    w.BoolIf("Hide Hidden Files", g.HideHiddenFiles, true);
    w.BoolIf("AllowNoop", g.AllowNoop, false);
    w.BoolIf("RelativePath", g.RelativePath, true);
    w.BoolIf("TimeOutEnabled", g.TimeOutEnabled, false);
    w.Int("TimeOut", g.Timeout);
    w.BoolIf("By-Pass_MaxUser", g.ByPassMaxUser, true);
    w.BoolIf("EnableMaxUsers", g.EnableMaxUsers, true);
    w.Int("MaxUsers", g.MaxUsers);
    w.BoolIf("EnableMaxConPerIP", g.EnableMaxConPerIP, true);
    w.Int("MaxConPerIp", g.MaxConPerIP);
}

void WriteGroupLimits(SectionWriter& w, const TGroups& g) {
    w.BoolIf("RatioEnabled", g.RatioEnabled, true);
    w.Float("RatioCredit", g.RatioCredit);
    w.Int("RatioUp", g.RatioUp);
    w.Int("RatioDown", g.RatioDown);
    w.Int("RatioMethod", g.RatioMethod);
    w.BoolIf("QuotaEnabled", g.QuotaEnabled, true);
    w.Float("QuotaMax", g.QuotaMax);
    w.Float("QuotaCurrent", g.QuotaCurrent);
    w.BoolIf("MaxSpeedEnabled", g.MaxSpeedEnabled, true);
    w.Int("MaxSpeed", g.MaxSpeed);
}

void WriteGroupMessagesAndLinks(SectionWriter& w, const TGroups& g) {
    w.BoolIf("ShowLoginMsg", g.ShowLoginMsg, true);
    w.StrIfAny("LoginMsgFile", g.LoginMsgFile);
    w.BoolIf("ShowChangeDirMsg", g.ShowChangeDirMsg, true);
    w.StrIfAny("ChgDirMsgFile", g.ChgDirMsgFile);
    w.BoolIf("AddLinks", g.AddLinks, true);
    w.StrIfAny("LinksFile", g.LinksFile);
    w.BoolIf("TreatLinksAs", g.TreatLinksAs, false);
    w.BoolIf("ResolveLNK", g.ResolveLNK, true);
    w.BoolIf("AddLinkFromFile", g.AddLinkFromFile, true);
    w.BoolIf("AddHomeLink", g.AddHomeLink, true);
    w.BoolIf("EnableSITECHAT", g.EnableSITECHAT, true);
    w.BoolIf("EnableSITEWHO", g.EnableSITEWHO, true);
    w.StrIfAny("Notes", g.Notes);
}

}  // namespace

// The section name becomes the group name. Unlike users, MaxUsers defaults to 1. An empty IniFile
// gives a group with only defaults, which is what TGroupEdit::Create relies on.
std::unique_ptr<TGroups> ReadGroup(const IniFile& ini, const std::string& section) {
    const SectionReader r(ini, section);
    auto g = std::make_unique<TGroups>();
    g->GroupName = section;
    g->ByPassMaxUser = r.Bool("By-Pass_MaxUser", false);
    g->AllowNoop = r.Bool("AllowNoop", true);
    g->TimeOutEnabled = r.Bool("TimeOutEnabled", true);
    g->LinksFile = r.Str("LinksFile");
    g->LoginMsgFile = r.Str("LoginMsgFile");
    g->ChgDirMsgFile = r.Str("ChgDirMsgFile");
    g->RatioCredit = r.Float("RatioCredit", 0);
    g->Dirs = r.Dirs();
    g->Enabled = r.Bool("Enabled", true);
    g->EnablePass = r.Bool("EnablePass", true);
    g->HideHiddenFiles = r.Bool("Hide hidden Files", false);
    g->Pass = r.Str("Pass");
    g->QuotaEnabled = r.Bool("QuotaEnabled", false);
    g->QuotaCurrent = r.Float("QuotaCurrent", 0);
    g->QuotaMax = r.Float("QuotaMax", 0);
    g->RatioEnabled = r.Bool("RatioEnabled", false);
    g->RatioMethod = r.Method("RatioMethod");
    g->MaxSpeedEnabled = r.Bool("MaxSpeedEnabled", false);
    g->MaxSpeed = r.Int("MaxSpeed", 512);
    g->RelativePath = r.Bool("RelativePath", false);
    g->Timeout = r.Int("Timeout", 600);
    g->RatioDown = r.Factor("RatioDown");
    g->RatioUp = r.Factor("RatioUp");
    g->ShowLoginMsg = r.Bool("ShowLoginMsg", false);
    g->ShowChangeDirMsg = r.Bool("ShowChangeDirMsg", false);
    g->AddLinks = r.Bool("AddLinks", false);
    g->AddHomeLink = r.Bool("AddHomeLink", false);
    g->AddLinkFromFile = r.Bool("AddLinkFromFile", false);
    g->ResolveLNK = r.Bool("ResolveLNK", false);
    g->TreatLinksAs = r.Bool("TreatLinksAs", true);
    g->EnableSITECHAT = r.Bool("EnableSITECHAT", false);
    g->EnableSITEWHO = r.Bool("EnableSITEWHO", false);
    g->Notes = r.Str("Notes");
    g->IPs = r.Rules("IP");
    g->BannedFiles = r.Rules("BannedFile");
    g->EnableMaxConPerIP = r.Bool("EnableMaxConPerIP", false);
    g->MaxConPerIP = r.Word("MaxConPerIP", 1);
    g->EnableMaxUsers = r.Bool("EnableMaxUsers", false);
    g->MaxUsers = r.Word("MaxUsers", 1);
    g->Stat = r.Stat();
    return g;
}

// The group link is not made here. ReadUsers attaches it afterwards, so a user from Create has no
// group.
std::unique_ptr<TUsers> ReadUser(const IniFile& ini, const std::string& section) {
    const SectionReader r(ini, section);
    auto u = std::make_unique<TUsers>();
    u->AccountName = section;
    ReadUserFlags(r, *u);
    ReadUserValues(r, *u, section);
    u->Dirs = r.Dirs();
    ReadInfo(r, u->Info);
    u->BannedFiles = r.Rules("BannedFile");
    u->IPs = r.Rules("IP");
    u->Stat = r.Stat();
    return u;
}

// Must run before ReadUsers, whose group lookups search this list.
TGroupList ReadGroups(const IniFile& ini) {
    TGroupList groups;
    for (const auto& section : DistinctSections(ini)) groups.push_back(ReadGroup(ini, section));
    return groups;
}

TUserList ReadUsers(const IniFile& ini, const TGroupList& groups) {
    TUserList users;
    for (const auto& section : DistinctSections(ini)) {
        auto u = ReadUser(ini, section);
        AttachGroup(*u, groups);
        users.push_back(std::move(u));
    }
    return users;
}

void WriteUser(IniFile& ini, const TUsers& u) {
    SectionWriter w(ini, u.AccountName);
    WriteUserAccess(w, u);
    WriteUserLimits(w, u);
    WriteUserMessagesAndLinks(w, u);
    // Dirs, rules, info and statistics follow the flag and value keys. All of them go into the one
    // section named after the account.
    w.Dirs(u.Dirs);
    w.Rules("IP", u.IPs);
    w.Rules("BannedFile", u.BannedFiles);
    WriteInfo(w, u.Info);
    w.Stat(u.Stat);
}

void WriteGroup(IniFile& ini, const TGroups& g) {
    SectionWriter w(ini, g.GroupName);
    WriteGroupAccess(w, g);
    WriteGroupLimits(w, g);
    WriteGroupMessagesAndLinks(w, g);
    w.Stat(g.Stat);
    // Unlike WriteUser, groups write their statistics before the directory list.
    w.Dirs(g.Dirs);
    w.Rules("IP", g.IPs);
    w.Rules("BannedFile", g.BannedFiles);
}

text::FileResult SaveRatioCredit(const std::filesystem::path& usersFile, const TUsers& user) {
    // Only this key in the user's section is rewritten. The rest of the file is left as it is.
    return text::UpdateIniKey(usersFile, user.AccountName, "RatioCredit",
                              text::FloatToStr(user.RatioCredit));
}

text::FileResult SaveQuotaCurrent(const std::filesystem::path& usersFile, const TUsers& user) {
    return text::UpdateIniKey(usersFile, user.AccountName, "QuotaCurrent",
                              text::FloatToStr(user.QuotaCurrent));
}

text::FileResult SaveStatistics(const std::filesystem::path& file, std::string_view section,
                                const TStatus& stat) {
    IniFile ini(file);
    // A failed load returns its result and nothing is written.
    if (!ini.LoadResult()) return ini.LoadResult();
    // A named string is needed because SectionWriter keeps a reference to the section name for its
    // whole life.
    const std::string name(section);
    SectionWriter w(ini, name);
    w.Stat(stat);
    return ini.UpdateFile();
}

}  // namespace tessel::server::accounts
