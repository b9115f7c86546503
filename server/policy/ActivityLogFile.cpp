// The log file side of the activity log: opening and closing with marker
// lines, writing, and moving to a new file when the date changes its name.
#include "server/policy/ActivityLog.h"

#include <utility>

#include "text/Regional.h"
#include "text/Strings.h"

namespace tessel::server::policy {
namespace {

std::string Stamp() { return text::DateTimeToStr(text::Now()); }

}  // namespace

std::string TActivityLog::ReturnGoodLogPath() const {
    return policy::ReturnGoodLogPath(config_.LogPath, config_.LogFileMethod, dataDir_, text::Now());
}

bool TActivityLog::OpenLogFile(const std::string& name) {
    const auto host = LogHostPath(name, dataDir_);
    return host && file_.Open(*host);
}

void TActivityLog::SetFileLogging(bool on) {
    fileOn_ = on;
    if (Hooks.FileLoggingChanged) Hooks.FileLoggingChanged(on);
}

void TActivityLog::StartLoggingToFile() {
    logFileName_ = ReturnGoodLogPath();
    if (!OpenLogFile(logFileName_)) {
        LogToScreen_Forced(Stamp() + " LOG: Cannot write to file " + text::LowerCase(logFileName_) + " !");
        StopLoggingToFile();
        return;
    }
    LogToScreen_("Logging to file " + text::LowerCase(logFileName_) + ".");
    WriteToLogFile("");
    WriteToLogFile("");
    const std::string port = Hooks.Port ? Hooks.Port() : std::string();
    WriteToLogFile("---------- Session created on " + Stamp() + " on port " + port + " ----------");
    WriteToLogFile("");
    SetFileLogging(true);
}

void TActivityLog::StopLoggingToFile() {
    const std::string pending = std::exchange(pendingLines_, std::string());
    if (file_.IsOpen()) {
        file_.Write(pending);
        // The closing markers are best effort: the file is closed whatever happens.
        for (const std::string& line : {std::string(), std::string(),
                                        "---------- Session closed on " + Stamp() + " ----------",
                                        std::string(), std::string()}) {
            file_.WriteLine(line);
        }
        file_.Flush();
        file_.Close();
    }
    logFileName_ = ReturnGoodLogPath();
    LogToScreen_("Logging to file : disabled.");
    SetFileLogging(false);
}

void TActivityLog::LogToFile(std::string_view line) {
    if (!fileOn_) return;
    try {
        WriteToLogFile(line);
    } catch (...) {
        // A failing log file is reported by WriteToLogFile; nothing else may escape.
    }
}

void TActivityLog::WriteToLogFile(std::string_view line) {
    if (writeLoop_ == nullptr) {
        if (file_.WriteLine(line) || !fileOn_) return;
        return FailFileLogging();
    }
    // Every write to a disk file is a system call of its own, and a command logs several lines:
    // the turn's lines go out together, after the replies that clients wait for.
    pendingLines_.append(line);
    pendingLines_ += "\r\n";
    if (writeQueued_) return;
    writeQueued_ = true;
    writeLoop_->AtTurnEndLast([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        try {
            WritePendingLines();
        } catch (...) {
            // Reporting must never take the server down with it.
        }
    });
}

void TActivityLog::WriteOncePerTurn(platform::EventLoop& loop) {
    WritePendingLines();
    writeLoop_ = &loop;
}

void TActivityLog::WritePendingLines() {
    writeQueued_ = false;
    if (pendingLines_.empty()) return;
    const std::string lines = std::exchange(pendingLines_, std::string());
    if (file_.Write(lines) || !fileOn_) return;
    FailFileLogging();
}

void TActivityLog::FailFileLogging() {
    const std::string error = file_.LastError();
    file_.Flush();
    file_.Close();
    SetFileLogging(false);
    LogToScreen_Forced(Stamp() + " LOG: Cannot log to file, error : " + error);
    LogToScreen_("Logging to file : disabled.");
}

void TActivityLog::CheckLogFileName() {
    try {
        WritePendingLines();
        if (fileOn_) file_.Flush();
        CheckUptimeHour();
        RefreshLogFileName();
    } catch (...) {
        LogToScreen_Forced(Stamp() + "LOG: Error refreshing log file name !");
    }
}

void TActivityLog::CheckUptimeHour() {
    if (!Hooks.UptimeHour) return;
    const int hour = Hooks.UptimeHour();
    if (hour == lastUptimeHour_) return;
    lastUptimeHour_ = hour;
    if (Hooks.ClearHourlyCounter) Hooks.ClearHourlyCounter(hour);
}

void TActivityLog::RefreshLogFileName() {
    const std::string newName = ReturnGoodLogPath();
    if (!fileOn_) {
        logFileName_ = newName;
        return;
    }
    if (newName != logFileName_) MoveToLogFile(newName);
}

void TActivityLog::MoveToLogFile(const std::string& newName) {
    const std::string oldName = logFileName_;
    WriteToLogFile("");
    WriteToLogFile("---------- Changing to Log File : " + text::LowerCase(newName));
    WriteToLogFile("");
    WritePendingLines();
    if (!fileOn_) return;  // the old file failed; file logging stays off until turned on again
    file_.Flush();
    file_.Close();
    logFileName_ = newName;
    try {
        if (!OpenLogFile(newName)) {
            LogToScreen_Forced(Stamp() + " LOG: Cannot write to file " + text::LowerCase(newName) + " !");
            StopLoggingToFile();
        } else {
            WriteToLogFile("");
            WriteToLogFile("---------- Log File Changed : " + oldName + " => " + newName + " ----------");
            WriteToLogFile("");
        }
    } catch (...) {
        LogToScreen_Forced(Stamp() + " LOG: Unable to log to file : " + text::LowerCase(newName));
    }
    if (fileOn_) LogToScreen_("Logging to file : " + text::LowerCase(newName));
}

void TActivityLog::SetConfig(TLogConfig config) {
    config_ = std::move(config);
    RefreshLogFileName();
}

void TActivityLog::AttachTimer(platform::EventLoop& loop) {
    if (timerLoop_ != nullptr) timerLoop_->KillTimer(timerId_);
    timerLoop_ = &loop;
    timerId_ = loop.SetTimer(kFileCheckInterval, true, [this] { CheckLogFileName(); });
}

}  // namespace tessel::server::policy
