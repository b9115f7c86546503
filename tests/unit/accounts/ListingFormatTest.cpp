/*
 * Checks DetailedPrefix, which turns a directory entry and the current time into the text that
 * comes before the name in a detailed listing line. That text holds permissions, fixed link-count
 * and owner fields, the size, the month and day, and then either a time or a year. Tests compare
 * whole prefixes or fixed slices of them.
 */
#include <gtest/gtest.h>

#include "server/accounts/Listings.h"
#include "text/Regional.h"

namespace tessel::server::accounts {
namespace {

// Adds a date to a time of day; both encoders return optionals that are taken as valid here.
text::TDateTime At(int y, int m, int d, int hh = 12, int mm = 34) {
    return *text::TryEncodeDate(y, m, d) + *text::TryEncodeTime(hh, mm, 0);
}

platform::FindEntry File(const std::string& name, std::int64_t size, text::TDateTime modified,
                         unsigned attributes = platform::AttrArchive) {
    return platform::FindEntry{name, size, attributes, modified};
}

TEST(ListingFormat, WholeLineOfAFileAndADirectory) {
    const auto now = At(2025, 6, 15);
    EXPECT_EQ(DetailedPrefix(File("a.txt", 1234, At(2025, 3, 5, 9, 7)), now),
              "-rw-r--r--   1 ftp      ftp         1234 Mar 05 09:07 ");
    EXPECT_EQ(DetailedPrefix(File("pub", 0, At(2019, 12, 31), platform::AttrDirectory), now),
              "drwxr-xr-x   1 ftp      ftp            0 Dec 31  2019 ");
}

TEST(ListingFormat, PermissionString) {
    const auto now = At(2025, 6, 15);
    struct Case {
        const char* name;
        unsigned attributes;
        const char* permissions;
    };
    const Case cases[] = {
        {"RUN.Bat", platform::AttrArchive, "-rwxr-xr-x"},
        {"x.exe", platform::AttrArchive, "-rwxr-xr-x"},
        {"x.COM", platform::AttrArchive, "-rwxr-xr-x"},
        {"exe", platform::AttrArchive, "-rw-r--r--"},
        {"ro.txt", platform::AttrArchive | platform::AttrReadOnly, "-rw-r--r--"},
        {"d.exe", platform::AttrDirectory, "drwxr-xr-x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the executable extensions .bat, .exe and .com add x bits, whatever their case. A
        // bare name "exe" and the read-only flag change nothing.
        EXPECT_EQ(DetailedPrefix(File(c.name, 1, now, c.attributes), now).substr(0, 10), c.permissions);
    }
    // An entry whose attributes are just 0x08 gets an empty prefix.
    EXPECT_EQ(DetailedPrefix(File("label", 0, now, 0x08), now), "");
}

TEST(ListingFormat, SizesOfTwoGigabytesAndMoreAreTrue) {
    const auto now = At(2025, 6, 15);
    auto sizeField = [&](std::int64_t size) {
        const std::string line = DetailedPrefix(File("f", size, now), now);
        // The size field starts at column 29 and ends before the 13-character date part. It is
        // right-aligned to 11 columns plus a space and widens rather than cutting a longer number.
        return line.substr(29, line.size() - 29 - 13);
    };
    EXPECT_EQ(sizeField(1234), "       1234 ");
    EXPECT_EQ(sizeField(3'000'000'000LL), " 3000000000 ");
    EXPECT_EQ(sizeField(107'374'182'400LL), "107374182400 ");
}

TEST(ListingFormat, TimeOrYear) {
    struct Case {
        text::TDateTime entry, now;
        const char* tail;
    };
    // The time is shown only for an entry that is not in the future and is less than a year old by
    // month and day. The same month and day one year back already shows the year, whatever the
    // hour.
    const Case cases[] = {
        {At(2024, 3, 10), At(2025, 3, 1), "Mar 10 12:34 "},   // last year, date still to come
        {At(2024, 3, 10), At(2025, 3, 20), "Mar 10  2024 "},  // last year, date passed
        {At(2024, 3, 10), At(2025, 3, 10, 23, 0), "Mar 10  2024 "},
        {At(2023, 12, 31), At(2025, 1, 1), "Dec 31  2023 "},  // two years ago
        {At(2025, 6, 16), At(2025, 6, 15), "Jun 16  2025 "},  // tomorrow
        {At(2025, 1, 1, 0, 0), At(2025, 12, 31), "Jan 01 00:00 "},
        {At(2024, 2, 29), At(2025, 2, 28), "Feb 29 12:34 "},  // a day the current year lacks
        {At(2024, 2, 29), At(2025, 3, 1), "Feb 29  2024 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        const std::string line = DetailedPrefix(File("f", 0, c.entry), c.now);
        EXPECT_EQ(line.substr(line.size() - 13), c.tail);
    }
}

}  // namespace
}  // namespace tessel::server::accounts
