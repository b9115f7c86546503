/*
 * Turns each reported event into one line and sends it to the screen log, the session's spy window
 * and the log file. CentralLog looks the code up in the event table, fills the event's sentence
 * pattern from the session and text, then chooses outputs from the event's switch and the user's
 * own logging flags. With a session the line follows the configured syntax, expanded in one pass
 * when that gives the same result as replacing each variable in turn, and by the sequential
 * replacements otherwise. Screen output also depends on screenOn_, which ToggleScreenLogging
 * flips.
 */
#include "server/policy/ActivityLog.h"

#include <array>
#include <cmath>
#include <optional>

#include "server/accounts/UsrData.h"
#include "server/policy/SpyWindow.h"
#include "text/Regional.h"
#include "text/Strings.h"

namespace tessel::server::policy {
namespace {

// Shown by %NAME and %LOGIN before the session has logged in.
constexpr std::string_view kNotLoggedIn = "(not logged in)";

// Replaces every occurrence of token, ignoring case; inserted text is not
// searched again. The value is only worked out when the token is there.
template <class Value>
void ReplaceAllText(std::string& s, std::string_view token, Value&& value) {
    std::size_t at = text::FindText(s, token);
    if (at == std::string::npos) return;
    // The value is computed once, however many times the token occurs.
    const std::string v = std::string(value());
    while (at != std::string::npos) {
        s.replace(at, token.size(), v);
        const std::size_t from = at + v.size();
        // The search resumes after the inserted value, so a value holding the token cannot loop;
        // the offset is shifted back by from. Example: "%ID-%id" with value "7" gives "7-7".
        at = text::FindText(std::string_view(s).substr(from), token);
        if (at != std::string::npos) at += from;
    }
}

std::string FileNamePart(std::string_view path) {
    // Both separators count; "C:\logs\a.txt" gives "a.txt", and a path with no separator is
    // returned whole.
    const std::size_t slash = path.find_last_of("\\/");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

const accounts::TUsrData* DataOf(const engine::TFtpCtrlSocket* session) {
    // No session gives no user data, which Select reads as no per-user restriction.
    return session ? accounts::UsrDataOf(*session) : nullptr;
}

bool LoggedInAnonymously(const engine::TFtpCtrlSocket& session) {
    const auto* data = accounts::UsrDataOf(session);
    return session.LoggedIn && data != nullptr && data->Anonymous;
}

std::string ConnectedDuration(const engine::TFtpCtrlSocket& session) {
    // The difference in days is turned into seconds and rounded to the nearest one; half a day
    // gives 43200.
    const double seconds = (text::Now() - session.ConnectTime) * text::SecondsPerDay;
    return text::FormatDuration(static_cast<std::int64_t>(std::llround(seconds)));
}

}  // namespace

TActivityLog::TActivityLog(std::filesystem::path dataDir, TLogConfig config, TLineSink screenSink)
    : dataDir_(std::move(dataDir)), config_(std::move(config)), sink_(std::move(screenSink)) {
    // Only the name is set here; file logging starts off.
    logFileName_ = ReturnGoodLogPath();
}

TActivityLog::~TActivityLog() {
    // Lines still held for the end of a loop turn are written straight to the file; the timer is
    // killed only when AttachTimer set its loop.
    if (!pendingLines_.empty()) file_.Write(pendingLines_);  // best effort, like the closing markers
    if (timerLoop_ != nullptr) timerLoop_->KillTimer(timerId_);
}

void TActivityLog::CentralLog(const engine::TFtpCtrlSocket* session, int code, std::string_view text) {
    try {
        const TLogEvent* event = FindLogEvent(code);
        // Codes missing from the event table are dropped without output.
        if (event == nullptr) return;
        const std::string sentence = Sentence(session, code, *event, text);
        const Outputs outputs = Select(session, *event);
        const std::string line = session != nullptr
                                     ? ExpandLogSyntax(*session, config_.LineSyntax(), sentence)
                                     : text::DateTimeToStr(text::Now()) + " - " + sentence;
        const TColor color = ColorOf(event->Color);
        // Screen output needs both the event's switch and screenOn_; a forced event still reaches
        // the screen in black when either is off.
        if (outputs.screen && screenOn_) {
            LogToScreen(line, color);
        } else if (event->Forced) {
            LogToScreen_(line);
        }
        // The spy window gets every line of its session, whatever the switches say.
        if (session != nullptr) AppendToSpy(*session, line, color);
        if (outputs.file) LogToFile(line);
    } catch (...) {
        // Reporting must never take the server down with it.
    }
}

std::string TActivityLog::Sentence(const engine::TFtpCtrlSocket* session, int code, const TLogEvent& event,
                                   std::string_view text) const {
    // Without a session each field is bound to a static empty string, so patterns are filled with
    // empty values.
    const engine::TFtpCtrlSocket* s = session;  // fields read as empty without a session
    static const std::string none;
    const std::string& upload = s ? s->FileName : none;
    const std::string& directory = s ? s->Directory() : none;
    const std::string& file = s ? s->FilePath : none;
    const std::string& from = s ? s->FromFileName : none;
    const std::string& to = s ? s->ToFileName : none;
    const std::string_view pattern = event.Sentence;
    // Each case passes the pattern its values in placeholder order; codes not listed pass only
    // text.
    switch (code) {
        case lcUploadAllowed:
        case lcUploadDenied:
        case lcUploadStarted: return FillSentence(pattern, {upload, directory});
        case lcUploadAborted:
        case lcUploadFinished: return FillSentence(pattern, {upload, directory, text});
        case lcRenameFromAllowed:
        case lcRenameFromDenied: return FillSentence(pattern, {from});
        case lcRenameAllowed:
        case lcRenameDenied: return FillSentence(pattern, {from, to});
        case lcChangeDirAllowed: return FillSentence(pattern, {std::string(text) + " -> " + directory});
        case lcChangeDirNoRight:
        case lcChangeDirNoDir: return FillSentence(pattern, {directory + " -> " + std::string(text)});
        case lcPartialUploadDeleted:
        case lcPartialUploadKept:
        case lcDownloadStarted:
        case lcFreeDownloadStarted: return FillSentence(pattern, {file});
        case lcDownloadAborted:
        case lcDownloadFinished: return FillSentence(pattern, {file, text});
        case lcConnected:
            // Without a host name a fixed sentence is used instead of the pattern.
            if (!s || s->HostName.empty()) return "connected to ip : " + (s ? s->LocalIP : std::string());
            return FillSentence(pattern, {s->LocalIP, s->HostName});
        case lcHammering: {
            const int minutes = Hooks.HammerTimeToBlock ? Hooks.HammerTimeToBlock() : 0;
            // Minutes become seconds in 64 bits; 5 gives "300".
            return FillSentence(pattern, {text::IntToStr(static_cast<std::int64_t>(minutes) * 60)});
        }
        case lcLoggedIn:
            if (s && LoggedInAnonymously(*s)) return "logged in anonymously with login/pass : " + std::string(text);
            return std::string(pattern);
        case lcDisconnected:
            if (s && s->LoggedIn) return "disconnected. (" + ConnectedDuration(*s) + ")";
            return std::string(pattern);
        case lcDirMade: return FillSentence(pattern, {FileNamePart(text), directory});
        case lcClientPassword:
            // The parameter is shown only with ShowPassword; otherwise the pattern stands in its
            // place.
            return config_.ShowPassword ? "PASS " + std::string(text) : std::string(pattern);
        case lcOnline: return FillSentence(pattern, {text, Hooks.Port ? Hooks.Port() : std::string()});
        default: return FillSentence(pattern, {text});
    }
}

TActivityLog::Outputs TActivityLog::Select(const engine::TFtpCtrlSocket* session, const TLogEvent& event) const {
    // Events without a switch always go to both outputs; with one, the switch pair and, when there
    // is user data, the user's own flags must all allow it.
    if (!event.Switch) return {true, true};
    const TLogSwitch& pair = config_.Switch(*event.Switch);
    const accounts::TUsrData* data = DataOf(session);
    return {pair.Screen && (data == nullptr || data->ScreenLogging),
            pair.File && (data == nullptr || data->FileLogging)};
}

TColor TActivityLog::ColorOf(TLineColor role) const {
    switch (role) {
        case TLineColor::Server: return config_.ServerColor;
        case TLineColor::Client: return config_.ClientColor;
        default: return config_.DefaultColor;
    }
}

namespace {

// The log variables in the order their replacements run.
enum class LogVar { Date, Time, Id, Ip, Host, Name, Login, Password, Log };
// Order matters: %LOGIN comes before %LOG, so "%LOGIN" is never read as %LOG followed by "IN",
// both here and in ExpandInOrder.
constexpr std::array<std::string_view, 9> kLogVars = {"%DATE", "%TIME", "%ID",    "%IP", "%HOST",
                                                      "%NAME", "%LOGIN", "%PASSWORD", "%LOG"};

// The first variable, in replacement order, written at pos; none when the '%' there starts none.
std::optional<LogVar> VariableAt(std::string_view syntax, std::size_t pos) {
    const std::string_view rest = syntax.substr(pos);
    // A '%' at the end of the syntax starts no variable.
    if (rest.size() < 2) return std::nullopt;
    const char first = text::UpperChar(rest[1]);
    for (std::size_t v = 0; v < kLogVars.size(); ++v)
        if (kLogVars[v][1] == first && text::StartsText(kLogVars[v], rest)) return static_cast<LogVar>(v);
    return std::nullopt;
}

}  // namespace

std::string TActivityLog::LogVariable(const engine::TFtpCtrlSocket& session, int variable, text::TDateTime now,
                                      std::string_view sentence) const {
    const accounts::TUsrData* data = accounts::UsrDataOf(session);
    const bool anonymous = data && data->Anonymous;
    switch (static_cast<LogVar>(variable)) {
        case LogVar::Date: return text::DateToStr(now);
        case LogVar::Time: return text::TimeToStr(now);
        case LogVar::Id: return data ? data->SessionId : std::string();
        case LogVar::Ip: return session.GetPeerAddr();
        case LogVar::Host: return session.HostName;
        case LogVar::Name:
            if (!session.LoggedIn) return std::string(kNotLoggedIn);
            // Anonymous sessions, and sessions without user data, show the name they gave; others
            // show the account name.
            return anonymous || !data ? session.UserName : data->AccountName;
        case LogVar::Login: return session.LoggedIn ? session.LoginName : std::string(kNotLoggedIn);
        case LogVar::Password: return session.LoggedIn ? session.PassWord : std::string();
        case LogVar::Log: return std::string(sentence);
    }
    // Reached only for an index outside LogVar.
    return {};
}

std::string TActivityLog::ExpandLogSyntax(const engine::TFtpCtrlSocket& session, std::string_view syntax,
                                          std::string_view sentence) const {
    const text::TDateTime now = text::Now();
    // The replacements run one after the other, each on the result of the one before. While
    // every '%' of the syntax starts a variable and no value brings a '%' of its own, that is
    // the same as filling each variable where it stands, in one pass over the syntax.
    std::string line;
    line.reserve(syntax.size() + sentence.size() + 64);
    for (std::size_t from = 0; from < syntax.size();) {
        const std::size_t at = syntax.find('%', from);
        // Copies the plain text up to the next '%', or to the end when there is none.
        line.append(syntax.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return line;
        const auto variable = VariableAt(syntax, at);
        // A '%' that starts no variable could merge with a value during sequential replacement, so
        // the whole line is redone that way.
        if (!variable) return ExpandInOrder(session, syntax, sentence, now);
        const std::string value = LogVariable(session, static_cast<int>(*variable), now, sentence);
        // A '%' in a value could be taken up by a later replacement, so sequential replacement is
        // used; %LOG is exempt because it is replaced last.
        if (*variable != LogVar::Log && value.find('%') != std::string::npos)
            return ExpandInOrder(session, syntax, sentence, now);
        line += value;
        // Skips the variable's own text, which may be written in any case; "%login" advances by
        // six.
        from = at + kLogVars[static_cast<std::size_t>(*variable)].size();
    }
    return line;
}

std::string TActivityLog::ExpandInOrder(const engine::TFtpCtrlSocket& session, std::string_view syntax,
                                        std::string_view sentence, text::TDateTime now) const {
    std::string line(syntax);
    for (std::size_t v = 0; v < kLogVars.size(); ++v)
        ReplaceAllText(line, kLogVars[v], [&] { return LogVariable(session, static_cast<int>(v), now, sentence); });
    return line;
}

void TActivityLog::LogAnswer(const engine::TFtpCtrlSocket& session, std::string_view answer) {
    while (!answer.empty()) {
        // "220 a\r\n220 b\r\n" logs two lines; a trailing CR LF leaves nothing behind, so no empty
        // line is logged.
        const std::size_t end = answer.find("\r\n");
        CentralLog(&session, lcServerAnswer, answer.substr(0, end));
        if (end == std::string_view::npos) return;
        answer.remove_prefix(end + 2);
    }
}

void TActivityLog::LogClientCommand(const engine::TFtpCtrlSocket& session, std::string_view keyword,
                                    std::string_view params) {
    // The keyword is matched without regard to case, and the parameter goes alone so that Sentence
    // can hide it.
    if (text::SameText(keyword, "PASS")) {
        CentralLog(&session, lcClientPassword, params);
    } else {
        CentralLog(&session, lcClientCommand, std::string(keyword) + " " + std::string(params));
    }
}

void TActivityLog::LogDebug(std::string_view text) {
    // Goes through LogToFile, so it also needs file logging on.
    if (debugLog_) LogToFile("---[" + text::DateTimeToStr(text::Now()) + "]-DEBUG :" + std::string(text));
}

void TActivityLog::AppendToScreen(std::string_view line, TColor color) {
    TLogLine entry{std::string(line), color};
    // The sink sees each line before the kept lines are limited to LogMaxLine.
    if (sink_) sink_(entry);
    screen_.Append(std::move(entry), config_.LogMaxLine);
}

void TActivityLog::LogToScreen(std::string_view line, TColor color) {
    if (screenOn_) AppendToScreen(line, color);
}

void TActivityLog::LogToScreen_(std::string_view line) { AppendToScreen(line, clBlack); }

void TActivityLog::LogToScreen_Forced(std::string_view line, TColor color) { AppendToScreen(line, color); }

bool TActivityLog::ToggleScreenLogging() {
    screenOn_ = !screenOn_;
    // The notice is written after the flip through the always-on path, so it shows even when
    // screen logging is being turned off.
    LogToScreen_(screenOn_ ? "Logging to Screen : enabled." : "Logging to Screen : disabled.");
    return screenOn_;
}

void TActivityLog::AppendToSpy(const engine::TFtpCtrlSocket& session, std::string_view line, TColor color) {
    const accounts::TUsrData* data = accounts::UsrDataOf(session);
    // Only sessions with user data and an open spy window get the line.
    if (data != nullptr && data->SpyWindow != nullptr) {
        data->SpyWindow->Append(TLogLine{std::string(line), color}, config_.LogMaxLine);
    }
}

}  // namespace tessel::server::policy
