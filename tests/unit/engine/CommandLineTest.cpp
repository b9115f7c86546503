/*
 * Drives a listening engine with raw bytes on its control connection and checks how command lines
 * are split, limited, cleaned and dispatched, what the host callbacks can change, and how
 * sessions, the command table and byte counters behave. Each test connects after the greeting has
 * been read, sends bytes, then compares reply lines and the recorded keyword|params pairs.
 */
#include <string>

#include "EngineFixture.h"

using namespace tessel;
using tessel::test::EngineFixture;

TEST_F(EngineFixture, TwoCommandsInOnePacketRunInOrder) {
    auto c = Connect();
    c->Send("NOOP\r\nNOOP x\r\n");
    EXPECT_EQ(c->ReadLine(), "200 NOOP command successful.");
    EXPECT_EQ(c->ReadLine(), "200 NOOP command successful.");
    EXPECT_EQ(commands, (std::vector<std::string>{"NOOP|", "NOOP|x"}));
}

TEST_F(EngineFixture, DataWithoutFinalLineEndWaitsForIt) {
    auto c = Connect();
    // The complete NOOP line is not handled yet: the empty drain and empty record show nothing
    // runs while the received data does not end in a line end.
    c->Send("NOOP\r\nFOO");
    EXPECT_EQ(c->Drain(), "");
    EXPECT_TRUE(commands.empty());
    c->Send(" BAR\r\n");
    EXPECT_EQ(c->ReadLine(), "200 NOOP command successful.");
    // The two sends join into "FOO BAR", and the reply names only the keyword FOO.
    EXPECT_EQ(c->ReadLine(), "500 'FOO': command not understood.");
}

TEST_F(EngineFixture, OverlongLineIsRefusedWholeAndTheSessionGoesOn) {
    auto c = Connect();
    // The tail of the long line would have run as a command of its own had the line been cut.
    std::string longLine(4500, 'A');
    longLine += " DELE secret";
    c->Send(longLine + "\r\nNOOP\r\n");
    // One refusal covers the whole line of more than 4500 bytes, and the line after it still runs.
    EXPECT_EQ(c->ReadLine(), "500 Command line too long.");
    EXPECT_EQ(c->ReadLine(), "200 NOOP command successful.");
    EXPECT_EQ(commands, (std::vector<std::string>{"NOOP|"}));
}

TEST_F(EngineFixture, OverlongLineSpanningSeveralBuffersIsOneRefusal) {
    auto c = Connect();
    // 13000 bytes cannot arrive in one receive, yet one refusal and one recorded command show the
    // pieces count as one line.
    c->Send(std::string(13000, 'x') + "\r\nNOOP\r\n");
    EXPECT_EQ(c->ReadLine(), "500 Command line too long.");
    EXPECT_EQ(c->ReadLine(), "200 NOOP command successful.");
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(EngineFixture, TelnetInterruptBytesBeforeAborAreSkipped) {
    auto c = Connect();
    // The four bytes ahead of ABOR are dropped, so the record holds the bare keyword.
    c->Send("\xff\xf4\xff\xf2" "ABOR\r\n");
    c->ReadLine();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], "ABOR|");
}

TEST_F(EngineFixture, EmptyLineIsACommandMadeOfItsCarriageReturn) {
    auto c = Connect();
    c->Send("\r\n");
    // The lone carriage return is kept as the keyword, so an empty line reaches the
    // unknown-command reply rather than being ignored.
    EXPECT_EQ(c->ReadLine(), "500 '\r': command not understood.");
}

TEST_F(EngineFixture, NulByteEndsTheCommandText) {
    auto c = Connect();
    // Length 14 keeps the NUL inside the string: 4 bytes of NOOP, the NUL, then 9 bytes of
    // trailing text that never reach the parser.
    c->Send(std::string("NOOP\0 trailing", 14) + "\r\n");
    EXPECT_EQ(c->ReadLine(), "200 NOOP command successful.");
    EXPECT_EQ(commands, (std::vector<std::string>{"NOOP|"}));
}

