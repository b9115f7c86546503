/*
 * Checks Md5Hex against known digests, expecting 32 upper-case hex digits, and checks that the
 * byte-vector and string overloads digest the same bytes.
 */
#include "text/Md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessel::text {
namespace {

// The test suite of RFC 1321, appendix A.5, in upper case.
TEST(Md5, RfcTestSuite) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& [input, digest] : cases) EXPECT_EQ(Md5Hex(input), digest) << input;
}

// Lengths around the 56- and 64-byte padding boundaries take different paths.
TEST(Md5, PaddingBoundaries) {
    // 55 bytes leave room for the length in one block, 56 need a second padding block, and 64 fill
    // a block exactly before padding starts a new one.
    EXPECT_EQ(Md5Hex(std::string(55, 'a')), "EF1772B6DFF9A122358552954AD0DF65");
    EXPECT_EQ(Md5Hex(std::string(56, 'a')), "3B0C8AC703F828B04C6C197006D17218");
    EXPECT_EQ(Md5Hex(std::string(64, 'a')), "014842D480B571495A4A0363793F7367");
}

TEST(Md5, BytesAboveAsciiAreDigestedAsTheyAre) {
    const std::vector<std::uint8_t> bytes{0xE9, 0x00, 0xFF};
    // The explicit length 3 keeps the embedded zero byte and the byte after it in the string. The
    // differing one-byte digest shows that bytes after the zero are hashed.
    EXPECT_EQ(Md5Hex(bytes), Md5Hex(std::string("\xE9\x00\xFF", 3)));
    EXPECT_EQ(Md5Hex(bytes).size(), 32u);
    EXPECT_NE(Md5Hex(bytes), Md5Hex(std::string("\xE9", 1)));
}

}  // namespace
}  // namespace tessel::text
