// The server-wide IP access list: the administrator's add and unban, anti-hammering's "*"
// entries, the deny operation and the list's persistence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SettingsFixture.h"
#include "engine/FtpSrvC.h"
#include "platform/EventLoop.h"
#include "server/admin/IPAccessList.h"

namespace tessel::server::admin {
namespace {

using Entries = std::vector<std::string>;

// The Save hook keeps a copy of each list passed to it, and the Log hook keeps each code.
class IPAccessListTest : public ::testing::Test {
protected:
    void SetUp() override {
        list.Hooks.Save = [this](const Entries& e) { saved.push_back(e); };
        list.Hooks.Log = [this](const engine::TFtpCtrlSocket*, int code, std::string_view) { logged.push_back(code); };
    }

    THammerList hammer;
    TIPAccessList list{hammer};
    std::vector<Entries> saved;
    std::vector<int> logged;
};

// Add trims whitespace and prefixes '+' when allowing, '-' when denying. The same text with the
// same sign returns false, yet is still saved: three new entries plus that repeat make four saves.
// Blank text returns false and saves nothing.
TEST_F(IPAccessListTest, AddTrimsSignsAndSkipsDuplicates) {
    EXPECT_TRUE(list.Add("  10.0.0.*\t", false));
    EXPECT_TRUE(list.Add("192.168", true));
    EXPECT_FALSE(list.Add("10.0.0.*", false));  // already there
    EXPECT_TRUE(list.Add("10.0.0.*", true));    // the other sign is another entry
    EXPECT_EQ(list.Entries(), (Entries{"-10.0.0.*", "+192.168", "+10.0.0.*"}));
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(saved.back(), list.Entries());
    // A blank text is no entry and changes nothing.
    EXPECT_FALSE(list.Add("   ", true));
    EXPECT_EQ(saved.size(), 4u);
}

// Positions are removed in one pass with one save. Removing the '*' entry also removes its address
// from the hammer list.
TEST_F(IPAccessListTest, UnbanRemovesTheSelectedEntriesAndTheirBlocks) {
    hammer.Check("10.0.0.9", 0, 5);
    list.Load({"-1.1.1.1", "*10.0.0.9", "+2.2.2.2", "-3.3.3.3"});
    list.Remove({3, 1, 1, 17});  // a repeated or unknown position is ignored
    EXPECT_EQ(list.Entries(), (Entries{"-1.1.1.1", "+2.2.2.2"}));
    EXPECT_FALSE(hammer.Contains("10.0.0.9"));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], list.Entries());
}

// AddBlocked appends each '*' marker once and never saves. RemoveExpiredBlocks drops markers whose
// address has left the hammer list, and RemoveBlocks drops every marker.
TEST_F(IPAccessListTest, BlockedEntriesFollowTheHammerList) {
    list.Load({"-1.1.1.1"});
    hammer.Check("10.0.0.1", 0, 5);
    hammer.Check("10.0.0.2", 0, 5);
    EXPECT_TRUE(list.AddBlocked("10.0.0.1"));
    EXPECT_FALSE(list.AddBlocked("10.0.0.1"));
    EXPECT_TRUE(list.AddBlocked("10.0.0.2"));
    EXPECT_TRUE(saved.empty());  // markers are never stored
    hammer.Remove("10.0.0.1");
    list.RemoveExpiredBlocks();
    EXPECT_EQ(list.Entries(), (Entries{"-1.1.1.1", "*10.0.0.2"}));
    list.RemoveBlocks();
    EXPECT_EQ(list.Entries(), (Entries{"-1.1.1.1"}));
}

// Deny adds '-' followed by the peer address only once and logs only then. It saves on both calls,
// and the address is refused afterwards.
TEST_F(IPAccessListTest, DenyAddsTheSessionAddressOnceAndSavesEachTime) {
    platform::EventLoop loop;
    engine::TFtpCtrlSocket session(loop);
    session.CachedPeerAddr = "10.1.2.3";
    EXPECT_TRUE(list.Deny(session));
    EXPECT_FALSE(list.Deny(session));
    EXPECT_EQ(list.Entries(), (Entries{"-10.1.2.3"}));
    EXPECT_EQ(logged, (std::vector<int>{51}));
    EXPECT_EQ(saved.size(), 2u);
    EXPECT_FALSE(list.Admits(session));
}

using IPAccessListFile = testing::SettingsTest;

// The list passed to SaveBannedIP still holds the '*' marker. Yet reading the settings back yields
// only the '+' and '-' entries, in their listed order.
TEST_F(IPAccessListFile, OnlyAllowAndDenyEntriesOutliveTheProgram) {
    WriteIni("[BannedIP]\nIP0=-1.1.1.1\nIP1=+10.*\n");
    auto settings = MakeSettings();
    THammerList hammer;
    TIPAccessList list(hammer);
    list.Hooks.Save = [&](const Entries& e) { settings->SaveBannedIP(e); };
    list.Load(settings->LoadBannedIP());
    ASSERT_EQ(list.Entries(), (Entries{"-1.1.1.1", "+10.*"}));
    list.AddBlocked("10.0.0.7");
    list.Add("212.[10-20].*.*", false);
    list.Remove({0});
    EXPECT_EQ(list.Entries(), (Entries{"+10.*", "*10.0.0.7", "-212.[10-20].*.*"}));
    TIPAccessList reread(hammer);
    reread.Load(settings->LoadBannedIP());
    EXPECT_EQ(reread.Entries(), (Entries{"+10.*", "-212.[10-20].*.*"}));
}

}  // namespace
}  // namespace tessel::server::admin
