#pragma once
// An activity log writing into a fresh temporary directory, with its screen
// lines recorded, a clock the test moves and client sessions that carry an
// account record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "server/accounts/UsrData.h"
#include "server/policy/ActivityLog.h"
#include "text/Regional.h"

namespace tessel::server::policy::testing {

namespace fs = std::filesystem;

// A client session as the host holds it after admission.
struct TestSession {
    explicit TestSession(platform::EventLoop& loop) : socket(loop) {
        socket.UsrData = &data;
        socket.CachedPeerAddr = "10.0.0.5";
        socket.LocalIP = "192.168.0.1";
        data.SessionId = "(000042)";
        data.AccountName = "10.0.0.5";
        data.PeerAddress = "10.0.0.5";
    }
    // What the login policy leaves behind for a named or an anonymous account.
    void LogIn(const std::string& typed, const std::string& account, bool anonymous) {
        socket.LoginName = typed;
        socket.UserName = anonymous ? typed + " [" + account + "]" : typed;
        socket.PassWord = "secret";
        socket.LoggedIn = true;
        data.Anonymous = anonymous;
        data.AccountName = account;
    }

    engine::TFtpCtrlSocket socket;
    accounts::TUsrData data;
};

class LogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / ("tessel-log-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(root);
        now = text::EncodeDateTime({.year = 2004, .month = 3, .day = 5, .hour = 10});
        clock.emplace([this] { return now; });
        MakeLog(TLogConfig{});
    }

    void TearDown() override {
        log.reset();
        clock.reset();
        platform::SetDriveTable(platform::DefaultDriveTable());
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void MakeLog(TLogConfig config) {
        log = std::make_unique<TActivityLog>(root, std::move(config), [this](const TLogLine& line) {
            shown.push_back(line);
        });
        log->Hooks.Port = [] { return std::string("21"); };
    }

    // A configuration whose session lines are the bare sentence.
    static TLogConfig BareSentences() {
        TLogConfig config;
        config.UseStdSyntax = false;
        config.LogSyntax = "%LOG";
        return config;
    }

    static std::string ReadText(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // The file's lines, split at CR LF.
    static std::vector<std::string> ReadLines(const fs::path& path) {
        std::vector<std::string> lines;
        const std::string content = ReadText(path);
        std::size_t from = 0;
        while (from < content.size()) {
            const std::size_t end = content.find("\r\n", from);
            if (end == std::string::npos) {
                lines.push_back(content.substr(from) + "<no CR LF>");
                break;
            }
            lines.push_back(content.substr(from, end - from));
            from = end + 2;
        }
        return lines;
    }

    std::vector<std::string> ShownTexts() const {
        std::vector<std::string> texts;
        for (const auto& line : shown) texts.push_back(line.Text);
        return texts;
    }

    fs::path root;
    text::TDateTime now = 0;
    std::optional<text::ScopedClock> clock;
    platform::EventLoop loop;
    std::unique_ptr<TActivityLog> log;
    std::vector<TLogLine> shown;
};

}  // namespace tessel::server::policy::testing
