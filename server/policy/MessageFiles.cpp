/*
 * Sends an account's login or change-directory message file to the client, one reply line per text
 * line. Both public methods read the session's account data, return early unless the matching
 * switch is on and a file is named, resolve the name against the home or current directory, and
 * pass it to SendFile. SendFile reads the whole file, expands the message variables of each line
 * through ReplaceMsg and sends the line through SendLine.
 */
#include "server/policy/MessageFiles.h"

#include "platform/Files.h"
#include "server/accounts/AccessRights.h"
#include "text/Regional.h"

namespace tessel::server::policy {

namespace {

// Prefixes of the red screen line; SendFile puts each after the time stamp and before the path and
// a closing quote.
constexpr std::string_view kCannotOpenLogin = " FILE: Cannot Open Login File : '";
constexpr std::string_view kCannotOpenChangeDir = " FILE: Cannot Open Change Dir File : '";

// Any backslash, slash or colon counts as a directory part, so "C:x.txt" is used as given.
bool HasDirectoryPart(std::string_view name) { return name.find_first_of("\\/:") != std::string_view::npos; }

// Splits on LF and strips one CR at each line's end: "a\r\nb\n" gives {"a","b"}, "a\n\nb" keeps
// the empty middle line, and empty content gives no lines.
std::vector<std::string> SplitLines(const std::string& content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::optional<std::vector<std::string>> ReadTextLines(std::string_view realPath) {
    platform::File file;
    if (!file.Open(realPath, platform::OpenMode::Read)) return std::nullopt;
    std::string content;
    char buffer[8192];
    for (;;) {
        std::int64_t n = file.Read(buffer, sizeof buffer);
        // A failing read discards what was read so far, and the caller then reports the file as
        // unopenable.
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return SplitLines(content);
}

std::string ResolveMessageFile(std::string_view configured, std::string_view dir) {
    // A bare name is joined to dir through WithTrailingBackslash.
    if (!HasDirectoryPart(configured)) return accounts::WithTrailingBackslash(dir) + std::string(configured);
    return platform::RealPathFromConfig(configured);
}

void TMessageFiles::SendLoginMessage(engine::TFtpCtrlSocket& session) const {
    const auto* data = accounts::UsrDataOf(session);
    if (!data || !data->ShowLoginMsg || data->LoginMsgFile.empty()) return;
    SendFile(session, ResolveMessageFile(data->LoginMsgFile, session.HomeDir), "230-", kCannotOpenLogin);
}

void TMessageFiles::SendChangeDirMsg(engine::TFtpCtrlSocket& session) const {
    const auto* data = accounts::UsrDataOf(session);
    if (!data || !data->ShowChangeDirMsg || data->ChgDirMsgFile.empty()) return;
    SendFile(session, ResolveMessageFile(data->ChgDirMsgFile, session.Directory()), "250-", kCannotOpenChangeDir);
}

void TMessageFiles::SendFile(engine::TFtpCtrlSocket& session, const std::string& path, std::string_view code,
                             std::string_view failure) const {
    // A missing file sends and logs nothing; only a file that exists but cannot be read shows the
    // red error line.
    if (!platform::SafeFileExists(path)) return;
    auto lines = ReadTextLines(path);
    if (!lines) {
        if (ShowError) ShowError(text::DateTimeToStr(text::Now()) + std::string(failure) + path + "'");
        return;
    }
    auto* data = accounts::UsrDataOf(session);
    for (const auto& line : *lines) {
        SendLine(session, std::string(code) + ReplaceMsg(ctx_, session, data, line));
        // The session's idle count is reset after every line sent.
        if (data) data->IdleSeconds = 0;
    }
}

void TMessageFiles::SendLine(engine::TFtpCtrlSocket& session, std::string line) const {
    // The Send hook takes precedence; with neither a hook nor a server, the line is dropped.
    if (Send)
        Send(session, std::move(line));
    else if (session.Server)
        session.Server->SendAnswer(session, std::move(line));
}

}  // namespace tessel::server::policy
