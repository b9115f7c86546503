#pragma once
// The activity log: every noteworthy event of the server reported through one
// call, CentralLog, turned into a coloured line on the screen log (standard
// output and the last lines kept for the console), into the session's spy
// window and into the log file, whose name may change with the date.
//
// Main thread only. Nothing here throws to its caller: a failing log file is
// reported in red on the screen log and file logging turns itself off.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/FtpSrvC.h"
#include "platform/EventLoop.h"
#include "server/policy/LogConfig.h"
#include "server/policy/LogEvents.h"
#include "server/policy/LogFile.h"
#include "server/policy/LogLines.h"
#include "server/policy/SessionNumbers.h"

namespace tessel::server::policy {

// What the log needs of the rest of the program; each may be left empty.
struct TLogHooks {
    std::function<std::string()> Port;                 // the configured port (file markers, code 50)
    std::function<int()> HammerTimeToBlock;            // minutes a hammering address is blocked (code 35)
    std::function<int()> UptimeHour;                   // hours part of the server's uptime
    std::function<void(int hour)> ClearHourlyCounter;  // connections counted for a newly begun uptime hour
    std::function<void(bool on)> FileLoggingChanged;   // the menu item and tool button follow file logging
};

class TActivityLog {
public:
    static constexpr std::size_t kScreenSlack = 100;
    static constexpr std::chrono::milliseconds kFileCheckInterval{30000};

    // dataDir: the program's directory, where a log path without a directory lies.
    explicit TActivityLog(std::filesystem::path dataDir, TLogConfig config = {},
                          TLineSink screenSink = StandardOutputSink());
    ~TActivityLog();
    TActivityLog(const TActivityLog&) = delete;
    TActivityLog& operator=(const TActivityLog&) = delete;

    TLogHooks Hooks;

    const TLogConfig& Config() const { return config_; }
    // The settings dialog's new configuration; an open log file moves to the
    // name it now gives, with the change markers.
    void SetConfig(TLogConfig config);

    // ---- reporting -------------------------------------------------------
    // session: the client concerned, or none for server-wide events.
    void CentralLog(const engine::TFtpCtrlSocket* session, int code, std::string_view text = {});
    // A reply as sent to the client, one line per CR LF-separated piece.
    void LogAnswer(const engine::TFtpCtrlSocket& session, std::string_view answer);
    // A command line of the client; PASS shows its parameter only with ShowPassword.
    void LogClientCommand(const engine::TFtpCtrlSocket& session, std::string_view keyword,
                          std::string_view params);
    // Diagnostic text of the engine, written to the log file with the debug switch.
    void LogDebug(std::string_view text);
    void SetDebugLog(bool on) { debugLog_ = on; }

    // The configured line syntax filled for a session and a sentence.
    std::string ExpandLogSyntax(const engine::TFtpCtrlSocket& session, std::string_view syntax,
                                std::string_view sentence) const;

    // ---- screen ------------------------------------------------------------
    void LogToScreen(std::string_view line, TColor color);  // only while screen logging is on
    void LogToScreen_(std::string_view line);                // notices, in black, always
    void LogToScreen_Forced(std::string_view line, TColor color = clRed);  // errors of the log, always
    bool ScreenLogging() const { return screenOn_; }
    void SetScreenLogging(bool on) { screenOn_ = on; }
    // The menu's toggle: flips screen logging and says so on the screen.
    bool ToggleScreenLogging();
    const TLogLines& Screen() const { return screen_; }
    void SetScreenSink(TLineSink sink) { sink_ = std::move(sink); }

    // ---- file ----------------------------------------------------------------
    void LogToFile(std::string_view line);      // only while file logging is on
    // A failure turns file logging off. Once WriteOncePerTurn has been called, the lines of a
    // loop turn are written together when the turn's replies have left.
    void WriteToLogFile(std::string_view line);
    void WriteOncePerTurn(platform::EventLoop& loop);
    void StartLoggingToFile();
    void StopLoggingToFile();
    bool FileLogging() const { return fileOn_; }
    std::string ReturnGoodLogPath() const;
    const std::string& LogFileName() const { return logFileName_; }
    // The periodic check: flushes the file, clears the connection counter of a
    // new uptime hour and moves to a new file when the name has changed.
    void CheckLogFileName();
    // Runs CheckLogFileName on the loop every 30 seconds until destruction.
    void AttachTimer(platform::EventLoop& loop);

    // ---- sessions ------------------------------------------------------------
    int GetUserID() { return sessionNumbers_.GetUserID(); }
    std::string NextSessionId() { return sessionNumbers_.NextSessionId(); }

private:
    // One log variable's value (the index follows the order of replacement).
    std::string LogVariable(const engine::TFtpCtrlSocket& session, int variable, text::TDateTime now,
                            std::string_view sentence) const;
    // Every replacement in turn over the whole line, each on the result of the one before.
    std::string ExpandInOrder(const engine::TFtpCtrlSocket& session, std::string_view syntax,
                              std::string_view sentence, text::TDateTime now) const;
    struct Outputs {
        bool screen = false;
        bool file = false;
    };
    std::string Sentence(const engine::TFtpCtrlSocket* session, int code, const TLogEvent& event,
                         std::string_view text) const;
    Outputs Select(const engine::TFtpCtrlSocket* session, const TLogEvent& event) const;
    TColor ColorOf(TLineColor role) const;
    void AppendToScreen(std::string_view line, TColor color);
    void AppendToSpy(const engine::TFtpCtrlSocket& session, std::string_view line, TColor color);
    bool OpenLogFile(const std::string& name);
    void SetFileLogging(bool on);
    void RefreshLogFileName();
    void MoveToLogFile(const std::string& newName);
    void CheckUptimeHour();
    void WritePendingLines();  // what WriteOncePerTurn holds goes to the file now
    void FailFileLogging();    // the file failed: close it, turn file logging off, say so

    std::filesystem::path dataDir_;
    TLogConfig config_;
    TLineSink sink_;
    TLogLines screen_{kScreenSlack};
    bool screenOn_ = true;
    TLogFile file_;
    std::string logFileName_;
    bool fileOn_ = false;
    bool debugLog_ = false;
    int lastUptimeHour_ = 0;
    TSessionNumbers sessionNumbers_;
    platform::EventLoop* writeLoop_ = nullptr;
    std::string pendingLines_;
    bool writeQueued_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // a queued turn-end job sees the log is gone
    platform::EventLoop* timerLoop_ = nullptr;
    platform::EventLoop::TimerId timerId_ = 0;
};

}  // namespace tessel::server::policy
