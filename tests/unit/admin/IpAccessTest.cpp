// Address masks, "+"/"-" access lists and the deny entry of an address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/FtpSrvC.h"
#include "platform/EventLoop.h"
#include "server/admin/IpAccess.h"

namespace tessel::server::admin {
namespace {

TEST(IpAccess, FieldMatchesRangesAndWildcards) {
    struct Row {
        const char* address;
        const char* mask;
        bool matches;
    };
    const Row rows[] = {
        {"15", "[10-20]", true},  {"10", "[10-20]", true},  {"20", "[10-20]", true},
        {"21", "[10-20]", false}, {"9", "[10-20]", false},
        {"7", "[1-10]", true},     // a numeric range, not the character set 1-1 and 0
        {"", "[0-255]", false},    // an absent field is no number
        {"x", "[0-9]", false},
        // Malformed ranges match nothing.
        {"15", "[10]", false},    {"15", "[a-20]", false}, {"15", "[10-]", false},
        {"15", "[-20]", false},   {"15", "[10-20-30]", false}, {"15", "[ 10-20]", false},
        // Everything else is a wildcard pattern.
        {"192", "1*", true},      {"192", "19?", true},    {"192", "2*", false},
        {"5", "[4-6", false},     {"", "*", true},         {"ab", "AB", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.address) + " ~ " + row.mask);
        EXPECT_EQ(FieldMatches(row.address, row.mask), row.matches);
    }
}

TEST(IpAccess, IPCompareMatchesFieldByFieldAndByPrefix) {
    struct Row {
        const char* mask;
        const char* address;
        bool matches;
    };
    const Row rows[] = {
        {"192.168", "192.168.1.7", true},     {"192.168", "192.169.1.7", false},
        {"192.168", "10.192.168.1", false},   {"", "10.0.0.1", true},
        {"10..0.0.*.", "10.0.0.5", true},     // runs of dots count as one, trailing dots vanish
        {"212.[10-20].*.*", "212.15.3.4", true}, {"212.[10-20].*.*", "212.21.3.4", false},
        {"10.0.0.1.5", "10.0.0.1", false},    // the fifth field meets an empty address field
        {"10.0.0.1.*", "10.0.0.1", true},
        {"*", "anything.at.all", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.mask) + " ~ " + row.address);
        EXPECT_EQ(IPCompare(row.mask, row.address), row.matches);
    }
}

TEST(IpAccess, CheckIPAccessAllowAndDenyRules) {
    using List = std::vector<std::string>;
    struct Row {
        List list;
        const char* address;
        const char* host;
        bool granted;
    };
    const Row rows[] = {
        {{}, "10.0.0.1", "", true},
        {{"-10.0.0.*", "-172.16"}, "10.0.1.1", "", true},
        {{"-10.0.0.*", "-172.16"}, "172.16.4.4", "", false},
        {{"+192.168.1.*"}, "10.0.0.1", "", false},
        {{"+192.168.1.*"}, "192.168.1.7", "", true},
        {{"+192.168.*.*", "-192.168.1.5"}, "192.168.1.5", "", false},  // deny wins
        {{"+192.168.*.*", "-192.168.1.5"}, "192.168.1.6", "", true},
        {{"-212.[10-20].*.*"}, "212.15.3.4", "", false},
        {{"-212.[10-20].*.*"}, "212.21.3.4", "", true},
        // Host names are matched only when known, without regard to case.
        {{"-*.example.com"}, "10.0.0.1", "ftp.EXAMPLE.com", false},
        {{"-*.example.com"}, "10.0.0.1", "", true},
        {{"+*.example.com"}, "10.0.0.1", "ftp.example.com", true},
        // A mask of more than four fields is never an address mask.
        {{"+1.2.3.4.*"}, "1.2.3.4", "", false},
        {{"+1.2.3.4.*"}, "1.2.3.4", "1.2.3.4.example", true},
        // Anti-hammering blocks and unsigned entries never match.
        {{"*10.0.0.1"}, "10.0.0.1", "", true},
        {{"10.0.0.1"}, "10.0.0.1", "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.address) + " / " + row.host + " / " + (row.list.empty() ? "" : row.list[0]));
        EXPECT_EQ(CheckIPAccess(row.list, row.address, row.host), row.granted);
    }
}

class SessionAccess : public ::testing::Test {
protected:
    SessionAccess() {
        session.CachedPeerAddr = "10.1.2.3";
        hooks.Log = [this](const engine::TFtpCtrlSocket* s, int code, std::string_view text) {
            logged.push_back(std::to_string(code) + (s == &session ? "" : " <other session>") + std::string(text));
        };
        hooks.Save = [this](const std::vector<std::string>& l) { saved.push_back(l); };
    }
    platform::EventLoop loop;
    engine::TFtpCtrlSocket session{loop};
    TDenyHooks hooks;
    std::vector<std::string> logged;
    std::vector<std::vector<std::string>> saved;
};

TEST_F(SessionAccess, SessionIsCheckedByAddressAndHostName) {
    EXPECT_FALSE(CheckIPAccess(session, {"-10.1.*"}));
    EXPECT_TRUE(CheckIPAccess(session, {"-*.example.com"}));
    session.HostName = "a.example.com";
    EXPECT_FALSE(CheckIPAccess(session, {"-*.example.com"}));
}

TEST_F(SessionAccess, DenyAddressAddsOnceAndSavesEveryTime) {
    std::vector<std::string> list{"+10.*", "-10.1.2.30"};
    EXPECT_TRUE(DenyAddress(list, session, hooks));
    EXPECT_FALSE(DenyAddress(list, session, hooks));
    EXPECT_EQ(list, (std::vector<std::string>{"+10.*", "-10.1.2.30", "-10.1.2.3"}));
    EXPECT_EQ(logged, std::vector<std::string>{"51"});
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved.back(), list);
    EXPECT_FALSE(CheckIPAccess(session, list));
}

TEST_F(SessionAccess, DenyAddressWithoutHooksStillAdds) {
    std::vector<std::string> list;
    EXPECT_TRUE(DenyAddress(list, session, {}));
    EXPECT_EQ(list, std::vector<std::string>{"-10.1.2.3"});
}

}  // namespace
}  // namespace tessel::server::admin
