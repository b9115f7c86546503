// Message variables: every group of the table, the number formats, the names that are prefixes
// of others, the variables held back before login, and the counters they read.
#include "MessagesFixture.h"

namespace tessel::server::policy::testing {
namespace {

// Adds Busy, which fills a logged-in session with ratio, quota, timeout, transfer totals, speed
// limit, online time, server statistics and hourly counters, so that each variable has a value
// that differs from its default. Each test runs Expand on a line and compares the text. Values
// come from the account record, the session, the statistics, the counters and the context
// callbacks set up by MessagesFixture. Tests that skip Busy see the unlimited and not-logged-in
// forms.
class MessagesVariablesTest : public MessagesFixture {
protected:
    // A logged-in session part-way through a day of uptime with some traffic.
    void Busy() {
        LogIn();
        // With relative paths on, %UHOME shows as / and %UCURRENTDIR as /pub, measured from the
        // home directory.
        config.ShowRelativePath = true;
        data.Account = &account;
        data.RatioEnabled = true;
        data.RatioUp = 2;
        data.RatioDown = 5;
        data.RatioMethod = 0;
        // Shown by %URATIOCREDIT as 13, rounded to a whole number.
        data.SessionCredit = 12.6;
        // Shown in units of 1024: 1536 is 1.5 and 10240 is 10, and %UQUOTA gives what is left,
        // (10240 - 1536) / 1024 = 8.5.
        data.QuotaCurrent = 1536;
        data.QuotaMax = 10240;
        data.Timeout = 300;
        data.FilesUp = 2;
        data.FilesDown = 3;
        data.BytesUp = 2048;
        data.BytesDown = 1048576;
        session.SpeedLimited = true;
        // 5000 shows as 4 KB/s, that is 5000 / 1024 = 4.88 cut to a whole number; UnlimitedForms
        // sees the same with 1023, which gives 0.
        session.SpeedLimit = 5000;
        session.OnlineMinutes = 12;
        session.OnlineSeconds = 34;
        // 1073741824 downloaded shows as 1,048,576.00 KB, 1,024.00 MB and 1.00 GB; uploads are
        // half of each.
        stats.Dl = 1073741824.0;
        stats.Upl = 536870912.0;
        // One connection is counted at uptime hour 5 of day 0 and three more at day 1, 02:03:04,
        // so %CALL and %C24H both give 4.
        counters.SetUptime(0, 5, 0, 0);
        counters.CountConnection();
        counters.SetUptime(1, 2, 3, 4);
        for (int i = 0; i < 3; ++i) counters.CountConnection();
        // 1536000 bytes is 1,500.00 KB and 1.46 MB; 512000 is 500.00 KB. Their sum shows in
        // %SESSIONKBALL as 2,000 with no decimals.
        counters.AddBytesUploaded(1536000);
        counters.AddBytesDownloaded(512000);
        counters.CountFileUploaded();
        counters.CountFileDownloaded();
        counters.CountFileDownloaded();
    }

