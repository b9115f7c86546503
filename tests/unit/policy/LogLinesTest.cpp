/*
 * Covers four pieces: the bounded line list behind the console, the mapping of colours to ANSI
 * codes and the stream sinks that use it, a sink that holds lines until a loop turn ends, and
 * session numbering. The last two tests use LogFixture, where every line the log shows is recorded
 * in shown, to check the activity log's screen buffer and its on/off switch.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "LogFixture.h"
#include "server/policy/LogLines.h"
#include "server/policy/SessionNumbers.h"

namespace tessel::server::policy {
namespace {

// The list built with 100 still holds 105 lines after 105 appends, so a list over its limit is not
// trimmed line by line. The 106th append cuts it down to the keep-count passed as the second
// argument, 5, which leaves 102 to 106 in order.
TEST(LogLines, TrimmedInBulkDownToTheLimit) {
    TLogLines lines(100);
    for (int i = 1; i <= 105; ++i) lines.Append({std::to_string(i), clBlack}, 5);
    EXPECT_EQ(lines.Size(), 105u);
    lines.Append({"106", clBlack}, 5);
    ASSERT_EQ(lines.Size(), 5u);
    EXPECT_EQ(lines.Lines().front().Text, "102");
    EXPECT_EQ(lines.Lines().back().Text, "106");
}

// A keep-count below one, here -7, empties the list when trimming runs; with a limit of 2, three
// appends leave nothing.
TEST(LogLines, LimitBelowOneEmptiesTheList) {
    TLogLines lines(2);
    for (int i = 0; i < 3; ++i) lines.Append({"x", clBlack}, -7);
    EXPECT_EQ(lines.Size(), 0u);
}

// Black and the button-face system colour give 0, meaning no colour; green gives 32, and blue and
// red give the bright codes 94 and 91. 0x0000F0 is not exactly red but still gives 91.
TEST(LogLines, AnsiColours) {
    EXPECT_EQ(AnsiColourCode(clBlack), 0);
    EXPECT_EQ(AnsiColourCode(clGreen), 32);
    EXPECT_EQ(AnsiColourCode(clBlue), 94);
    EXPECT_EQ(AnsiColourCode(clRed), 91);
    EXPECT_EQ(AnsiColourCode(0x0000F0), 91);
    EXPECT_EQ(AnsiColourCode(*StringToColor("clBtnFace")), 0);

    // A colouring sink wraps coloured text in an escape with the code and a reset, writes black
    // text bare and ends each line with a newline. A non-colouring sink writes only the text.
    std::ostringstream coloured;
    StreamSink(coloured, true)({"green", clGreen});
    StreamSink(coloured, true)({"plain", clBlack});
    EXPECT_EQ(coloured.str(), "\x1b[32mgreen\x1b[0m\nplain\n");
    std::ostringstream plain;
    StreamSink(plain, false)({"green", clGreen});
    EXPECT_EQ(plain.str(), "green\n");
}

// Lines for a pipe: those of one turn of the loop are held and leave together when the turn
// ends, whole and in order; none is lost or left behind.
TEST(LogLines, LinesOfOneTurnLeaveTogether) {
    // Counting sync calls shows when the sink flushes: never during a turn and once when the turn
    // ends.
    struct CountingBuffer : std::stringbuf {
        int syncs = 0;
        int sync() override {
            ++syncs;
            return std::stringbuf::sync();
        }
    } buffer;
    std::ostream out(&buffer);
    platform::EventLoop loop;
    TLineSink sink = TurnBatchedSink(out, loop);
    for (const char* text : {"one", "two", "three"}) sink({text, clBlack});
    EXPECT_EQ(buffer.syncs, 0);
    // Ending the turn sends the three held lines out together in one flush, in the order they
    // came.
    loop.RunOnce(0);
    EXPECT_EQ(buffer.syncs, 1);
    sink({"four", clBlack});
    loop.RunOnce(0);
    EXPECT_EQ(buffer.syncs, 2);
    EXPECT_EQ(buffer.str(), "one\ntwo\nthree\nfour\n");
}

// Ids are six zero-padded digits in parentheses. A counter built with 999998 gives (999999) next.
// GetUserID then returns 1 and the next id is (000002), so both calls draw from one counter that
// wraps after 999999.
TEST(SessionNumbers, CountFromOneAndWrapAfter999999) {
    TSessionNumbers fresh;
    EXPECT_EQ(fresh.NextSessionId(), "(000001)");
    EXPECT_EQ(fresh.NextSessionId(), "(000002)");
    TSessionNumbers nearEnd(999998);
    EXPECT_EQ(nearEnd.NextSessionId(), "(999999)");
    EXPECT_EQ(nearEnd.GetUserID(), 1);
    EXPECT_EQ(nearEnd.NextSessionId(), "(000002)");
}

class ScreenLogTest : public testing::LogFixture {};

// With LogMaxLine 10, 111 lines leave the last 10 (102 to 111) in Screen, and the sink still
// received all 111.
TEST_F(ScreenLogTest, KeepsTheLastLinesForTheConsole) {
    TLogConfig config;
    config.LogMaxLine = 10;
    MakeLog(config);
    for (int i = 1; i <= 111; ++i) log->LogToScreen_(std::to_string(i));
    ASSERT_EQ(log->Screen().Size(), 10u);
    EXPECT_EQ(log->Screen().Lines().front().Text, "102");
    EXPECT_EQ(shown.size(), 111u);  // every line was shown as it came
}

// With screen logging off, the line given a colour through LogToScreen is held back. The notice
// and the forced error are still shown, in black and red, and only those two are kept in Screen.
TEST_F(ScreenLogTest, SwitchOnlyHoldsBackOrdinaryLines) {
    log->SetScreenLogging(false);
    log->LogToScreen("ordinary", clGreen);
    log->LogToScreen_("notice");
    log->LogToScreen_Forced("error");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].Color, clBlack);
    EXPECT_EQ(shown[1].Color, clRed);
    EXPECT_EQ(log->Screen().Size(), 2u);
}

}  // namespace
}  // namespace tessel::server::policy
