/*
 * Fixture for path-handling tests. It builds a throwaway tree under the temp directory, maps drive
 * letters onto parts of it, and fills a TPathContext whose hooks record log entries, regenerated
 * directories and path events into vectors. The user record built in SetUp points at the shared
 * account record and access list. Grant adds entries to both that access list and the record.
 * Direct path helpers use a standalone session, while StartEngine runs a TFtpServer on loopback
 * with TPathEvents and TListings bound and logs a client in. TearDown drops the client and server,
 * restores the drive table and deletes the tree.
 */
#pragma once
// A small tree on mapped drives, one logged-in account record, and the path
// handlers with recording hooks; optionally a real engine on loopback with the
// handlers bound and a client logged in.
//
// Drives: C: is the tree's root, D: its "d" folder, E: its "cd" folder as a
// CD-ROM. The program's data directory is C:\tessel\.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "engine/FtpSrv.h"
#include "engine/LoopClient.h"
#include "platform/Files.h"
#include "server/accounts/Listings.h"
#include "server/accounts/PathEvents.h"

namespace tessel::server::accounts::testing {

namespace fs = std::filesystem;

class PathsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random_device draws make the folder name unlikely to collide with another run.
        root = fs::temp_directory_path() / ("tessel-paths-" + std::to_string(rd()) + std::to_string(rd()));
        // Folders for C: (ftp, outside and tessel), for D: (d) and for the CD-ROM E: (cd).
        for (const char* d : {"ftp/pub", "ftp/private/deep", "ftp/incoming", "outside", "tessel/sub", "d/public/x",
                              "cd/disc"})
            fs::create_directories(root / d);
        // The previous table is restored in TearDown, so the mapping never outlives a test.
        saved = platform::DriveTable();
        platform::SetDriveTable({{"C:", root.string(), platform::DriveType::Fixed},
                                 {"D:", (root / "d").string(), platform::DriveType::Fixed},
                                 {"E:", (root / "cd").string(), platform::DriveType::CdRom}});
        ctx.Config = &config;
        ctx.ProgramDir = "C:\\tessel\\";
        // The socket is ignored; only the code and text are kept for Logged.
        ctx.Log = [this](engine::TFtpCtrlSocket*, int code, const std::string& text) {
            logs.emplace_back(code, text);
        };
        ctx.RegenerateCache = [this](const std::string& dir) { regenerated.push_back(dir); };
        ctx.RunEvent = [this](engine::TFtpCtrlSocket&, TPathEvent e, const std::string& path) {
            events.emplace_back(e, path);
        };
        // Built before any Grant, when dirs is still empty; later grants reach this record through
        // Grant.
        user = NewUser();
        // A session on the fixture's own loop, used by Build and Show without any network.
        session = std::make_unique<engine::TFtpCtrlSocket>(loop);
        session->HomeDir = "C:\\ftp\\";
        session->SetDirectory("C:\\ftp\\");
        session->UsrData = user.get();
    }

    void TearDown() override {
        // The client is released before the server, and both before the drive table is restored.
        if (engine) {
            control.reset();
            engine->server.reset();
        }
        platform::SetDriveTable(saved);
        // The error_code overload keeps a failed removal from throwing during TearDown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The record stores raw pointers to entries owned by dirs, so dirs must outlive it; it gets
    // the grants that exist when it is made.
    std::unique_ptr<TUsrData> NewUser() {
        auto u = std::make_unique<TUsrData>();
        u->Account = &account;
        for (const auto& d : dirs) u->AccessList.push_back(d.get());
        return u;
    }

    // Adds an access-list entry to the account and to every record made later.
    void Grant(const std::string& path, const std::string& rightsText) {
        // The new entry is taken as dirs.back() and also pushed onto the current record.
        AddDir(dirs, path, ParseRights(rightsText));
        user->AccessList.push_back(dirs.back().get());
    }

    // Creates any missing parent folders; the temporary stream is closed at the end of the
    // statement, so the content is on disk before Write returns.
    void Write(const std::string& rel, const std::string& content) const {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << content;
    }
    // A missing file gives an empty string, since the failed stream yields an empty range.
    std::string Read(const std::string& rel) const {
        std::ifstream in(root / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& rel) const { return fs::exists(root / rel); }

    // Read from ctx on each call, so config changes made in the middle of a test apply to the next
    // path.
    TPathSettings Settings() const { return ctx.Settings(); }
    // Resolves arg against the session's current directory into a real path.
    std::string Build(const std::string& arg) {
        return BuildFilePath(*user, *session, session->Directory(), arg, Settings());
    }
    // DirToShow rewrites the string in place, so the display form is returned through a copy.
    std::string Show(std::string real) {
        DirToShow(*user, *session, real, Settings());
        return real;
    }

    // --- the engine ------------------------------------------------------------------------------

    struct Engine {
        // The engine's own loop, separate from the fixture's loop used by the standalone session.
        platform::EventLoop loop;
        std::unique_ptr<engine::TFtpServer> server;
        std::uint16_t port = 0;
    };

    // Starts an engine with the handlers bound and logs a client in.
    void StartEngine() {
        engine = std::make_unique<Engine>();
        engine->server = std::make_unique<engine::TFtpServer>(engine->loop);
        auto& server = *engine->server;
        server.IPAddrList = {"127.0.0.1"};
        // Port "0" lets the system pick a free port, which is read back from the first listen
        // socket after start.
        server.Port = "0";
        server.OnClientConnect = [](engine::TFtpServer& s, engine::TFtpCtrlSocket& c, int) {
            s.SendAnswer(c, "220 ready");
        };
        // Accepts any name and password and gives the client the fixture's user record, so every
        // grant applies to engine commands too.
        server.OnAuthenticate = [this](engine::TFtpServer&, engine::TFtpCtrlSocket& c, const std::string&,
                                       const std::string&, int& r) {
            c.HomeDir = "C:\\ftp\\";
            c.SetDirectory("C:\\ftp\\");
            c.UsrData = user.get();
            c.LoggedIn = true;
            r = 0;
        };
        // Supplies the closing reply that the upload tests compare against.
        server.OnStorSessionClosed = [](engine::TFtpServer& s, engine::TFtpCtrlSocket& c, auto&, int) {
            s.SendAnswer(c, "226 File received ok.");
        };
        // The handlers share ctx, so engine commands land in the same logs, regenerated and events
        // vectors.
        handlers = std::make_unique<TPathEvents>(ctx);
        listings = std::make_unique<TListings>(ctx);
        handlers->Bind(server);
        listings->Bind(server);
        server.StartServer();
        // On failure the ASSERT returns from StartEngine early, skipping the client connection.
        ASSERT_TRUE(server.IsListening());
        std::string addr;
        server.ListenSockets[0]->GetSockName(addr, engine->port);
        control = std::make_unique<test::LoopClient>(engine->loop, engine->port);
        EXPECT_EQ(control->ReadLine(), "220 ready");
        EXPECT_EQ(Cmd("USER u"), "331 Password required for u.");
        EXPECT_EQ(Cmd("PASS p"), "230 User u logged in.");
    }

    // Returns a single reply line; the rest of a multi-line reply must be read with
    // control->ReadLine.
    std::string Cmd(const std::string& line) {
        control->Send(line + "\r\n");
        return control->ReadLine();
    }

    // The only control connection the fixture opens, so it is the logged-in client.
    engine::TFtpCtrlSocket& Client() { return *engine->server->ClientList.front(); }

    struct DataReply {
        std::string reply;  // the first reply line
        std::string data;   // what arrived on the data connection
        std::string last;   // the closing reply, when a transfer started
    };

    // A command that uses a passive data connection: RETR, LIST, NLST.
    DataReply Fetch(const std::string& line) {
        // The passive connection is opened before the command so the server has somewhere to send.
        // The data and last fields are filled only after a 150 reply.
        auto data = Passive();
        DataReply out;
        out.reply = Cmd(line);
        // rfind at position 0 is a starts-with test.
        if (out.reply.rfind("150", 0) == 0) {
            out.data = data->ReadToClose();
            out.last = control->ReadLine();
        }
        return out;
    }

    // STOR or APPE of `content` over a passive data connection.
    DataReply Send(const std::string& line, const std::string& content) {
        // Closing the data side marks the end of the upload, after which the closing reply is
        // read.
        auto data = Passive();
        DataReply out;
        out.reply = Cmd(line);
        if (out.reply.rfind("150", 0) == 0) {
            data->Send(content);
            data->Close();
            out.last = control->ReadLine();
        }
        return out;
    }

    std::unique_ptr<test::LoopClient> Passive() {
        const std::string reply = Cmd("PASV");
        std::smatch m;
        static const std::regex re(R"(^227 Entering Passive Mode \((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)\.$)");
        EXPECT_TRUE(std::regex_match(reply, m, re)) << reply;
        if (m.size() < 7) return nullptr;
        // The last two numbers give the port as high*256+low: 195 and 80 give 195*256+80 = 50000.
        const auto port = static_cast<std::uint16_t>(std::stoi(m[5]) * 256 + std::stoi(m[6]));
        return std::make_unique<test::LoopClient>(engine->loop, port);
    }

    fs::path root;
    std::vector<platform::DriveMapping> saved;
    admin::TServerConfig config;
    TPathContext ctx;
    TUsers account;
    TAdvPDirList dirs;
    std::unique_ptr<TUsrData> user;
    platform::EventLoop loop;
    std::unique_ptr<engine::TFtpCtrlSocket> session;
    // Filled by ctx.Log, RegenerateCache and RunEvent, in the order the handlers call them.
    std::vector<std::pair<int, std::string>> logs;
    std::vector<std::string> regenerated;
    std::vector<std::pair<TPathEvent, std::string>> events;

    std::unique_ptr<Engine> engine;
    std::unique_ptr<TPathEvents> handlers;
    std::unique_ptr<TListings> listings;
    std::unique_ptr<test::LoopClient> control;
};

}  // namespace tessel::server::accounts::testing