    accounts::TUsers account;
};

TEST_F(MessagesVariablesTest, EveryGroupExpandsWithItsFormat) {
    Busy();
    // %URATIO comes both before and after %URATIOUP, and %UIP appears twice, so a name that
    // prefixes another must not eat the longer one and every occurrence is replaced. In "%uname
    // and %Uip" the correctly cased %U lets the lower-case %uname match too.
    const std::pair<std::string, std::string> cases[] = {
        {"Plain line, nothing to do.", "Plain line, nothing to do."},
        {"%MAXUSERS on %LOCALIP", "Unlimited on 192.168.0.1"},
        {"%CNOW now, %CALL since start, %C24H today", "3 now, 4 since start, 4 today"},
        {"%UNAME from %UIP (%UHOSTNAME), idle %UTIMEOUT s", "alice from 10.0.0.5 (client.example), idle 300 s"},
        {"speed %USPEEDLIMIT KB/s", "speed 4 KB/s"},
        {"home %UHOME in %UCURRENTDIR", "home / in /pub"},
        {"%URATIOUP:%URATIODOWN is %URATIO, credit %URATIOCREDIT", "2:5 is 2/5, credit 13"},
        {"%URATIO then %URATIOUP", "2/5 then 2"},
        {"quota %UQUOTACURRENT of %UQUOTAMAX, %UQUOTA left", "quota 1.5 of 10, 8.5 left"},
        {"%SERVERDAYS/%SERVERHOURS/%SERVERMINS/%SERVERSECS", "1/2/3/4"},
        {"%S_TIMEUP = %SERVERTIMEUP", "01days 02:03:04 = 01days 02:03:04"},
        {"%SERVERKBUP %SERVERMBUP %SERVERGBUP", "524,288.00 512.00 0.50"},
        {"%SERVERKBDOWN %SERVERMBDOWN %SERVERGBDOWN", "1,048,576.00 1,024.00 1.00"},
        {"%SERVERKBALL %SERVERMBALL %SERVERGBALL", "1,572,864.00 1,536.00 1.50"},
        {"%SERVERDATE %SERVERTIME on %SERVERLOCALHOST", "2004-03-05 14:07:09 on ftphost"},
        {"%S_IP / %SERVERIP", "192.168.0.1,10.1.1.1 / 192.168.0.1,10.1.1.1"},
        {"%SERVERVERSION", "Tessel FTP Server v2.0 (beta 7)"},
        {"%SESSIONKBUP %SESSIONMBUP %SESSIONGBUP", "1,500.00 1.46 0.00"},
        {"%SESSIONKBDOWN %SESSIONMBDOWN %SESSIONGBDOWN", "500.00 0.49 0.00"},
        {"%SESSIONKBALL KB = %SESSIONMBALL MB = %SESSIONGBALL GB", "2,000 KB = 1.95 MB = 0.00 GB"},
        {"%SESSIONKBTOTAL %SESSIONMBTOTAL %SESSIONGBTOTAL", "3,072.00 3.00 0.00"},
        {"%SESSIONFILESUP up %SESSIONFILESDOWN down %SESSIONFILESALL all", "1 up 2 down 3 all"},
        {"avg %SESSIONAVG KB/s", "avg 0.02 KB/s"},
        {"%FUP+%FDOWN=%FTOT", "2+3=5"},
        {"%BUP %MBUP %GBUP", "2.00 0.00 0.00"},
        {"%BDOWN %MDOWN %GDOWN", "1,024.00 1.00 0.00"},
        {"%BTOT %MBTOT %GBTOT", "1,026.00 1.00 0.00"},
        {"online %TMIN:%TSEC", "online 12:34"},
        {"%PCPROC with %PCRAM KB under %OSVER", "2xIntel P6 (Model 85) 2400 Mhz with 8388608 KB under Linux 6.1.0"},
        {"case %uname and %Uip", "case alice and 10.0.0.5"},
        {"twice %UIP %UIP", "twice 10.0.0.5 10.0.0.5"},
    };
    // Streaming the input names the failing case in the report.
    for (const auto& [in, out] : cases) EXPECT_EQ(Expand(in), out) << in;
}

// Without Busy, MaxUser 0 shows Unlimited, an unlimited session shows Unlimited, and a disabled
// ratio shows No Ratio; a limit of 25 is shown as is.
TEST_F(MessagesVariablesTest, UnlimitedForms) {
    EXPECT_EQ(Expand("%MAXUSERS %USPEEDLIMIT %URATIO"), "Unlimited Unlimited No Ratio");
    config.MaxUser = 25;
    session.SpeedLimited = true;
    session.SpeedLimit = 1023;
    EXPECT_EQ(Expand("%MAXUSERS %USPEEDLIMIT"), "25 0");
}

// Before login the user's name, paths, quota and disk are left as typed, while %UIP still expands.
// After login with relative paths off, the paths are full (/C:/ftp). QuotaMax 2048 gives 2, the
// current use gives 0, and 2 remains.
TEST_F(MessagesVariablesTest, LoginOnlyVariablesStayAsTypedBeforeLogin) {
    const std::string line = "%UNAME %UHOME %UCURRENTDIR %UQUOTACURRENT %UQUOTAMAX %UQUOTA %DISK from %UIP";
    EXPECT_EQ(Expand(line), "%UNAME %UHOME %UCURRENTDIR %UQUOTACURRENT %UQUOTAMAX %UQUOTA %DISK from 10.0.0.5");
    LogIn();
    data.QuotaMax = 2048;
    EXPECT_EQ(Expand(line), "alice /C:/ftp /C:/ftp/pub 0 2 2 C: from 10.0.0.5");
}

// A group is looked at only when its prefix occurs with its case; inside a group, names match
// in any case.
TEST_F(MessagesVariablesTest, GroupPrefixIsTestedWithCase) {
    EXPECT_EQ(Expand("%uip and %cnow"), "%uip and %cnow");
    EXPECT_EQ(Expand("%uip and %CNOW"), "%uip and 3");
    // These lower-case names still expand (no traffic yet, so %BUP is 0.00), so case does not hold
    // them back the way it holds back %u and %c.
    EXPECT_EQ(Expand("%osver %bup"), "Linux 6.1.0 0.00");
}

// A list's text follows a CR LF and loses its own final line break. An empty or missing list file
// leaves just the CR LF.
TEST_F(MessagesVariablesTest, TopListsArriveAsLinesAfterLineBreaks) {
    WriteFile("tessel/Top-Day.top", "1. alice 10 MB\r\n2. bob 5 MB\r\n");
    WriteFile("tessel/Top-Week.top", "");
    EXPECT_EQ(Expand("Today:%TOPDAY"), "Today:\r\n1. alice 10 MB\r\n2. bob 5 MB");
    EXPECT_EQ(Expand("Week:%TOPWEEK|Month:%TOPMONTH|All:%TOPALL"), "Week:\r\n|Month:\r\n|All:\r\n");
}

TEST_F(MessagesVariablesTest, DiskShowsOnlyWhereRealPathsAreShown) {
    LogIn();
    // Other tests write to the same disk meanwhile, so each figure is compared with a fresh
    // reading of the free space, allowing for what changed in between.
    const double slack = 256.0 * 1024 * 1024;
    // Reads the free space again so each figure is compared with a value taken close to its own
    // reading.
    auto fresh = [] { return static_cast<double>(platform::DiskFree("C:\\ftp\\pub\\")); };
    const std::string free = Expand("%DFREE");
    // %DFREE is a whole number of bytes with no separators.
    ASSERT_TRUE(!free.empty() && free.find_first_not_of("0123456789") == std::string::npos) << free;
    EXPECT_NEAR(std::stod(free), fresh(), slack);
    EXPECT_EQ(Expand("%DISK"), "C:");
    const struct {
        const char* variable;
        double unit;
    } scaled[] = {{"%DFREEKB", 1024.0}, {"%DFREEGB", 1073741824.0}};
    for (const auto& v : scaled) {
        const std::string shown = Expand(v.variable);
        const auto dot = shown.find('.');
        ASSERT_NE(dot, std::string::npos) << v.variable << ": " << shown;
        // The scaled forms always show exactly three digits after the point.
        EXPECT_EQ(shown.size() - dot - 1, 3u) << v.variable << ": " << shown;
        EXPECT_NEAR(std::stod(shown), fresh() / v.unit, slack / v.unit + 0.001) << v.variable;
    }
    // %DISK stays as typed when either the account's RelativePath or the server's ShowRelativePath
    // is on.
    data.RelativePath = true;
    EXPECT_EQ(Expand("%DISK"), "%DISK");
    data.RelativePath = false;
    config.ShowRelativePath = true;
    EXPECT_EQ(Expand("%DISK"), "%DISK");
}

// 3072000 bytes downloaded is 3000 KB, shown with a point for thousands and a comma for decimals;
// the total form has no decimals.
TEST_F(MessagesVariablesTest, SeparatorsFollowTheRegionalSettings) {
    text::RegionalSettings r;
    r.thousandSeparator = '.';
    r.decimalSeparator = ',';
    text::SetRegional(r);
    counters.AddBytesDownloaded(1536000 * 2);
    EXPECT_EQ(Expand("%SESSIONKBDOWN %SESSIONKBALL"), "3.000,00 3.000");
    // The settings are global, so the defaults are put back for the following tests.
    text::SetRegional(text::RegionalSettings{});
}

// After 3599 ticks the uptime is still in hour 0, where the first connection is counted; the
// 3600th tick reaches hour 1, which takes the next two. Clearing hour 0 drops its one connection
// from the 24-hour sum.
TEST(ServerCountersTest, HourlyCountersFollowTheUptimeHour) {
    TServerCounters c;
    for (int i = 0; i < 3599; ++i) c.Tick();
    c.CountConnection();
    c.Tick();  // the uptime reaches 01:00:00
    EXPECT_EQ(c.UptimeHours(), 1);
    c.CountConnection();
    c.CountConnection();
    EXPECT_EQ(c.HourlyConnections(0), 1);
    EXPECT_EQ(c.HourlyConnections(1), 2);
    EXPECT_EQ(c.ConnectionsLast24Hours(), 3);
    c.ClearHourlyCounter(0);
    EXPECT_EQ(c.ConnectionsLast24Hours(), 2);
    // One tick from 0 days 23:59:59 rolls over into day 1, hour 0.
    c.SetUptime(0, 23, 59, 59);
    c.Tick();
    EXPECT_EQ(c.UptimeDays(), 1);
    EXPECT_EQ(c.UptimeHours(), 0);
    c.AddBytesUploaded(10);
    c.CountFileUploaded();
    // The reset clears the shown connections, the 24-hour sum and the byte totals, but keeps the
    // connections since start and the uploaded file count.
    c.ResetStatistics();
    EXPECT_EQ(c.ConnectionsSinceStart(), 3);
    EXPECT_EQ(c.ConnectionsShown(), 0);
    EXPECT_EQ(c.ConnectionsLast24Hours(), 0);
    EXPECT_EQ(c.BytesUploaded(), 0);
    EXPECT_EQ(c.FilesUploaded(), 1);
}

}  // namespace
}  // namespace tessel::server::policy::testing
