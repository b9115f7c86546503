// File management, listings, STAT and the engine's own SITE command.
#include <sstream>

#include "engine/CommandCommon.h"
#include "engine/FtpSrv.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "text/Regional.h"

namespace tessel::engine {

using namespace commands;

namespace {

// ASCII-only lowering, used by RNTO to compare paths without regard to letter case.
std::string LowerAscii(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    return s;
}

// Splits on whitespace; runs of spaces produce no empty words.
std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Reads len decimal digits starting at from, with no bounds check, so callers must pass positions
// inside the string, as MDTM does after checking for 14 characters.
bool Digits(const std::string& s, std::size_t from, std::size_t len, int& out) {
    out = 0;
    for (std::size_t i = from; i < from + len; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

// The host builds the path from the session's current directory; without a handler the result is
// empty.
std::string TFtpServer::BuildFilePath(TFtpCtrlSocket& c, const std::string& fileName) {
    std::string result;
    if (OnBuildFilePath) OnBuildFilePath(*this, c, c.Directory(), fileName, result);
    return result;
}

// Starting from the real path means that, without a handler, replies quote it unchanged.
std::string TFtpServer::Shown(TFtpCtrlSocket& c, const std::string& realPath) {
    std::string shown = realPath;
    if (OnAskForDirToShow) OnAskForDirToShow(*this, c, shown);
    return shown;
}

// --- listings -------------------------------------------------------------------------------------

void TFtpServer::CommandLIST(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    // Stops with the answer NeedsLogin set whenever it returns true; every command in this file
    // begins this way.
    if (NeedsLogin(c, answer)) return;
    // LIST records 8 and NLST records 18 as the session's command code; both then share Listing
    // and differ only in the detailed flag.
    c.CurCmdType = 8;
    Listing(c, params, true, answer);
}

void TFtpServer::CommandNLST(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 18;
    Listing(c, params, false, answer);
}

void TFtpServer::Listing(TFtpCtrlSocket& c, const std::string& params, bool detailed, std::string& answer) {
    try {
        c.ListingFailed = false;
        // Any stream from an earlier transfer is released before the new listing is built.
        c.DataStream.reset();
        std::string a = Slashes(params);
        auto stream = std::make_unique<TMemoryStream>();
        TMemoryStream& listing = *stream;
        // The session owns the listing before the host fills it, so a handler that throws leaves
        // no stream without an owner.
        c.DataStream = std::move(stream);
        c.HasOpenedFile = true;
        bool canList = false;
        std::string msgToSend;
        // canList starts false, so the listing is refused unless the host approves it.
        if (OnBuildDirectory) OnBuildDirectory(*this, c, a, listing, detailed, msgToSend, canList);
        // Rewound so that sending starts from the first byte the host wrote.
        listing.Seek(0);
        // No file path: the data comes from memory.
        c.FilePath.clear();
        if (!canList) {
            answer = "550 Permission denied.";
            return;
        }
        answer = "150 Opening data connection for directory list.";
        StartOutgoingTransfer(c);
    } catch (const std::exception& e) {
        std::string msg = e.what();
        // An exception message containing "Error 10055" is replaced by a retry text; any other
        // message is quoted, so a failure "x" is answered "451 Failed: x.".
        answer = "451 Failed: " +
                 (msg.find("Error 10055") != std::string::npos ? std::string("Not enough socket. Please try again later.")
                                                               : msg) +
                 ".";
        // The failure is flagged and the data socket is closed.
        c.ListingFailed = true;
        CloseDataSocket(c);
    }
}

// --- deleting, directories, renaming --------------------------------------------------------------

void TFtpServer::CommandDELE(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 13;
    if (params.empty()) {
        answer = kBadParams;
        return;
    }
    std::string path = BuildFilePath(c, Slashes(params));
    std::string shown = Shown(c, path);
    // Existence is checked before permission, so a missing file is answered 550 without asking the
    // host.
    if (!platform::SafeFileExists(path)) {
        answer = "550 '" + shown + "': no such file or directory.";
        return;
    }
    bool allowed = false;
    // allowed starts false, so without a handler nothing is deleted.
    if (OnValidateDele) OnValidateDele(*this, c, path, allowed);
    if (!allowed) {
        answer = "550 Cannot DELE. No permission.";
        return;
    }
    // The failure answer is set first and replaced only if the delete succeeds.
    answer = "450 File/Dir '" + shown + "' can't be deleted.";
    // The read-only flag is cleared before deleting and stays cleared if the delete fails.
    platform::SetReadOnly(path, false);
    if (platform::DeleteFile(path)) answer = "250 File/Dir '" + shown + "' deleted.";
}

void TFtpServer::CommandMKD(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 15;
    if (params.empty()) {
        answer = kBadParams;
        return;
    }
    try {
        std::string path = BuildFilePath(c, Slashes(params));
        // Unlike DELE, creation is allowed unless the handler says no.
        bool allowed = true;
        if (OnMakeDirectory) OnMakeDirectory(*this, c, path, allowed);
        std::string shown = Shown(c, path);
        // Device paths are refused even when the host allows them.
        if (!allowed || platform::IsDevicePath(path)) {
            answer = "550 '" + shown + "': can't create directory. No permission.";
            return;
        }
        if (platform::SafeFileExists(path) || platform::SafeDirectoryExists(path)) {
            answer = "550 '" + shown + "': file or directory already exists.";
            return;
        }
        // A colon past the drive, as in C:\a:b, is refused before anything is created.
        if ((path.size() > 2 && path.find(':', 2) != std::string::npos) || !platform::ForceDirectories(path)) {
            answer = "550 '" + shown + "': can't create directory.";
            return;
        }
        if (OnDirMade) OnDirMade(*this, c, path, true);
        answer = "257 '" + shown + "': directory created.";
    } catch (const std::exception& e) {
        // The exception text stands where the directory name would be.
        answer = std::string("550 '") + e.what() + "': can't create directory.";
    }
}

void TFtpServer::CommandRMD(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 9;
    if (params.empty()) {
        answer = kBadParams;
        return;
    }
    std::string path = BuildFilePath(c, Slashes(params));
    // Checks run in this order: permission, then existence, then the removal itself, and each
    // failure has its own 550 text.
    bool allowed = true;
    if (OnValidateDeleDir) OnValidateDeleDir(*this, c, path, allowed);
    std::string shown = Shown(c, path);
    if (!allowed) answer = "550 '" + shown + "': can't remove directory. No permission.";
    else if (!platform::SafeDirectoryExists(path)) answer = "550 '" + shown + "': no such directory.";
    else if (platform::RemoveDirectory(path)) answer = "250 '" + shown + "': directory removed.";
    else answer = "550 '" + shown + "': can't remove directory.";
}

void TFtpServer::CommandRNFR(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 14;
    if (params.empty()) {
        answer = kBadParams;
        return;
    }
    std::string path = BuildFilePath(c, Slashes(params));
    // Recorded before any check and cleared on every failure, so RNTO finds a name only after a
    // 350 answer.
    c.FromFileName = path;
    if (platform::SafeFileExists(path) || platform::SafeDirectoryExists(path)) {
        bool allowed = false;
        // The handler gets no path argument and reads FromFileName from the session.
        if (OnValidateRenameFile) OnValidateRenameFile(*this, c, allowed);
        if (allowed) {
            answer = "350 File exists, ready for destination name.";
        } else {
            answer = "550 Cannot RNTO. No permission.";
            c.FromFileName.clear();
        }
        return;
    }
    answer = "550 '" + Shown(c, path) + "': no such file or directory.";
    c.FromFileName.clear();
}

void TFtpServer::CommandRNTO(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 16;
    if (params.empty()) {
        answer = "503 Bad sequence of commands.";
        return;
    }
    if (c.FromFileName.empty()) {
        answer = kBadParams;
        return;
    }
    std::string to = BuildFilePath(c, Slashes(params));
    std::string shownFrom = Shown(c, c.FromFileName);
    // The source is checked again, since it may have gone since RNFR.
    if (!platform::SafeFileExists(c.FromFileName) && !platform::SafeDirectoryExists(c.FromFileName)) {
        answer = "550 '" + shownFrom + "': no such file or directory.";
        return;
    }
    // Set before the permission event so the handler sees both names.
    c.ToFileName = to;
    bool allowed = false;
    if (OnValidateRenameFile) OnValidateRenameFile(*this, c, allowed);
    if (!allowed || platform::IsDevicePath(to)) {
        answer = "550 File '" + shownFrom + "' can't be renamed.";
        return;
    }
    // An existing target is deleted first, except when it differs from the source only in letter
    // case (a.txt to A.TXT), where deleting it would remove the source itself.
    if (LowerAscii(to) != LowerAscii(c.FromFileName) && platform::FileExists(to)) platform::DeleteFile(to);
    if (!platform::RenameFile(c.FromFileName, to, true)) {
        answer = "550 File '" + shownFrom + "' can't be renamed.";
        return;
    }
    answer = "250 File '" + shownFrom + "' renamed to '" + Shown(c, to) + "'.";
    // FilePath holds the new name for OnFileRenamed.
    c.FilePath = to;
    if (OnFileRenamed) OnFileRenamed(*this, c);
}

// --- SIZE, MDTM, STAT, SITE ------------------------------------------------------------------------

void TFtpServer::CommandSIZE(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 21;
    if (params.empty()) {
        answer = kBadParams;
        return;
    }
    try {
        std::string path = BuildFilePath(c, Slashes(params));
        bool allowed = true;
        if (OnValidateSize) OnValidateSize(*this, c, path, allowed);
        std::string dir = path.substr(0, path.find_last_of('\\') + 1);
        std::string mask = path.substr(dir.size());
        // A refused request searches nothing and falls through to 550.
        for (const auto& e : allowed ? platform::FindFiles(dir, mask) : std::vector<platform::FindEntry>{}) {
            // Directories are skipped, and the first file found gives the size.
            if (e.attributes & platform::AttrDirectory) continue;
            answer = "213 " + std::to_string(e.size);
            return;
        }
        answer = "550 No such file or directory.";
    } catch (const std::exception& e) {
        answer = std::string("550 Command failed: ") + e.what() + ".";
    }
}

void TFtpServer::CommandMDTM(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 26;
    if (params.empty()) {
        answer = kBadParams;
        return;
    }
    // The accepted forms are a 14-digit stamp and a file name, or a stamp, an offset and a file
    // name; any other word count, including a name with spaces, is answered as bad parameters.
    auto w = Words(params);
    std::string stamp, offset = "0", file;
    if (w.size() == 2) {
        stamp = w[0];
        file = w[1];
    } else if (w.size() == 3) {
        stamp = w[0];
        offset = w[1];
        file = w[2];
    }
    if (stamp.size() != 14 || file.empty()) {
        answer = kBadParams;
        return;
    }
    std::string path = BuildFilePath(c, file);
    bool allowed = false;
    // Permission is asked of OnValidateDele, starting from false.
    if (OnValidateDele) OnValidateDele(*this, c, path, allowed);
    if (!allowed) {
        answer = "550 '" + file + "' : can't change date/time. No permission.";
        return;
    }
    int year, month, day, hour, minute, second;
    long offsetValue = 0;
    try {
        // A non-numeric offset makes stol throw and is answered as bad parameters.
        offsetValue = std::stol(offset);
    } catch (...) {
        answer = kBadParams;
        return;
    }
    // Four digits of year, then two each of month, day, hour, minute and second; any non-digit is
    // refused.
    if (!Digits(stamp, 0, 4, year) || !Digits(stamp, 4, 2, month) || !Digits(stamp, 6, 2, day) ||
        !Digits(stamp, 8, 2, hour) || !Digits(stamp, 10, 2, minute) || !Digits(stamp, 12, 2, second)) {
        answer = kBadParams;
        return;
    }
    year += static_cast<int>(offsetValue / 60);
    // Stored at the two-second resolution of DOS file times.
    auto date = text::TryEncodeDate(year, month, day);
    // An odd second is rounded down, so 59 is stored as 58.
    auto time = text::TryEncodeTime(hour, minute, second - second % 2);
    // Out-of-range values, such as month 13, yield no date or time and are refused.
    if (!date || !time) {
        answer = kBadParams;
        return;
    }
    platform::File f;
    // A file that cannot be opened for reading and writing is answered as no permission.
    if (!f.Open(path, platform::OpenMode::ReadWrite)) {
        answer = "550 '" + file + "' : can't change date/time. No permission.";
        return;
    }
    if (f.SetTime(*date + *time)) answer = "253 '" + file + "' : time/date changed";
}

void TFtpServer::CommandSTAT(TFtpCtrlSocket& c, std::string&, std::string&, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 25;
    // The reply starts empty, and the host builds all of it.
    answer.clear();
    if (OnCmdSTAT) OnCmdSTAT(*this, c, answer);
}

void TFtpServer::CommandSITE(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 24;
    if (params.empty()) {
        answer = kBadParams;
        return;
    }
    // Only the first word counts, and it is upper-cased, so "zone" and "ZONE" both match.
    std::string sub = params.substr(0, params.find(' '));
    for (char& ch : sub)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    if (sub != "ZONE") {
        answer = "500 '" + sub + "': command not understood.";
        return;
    }
    int bias = platform::UtcBiasMinutes();
    // The bias is negated for display: a bias of 60 gives "210 UTC-60", a bias of -120 gives "210
    // UTC+120", and zero gives "210 UTC+0".
    answer = bias > 0 ? "210 UTC" + std::to_string(-bias) : "210 UTC+" + std::to_string(-bias);
}

}  // namespace tessel::engine
