/*
 * Checks how a schedule entry turns into its stored "first,time,action" text and back.
 * ParseSchedule either returns an entry or fails. FormatSchedule writes the date form through the
 * current regional short date format. The fixture resets the regional settings after each test,
 * because one test changes them for the whole process.
 */
#include <gtest/gtest.h>

#include "server/admin/Schedule.h"
#include "server/admin/ServerConfig.h"

namespace tessel::server::admin {
namespace {

using text::EncodeDate;
using text::EncodeTime;

class ScheduleTest : public ::testing::Test {
protected:
    // Without this reset, the dd/mm/yyyy format set below would still be in force for every later
    // test in the binary.
    void TearDown() override { text::SetRegional(text::RegionalSettings{}); }
};

// The cases show that each field is trimmed of spaces and that seconds may be left out ("08:00").
// They also show that a leading date stands for the on-date marker, and that values outside the
// known ranges (9, 12) are still parsed.
TEST_F(ScheduleTest, StoredFormsThatParse) {
    struct Case {
        const char* stored;
        TSchedule expected;
    };
    const Case cases[] = {
        {"1,08:00:00,2", {1, 0, EncodeTime(8, 0, 0), 2}},
        {" 0 , 23:59:00 , 0 ", {0, 0, EncodeTime(23, 59, 0), 0}},
        {"1,,08:00:00,,,2", {1, 0, EncodeTime(8, 0, 0), 2}},  // runs of commas are one separator
        {"2024-05-01,12:30:00,8", {8, EncodeDate(2024, 5, 1), EncodeTime(12, 30, 0), 8}},
        {"9,08:00,12", {9, 0, EncodeTime(8, 0, 0), 12}},  // out of the tables: kept, never acts
    };
    for (const auto& c : cases) {
        const auto parsed = ParseSchedule(c.stored);
        ASSERT_TRUE(parsed) << c.stored;
        EXPECT_EQ(*parsed, c.expected) << c.stored;
    }
}

// Entries fail to parse when they have two or four fields, a non-numeric first or last field, an
// hour of 25, a time that is not a time, or a date that does not exist, such as 30 February.
TEST_F(ScheduleTest, StoredFormsThatDoNotParse) {
    for (const char* stored : {"", "1,08:00:00", "1,08:00:00,2,7", "x,08:00:00,1", "1,25:00:00,1",
                               "1,noon,1", "1,08:00:00,a", "2024-02-30,08:00:00,1"}) {
        EXPECT_FALSE(ParseSchedule(stored)) << stored;
    }
}

// Only the date follows the regional setting; the time stays 12:30:00. Parsing under the same
// settings gives back the same entry.
TEST_F(ScheduleTest, FormatFollowsTheRegionalDateAndTime) {
    const TSchedule weekly{3, 0, EncodeTime(8, 0, 0), 2};
    const TSchedule once{TSchedule::kOnDate, EncodeDate(2024, 5, 1), EncodeTime(12, 30, 0), 8};
    EXPECT_EQ(FormatSchedule(weekly), "3,08:00:00,2");
    EXPECT_EQ(FormatSchedule(once), "2024-05-01,12:30:00,8");

    text::RegionalSettings european;
    european.shortDateFormat = "dd/mm/yyyy";
    text::SetRegional(european);
    EXPECT_EQ(FormatSchedule(once), "01/05/2024,12:30:00,8");
    EXPECT_EQ(ParseSchedule(FormatSchedule(once)), once);
}

// An empty server name gives the bare banner. The excluded-accounts text puts a ';' before and
// after every name, so an empty list is just ";".
TEST(ServerConfigText, BannerAndExcludedAccounts) {
    EXPECT_EQ(BuildServerBanner(""), "Tessel FTP Server ready ...");
    EXPECT_EQ(BuildServerBanner("Home"), "Home by Tessel FTP Server ready ...");
    EXPECT_EQ(ExcludedAccountsText({}), ";");
    EXPECT_EQ(ExcludedAccountsText({"guest", "test"}), ";guest;test;");
}

}  // namespace
}  // namespace tessel::server::admin
