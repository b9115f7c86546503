#pragma once
// The login and change-directory message files: text files an account may have sent to the
// client, line by line with the message variables expanded, after login ("230-") and after each
// change of directory ("250-").
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FtpSrv.h"
#include "server/policy/MessageVariables.h"

namespace tessel::server::policy {

// The lines of a text file named by a real path, without their line ends (CR LF or LF). Nothing
// when the file cannot be opened.
std::optional<std::vector<std::string>> ReadTextLines(std::string_view realPath);

// The real path of a message file: a name without a directory part lies in dir (a real
// directory); a name with one is used as given (a POSIX path naming a host file is accepted).
std::string ResolveMessageFile(std::string_view configured, std::string_view dir);

class TMessageFiles {
public:
    // The context is held by reference for the object's lifetime.
    explicit TMessageFiles(const TMessageContext& context) : ctx_(context) {}

    // Sends one reply line; none: the session's own engine (SendAnswer).
    std::function<void(engine::TFtpCtrlSocket& session, std::string line)> Send;
    // A line for the screen log in red (a message file that cannot be opened).
    std::function<void(std::string_view line)> ShowError;

    // After a successful login, before the engine's final "230 " reply: the file of the
    // account's LoginMsgFile, looked up in the home directory when it is a bare name.
    void SendLoginMessage(engine::TFtpCtrlSocket& session) const;
    // After a successful change of directory: the account's ChgDirMsgFile, looked up in the new
    // current directory when it is a bare name, so that each directory may have its own.
    void SendChangeDirMsg(engine::TFtpCtrlSocket& session) const;

private:
    void SendFile(engine::TFtpCtrlSocket& session, const std::string& path, std::string_view code,
                  std::string_view failure) const;
    void SendLine(engine::TFtpCtrlSocket& session, std::string line) const;

    const TMessageContext& ctx_;
};

}  // namespace tessel::server::policy