TEST_F(EngineFixture, KeywordIsUpperCasedAndParamsTrimmed) {
    auto c = Connect();
    // From "foo   bar baz  \t" the keyword becomes FOO, and the parameters lose the spaces after
    // it and the trailing blanks but keep the inner single space.
    c->Send("foo   bar baz  \t\r\n");
    EXPECT_EQ(c->ReadLine(), "500 'FOO': command not understood.");
    EXPECT_EQ(commands, (std::vector<std::string>{"FOO|bar baz"}));
}

TEST_F(EngineFixture, HostAnswersDecideDispatch) {
    // Replacing the fixture's handler stops the recording; an answer of "-" sends nothing, and any
    // other non-empty answer replaces the built-in reply.
    server->OnClientCommand = [](engine::TFtpServer&, engine::TFtpCtrlSocket&, std::string& k, std::string&,
                                 std::string& answer) {
        if (k == "SILENT") answer = "-";
        if (k == "NOOP") answer = "299 host says hi";
    };
    auto c = Connect();
    c->Send("SILENT\r\nNOOP\r\n");
    EXPECT_EQ(c->ReadLine(), "299 host says hi");
    EXPECT_EQ(c->Drain(), "");
}

TEST_F(EngineFixture, HandlerExceptionBecomes501AndSessionStays) {
    server->AddCommand("BOOM", [](engine::TFtpCtrlSocket&, std::string&, std::string&, std::string&) {
        throw std::runtime_error("it broke");
    });
    auto c = Connect();
    c->Send("BOOM\r\nNOOP\r\n");
    EXPECT_EQ(c->ReadLine(), "501 it broke");
    EXPECT_EQ(c->ReadLine(), "200 NOOP command successful.");
}

TEST_F(EngineFixture, ClientTextIsNeverAFormatString) {
    auto c = Connect();
    c->Send("%s%n%d%x\r\n");
    EXPECT_EQ(c->ReadLine(), "500 '%S%N%D%X': command not understood.");
}

TEST_F(EngineFixture, CommandTableHoldsAtMost46Entries) {
    // Fill the room the built-in commands leave, so the next add is the one past kMaxCommands.
    int room = engine::TFtpServer::kMaxCommands - static_cast<int>(server->CommandTable().size());
    for (int i = 0; i < room; ++i)
        server->AddCommand("X" + std::to_string(i), [](auto&, auto&, auto&, auto&) {});
    try {
        server->AddCommand("ONEMORE", [](auto&, auto&, auto&, auto&) {});
        FAIL() << "a 47th command was accepted";
    } catch (const engine::EFtpServerException& e) {
        EXPECT_STREQ(e.what(), "Too many commands");
    }
}

TEST_F(EngineFixture, SessionIsDestroyedOnlyAfterDisconnectEvent) {
    std::vector<std::string> order;
    server->OnClientDisconnect = [&](engine::TFtpServer& s, engine::TFtpCtrlSocket& c, int error) {
        // ClientCount is read inside the event to show the session is still listed while its
        // disconnect is reported.
        order.push_back("disconnect " + c.Name + " listed=" + std::to_string(s.ClientCount()) +
                        " error=" + std::to_string(error));
    };
    auto c = Connect();
    EXPECT_EQ(server->ClientCount(), 1);
    c->Close();
    for (int i = 0; i < 200 && server->ClientCount() > 0; ++i) loop.RunOnce(2);
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0], "disconnect ClientWSocket1 listed=1 error=0");
    EXPECT_EQ(server->ClientCount(), 0);
}

TEST_F(EngineFixture, DisconnectAllClosesEverySession) {
    int disconnects = 0;
    server->OnClientDisconnect = [&](auto&, auto&, int) { ++disconnects; };
    auto a = Connect();
    auto b = Connect();
    server->DisconnectAll();
    EXPECT_EQ(server->ClientCount(), 0);
    EXPECT_TRUE(a->PeerClosed());
    EXPECT_TRUE(b->PeerClosed());
    EXPECT_EQ(disconnects, 2);
}

TEST_F(EngineFixture, BytesAreCountedForServerAndSession) {
    auto c = Connect();
    c->Send("NOOP\r\n");
    c->ReadLine();
    // "220 ready\r\n" out, "NOOP\r\n" in, the NOOP reply out.
    std::int64_t expected = 11 + 6 + 30;
    EXPECT_EQ(server->TotalBytes, expected);
    EXPECT_EQ(server->ClientList.front()->XFer.Samples[0], expected);
}
