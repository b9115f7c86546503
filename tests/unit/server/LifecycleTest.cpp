/*
 * Runs a whole host and real clients on one event loop to check going off-line under each stop
 * choice, opening and closing the server, and exit confirmation. SetUp writes a settings file and
 * one account, u with password p and a home directory, then loads everything, goes on-line and
 * reads back the bound port. LoggedInClient connects and logs in as u, and ScreenLinesWith counts
 * console lines containing a given text. TearDown drops the clients before the host and the host
 * before the directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/LoopClient.h"
#include "server/Host.h"

using namespace tessel;
namespace fs = std::filesystem;

namespace {

// A host on its own loop and data directory, on-line on an ephemeral port, with one account.
class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name comes from the fixture's address, so fixtures alive at the same time
        // in one process do not collide.
        dir = fs::temp_directory_path() / ("tessel-life-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(dir / "home");
        // Port 0 lets the system choose a free port; Confirm_Exit=0 keeps exit from asking unless
        // a test switches it on.
        std::ofstream(dir / "FTPSrv.ini") << "[FtpServer]\nPort=0\nConfirm_Exit=0\n";
        std::ofstream(dir / "Users.ini") << "[u]\nLogin=u\nPass=p\nDir0=" << (dir / "home").string()
                                         << "\nAttr0=RWDAMLSK\n";
        host = std::make_unique<server::TMainHost>(loop, dir);
        // Screen output is dropped, but the lines are still kept in Screen for ScreenLinesWith.
        host->Log.SetScreenSink([](const auto&) {});
        host->LoadAll();
        host->GoOnline();
        ASSERT_TRUE(host->Ftp.IsListening());
        std::string addr;
        // The chosen port is read back from the first listening socket so clients can connect to
        // it.
        host->Ftp.ListenSockets[0]->GetSockName(addr, port);
    }
    void TearDown() override {
        clients.clear();
        host.reset();
        fs::remove_all(dir);
    }

    test::LoopClient& LoggedInClient() {
        clients.push_back(std::make_unique<test::LoopClient>(loop, port));
        auto& c = *clients.back();
        // Only the greeting's reply code is checked, not its text.
        EXPECT_EQ(c.ReadLine().substr(0, 4), "220 ");
        // Both commands go out in one write; the replies are read back in order.
        c.Send("USER u\r\nPASS p\r\n");
        EXPECT_EQ(c.ReadLine(), "331 Password required for u.");
        EXPECT_EQ(c.ReadLine(), "230 User u logged in.");
        return c;
    }

    int ScreenLinesWith(const std::string& text) {
        int n = 0;
        for (const auto& line : host->Log.Screen().Lines())
            if (line.Text.find(text) != std::string::npos) ++n;
        return n;
    }

    platform::EventLoop loop;
    fs::path dir;
    std::unique_ptr<server::TMainHost> host;
    std::uint16_t port = 0;
    std::vector<std::unique_ptr<test::LoopClient>> clients;
};

}  // namespace

// Stopping now sends 421 to every logged-in client, closes each connection and stops listening.
// The going off-line line and the off-line line each appear once.
TEST_F(LifecycleTest, StopNowTellsEveryClientAndGoesOffline) {
    auto& a = LoggedInClient();
    auto& b = LoggedInClient();
    auto& c = LoggedInClient();
    host->GoOffline(server::StopChoice::Now);
    for (auto* client : {&a, &b, &c}) {
        EXPECT_EQ(client->ReadLine(), "421 Connection will be closed, Server is shutting down ... bye");
        EXPECT_TRUE(client->PeerClosed());
    }
    EXPECT_FALSE(host->Ftp.IsListening());
    EXPECT_EQ(ScreenLinesWith("FTP Server Off-line ..."), 1);
    EXPECT_EQ(ScreenLinesWith("FTP Server going Off-line ..."), 1);
}

// Waiting for users warns logged-in clients with 214 but keeps listening, and newcomers get 421
// and are closed. Once the last client quits, the host goes off-line and clears StopPending.
TEST_F(LifecycleTest, WaitUntilUsersLogOutRefusesNewcomersThenGoesOffline) {
    auto& a = LoggedInClient();
    host->GoOffline(server::StopChoice::WaitUserQuit);
    EXPECT_EQ(a.ReadLine(), "214 Server is shutting down. Please disconnect as soon as possible.");
    EXPECT_TRUE(host->Ftp.IsListening());
    test::LoopClient newcomer(loop, port);
    EXPECT_EQ(newcomer.ReadLine(), "421 Server is closed, no more connections are allowed.");
    EXPECT_TRUE(newcomer.PeerClosed());
    a.Send("QUIT\r\n");
    EXPECT_EQ(a.ReadLine(), "221 Bye Bye ...");
    // The loop is turned up to 300 times, stopping early once the listener is gone.
    for (int i = 0; i < 300 && host->Ftp.IsListening(); ++i) loop.RunOnce(2);
    EXPECT_FALSE(host->Ftp.IsListening());
    EXPECT_FALSE(host->Flags.StopPending);
    EXPECT_EQ(ScreenLinesWith("FTP Server Off-line ..."), 1);
}

// Waiting for transfers warns an idle client with 214 and closes it at once, since it has nothing
// to finish.
TEST_F(LifecycleTest, WaitForTransfersClosesIdleClientsAtOnce) {
    auto& a = LoggedInClient();
    host->GoOffline(server::StopChoice::WaitTransfers);
    EXPECT_EQ(a.ReadLine(), "214 Server is shutting down, thank you for visiting. Bye.");
    EXPECT_TRUE(a.PeerClosed());
    for (int i = 0; i < 300 && host->Ftp.IsListening(); ++i) loop.RunOnce(2);
    EXPECT_FALSE(host->Ftp.IsListening());
}

// Cancelling leaves the server listening with no stop pending, and an existing client keeps
// working.
TEST_F(LifecycleTest, CancelledStopChangesNothing) {
    auto& a = LoggedInClient();
    host->GoOffline(server::StopChoice::Cancel);
    EXPECT_TRUE(host->Ftp.IsListening());
    EXPECT_FALSE(host->Flags.StopPending);
    a.Send("NOOP\r\n");
    EXPECT_EQ(a.ReadLine(), "200 NOOP command successful.");
}

// Each call toggles closed and open. The closed state is written to the settings file as Closed=1
// and refuses new clients with 421, and the second call lets logins through again.
TEST_F(LifecycleTest, OpenCloseIsRememberedInTheSettingsFile) {
    host->OpenCloseServer();
    test::LoopClient refused(loop, port);
    EXPECT_EQ(refused.ReadLine(), "421 Server is closed, no more connections are allowed.");
    std::ifstream in(dir / "FTPSrv.ini");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(all.find("Closed=1"), std::string::npos);
    host->OpenCloseServer();
    LoggedInClient();
}

// With no clients and Confirm_Exit on, RequestExit asks ConfirmExit. A refusal returns false and
// leaves the server listening; a consent returns true.
TEST_F(LifecycleTest, ExitWithoutClientsAsksWhenConfirmationIsOn) {
    host->Settings.Config.Confirm_Exit = true;
    host->ConfirmExit = [] { return false; };
    EXPECT_FALSE(host->RequestExit(false));
    EXPECT_TRUE(host->Ftp.IsListening());
    host->ConfirmExit = [] { return true; };
    EXPECT_TRUE(host->RequestExit(false));
}
