/*
 * Checks MatchesMask and the compiled WildcardMask: matching that ignores case, with *, ?, bracket
 * sets, ranges and ! negation. It also checks that a trailing .* matches a name with no dot, and
 * that a malformed bracket makes a mask invalid and match nothing.
 */
#include "text/Wildcard.h"

#include <gtest/gtest.h>

namespace tessel::text {
namespace {

struct MaskCase {
    const char* text;
    const char* mask;
    bool matches;
};

TEST(Wildcard, MaskTable) {
    // With *abd against abcabcabd, the star must give back text after false starts at each earlier
    // ab, while *ab*d fails because no d follows any ab. With *.txt.* against a.txt, the trailing
    // .* matches nothing.
    const MaskCase cases[] = {
        // plain text and case
        {"readme.txt", "readme.txt", true},
        {"README.TXT", "readme.txt", true},
        {"readme.txt", "readme.tx", false},
        {"readme.tx", "readme.txt", false},
        // * and ?
        {"a.zip", "*.zip", true},
        {"a.zip.bak", "*.zip", false},
        {"secret1.zip", "secret*.zip", true},
        {"secret.zip", "secret*.zip", true},
        {"file.txt", "f?le.txt", true},
        {"fle.txt", "f?le.txt", false},
        {"", "*", true},
        {"", "?", false},
        {"abcabcabd", "*abd", true},
        {"abcabcabc", "*ab*d", false},
        {"aXbXc", "a*b*c", true},
        // sets, ranges, negation
        {"file1.log", "file[0-9].log", true},
        {"filex.log", "file[0-9].log", false},
        {"fileB.log", "file[abc].log", true},
        {"fileD.log", "file[a-c].log", false},
        {"filed.log", "file[!a-c].log", true},
        {"filea.log", "file[!a-c].log", false},
        {"x", "[a-cx-z]", true},
        // "*.*" covers names without an extension too
        {"readme", "*.*", true},
        {"a.b.c", "*.*", true},
        {"pub", "pub.*", true},
        {"pub.txt", "pub.*", true},
        {"pubx", "pub.*", false},
        {"a.txt", "*.txt.*", true},
        // addresses and host names, as log and access rules use them
        {"192.168.1.9", "192.168.*", true},
        {"10.0.0.5", "192.168.*", false},
        {"10.1.1.1", "10.*", true},
        {"host.EXAMPLE.com", "*.example.com", true},
        {"C:\\my.dir\\linkname", "C:\\my.dir\\*.*", true},
        {"C:\\my.dir\\linkname", "C:\\my.dir\\*.txt", false},
        // malformed masks match nothing
        {"a[", "a[", false},
        {"ab", "a[b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesMask(c.text, c.mask), c.matches) << c.text << " vs " << c.mask;
    }
}

TEST(Wildcard, CompiledMaskIsReusableAndReportsValidity) {
    // The mask is parsed once and then used for several texts; case is ignored in the compiled
    // form too.
    const WildcardMask mask("*.ZIP");
    EXPECT_TRUE(mask.IsValid());
    EXPECT_TRUE(mask.Matches("one.zip"));
    EXPECT_TRUE(mask.Matches("two.Zip"));
    EXPECT_FALSE(mask.Matches("three.zap"));
    EXPECT_FALSE(WildcardMask("[abc").IsValid());
}

// Many stars against a long non-matching text must not explode in time.
TEST(Wildcard, ManyStarsStayLinear) {
    const std::string text(5000, 'a');
    EXPECT_FALSE(MatchesMask(text, "*a*a*a*a*a*a*a*a*a*a*b"));
    // Appending b makes the same eleven-star mask succeed, so the false result above comes from
    // the text and not from a mask that can never match.
    EXPECT_TRUE(MatchesMask(text + "b", "*a*a*a*a*a*a*a*a*a*a*b"));
}

}  // namespace
}  // namespace tessel::text
