/*
 * Builds a fresh temporary tree with ftp/pub, ftp/incoming and tessel, maps drive C: to it,
 * restores default regional settings and freezes the clock at 2004-03-05 14:07:09. It points the
 * message context at the config, statistics, counters and system description the fixture owns, and
 * gives the context's callbacks fixed answers that tests can predict. The session and its account
 * record point at each other. Until LogIn runs, the account name is the peer address. Tests call
 * LogIn to reach the logged-in state, WriteFile to put files under C:, and Expand to run
 * ReplaceMsg on a line.
 */
#pragma once
// A client session with its account record, the counters and settings the message variables
// read, and a small tree on a mapped drive (C: is the test's temporary directory).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "server/accounts/UsrData.h"
#include "server/policy/MessageVariables.h"
#include "text/Regional.h"

namespace tessel::server::policy::testing {

namespace fs = std::filesystem;

class MessagesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / ("tessel-msg-" + std::to_string(rd()) + std::to_string(rd()));
        for (const char* d : {"ftp/pub", "ftp/incoming", "tessel"}) fs::create_directories(root / d);
        // Only C: is mapped, so every C:\... path in the tests resolves inside the temporary tree.
        platform::SetDriveTable({{"C:", root.string(), platform::DriveType::Fixed}});
        // The default settings give a comma for thousands and a point for decimals, which the
        // expected texts rely on.
        text::SetRegional(text::RegionalSettings{});
        clock = std::make_unique<text::ScopedClock>(text::EncodeDateTime({.year = 2004, .month = 3, .day = 5,
                                                                         .hour = 14, .minute = 7, .second = 9}));

        // The context keeps pointers to fixture members, so it is only valid while the fixture
        // lives.
        ctx.Config = &config;
        ctx.Stats = &stats;
        ctx.Counters = &counters;
        ctx.System = &system;
        ctx.ProgramDir = "C:\\tessel\\";
        // These fixed answers feed %CNOW (3), the session totals (3 MB, shown as 3,072.00 KB),
        // %SERVERIP and %SERVERLOCALHOST.
        ctx.SessionCount = [] { return 3; };
        ctx.EngineTotalBytes = [] { return std::int64_t{3 * 1048576}; };
        ctx.ServerIPs = [] { return std::vector<std::string>{"192.168.0.1", "10.1.1.1"}; };
        ctx.LocalHostName = [] { return std::string("ftphost"); };
        system.Processor = "2xIntel P6 (Model 85) 2400 Mhz";
        system.OperatingSystem = "Linux 6.1.0";
        system.MemoryKB = 8388608;

        // Session and record are linked both ways, so variables can be read starting from either
        // one.
        session.UsrData = &data;
        session.CachedPeerAddr = "10.0.0.5";
        session.LocalIP = "192.168.0.1";
        session.HostName = "client.example";
        data.Session = &session;
        data.AccountName = "10.0.0.5";
        data.PeerAddress = "10.0.0.5";
    }

    void TearDown() override {
        // The clock and drive table are restored before the tree is removed, so no later test sees
        // C: mapped to a deleted directory.
        clock.reset();
        platform::SetDriveTable(platform::DefaultDriveTable());
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // What the login policy leaves behind: home C:\ftp\, current directory C:\ftp\pub\.
    void LogIn() {
        home.Path = "C:\\ftp\\";
        home.Rights = 0xFF;
        data.AccessList = {&home};
        data.AccountName = "alice";
        session.UserName = "alice";
        session.LoginName = "alice";
        session.PassWord = "secret";
        session.HomeDir = "C:\\ftp\\";
        session.SetDirectory("C:\\ftp\\pub\\");
        session.LoggedIn = true;
    }

    // The record is passed alongside the session, so a test that nulls session.UsrData can still
    // expand through data.
    std::string Expand(const std::string& line) { return ReplaceMsg(ctx, session, &data, line); }

    // The path is relative to root, so "ftp/pub/x" is C:\ftp\pub\x to the code under test.
    void WriteFile(const std::string& hostRelative, const std::string& content) {
        std::ofstream(root / hostRelative, std::ios::binary) << content;
    }

    fs::path root;
    std::unique_ptr<text::ScopedClock> clock;
    platform::EventLoop loop;
    admin::TServerConfig config;
    admin::TStat stats;
    TServerCounters counters;
    TSystemDescription system;
    TMessageContext ctx;
    // Declared after loop, which it is built from, so loop is already constructed when session's
    // initializer runs.
    engine::TFtpCtrlSocket session{loop};
    accounts::TUsrData data;
    accounts::TDir home;
};

}  // namespace tessel::server::policy::testing
