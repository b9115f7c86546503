// Login, navigation and the small session commands.
#include <algorithm>
#include <charconv>

#include "engine/CommandCommon.h"
#include "engine/FtpSrv.h"
#include "platform/Files.h"

namespace tessel::engine {

using namespace commands;

namespace {

// Works on a copy taken by value, so the caller's string is left as it was; every occurrence of
// `from` becomes `to`.
std::string Replaced(std::string s, char from, char to) {
    std::replace(s.begin(), s.end(), from, to);
    return s;
}

// Strips spaces, tabs, CR and LF from both ends. Empty or all-blank input gives "", so "  x \r\n"
// becomes "x".
std::string Trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Plain ASCII uppercasing that ignores the locale: subtracting 32 maps 'a'..'z' onto 'A'..'Z', and
// every other byte is returned unchanged.
char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

const char* const kHelpLines[] = {
    "214-Supported Commands :",   "214-PORT STOR APPE RETR CWD", "214-PWD  XPWD USER PASS LIST",
    "214-NLST TYPE SYST QUIT DELE", "214-SIZE REST RNFR RNTO XMKD", "214-MKD  RMD  ABOR PASV NOOP",
    "214-CDUP SITE HELP STAT STOU*", "214-MDTM STRU SMNT XCUP ACCT", "214-ALLO REIN MODE XRMD XDEL",
    "214-",                        "214-Special Commands :",      "214-SITE INDEX",
    "214-SITE MSG",                "214-SITE PSWD",               "214-SITE ZONE",
    "214-SITE WHO**",              "214-SITE CHAT**",             "214-(* not implemented)",
    "214-(** restricted)",         "214 [End of Help].",
};

}  // namespace

// Wraps a member handler in a lambda that captures this; the four arguments are the control
// connection, the command word, its parameters and the reply to fill.
#define TESSEL_COMMAND(name) \
    [this](TFtpCtrlSocket& c, std::string& k, std::string& p, std::string& a) { name(c, k, p, a); }

// The search order of the command table.
void TFtpServer::RegisterCommands() {
    AddCommand("USER", TESSEL_COMMAND(CommandUSER));
    AddCommand("PASS", TESSEL_COMMAND(CommandPASS));
    AddCommand("TYPE", TESSEL_COMMAND(CommandTYPE));
    AddCommand("LIST", TESSEL_COMMAND(CommandLIST));
    AddCommand("NLST", TESSEL_COMMAND(CommandNLST));
    AddCommand("CWD", TESSEL_COMMAND(CommandCWD));
    AddCommand("CDUP", TESSEL_COMMAND(CommandCDUP));
    AddCommand("PWD", TESSEL_COMMAND(CommandPWD));
    AddCommand("PORT", TESSEL_COMMAND(CommandPORT));
    AddCommand("STOR", TESSEL_COMMAND(CommandSTOR));
    AddCommand("APPE", TESSEL_COMMAND(CommandAPPE));
    AddCommand("RETR", TESSEL_COMMAND(CommandRETR));
    AddCommand("SYST", TESSEL_COMMAND(CommandSYST));
    AddCommand("DELE", TESSEL_COMMAND(CommandDELE));
    AddCommand("SIZE", TESSEL_COMMAND(CommandSIZE));
    AddCommand("REST", TESSEL_COMMAND(CommandREST));
    AddCommand("RNFR", TESSEL_COMMAND(CommandRNFR));
    AddCommand("RNTO", TESSEL_COMMAND(CommandRNTO));
    AddCommand("MKD", TESSEL_COMMAND(CommandMKD));
    AddCommand("RMD", TESSEL_COMMAND(CommandRMD));
    AddCommand("ABOR", TESSEL_COMMAND(CommandABOR));
    AddCommand("PASV", TESSEL_COMMAND(CommandPASV));
    AddCommand("NOOP", TESSEL_COMMAND(CommandNOOP));
    AddCommand("SITE", TESSEL_COMMAND(CommandSITE));
    AddCommand("HELP", TESSEL_COMMAND(CommandHELP));
    AddCommand("STAT", TESSEL_COMMAND(CommandSTAT));
    AddCommand("QUIT", TESSEL_COMMAND(CommandQUIT));
    AddCommand("MDTM", TESSEL_COMMAND(CommandMDTM));
    AddCommand("STOU", TESSEL_COMMAND(CommandSTOU));
    AddCommand("STRU", TESSEL_COMMAND(CommandSTRU));
    AddCommand("SMNT", TESSEL_COMMAND(CommandSMNT));
    // The X-prefixed names reuse the same handlers, so they set the same CurCmdType and behave
    // exactly like CDUP, PWD, MKD, RMD and DELE.
    AddCommand("XCUP", TESSEL_COMMAND(CommandCDUP));
    AddCommand("XPWD", TESSEL_COMMAND(CommandPWD));
    AddCommand("XMKD", TESSEL_COMMAND(CommandMKD));
    AddCommand("XRMD", TESSEL_COMMAND(CommandRMD));
    AddCommand("XDEL", TESSEL_COMMAND(CommandDELE));
    AddCommand("ACCT", TESSEL_COMMAND(CommandACCT));
    AddCommand("ALLO", TESSEL_COMMAND(CommandALLO));
    AddCommand("REIN", TESSEL_COMMAND(CommandREIN));
    AddCommand("MODE", TESSEL_COMMAND(CommandMODE));
}

#undef TESSEL_COMMAND

// The name goes into both UserName and LoginName. OnCheckAccount may veto it, and a handler that
// throws counts as a refusal.
void TFtpServer::CommandUSER(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    c.CurCmdType = 6;
    c.UserName = params;
    c.LoginName = c.UserName;
    bool allowed = true;
    try {
        if (OnCheckAccount) OnCheckAccount(*this, c, allowed);
    } catch (...) {
        allowed = false;
    }
    if (allowed) {
        answer = "331 Password required for " + c.UserName + ".";
        // Only an accepted USER opens the way for PASS.
        c.FtpState = ftpcWaitingPassword;
    } else {
        c.FtpState = ftpcWaitingUserCode;
    }
}

void TFtpServer::CommandPASS(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    // PASS after a completed login, or while ready, is out of sequence, and the state is forced
    // back to ready.
    if (c.FtpState == ftpcReady || c.LoggedIn) {
        answer = "503 Bad sequence of commands.";
        c.FtpState = ftpcReady;
        return;
    }
    if (c.FtpState != ftpcWaitingPassword) {
        answer = "503 Login with USER first.";
        return;
    }
    c.CurCmdType = 7;
    c.PassWord = params;
    // The code starts at 0, which is success, so with no OnAuthenticate handler set every password
    // is accepted.
    int authenticated = 0;
    if (OnAuthenticate) OnAuthenticate(*this, c, c.UserName, c.PassWord, authenticated);
    // Codes 1 to 4 set their reply and break to the shared tail below (count a failure, wait for
    // USER again). Codes 5, 6 and any other value count the failure themselves and return.
    switch (authenticated) {
        case 0:
            c.FtpState = ftpcReady;
            // The session is moved to HomeDir before OnLogged runs, so that handler already sees
            // the home directory.
            c.SetDirectory(c.HomeDir);
            if (OnLogged) OnLogged(*this, c);
            answer = "230 User " + c.UserName + " logged in.";
            return;
        case 1: answer = "530 Login or Password incorrect."; break;
        case 2: answer = "530 Can't login : invalid Home Directory !"; break;
        case 3: answer = "530 Not logged in, access denied."; break;
        case 4: answer = "421 Too many users logged for this account. Try again later."; break;
        case 5:
            ++c.LoginFailures;
            // Sent at once rather than through answer, because the control connection is closed
            // right after. The data socket is closed first unless it is already closed.
            SendAnswer(c, "530 Too many USER/PASS attempts. Disconnecting.");
            if (c.DataSocket->State() != wsClosed) c.DataSocket->Close();
            c.Close();
            return;
        case 6:
            ++c.LoginFailures;
            answer = "530 No more connection allowed for this IP.";
            c.FtpState = ftpcWaitingUserCode;
            return;
        default:
            ++c.LoginFailures;
            // An unknown code gets a reply only while the control connection is still connected,
            // since the handler may have closed it.
            if (c.State() == wsConnected) {
                c.FtpState = ftpcWaitingUserCode;
                answer = "530 Login or Password incorrect.";
            }
            return;
    }
    ++c.LoginFailures;
    c.FtpState = ftpcWaitingUserCode;
}

std::string TFtpServer::ShownDirectory(TFtpCtrlSocket& c) {
    std::string shown = c.Directory();
    // A drive root such as "C:\" keeps its backslash, and so does a lone "\". Otherwise one
    // trailing backslash is dropped, so "C:\ftp\" is shown as "C:\ftp".
    bool driveRoot = shown.size() == 3 && shown[1] == ':';
    if (!driveRoot && shown.size() > 1 && shown.back() == '\\') shown.pop_back();
    // The handler may rewrite what the client sees. Backslashes are still present here: CWD turns
    // them into '/', PWD does not.
    if (OnAskForDirToShow) OnAskForDirToShow(*this, c, shown);
    return shown;
}

// The change itself is left to OnChangeDirectory: this method never sets a new directory. It only
// restores the saved one on refusal or exception, so with no handler the reply is 250 and the
// directory is unchanged.
void TFtpServer::ChangeDirectory(TFtpCtrlSocket& c, const std::string& argument, std::string& answer) {
    std::string kept = c.Directory();
    try {
        // "/pub/ " becomes "\pub\" for the handler; a blank argument becomes ".".
        std::string path = Trimmed(Replaced(argument, '/', '\\'));
        if (path.empty()) path = ".";
        bool allowed = true;
        // A handler that refuses without setting error gets the "no such file or directory" reply.
        cwdError error = cwdNotFound;
        if (OnChangeDirectory) OnChangeDirectory(*this, c, path, allowed, error);
        if (allowed) {
            answer = "250 CWD command successful. \"" + Replaced(ShownDirectory(c), '\\', '/') + "\" is current directory.";
            return;
        }
        c.SetDirectory(kept);
        // The reply quotes the client's raw argument, not the normalised path.
        answer = error == cwdNoPermission ? "550 CWD failed. No permission"
                                          : "550 CWD failed. '" + argument + "' : no such file or directory.";
    } catch (const std::exception& e) {
        c.SetDirectory(kept);
        answer = std::string("550 CWD failed. ") + e.what();
    }
}

void TFtpServer::CommandCWD(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 3;
    ChangeDirectory(c, params, answer);
}

void TFtpServer::CommandCDUP(TFtpCtrlSocket& c, std::string&, std::string&, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 20;
    // CDUP takes the same route as CWD, so the handler simply receives "..".
    ChangeDirectory(c, "..", answer);
}

void TFtpServer::CommandPWD(TFtpCtrlSocket& c, std::string&, std::string&, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 5;
    answer = "257 \"" + ShownDirectory(c) + "\" is current directory.";
}

void TFtpServer::CommandTYPE(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 10;
    if (params.empty()) {
        answer = kBadParams;
        return;
    }
    // Only the first character counts: "A N" and "i" are accepted ("i" replies "200 Type set to
    // I."), while "E" or "L 8" get 504.
    char letter = UpperChar(params[0]);
    if (letter == 'A' || letter == 'I') {
        answer = std::string("200 Type set to ") + letter + ".";
        c.BinaryMode = letter == 'I';
    } else {
        answer = "504 Command not implemented for that parameter.";
    }
}

void TFtpServer::CommandMODE(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    // Only stream mode S is accepted; anything else, including an empty parameter, gets
    // kBadParams.
    answer = (!params.empty() && UpperChar(params[0]) == 'S') ? "200 Mode S ok." : kBadParams;
    c.CurCmdType = 34;
}

void TFtpServer::CommandSTRU(TFtpCtrlSocket& c, std::string&, std::string&, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 28;
    answer = "202 'STRU' : Command not implemented, superfluous at this site.";
}

void TFtpServer::CommandSMNT(TFtpCtrlSocket& c, std::string&, std::string&, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 29;
    answer = "202 'SMNT' : Command not implemented, superfluous at this site.";
}

void TFtpServer::CommandACCT(TFtpCtrlSocket& c, std::string&, std::string&, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 32;
    answer = "202 'ACCT' : Command not implemented, superfluous at this site.";
}

void TFtpServer::CommandSTOU(TFtpCtrlSocket& c, std::string&, std::string&, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 27;
    answer = "202 'STOU ' : Command not yet implemented.";
}

// The one handler here without a login check, so NOOP works before USER/PASS.
void TFtpServer::CommandNOOP(TFtpCtrlSocket& c, std::string&, std::string&, std::string& answer) {
    c.CurCmdType = 17;
    answer = "200 NOOP command successful.";
}

void TFtpServer::CommandSYST(TFtpCtrlSocket& c, std::string&, std::string&, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 11;
    answer = "215 UNIX Type: L8";
}

void TFtpServer::CommandHELP(TFtpCtrlSocket& c, std::string&, std::string&, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 23;
    // Lines are joined with CRLF between them; nothing follows the last one.
    answer.clear();
    for (const char* line : kHelpLines) {
        if (!answer.empty()) answer += "\r\n";
        answer += line;
    }
}

void TFtpServer::CommandQUIT(TFtpCtrlSocket& c, std::string&, std::string&, std::string& answer) {
    // QUIT sets no reply and closes nothing itself; OnClientQuit is only notified.
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 12;
    if (OnClientQuit) OnClientQuit(*this, c);
}

void TFtpServer::CommandREIN(TFtpCtrlSocket& c, std::string&, std::string&, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 31;
    // Only the login flags are reset; the directory, data connection and restart offset stay as
    // they were.
    c.LoggedIn = false;
    c.FtpState = ftpcWaitingUserCode;
    answer = "220 System ready for new user.";
}

void TFtpServer::CommandALLO(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 30;
    try {
        if (params.empty()) {
            answer = kBadParams;
            return;
        }
        // A negative free-space figure is treated as 0.
        std::int64_t free = std::max<std::int64_t>(platform::DiskFree(c.Directory()), 0);
        // Only the first word is parsed, so "500 R 10" asks for 500 bytes.
        std::string word = params.substr(0, params.find(' '));
        std::int64_t wanted = 0;
        auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), wanted);
        // An unreadable count ("abc", "+5", "12k") becomes free + 1, which forces the 501 reply.
        // With 1000 bytes free, "500" gets 200 and "abc" is treated as 1001, giving 501.
        if (ec != std::errc() || end != word.data() + word.size()) wanted = free + 1;
        answer = wanted > free ? "501 Insufficient disk space : only " + std::to_string(free) + " bytes available."
                               : "200 ALLO Ok : " + std::to_string(free) + " bytes available.";
    } catch (...) {
        answer = kBadParams;
    }
}

}  // namespace tessel::engine
