// Anti-hammering counts: blocking, the once-a-second ageing and the end of a block.
#include <gtest/gtest.h>

#include <string>

#include "server/admin/HammerList.h"

namespace tessel::server::admin {
namespace {

constexpr int kMax = 10;
constexpr int kInterval = 45;
constexpr int kBlockMinutes = 5;

// Connects the address count times; how many of them were blocked.
int Burst(THammerList& list, const std::string& address, int count, int max = kMax, int minutes = kBlockMinutes) {
    int blocked = 0;
    for (int i = 0; i < count; ++i) blocked += list.Check(address, max, minutes) ? 1 : 0;
    return blocked;
}

void Ticks(THammerList& list, int count) {
    for (int i = 0; i < count; ++i) list.Tick(kInterval);
}

TEST(HammerList, TheEleventhConnectionOfAnIntervalIsBlockedForTheBlockTime) {
    THammerList list;
    EXPECT_EQ(Burst(list, "10.0.0.1", kMax), 0);
    EXPECT_TRUE(list.Check("10.0.0.1", kMax, kBlockMinutes));
    ASSERT_EQ(list.Entries().size(), 1u);
    EXPECT_EQ(list.Entries()[0].Connections, kMax + 1);
    EXPECT_EQ(list.Entries()[0].BlockSeconds, kBlockMinutes * 60);
    // Another address keeps its own count.
    EXPECT_FALSE(list.Check("10.0.0.2", kMax, kBlockMinutes));
}

TEST(HammerList, ABlockEndsAfterItsSecondsAndTheEntryGoes) {
    THammerList list;
    Burst(list, "10.0.0.1", kMax + 1);
    for (int second = 1; second < kBlockMinutes * 60; ++second) ASSERT_FALSE(list.Tick(kInterval)) << second;
    EXPECT_TRUE(list.Contains("10.0.0.1"));
    EXPECT_TRUE(list.Tick(kInterval));
    EXPECT_FALSE(list.Contains("10.0.0.1"));
    // The address starts afresh.
    EXPECT_FALSE(list.Check("10.0.0.1", kMax, kBlockMinutes));
    EXPECT_EQ(list.Entries()[0].Connections, 1);
}

TEST(HammerList, CountsRestartEveryIntervalAndUnblockedEntriesStay) {
    THammerList list;
    for (int interval = 0; interval < 3; ++interval) {
        ASSERT_EQ(Burst(list, "10.0.0.1", kMax), 0) << interval;
        Ticks(list, kInterval + 1);  // a restarted count has seen 0 seconds, not 1
    }
    EXPECT_TRUE(list.Contains("10.0.0.1"));
    // Restarted counts begin at 0, so a whole interval allows kMax connections again.
    ASSERT_EQ(list.Entries()[0].Connections, 0);
}

TEST(HammerList, WhileBlockedEveryConnectionIsRefusedAndABurstRestartsTheBlock) {
    THammerList list;
    Burst(list, "10.0.0.1", kMax + 1);
    Ticks(list, kInterval + 1);  // a new interval, 46 seconds of block gone
    EXPECT_EQ(list.Entries()[0].BlockSeconds, kBlockMinutes * 60 - (kInterval + 1));
    // Under the limit: still blocked, and the remaining time is not renewed.
    EXPECT_TRUE(list.Check("10.0.0.1", kMax, kBlockMinutes));
    EXPECT_EQ(list.Entries()[0].BlockSeconds, kBlockMinutes * 60 - (kInterval + 1));
    // Past the limit again: the full block starts over.
    EXPECT_EQ(Burst(list, "10.0.0.1", kMax), kMax);
    EXPECT_EQ(list.Entries()[0].BlockSeconds, kBlockMinutes * 60);
}

TEST(HammerList, ATickEndsAtTheFirstExpiredBlock) {
    THammerList list;
    Burst(list, "10.0.0.1", 2, 1, 1);  // blocked for 60 seconds, listed first
    Burst(list, "10.0.0.2", 2, 1, 1);  // blocked for 60 seconds, listed last
    Ticks(list, 59);
    const int firstSeconds = list.Entries()[0].Seconds;
    // The last entry is visited first; its expiry ends the tick before the first is aged.
    EXPECT_TRUE(list.Tick(kInterval));
    ASSERT_EQ(list.Entries().size(), 1u);
    EXPECT_EQ(list.Entries()[0].Address, "10.0.0.1");
    EXPECT_EQ(list.Entries()[0].Seconds, firstSeconds);
    EXPECT_EQ(list.Entries()[0].BlockSeconds, 1);
    EXPECT_TRUE(list.Tick(kInterval));
    EXPECT_TRUE(list.Entries().empty());
}

TEST(HammerList, AddressesAreKeptToSixteenCharacters) {
    THammerList list;
    const std::string longer = "1234567890abcdefXYZ";
    list.Check(longer, kMax, kBlockMinutes);
    EXPECT_EQ(list.Entries()[0].Address, "1234567890abcdef");
    EXPECT_TRUE(list.Contains("1234567890abcdefOTHER"));
    list.Check("10.0.0.1", kMax, kBlockMinutes);
    list.Remove(longer);
    EXPECT_FALSE(list.Contains(longer));
    EXPECT_TRUE(list.Contains("10.0.0.1"));
    list.Clear();
    EXPECT_TRUE(list.Entries().empty());
}

TEST(HammerList, AnOutsizedBlockTimeStaysInRange) {
    THammerList list;
    Burst(list, "10.0.0.1", 2, 1, 1 << 30);
    EXPECT_GT(list.Entries()[0].BlockSeconds, 0);
}

}  // namespace
}  // namespace tessel::server::admin
