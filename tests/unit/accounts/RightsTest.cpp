/*
 * Checks that rights text is parsed letter by letter, in any order and anywhere in the string,
 * with lower-case and other characters ignored, and that the bits are written back as eight fixed
 * positions, RWDAMLSK, with a dash for each unset right.
 */
#include <gtest/gtest.h>

#include "server/accounts/Accounts.h"

namespace tessel::server::accounts {
namespace {

TEST(Rights, ParsedByLetterAnywhereAndWrittenInFixedOrder) {
    struct Case {
        const char* text;
        std::uint8_t bits;
        const char* written;
    };
    const Case cases[] = {
        {"RW-A-LS-", rights::Read | rights::Write | rights::Append | rights::List | rights::Subdirs,
         "RW-A-LS-"},
        {"KSLMADWR", 0xFF, "RWDAMLSK"},
        {"rwdamlsk", 0, "--------"},
        {"", 0, "--------"},
        {"xK?", rights::DelDir, "-------K"},
        {"S", 0x80, "------S-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseRights(c.text), c.bits);
        EXPECT_EQ(RightsToText(ParseRights(c.text)), c.written);
    }
}

}  // namespace
}  // namespace tessel::server::accounts
