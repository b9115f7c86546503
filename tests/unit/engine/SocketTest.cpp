/*
 * Checks the event-driven socket and the server's listening logic over loopback on one event loop:
 * when data-sent, limit-speed and closed events fire relative to the calls that cause them,
 * pausing, repeated close and abort, property locks, port binding, fairness between sockets,
 * sending from files and coalesced replies. SocketPair gives a connected server and client; tests
 * install handlers, act, then pump the loop a bounded number of rounds before checking.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/FtpSrv.h"
#include "engine/WSocket.h"
#include "platform/Net.h"

using namespace tessel;
using engine::TWSocket;

namespace {

// A connected pair of engine sockets over loopback, both on one loop.
struct SocketPair {
    platform::EventLoop loop;
    TWSocket listener{loop};
    TWSocket server{loop};
    TWSocket client{loop};

    SocketPair() {
        listener.SetAddr("127.0.0.1");
        listener.SetPort("0");
        listener.OnSessionAvailable = [this](engine::TCustomWSocket&, int) {
            // The accepted handle is adopted by the server socket, which becomes the connected end
            // of the pair.
            auto h = listener.Accept();
            if (h != platform::InvalidSocket) server.SetHSocket(h);
        };
        listener.Listen();
        std::string addr;
        std::uint16_t port = 0;
        listener.GetSockName(addr, port);
        client.SetAddr("127.0.0.1");
        client.SetPort(std::to_string(port));
        client.Connect();
        // Wait up to 500 rounds for both ends to report connected; tests assert the state where it
        // matters.
        for (int i = 0; i < 500 && (server.State() != engine::wsConnected || client.State() != engine::wsConnected); ++i)
            loop.RunOnce(2);
    }
    void Pump(int rounds = 30) {
        for (int i = 0; i < rounds; ++i) loop.RunOnce(2);
    }
    // The client keeps what it receives in `received`; the server counts its data-sent events.
    std::string received;
    int serverDataSent = 0;
    // Must be called before anything is sent, since it replaces the client's data handler and the
    // server's data-sent handler.
    void Collect() {
        server.OnDataSent = [this](engine::TCustomWSocket&, int) { ++serverDataSent; };
        client.OnDataAvailable = [this](engine::TCustomWSocket& s, int) {
            char buf[65536];
            long n = s.Receive(buf, sizeof buf);
            if (n > 0) received.append(buf, static_cast<std::size_t>(n));
        };
    }
};

}  // namespace

TEST(WSocket, SendOnUnconnectedSocketFailsWith10057) {
    platform::EventLoop loop;
    TWSocket s(loop);
    try {
        s.SendStr("x");
        FAIL() << "Send on a closed socket succeeded";
    } catch (const engine::ESocketException& e) {
        // The error code and its text come from the error description table, and the socket stays
        // closed.
        EXPECT_STREQ(e.what(), "Error 10057 in function Send : Socket is not connected");
    }
    EXPECT_EQ(s.State(), engine::wsClosed);
}

TEST(WSocket, SendThatLeavesAtOnceGetsOneDataSentAndOneLimitSpeedLater) {
    SocketPair p;
    ASSERT_EQ(p.server.State(), engine::wsConnected);
    std::vector<std::string> events;
    p.server.OnDataSent = [&](engine::TCustomWSocket&, int) { events.push_back("sent"); };
    p.server.OnLimitSpeed = [&](engine::TCustomWSocket&, int) { events.push_back("limit"); };
    p.server.SendStr("hello");
    EXPECT_TRUE(events.empty()) << "OnDataSent must not be raised from inside Send";
    p.Pump();
    // Once the loop runs, the data-sent event comes first and the limit-speed event after it.
    EXPECT_EQ(events, (std::vector<std::string>{"sent", "limit"}));
}

TEST(WSocket, PausedSocketSeesNoCloseUntilResumed) {
    SocketPair p;
    int closed = 0;
    p.server.OnSessionClosed = [&](engine::TCustomWSocket&, int) { ++closed; };
    // While paused, the peer's close is not processed, so no event fires and the state stays
    // connected until Resume.
    p.server.Pause();
    p.client.Close();
    p.Pump();
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(p.server.State(), engine::wsConnected);
    p.server.Resume();
    p.Pump();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(p.server.State(), engine::wsClosed);
}

TEST(WSocket, DataSentBeforePeerClosesIsDeliveredFirst) {
    SocketPair p;
    std::string got;
    std::vector<std::string> order;
    p.server.OnDataAvailable = [&](engine::TCustomWSocket& s, int) {
        char buf[64];
        long n = s.Receive(buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        order.push_back("data");
    };
    p.server.OnSessionClosed = [&](engine::TCustomWSocket&, int) { order.push_back("closed"); };
    p.client.SendStr("last words");
    p.client.Close();
    p.Pump();
    EXPECT_EQ(got, "last words");
    ASSERT_FALSE(order.empty());
    // Data sent before the client's close is read first, and the closed event comes once and last.
    EXPECT_EQ(order.back(), "closed");
    EXPECT_EQ(std::count(order.begin(), order.end(), "closed"), 1);
}

TEST(WSocket, CloseTwiceRaisesSessionClosedOnce) {
    SocketPair p;
    int closed = 0;
    p.server.OnSessionClosed = [&](engine::TCustomWSocket&, int) { ++closed; };
    p.server.Close();
    // The second Close raises no further closed event.
    p.server.Close();
    p.Pump();
    EXPECT_EQ(closed, 1);
}

TEST(WSocket, AbortRaisesSessionClosedOnceAndResetsThePeer) {
    SocketPair p;
    int closed = 0, peerClosed = 0;
    p.server.OnSessionClosed = [&](engine::TCustomWSocket&, int) { ++closed; };
    p.client.OnSessionClosed = [&](engine::TCustomWSocket&, int) { ++peerClosed; };
    p.server.Abort();
    p.server.Abort();
    p.Pump();
    EXPECT_EQ(closed, 1);
    // The two aborts raise one closed event here and one at the peer.
    EXPECT_EQ(peerClosed, 1);
}

TEST(WSocket, PropertiesChangeOnlyWhileClosed) {
    SocketPair p;
    std::string before = p.client.Port();
    try {
        p.client.SetPort("21");
        FAIL();
    } catch (const engine::ESocketException& e) {
        EXPECT_STREQ(e.what(), "Cannot change Port if not closed");
    }
    // A refused change keeps the old port; SetLocalAddr checks its value even on a closed socket.
    EXPECT_EQ(p.client.Port(), before);
    EXPECT_THROW(p.client.SetAddr("x"), engine::ESocketException);
    TWSocket closed(p.loop);
    EXPECT_THROW(closed.SetLocalAddr("not-an-ip"), engine::ESocketException);
}

TEST(WSocket, ListeningOnABusyPortRaises10048InBind) {
    SocketPair p;  // p.listener holds a port
    std::string addr;
    std::uint16_t port = 0;
    p.listener.GetSockName(addr, port);
    TWSocket second(p.loop);
    second.SetAddr("127.0.0.1");
    second.SetPort(std::to_string(port));
    try {
        second.Listen();
        FAIL() << "listened twice on one port";
    } catch (const engine::ESocketException& e) {
        // The bind failure surfaces as an exception and the socket stays closed.
        EXPECT_STREQ(e.what(), "Error 10048 in function Bind : Address already in use");
    }
    EXPECT_EQ(second.State(), engine::wsClosed);
}

TEST(WSocket, ListenersOnPortZeroEachGetTheirOwnFreePort) {
    // Many listeners at once, as many sessions' passive ports: each must own a distinct port
    // that accepts, never one already taken by another listener.
    platform::EventLoop loop;
    std::vector<std::unique_ptr<TWSocket>> listeners;
    std::set<std::uint16_t> ports;
    std::uint16_t last = 0;
    bool accepted = false;
    // 300 listeners stay open together, so no port can be freed and reused; the set proves the
    // ports are distinct, and a connect to the last one proves it really accepts.
    for (int i = 0; i < 300; ++i) {
        auto& l = *listeners.emplace_back(std::make_unique<TWSocket>(loop));
        l.OnSessionAvailable = [&](engine::TCustomWSocket& s, int) {
            auto h = s.Accept();
            if (h == platform::InvalidSocket) return;
            accepted = true;
            // The accepted handle is closed at once; only the fact of acceptance matters.
            platform::net::Close(h);
        };
        l.SetAddr("127.0.0.1");
        l.SetPort("0");
        l.Listen();
        std::string addr;
        std::uint16_t port = 0;
        l.GetSockName(addr, port);
        ASSERT_NE(port, 0);
        ports.insert(port);
        last = port;
    }
    EXPECT_EQ(ports.size(), listeners.size());
    TWSocket client(loop);
    client.SetAddr("127.0.0.1");
    client.SetPort(std::to_string(last));
    client.Connect();
    for (int i = 0; i < 500 && !accepted; ++i) loop.RunOnce(2);
    EXPECT_TRUE(accepted);
}

TEST(WSocket, ErrorDescriptionsFollowTheClassicTable) {
    using platform::net::ErrorDescription;
    EXPECT_EQ(ErrorDescription(0), "No Error");
    EXPECT_EQ(ErrorDescription(10055), "No buffer space available");
    EXPECT_EQ(ErrorDescription(10061), "Connection refused");
    EXPECT_EQ(ErrorDescription(11001), "Host not found");
    EXPECT_EQ(ErrorDescription(12345), "Not a WinSock error");
}

TEST(FtpServerListening, BusyPortLeavesServerNotListeningWithoutException) {
    SocketPair p;
    std::string addr;
    std::uint16_t port = 0;
    p.listener.GetSockName(addr, port);
    engine::TFtpServer srv(p.loop);
    srv.IPAddrList = {"127.0.0.1"};
    srv.Port = std::to_string(port);
    // StartServer reports a busy port by not listening and leaving ServerIP empty, not by
    // throwing.
    EXPECT_NO_THROW(srv.StartServer());
    EXPECT_FALSE(srv.IsListening());
    EXPECT_TRUE(srv.ServerIP.empty());
}

TEST(FtpServerListening, StartAndStopAreRaisedOncePerAddress) {
    platform::EventLoop loop;
    engine::TFtpServer srv(loop);
    srv.IPAddrList = {"127.0.0.1", "127.0.0.2"};
    srv.Port = "0";
    int starts = 0, stops = 0;
    srv.OnStart = [&](engine::TFtpServer&) { ++starts; };
    srv.OnStop = [&](engine::TFtpServer&) { ++stops; };
    srv.StartServer();
    EXPECT_EQ(srv.ServerIP, (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
    // With both addresses listening, a second start raises no OnStart, so the count stays at one
    // per address.
    srv.StartServer();  // already listening: nothing happens
    EXPECT_EQ(starts, 2);
    srv.StopServer();
    EXPECT_EQ(stops, 2);
    EXPECT_FALSE(srv.IsListening());
}

TEST(FtpServerListening, RemovedAddressStopsListeningWithoutStopEvent) {
    platform::EventLoop loop;
    engine::TFtpServer srv(loop);
    srv.IPAddrList = {"127.0.0.1"};
    srv.Port = "0";
    int stops = 0;
    srv.OnStop = [&](engine::TFtpServer&) { ++stops; };
    srv.StartServer();
    // Addresses can change while running; removing one closes only its listener, with no OnStop,
    // and the server keeps listening on the other.
    srv.AddListenAddress("127.0.0.3");
    EXPECT_EQ(srv.ServerIP.size(), 2u);
    srv.RemoveListenAddress("127.0.0.1");
    EXPECT_EQ(srv.ServerIP, (std::vector<std::string>{"127.0.0.3"}));
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(srv.IsListening());
}

// A transfer sends its next block from the data-sent event. When every block leaves at once,
// the next data-sent event must still wait for the poller, or one transfer would hold the
// loop until its end and no other socket (nor its own control connection) would be heard.
TEST(WSocket, BlocksSentFromDataSentLetOtherSocketsIn) {
    SocketPair p;
    ASSERT_EQ(p.client.State(), engine::wsConnected);
    constexpr int kBlocks = 20;
    const std::string block(1024, 'b');
    int sent = 0, sentWhenOtherHeard = -1;
    p.server.OnDataSent = [&](engine::TCustomWSocket&, int) {
        // ++sent is never zero here, so the condition only counts the block before sending it; the
        // chain stops after kBlocks sends in all, the first one included.
        if (sent < kBlocks && ++sent) p.server.Send(block.data(), block.size());
    };
    p.client.OnDataAvailable = [&](engine::TCustomWSocket& s, int) {
        // Records how far the chain had gone when the client first got data; a value under half of
        // kBlocks shows it was heard while the chain still ran.
        if (sentWhenOtherHeard < 0) sentWhenOtherHeard = sent;
        char buf[65536];
        s.Receive(buf, sizeof buf);
    };
    // The first block is counted and sent by hand; each data-sent event then sends the next.
    ++sent;
    p.server.Send(block.data(), block.size());
    for (int i = 0; i < 500 && sent < kBlocks; ++i) p.loop.RunOnce(2);
    p.Pump();
    EXPECT_EQ(sent, kBlocks);
    EXPECT_GE(sentWhenOtherHeard, 1);
    EXPECT_LT(sentWhenOtherHeard, kBlocks / 2) << "the other socket was heard only after the whole chain";
}

// A server that closed its side of a connection first leaves it in TIME_WAIT on its own port;
// stopping and starting it again at once must still find the port free to listen on.
TEST(WSocket, ListeningAgainRightAfterServingAConnection) {
    platform::EventLoop loop;
    std::uint16_t port = 0;
    {
        TWSocket listener(loop);
        listener.SetAddr("127.0.0.1");
        listener.SetPort("0");
        platform::SocketHandle served = platform::InvalidSocket;
        listener.OnSessionAvailable = [&](engine::TCustomWSocket&, int) {
            if (auto h = listener.Accept(); h != platform::InvalidSocket) served = h;
        };
        listener.Listen();
        std::string addr;
        listener.GetSockName(addr, port);
        platform::SocketHandle client = platform::InvalidSocket;
        ASSERT_EQ(platform::net::CreateTcp(client), 0);
        platform::net::Connect(client, "127.0.0.1", port);
        for (int i = 0; i < 500 && served == platform::InvalidSocket; ++i) loop.RunOnce(2);
        ASSERT_NE(served, platform::InvalidSocket);
        // Closing the accepted end before the client makes the server side the one left waiting on
        // its port.
        platform::net::Close(served);  // the server ends the connection first
        for (int i = 0; i < 20; ++i) loop.RunOnce(2);
        platform::net::Close(client);
    }
    // The listener and the served connection are gone when the scope ends; the new socket asks for
    // the very same port.
    TWSocket again(loop);
    again.SetAddr("127.0.0.1");
    again.SetPort(std::to_string(port));
    EXPECT_NO_THROW(again.Listen());
    EXPECT_EQ(again.State(), engine::wsListening);
}

// A block sent from a file larger than the connection can take at once: the system takes what
// it can straight from the file and the rest is queued, so every byte arrives once and in
// order, the file's position moves past the whole block, and one data-sent event follows.
TEST(WSocket, SendFromAFileLargerThanTheConnectionTakesEveryByteOnce) {
    namespace fs = std::filesystem;
    // A per-run directory under the system temp path, named from the test random seed.
    const fs::path root = fs::temp_directory_path() / ("tessel-sendfrom-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(root);
    std::string content;
    // 12 MiB of varied bytes, so lost, doubled or reordered bytes change the final comparison.
    for (unsigned i = 0; i < (12u << 20); ++i) content += static_cast<char>((i * 2654435761u) >> 24);
    std::ofstream(root / "big.bin", std::ios::binary) << content;
    const auto saved = platform::DriveTable();
    // Drive X: is mapped to the temp directory so the file opens by a drive path; the old table is
    // restored after the scope has closed the file and sockets.
    platform::SetDriveTable({platform::DriveMapping{"X:", root.string(), platform::DriveType::Fixed}});
    {
        SocketPair p;
        platform::File file;
        ASSERT_TRUE(file.Open("X:\\big.bin", platform::OpenMode::Read).Ok());
        p.Collect();
        const std::string& got = p.received;
        const int& dataSent = p.serverDataSent;
        // All but the last 7 of the 12582912 bytes are handed over at once; the whole count is
        // returned and the file position moves past them though part is still queued.
        EXPECT_EQ(p.server.SendFrom(file, content.size() - 7), static_cast<long>(content.size() - 7));
        EXPECT_EQ(file.Seek(0, platform::SeekFrom::Current), static_cast<std::int64_t>(content.size() - 7));
        EXPECT_FALSE(p.server.AllSent()) << "the connection took 12 MiB at once: the queue was not exercised";
        for (int i = 0; i < 5000 && got.size() < content.size() - 7; ++i) p.loop.RunOnce(2);
        // Asking for 100 bytes with only 7 left returns 7.
        EXPECT_EQ(p.server.SendFrom(file, 100), 7);
        for (int i = 0; i < 500 && got.size() < content.size(); ++i) p.loop.RunOnce(2);
        p.Pump();
        EXPECT_TRUE(got == content) << "received " << got.size() << " of " << content.size() << " bytes";
        // One data-sent event for each SendFrom that sent bytes: two.
        EXPECT_EQ(dataSent, 2);
        // At end of file SendFrom returns 0 and no further data-sent event follows.
        EXPECT_EQ(p.server.SendFrom(file, 100), 0) << "at the end of the file nothing is sent";
        p.Pump();
        EXPECT_EQ(dataSent, 2);
    }
    platform::SetDriveTable(saved);
    fs::remove_all(root);
}

// Replies sent one after the other in a turn of the loop are held until the turn ends and then
// leave together, in order; closing or shutting down sends what is held first.
TEST(WSocket, CoalescedSendsLeaveAtTheEndOfTheTurn) {
    // Each round ends the posted turn differently: by returning, by Close, or by Shutdown(1).
    for (const std::string ending : {"turn", "close", "shutdown"}) {
        SCOPED_TRACE(ending);
        SocketPair p;
        p.server.CoalesceSends = true;
        p.Collect();
        const std::string& got = p.received;
        const int& dataSent = p.serverDataSent;
        // Posting runs both sends inside one turn of the loop, where coalescing holds them.
        p.loop.Post([&] {
            p.server.SendStr("150 Opening.\r\n");
            p.server.SendStr("226 Done.\r\n");
            EXPECT_FALSE(p.server.AllSent()) << "sent before the turn ended";
            if (ending == "close") p.server.Close();
            if (ending == "shutdown") p.server.Shutdown(1);
        });
        p.Pump();
        EXPECT_EQ(got, "150 Opening.\r\n226 Done.\r\n");
        if (ending == "turn") {
            // When the turn ends on its own, the two replies leave as one send and raise one
            // data-sent event.
            EXPECT_EQ(dataSent, 1);
        }
    }
}
