/*
 * Gives each settings test its own data directory under the system temp directory and a
 * ServerSettings object that reads and writes FTPSrv.ini there. Every outside effect of that
 * object goes into calls. MakeSettings builds the object; Loaded also runs LoadStartupLists and
 * then LoadLogicSettings, and clears calls, so a test sees only the effects of its own steps.
 * IniLines and HasLine read the file back line by line for checks on exact lines.
 */
#pragma once
// A fresh data directory per test, a settings object whose outside effects are recorded in
// call order, and the drive table, regional settings and clock restored afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "server/admin/ServerSettings.h"
#include "text/Regional.h"

namespace tessel::server::admin::testing {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random_device draws make the directory name unlikely to clash with another test run
        // that uses the same temp directory.
        dir_ = fs::temp_directory_path() / ("tessel-admin-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
    }

    void TearDown() override {
        // Loading a [Drives] section or a draft with drives replaces the process-wide drive table,
        // so the default table goes back before the next test.
        platform::SetDriveTable(platform::DefaultDriveTable());
        text::SetRegional(text::RegionalSettings{});
        std::error_code ignored;
        // Permissions come first because one test leaves the directory read-only. The error_code
        // overloads keep TearDown from throwing when a test has already removed the directory.
        fs::permissions(dir_, fs::perms::all, ignored);
        fs::remove_all(dir_, ignored);
    }

    // Each effect appends one line naming itself and its arguments.
    SettingsEffects RecordingEffects() {
        SettingsEffects e;
        // Every lambda holds a reference to the fixture's calls, so the settings object that keeps
        // them must not outlive the fixture.
        auto& log = calls;
        auto flag = [](bool b) { return std::string(b ? "on" : "off"); };
        e.SetPriority = [&log](int p) { log.push_back("SetPriority " + std::to_string(p)); };
        e.StatTimer = [&log, flag](bool on, std::chrono::milliseconds ms) {
            log.push_back("StatTimer " + flag(on) + " " + std::to_string(ms.count()));
        };
        e.IPChangeTimer = [&log, flag](bool on, std::chrono::milliseconds ms) {
            log.push_back("IPChangeTimer " + flag(on) + " " + std::to_string(ms.count()));
        };
        e.SchedulerTimer = [&log, flag](bool on) { log.push_back("SchedulerTimer " + flag(on)); };
        e.TrayImage = [&log](int slot, const std::string& path) {
            log.push_back("TrayImage " + std::to_string(slot) + " " + path);
        };
        // Builds an effect that records only its own name. The name is captured by value, so each
        // effect keeps its own string.
        auto plain = [&log](std::string name) { return [&log, name] { log.push_back(name); }; };
        e.UpdateTrayIcon = plain("UpdateTrayIcon");
        e.RefreshClientCount = plain("RefreshClientCount");
        // The answer is read when the effect is called, so a test can change answerRestart between
        // OkClick calls.
        e.ConfirmRestart = [this](const std::string& question) {
            calls.push_back("ConfirmRestart");
            questions.push_back(question);
            return answerRestart;
        };
        e.RestartServer = plain("RestartServer");
        e.ClearHammerList = plain("ClearHammerList");
        e.FlushCache = plain("FlushCache");
        e.IPCheck = plain("IPCheck");
        e.ReserveMultiIP = plain("ReserveMultiIP");
        e.ApplyLogSettings = plain("ApplyLogSettings");
        e.WriteLogSettings = plain("WriteLogSettings");
        return e;
    }

    std::unique_ptr<ServerSettings> MakeSettings(engine::TFtpServer* engine = nullptr,
                                                 std::string osName = "Linux") {
        ServerSettings::Environment env;
        env.dataDirectory = dir_;
        env.engine = engine;
        env.osName = std::move(osName);
        // Tests expect the startup entry written to the registry store to hold exactly this path.
        env.programPath = R"(C:\opt\tessel\TesselFTPSrv)";
        env.effects = RecordingEffects();
        return std::make_unique<ServerSettings>(std::move(env));
    }

    // A settings object that has gone through the whole start-up read.
    std::unique_ptr<ServerSettings> Loaded(engine::TFtpServer* engine = nullptr, std::string osName = "Linux") {
        auto s = MakeSettings(engine, std::move(osName));
        s->LoadStartupLists();
        s->LoadLogicSettings();
        // Clearing calls here drops the timer, tray and priority effects of loading itself.
        calls.clear();
        return s;
    }

    fs::path IniPath() const { return dir_ / "FTPSrv.ini"; }
    // Binary mode writes the content byte for byte. The temporary stream is flushed and closed at
    // the end of the statement, before anything reads the file.
    void WriteIni(const std::string& content) const { std::ofstream(IniPath(), std::ios::binary) << content; }
    std::string ReadIni() const {
        std::ifstream in(IniPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The file's lines, without line ends.
    std::vector<std::string> IniLines() const {
        std::vector<std::string> lines;
        std::ifstream in(IniPath(), std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            // Dropping a trailing '\r' lets HasLine match the same line whether the file uses CRLF
            // or LF line ends.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    bool HasLine(const std::string& line) const {
        for (const auto& l : IniLines())
            if (l == line) return true;
        return false;
    }

    fs::path dir_;
    std::vector<std::string> calls;
    std::vector<std::string> questions;
    // Defaults to declining, so OkClick does not call RestartServer unless a test sets this to
    // true.
    bool answerRestart = false;
};

}  // namespace tessel::server::admin::testing
