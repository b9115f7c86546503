/*
 * Implements the session socket: tracking its current directory and assembling received bytes into
 * command lines. ReceiveCommandLines appends incoming data to CmdBuf. ProcessHeldLines then cuts
 * out each LF-terminated line, drops a CR before the LF and hands the line to OnCommand, keeping a
 * partial tail for the next read. SetDirectory resolves drive-letter, UNC, relative and ".." forms
 * against directory_ and throws runtime_error for the forms it refuses. The helpers in the
 * anonymous namespace treat backslash as the only separator.
 */
#include "engine/FtpSrvC.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"

namespace tessel::engine {

namespace {

// UNC paths start with two backslashes, as in \\server\share.
bool IsUnc(const std::string& p) { return p.size() >= 2 && p[0] == '\\' && p[1] == '\\'; }

// Only the second character is checked, so any character before ':' counts as the drive letter.
bool HasDriveLetter(const std::string& p) { return p.size() >= 2 && p[1] == ':'; }

// "\\server\share" of a UNC path, or "C:" of a drive path, or empty.
std::string DrivePart(const std::string& p) {
    if (IsUnc(p)) {
        // Example: for \\srv\share\dir the search from index 2 finds the backslash after srv, the
        // next backslash ends the share, and \\srv\share is returned; a path without that second
        // separator is returned whole.
        auto server = p.find('\\', 2);
        if (server == std::string::npos) return p;
        auto share = p.find('\\', server + 1);
        return share == std::string::npos ? p : p.substr(0, share);
    }
    return HasDriveLetter(p) ? p.substr(0, 2) : std::string();
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Compares only the first characters, which for "C:" forms are the drive letters; an empty side
// never matches.
bool SameDriveLetter(const std::string& a, const std::string& b) {
    return a.size() >= 1 && b.size() >= 1 && Upper(a[0]) == Upper(b[0]);
}

// Cut after the second-to-last backslash: "\a\b\" becomes "\a\".
std::string UpOneLevel(const std::string& p) {
    // The search starts at the second-to-last character so that a trailing backslash is skipped;
    // "\a\" gives "\", and a path with no earlier backslash gives an empty string.
    if (p.size() < 2) return "";
    auto last = p.find_last_of('\\', p.size() - 2);
    return last == std::string::npos ? "" : p.substr(0, last + 1);
}

std::string WithTrailingBackslash(std::string p) {
    if (p.empty() || p.back() != '\\') p += '\\';
    return p;
}

std::string WithoutDriveLetter(const std::string& p) { return HasDriveLetter(p) ? p.substr(2) : p; }

}  // namespace

TFtpCtrlSocket::TFtpCtrlSocket(platform::EventLoop& loop)
    : TCustomWSocket(loop), DataSocket(std::make_unique<TWSocket>(loop)) {
    DataSocket->MultiThreaded = true;
    CoalesceSends = true;
    // Data arriving on the control connection goes straight to line assembly; both buffers start
    // at the default size.
    SetCmdRcvSize(kDefaultBufferSize);
    SetRcvSize(kDefaultBufferSize);
    OnDataAvailable = [this](TCustomWSocket&, int) { ReceiveCommandLines(); };
}

TFtpCtrlSocket::~TFtpCtrlSocket() = default;

void TFtpCtrlSocket::SetCmdRcvSize(int n) {
    // Asking for the current size keeps the buffer and any partial line; any other size
    // reallocates and drops the held bytes. A size of zero or less leaves no buffer, and
    // ReceiveCommandLines then reads nothing.
    if (n == std::max(cmdRcvSize_, 0)) return;
    cmdRcvSize_ = n;
    CmdBuf = std::vector<char>(n > 0 ? static_cast<std::size_t>(n) : 0);
    CmdLen = 0;
}

// The buffer stays: under a speed limit the block size changes from one block to the next.
void TFtpCtrlSocket::SetRcvSize(int n) { rcvSize_ = n; }

// Grows only, so a session allocates its block buffer once or twice, never per block.
char* TFtpCtrlSocket::RcvBlock() {
    // A block size of zero or less still yields a one-byte buffer.
    auto wanted = static_cast<std::size_t>(std::max(rcvSize_, 1));
    if (RcvBuf.size() < wanted) RcvBuf.resize(wanted);
    return RcvBuf.data();
}

void TFtpCtrlSocket::StartSession() {
    ConnectedSince = platform::NowDateTime();
    BytesThisSecond = 0;
    LastCommandTime = 0;
    CommandCount = 0;
    // A new session begins by waiting for the user name.
    FtpState = ftpcWaitingUserCode;
}

void TFtpCtrlSocket::SendStr(const std::string& text) {
    try {
        // The line end is added here, so callers pass bare text; an exception from the send is
        // caught and dropped, and callers never see it.
        TCustomWSocket::SendStr(text + "\r\n");
    } catch (...) {
    }
}

void TFtpCtrlSocket::SetDirectory(const std::string& path) {
    // An unchanged path returns at once, so none of the checks below run for it.
    if (path == directory_) return;
    std::string drive = DrivePart(path);
    if (IsUnc(drive)) {
        // A UNC path is taken whole as the new directory, but only when AcceptUNC is set.
        if (!AcceptUNC) throw std::runtime_error("Cannot accept UNC path");
        directory_ = WithTrailingBackslash(path);
        return;
    }
    std::string rest;
    if (HasDriveLetter(path)) {
        rest = path.substr(2);
    } else {
        // Without a drive letter, the path keeps the current drive.
        drive = DrivePart(directory_);
        rest = path;
    }
    // A colon after the drive part is refused, as in C:\a:b.
    if (rest.find(':') != std::string::npos) throw std::runtime_error("Invalid directory name syntax");
    if (rest == "..") {
        if (IsUnc(directory_)) {
            std::string up = UpOneLevel(directory_);
            directory_ = up.size() < DrivePart(directory_).size() ? WithTrailingBackslash(DrivePart(directory_)) : up;
            return;
        }
        if (directory_.size() > 2) rest = UpOneLevel(WithoutDriveLetter(directory_));
    }
    if (!rest.empty() && rest[0] != '\\') {
        if (IsUnc(directory_)) {
            directory_ = WithTrailingBackslash(directory_ + rest);
            return;
        }
        // A relative path naming another drive, such as D:x while in C:, is refused.
        if (!SameDriveLetter(drive, DrivePart(directory_)))
            throw std::runtime_error("Cannot accept path not relative to current directory");
        if (rest.find(".\\") != std::string::npos)
            throw std::runtime_error("Cannot accept relative path using dot notation");
        rest = WithoutDriveLetter(directory_) + (rest == "." ? "" : rest);
    } else if (rest.find(".\\") != std::string::npos) {
        throw std::runtime_error("Cannot accept relative path using dot notation");
    }
    if (rest.empty()) rest = SameDriveLetter(drive, DrivePart(directory_)) ? WithoutDriveLetter(directory_) : "\\";
    directory_ = drive + WithTrailingBackslash(rest);
}

// --- command line assembly --------------------------------------------------------------------

bool TFtpCtrlSocket::EndsInCrLf() const {
    // True only when the last bytes held are CR LF, that is, when the read ended exactly at a line
    // end.
    return CmdLen >= 2 && CmdBuf[CmdLen - 2] == '\r' && CmdBuf[CmdLen - 1] == '\n';
}

void TFtpCtrlSocket::ReceiveCommandLines() {
    // One byte is kept free for the terminating NUL written after each read.
    int room = cmdRcvSize_ - CmdLen - 1;
    if (room <= 0) return;
    long n = Receive(CmdBuf.data() + CmdLen, static_cast<std::size_t>(room));
    if (n <= 0) return;
    CmdLen += static_cast<int>(n);
    CmdBuf[CmdLen] = '\0';
    ProcessHeldLines();
}

void TFtpCtrlSocket::ProcessHeldLines() {
    // Lines run only when the held bytes end in CR LF or fill the buffer. After a read of
    // "NOOP\r\nUS", nothing runs until the rest of the second line arrives; then both lines run in
    // order.
    while (CmdLen > 0 && (CmdLen >= cmdRcvSize_ - 1 || EndsInCrLf())) {
        char* start = CmdBuf.data();
        char* lf = static_cast<char*>(std::memchr(start, '\n', static_cast<std::size_t>(CmdLen)));
        if (!lf) {
            // A full buffer without a line end: the line is too long to be a command. Its head
            // is dropped now and the rest up to the next line end after it.
            discardingLine_ = true;
            CmdLen = 0;
            return;
        }
        int lfPos = static_cast<int>(lf - start);
        *lf = '\0';
        // The first line end after an overflow closes the dropped line: its tail is discarded too,
        // and OnLineTooLong is raised once instead of OnCommand.
        if (discardingLine_) {
            discardingLine_ = false;
            if (OnLineTooLong) OnLineTooLong(*this);
        } else {
            LastCommandTime = platform::NowDateTime();
            ++CommandCount;
            int len = (lfPos >= 2 && start[lfPos - 1] == '\r') ? lfPos - 1 : lfPos;
            start[len] = '\0';
            if (OnCommand) OnCommand(*this, start, len);
        }
        // Checked after the callback because the command handler may have closed the connection.
        if (State() != wsConnected) {  // a closed session runs nothing more it had queued
            CmdLen = 0;
            return;
        }
        // The LF was the last byte held, so nothing remains.
        if (lfPos >= CmdLen - 1) {
            CmdLen = 0;
            return;
        }
        // Moves the bytes after the LF to the front; 12 bytes with the LF at index 5 leave 6.
        std::memmove(start, start + lfPos + 1, static_cast<std::size_t>(CmdLen - lfPos - 1));
        CmdLen -= lfPos + 1;
        CmdBuf[CmdLen] = '\0';
    }
}

}  // namespace tessel::engine
