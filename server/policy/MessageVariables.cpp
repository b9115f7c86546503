/*
 * Expands the "%" variables of one message line by walking a fixed table of groups in order. A
 * group is skipped when its prefix is absent from the text. Within a group, each variable whose
 * rule allows it has every occurrence replaced by a value computed once from TArgs. Values read
 * the context's optional records and hooks through accessors that fall back to default records, so
 * a missing piece gives zero or empty text. Each later variable searches the whole text again, so
 * the table order decides which of two overlapping names wins: longer names are listed before the
 * shorter names they begin with.
 */
#include "server/policy/MessageVariables.h"

#include <cmath>
#include <cstdio>
#include <span>

#include "platform/Files.h"
#include "platform/Net.h"
#include "server/accounts/Links.h"
#include "server/accounts/VirtualPaths.h"
#include "server/policy/MessageFiles.h"
#include "text/Regional.h"
#include "text/Strings.h"

namespace tessel::server::policy {

namespace {

// The three inputs every value function reads; data is null before the account is admitted, and
// the accessors below keep the value functions from dereferencing it.
struct TArgs {
    const TMessageContext& ctx;
    const engine::TFtpCtrlSocket& session;
    const accounts::TUsrData* data;
};

// When a variable may be replaced at all; otherwise it stays in the text as typed.
enum class TRule { Always, LoggedIn, RealPathsShown };

using TValueFn = std::string (*)(const TArgs&);

struct TVariable {
    // Searched for ignoring case, with the leading "%" included.
    std::string_view name;
    // A plain function pointer keeps the tables constexpr, so only capture-free lambdas and free
    // functions fit here.
    TValueFn value;
    TRule rule = TRule::Always;
};

// A run of variables that is looked at only when its prefix occurs in the text (tested with
// case); an empty prefix means always.
struct TGroup {
    std::string_view prefix;
    // Searched in table order; a name that begins another name in the same group must come after
    // it.
    std::span<const TVariable> variables;
};

// Binary multiples: a byte count divided by MB is in units of 1048576 bytes.
constexpr double KB = 1024.0, MB = 1048576.0, GB = 1073741824.0;

std::string Int(std::int64_t v) { return text::IntToStr(v); }
// Grouped thousands and exactly two decimals, following the "#,##0.00" pattern given to
// text::FormatFloat.
std::string TwoDecimals(double v) { return text::FormatFloat("#,##0.00", v); }

// ---- what the variables read ------------------------------------------------------------------

const TServerCounters& Counters(const TArgs& a) {
    // A missing record reads as a default-constructed one, so every counter variable still expands
    // instead of dereferencing null; the same pattern serves Stats, System and Data.
    static const TServerCounters none;
    return a.ctx.Counters ? *a.ctx.Counters : none;
}
const admin::TStat& Stats(const TArgs& a) {
    static const admin::TStat none;
    return a.ctx.Stats ? *a.ctx.Stats : none;
}
const TSystemDescription& System(const TArgs& a) {
    static const TSystemDescription none;
    return a.ctx.System ? *a.ctx.System : none;
}
const accounts::TUsrData& Data(const TArgs& a) {
    static const accounts::TUsrData none;
    return a.data ? *a.data : none;
}

// Only the two display flags come from the configuration, and only when it is present; ProgramDir
// is always copied from the context.
accounts::TPathSettings PathSettings(const TMessageContext& ctx) {
    accounts::TPathSettings s;
    if (ctx.Config) {
        s.ShowRelativePath = ctx.Config->ShowRelativePath;
        s.LowerCaseFileDir = ctx.Config->LowerCaseFileDir;
    }
    s.ProgramDir = ctx.ProgramDir;
    return s;
}

// realDir is a copy, so the session's own directory is left as it is; the copy is passed to
// DirToShow with the account and the path settings and then returned. Without account data the
// result is empty text.
std::string Shown(const TArgs& a, std::string realDir) {
    if (!a.data) return {};
    accounts::DirToShow(*a.data, a.session, realDir, PathSettings(a.ctx));
    return realDir;
}

std::string TopList(const TArgs& a, std::string_view file) {
    auto lines = ReadTextLines(accounts::WithTrailingBackslash(a.ctx.ProgramDir) + std::string(file));
    // A missing file or an empty list still yields a lone CRLF.
    if (!lines || lines->empty()) return "\r\n";
    std::string out;
    // Each line is preceded, not followed, by CRLF: lines a, b, c give "\r\na\r\nb\r\nc", so the
    // list begins on a fresh line after the text before the variable.
    for (const auto& line : *lines) out += "\r\n" + line;
    return out;
}

// "C:" or "\\server\share" of a real path.
std::string DriveOf(std::string_view path) {
    // Drive-letter form: "C:\ftp\pub" gives "C:".
    if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(0, 2));
    if (path.substr(0, 2) != "\\\\") return {};
    std::size_t server = path.find('\\', 2);
    // A path with only a server part, such as "\\srv", is returned whole.
    if (server == std::string_view::npos) return std::string(path);
    std::size_t share = path.find('\\', server + 1);
    // substr with npos keeps the rest, so "\\srv\share" gives itself and "\\srv\share\pub" gives
    // "\\srv\share"; a path in neither form has already given empty text.
    return std::string(path.substr(0, share));
}

// Free bytes on the volume holding the session's current directory, as a double so the KB/MB/GB
// divisions keep their fractions.
double DiskFree(const TArgs& a) { return static_cast<double>(platform::DiskFree(a.session.Directory())); }

std::string Uptime(const TArgs& a) {
    const auto& c = Counters(a);
    char buf[64];
    // Two-digit fields: 3 days and 4:05:06 give "03days 04:05:06"; more than 99 days widens the
    // first field.
    std::snprintf(buf, sizeof buf, "%02ddays %02d:%02d:%02d", c.UptimeDays(), c.UptimeHours(), c.UptimeMinutes(),
                  c.UptimeSeconds());
    return buf;
}

// The statistics record's download and upload totals, separate from the since-start counters that
// SinceStartAll reads.
double ServerAll(const TArgs& a) { return Stats(a).Dl + Stats(a).Upl; }
double SinceStartAll(const TArgs& a) {
    return static_cast<double>(Counters(a).BytesUploaded() + Counters(a).BytesDownloaded());
}
double EngineBytes(const TArgs& a) {
    // Without the engine hook the total is zero.
    return a.ctx.EngineTotalBytes ? static_cast<double>(a.ctx.EngineTotalBytes()) : 0.0;
}
double SessionAll(const TArgs& a) { return static_cast<double>(Data(a).BytesUp + Data(a).BytesDown); }

std::string AverageSpeed(const TArgs& a) {
    const auto& c = Counters(a);
    // Both directions in KB; 1 MB down and 1 MB up give 2048.
    double kb = static_cast<double>(c.BytesDownloaded()) / KB + static_cast<double>(c.BytesUploaded()) / KB;
    // The +1 keeps the divisor above zero right after start: 2048 KB after 3 seconds of uptime
    // gives 2048 / 4 = "512.00" KB per second.
    return TwoDecimals(kb / static_cast<double>(c.UptimeTotalSeconds() + 1));
}

std::string ServerIPs(const TArgs& a) {
    // The hook's addresses joined with commas; without the hook the result is empty text.
    return a.ctx.ServerIPs ? text::Join(a.ctx.ServerIPs(), ",") : std::string();
}

std::string HostName(const TArgs& a) {
    // The context's hook wins; otherwise the platform is asked for the name at each expansion.
    return a.ctx.LocalHostName ? a.ctx.LocalHostName() : platform::net::HostName();
}

// ---- the table, in replacement order ----------------------------------------------------------

constexpr TVariable kServer[] = {
    {"%MAXUSERS",
     [](const TArgs& a) {
         // A missing configuration reads as 0, which, like a configured 0, shows "Unlimited".
         int max = a.ctx.Config ? a.ctx.Config->MaxUser : 0;
         return max == 0 ? std::string("Unlimited") : Int(max);
     }},
    {"%LOCALIP", [](const TArgs& a) { return a.session.LocalIP; }},
};

constexpr TVariable kTop[] = {
    {"%TOPDAY", [](const TArgs& a) { return TopList(a, "Top-Day.top"); }},
    {"%TOPWEEK", [](const TArgs& a) { return TopList(a, "Top-Week.top"); }},
    {"%TOPMONTH", [](const TArgs& a) { return TopList(a, "Top-Month.top"); }},
    {"%TOPALL", [](const TArgs& a) { return TopList(a, "Top-All.top"); }},
};

constexpr TVariable kConnections[] = {
    {"%CNOW", [](const TArgs& a) { return Int(a.ctx.SessionCount ? a.ctx.SessionCount() : 0); }},
    {"%CALL", [](const TArgs& a) { return Int(Counters(a).ConnectionsSinceStart()); }},
    {"%C24H", [](const TArgs& a) { return Int(Counters(a).ConnectionsLast24Hours()); }},
};

// Order matters here: %URATIOUP, %URATIODOWN and %URATIOCREDIT precede %URATIO, and %UQUOTACURRENT
// and %UQUOTAMAX precede %UQUOTA, because the shorter name would otherwise replace the front of
// the longer one.
constexpr TVariable kUser[] = {
    {"%UNAME", [](const TArgs& a) { return a.data ? a.data->AccountName : a.session.UserName; }, TRule::LoggedIn},
    {"%UIP", [](const TArgs& a) { return a.session.GetPeerAddr(); }},
    {"%UHOSTNAME", [](const TArgs& a) { return a.session.HostName; }},
    {"%UTIMEOUT", [](const TArgs& a) { return Int(Data(a).Timeout); }},
    {"%USPEEDLIMIT",
     [](const TArgs& a) {
         const auto& s = a.session;
         // The limit is shown divided by 1024, so 51200 gives "50"; limiting switched off, or a
         // zero or negative limit, gives "Unlimited".
         return s.SpeedLimited && s.SpeedLimit > 0 ? Int(s.SpeedLimit / 1024) : std::string("Unlimited");
     }},
    {"%UHOME", [](const TArgs& a) { return Shown(a, a.session.HomeDir); }, TRule::LoggedIn},
    {"%UCURRENTDIR", [](const TArgs& a) { return Shown(a, a.session.Directory()); }, TRule::LoggedIn},
    {"%URATIOUP", [](const TArgs& a) { return Int(Data(a).RatioUp); }},
    {"%URATIODOWN", [](const TArgs& a) { return Int(Data(a).RatioDown); }},
    {"%URATIOCREDIT", [](const TArgs& a) { return Int(std::llround(Data(a).GetRatioCredit())); }},
    {"%URATIO",
     [](const TArgs& a) {
         const auto& d = Data(a);
         // Up/down only when the account has ratios enabled: RatioUp 1 and RatioDown 3 give "1/3".
         return d.RatioEnabled ? Int(d.RatioUp) + "/" + Int(d.RatioDown) : std::string("No Ratio");
     }},
    {"%UQUOTACURRENT", [](const TArgs& a) { return text::FloatToStr(Data(a).QuotaCurrent / KB); }, TRule::LoggedIn},
    {"%UQUOTAMAX", [](const TArgs& a) { return text::FloatToStr(Data(a).QuotaMax / KB); }, TRule::LoggedIn},
    {"%UQUOTA", [](const TArgs& a) { return text::FloatToStr((Data(a).QuotaMax - Data(a).QuotaCurrent) / KB); },
     TRule::LoggedIn},
};

// %SERVERTIMEUP is listed before %SERVERTIME so the shorter name cannot split it.
constexpr TVariable kServerState[] = {
    {"%SERVERSECS", [](const TArgs& a) { return Int(Counters(a).UptimeSeconds()); }},
    {"%SERVERMINS", [](const TArgs& a) { return Int(Counters(a).UptimeMinutes()); }},
    {"%SERVERHOURS", [](const TArgs& a) { return Int(Counters(a).UptimeHours()); }},
    {"%SERVERDAYS", [](const TArgs& a) { return Int(Counters(a).UptimeDays()); }},
    {"%S_TIMEUP", Uptime},
    {"%SERVERTIMEUP", Uptime},
    {"%SERVERKBUP", [](const TArgs& a) { return TwoDecimals(Stats(a).Upl / KB); }},
    {"%SERVERMBUP", [](const TArgs& a) { return TwoDecimals(Stats(a).Upl / MB); }},
    {"%SERVERGBUP", [](const TArgs& a) { return TwoDecimals(Stats(a).Upl / GB); }},
    {"%SERVERKBDOWN", [](const TArgs& a) { return TwoDecimals(Stats(a).Dl / KB); }},
    {"%SERVERMBDOWN", [](const TArgs& a) { return TwoDecimals(Stats(a).Dl / MB); }},
    {"%SERVERGBDOWN", [](const TArgs& a) { return TwoDecimals(Stats(a).Dl / GB); }},
    {"%SERVERKBALL", [](const TArgs& a) { return TwoDecimals(ServerAll(a) / KB); }},
    {"%SERVERMBALL", [](const TArgs& a) { return TwoDecimals(ServerAll(a) / MB); }},
    {"%SERVERGBALL", [](const TArgs& a) { return TwoDecimals(ServerAll(a) / GB); }},
    {"%SERVERTIME", [](const TArgs&) { return text::TimeToStr(text::Now()); }},
    {"%SERVERDATE", [](const TArgs&) { return text::DateToStr(text::Now()); }},
    {"%SERVERLOCALHOST", HostName},
    {"%S_IP", ServerIPs},
    {"%SERVERIP", ServerIPs},
    {"%SERVERVERSION", [](const TArgs& a) { return a.ctx.ServerVersion; }},
};

// Program-wide since-start byte counters; the %SESSION variables below read these, not the
// account's own bytes.
double UpSince(const TArgs& a) { return static_cast<double>(Counters(a).BytesUploaded()); }
double DownSince(const TArgs& a) { return static_cast<double>(Counters(a).BytesDownloaded()); }

// %SESSIONKBALL alone uses whole KB with grouping and no decimals, and the three TOTAL names read
// the engine hook instead of the counters.
constexpr TVariable kSinceStart[] = {
    {"%SESSIONKBUP", [](const TArgs& a) { return TwoDecimals(UpSince(a) / KB); }},
    {"%SESSIONMBUP", [](const TArgs& a) { return TwoDecimals(UpSince(a) / MB); }},
    {"%SESSIONGBUP", [](const TArgs& a) { return TwoDecimals(UpSince(a) / GB); }},
    {"%SESSIONKBDOWN", [](const TArgs& a) { return TwoDecimals(DownSince(a) / KB); }},
    {"%SESSIONMBDOWN", [](const TArgs& a) { return TwoDecimals(DownSince(a) / MB); }},
    {"%SESSIONGBDOWN", [](const TArgs& a) { return TwoDecimals(DownSince(a) / GB); }},
    {"%SESSIONKBALL", [](const TArgs& a) { return text::FormatFloat("#,##0", SinceStartAll(a) / KB); }},
    {"%SESSIONMBALL", [](const TArgs& a) { return TwoDecimals(SinceStartAll(a) / MB); }},
    {"%SESSIONGBALL", [](const TArgs& a) { return TwoDecimals(SinceStartAll(a) / GB); }},
    {"%SESSIONKBTOTAL", [](const TArgs& a) { return TwoDecimals(EngineBytes(a) / KB); }},
    {"%SESSIONMBTOTAL", [](const TArgs& a) { return TwoDecimals(EngineBytes(a) / MB); }},
    {"%SESSIONGBTOTAL", [](const TArgs& a) { return TwoDecimals(EngineBytes(a) / GB); }},
    {"%SESSIONFILESUP", [](const TArgs& a) { return Int(Counters(a).FilesUploaded()); }},
    {"%SESSIONFILESDOWN", [](const TArgs& a) { return Int(Counters(a).FilesDownloaded()); }},
    {"%SESSIONFILESALL",
     [](const TArgs& a) { return Int(Counters(a).FilesUploaded() + Counters(a).FilesDownloaded()); }},
    {"%SESSIONAVG", AverageSpeed},
};

// %DISK expands only for a logged-in account whose paths are not shown relative; the scaled
// free-space names precede %DFREE, which gives the raw byte count.
constexpr TVariable kDisk[] = {
    {"%DISK", [](const TArgs& a) { return DriveOf(a.session.Directory()); }, TRule::RealPathsShown},
    {"%DFREEKB", [](const TArgs& a) { return text::FormatFixed(DiskFree(a) / KB, 3); }},
    {"%DFREEMB", [](const TArgs& a) { return text::FormatFixed(DiskFree(a) / MB, 3); }},
    {"%DFREEGB", [](const TArgs& a) { return text::FormatFixed(DiskFree(a) / GB, 3); }},
    {"%DFREE", [](const TArgs& a) { return Int(platform::DiskFree(a.session.Directory())); }},
};

// Per-account file counts, read from a default record without account data.
constexpr TVariable kSessionFiles[] = {
    {"%FUP", [](const TArgs& a) { return Int(Data(a).FilesUp); }},
    {"%FDOWN", [](const TArgs& a) { return Int(Data(a).FilesDown); }},
    {"%FTOT", [](const TArgs& a) { return Int(Data(a).FilesUp + Data(a).FilesDown); }},
};

double SessionUp(const TArgs& a) { return static_cast<double>(Data(a).BytesUp); }
double SessionDown(const TArgs& a) { return static_cast<double>(Data(a).BytesDown); }

// An empty prefix means this group is scanned for every text; %BUP and %BDOWN are in KB, so 1536
// bytes up gives "1.50".
constexpr TVariable kSessionBytes[] = {
    {"%BUP", [](const TArgs& a) { return TwoDecimals(SessionUp(a) / KB); }},
    {"%MBUP", [](const TArgs& a) { return TwoDecimals(SessionUp(a) / MB); }},
    {"%GBUP", [](const TArgs& a) { return TwoDecimals(SessionUp(a) / GB); }},
    {"%BDOWN", [](const TArgs& a) { return TwoDecimals(SessionDown(a) / KB); }},
    {"%MDOWN", [](const TArgs& a) { return TwoDecimals(SessionDown(a) / MB); }},
    {"%GDOWN", [](const TArgs& a) { return TwoDecimals(SessionDown(a) / GB); }},
    {"%BTOT", [](const TArgs& a) { return TwoDecimals(SessionAll(a) / KB); }},
    {"%MBTOT", [](const TArgs& a) { return TwoDecimals(SessionAll(a) / MB); }},
    {"%GBTOT", [](const TArgs& a) { return TwoDecimals(SessionAll(a) / GB); }},
};

constexpr TVariable kConnectedTime[] = {
    {"%TMIN", [](const TArgs& a) { return Int(a.session.OnlineMinutes); }},
    {"%TSEC", [](const TArgs& a) { return Int(a.session.OnlineSeconds); }},
};

constexpr TVariable kMachine[] = {
    {"%PCPROC", [](const TArgs& a) { return System(a).Processor; }},
    {"%PCRAM", [](const TArgs& a) { return Int(static_cast<std::int64_t>(System(a).MemoryKB)); }},
};

constexpr TVariable kOperatingSystem[] = {
    {"%OSVER", [](const TArgs& a) { return System(a).OperatingSystem; }},
};

// Groups in replacement order. The prefix is tested with case, so a lower-case "%uname" is left as
// typed (no "%U" is found), while a lower-case "%bup" in an empty-prefix group is still replaced
// by the case-blind search.
constexpr TGroup kGroups[] = {
    {"", kServer},       {"%TOP", kTop},           {"%C", kConnections},     {"%U", kUser},
    {"%S", kServerState}, {"%SESSION", kSinceStart}, {"%D", kDisk},          {"%F", kSessionFiles},
    {"", kSessionBytes}, {"%T", kConnectedTime},   {"%P", kMachine},         {"", kOperatingSystem},
};

// A refused variable is not touched and stays in the text as typed; RealPathsShown additionally
// needs account data and a display that is not relative.
bool Allowed(TRule rule, const TArgs& a) {
    switch (rule) {
        case TRule::Always: return true;
        case TRule::LoggedIn: return a.session.LoggedIn;
        case TRule::RealPathsShown:
            return a.session.LoggedIn && a.data && !accounts::RelativeDisplay(*a.data, PathSettings(a.ctx));
    }
    return false;
}

// Replaces every occurrence of name, ignoring case, with the value computed once; the inserted
// value is not searched again.
void ReplaceAll(std::string& text, const TVariable& var, const TArgs& a) {
    // The value is computed only when the name occurs, so top-list files and disk space are read
    // only when a message uses them.
    std::size_t pos = text::FindText(text, var.name);
    if (pos == std::string::npos) return;
    const std::string value = var.value(a);
    while (pos != std::string::npos) {
        text.replace(pos, var.name.size(), value);
        // Skipping past the inserted value keeps a value that contains the name from being
        // replaced again or looping forever.
        pos += value.size();
        std::size_t next = text::FindText(std::string_view(text).substr(pos), var.name);
        // next is relative to the searched tail, so it is rebased onto the full text.
        pos = next == std::string::npos ? next : pos + next;
    }
}

}  // namespace

std::string ReplaceMsg(const TMessageContext& context, const engine::TFtpCtrlSocket& session,
                       const accounts::TUsrData* data, std::string_view text) {
    std::string out(text);
    // Without a "%" no variable can occur.
    if (out.find('%') == std::string::npos) return out;
    const TArgs args{context, session, data};
    for (const auto& group : kGroups) {
        // The prefix test runs on the text as replaced so far, so text inserted by an earlier
        // group can make a later group run.
        if (!group.prefix.empty() && out.find(group.prefix) == std::string::npos) continue;
        for (const auto& var : group.variables)
            if (Allowed(var.rule, args)) ReplaceAll(out, var, args);
    }
    return out;
}

}  // namespace tessel::server::policy
