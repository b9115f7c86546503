/*
 * Splits bytes from an FTP control connection into whole replies. Feed appends raw input, and Next
 * pulls finished lines through TakeLine and hands each to AcceptLine. AcceptLine tracks whether a
 * multi-line reply opened with "xyz-" is still running. The reply being built lives in current_
 * across calls, so a reply that arrives over several Feed calls is resumed on the next call to
 * Next. Once malformed_ is set, by a bad opening line or too much pending input, Next yields
 * nothing until Reset.
 */
#include "bench/Reply.h"

#include <cctype>

namespace tessel::bench {

namespace {

bool StartsWithCode(const std::string& line) {
    // Needs at least three leading digits; the unsigned char cast keeps isdigit defined for bytes
    // above 127.
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2]));
}

// Assumes StartsWithCode already held: "331 Password" gives 3*100 + 3*10 + 1 = 331.
int CodeOf(const std::string& line) { return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'); }

}  // namespace

void ReplyParser::Feed(const char* data, std::size_t len) {
    buffer_.append(data, len);
    // Input past kMaxPending is still appended but marks the stream malformed, which stops Next.
    if (buffer_.size() > kMaxPending) malformed_ = true;
}

void ReplyParser::Reset() {
    buffer_.clear();
    scanned_ = 0;
    current_ = Reply{};
    inMultiLine_ = false;
    malformed_ = false;
}

bool ReplyParser::TakeLine(std::string& line) {
    // The search resumes at scanned_, so bytes already known to hold no newline are not searched
    // again after each Feed.
    auto end = buffer_.find('\n', scanned_);
    if (end == std::string::npos) {
        scanned_ = buffer_.size();
        return false;
    }
    auto len = end;
    // Drops one trailing CR, so both CRLF and bare LF line ends are accepted.
    if (len > 0 && buffer_[len - 1] == '\r') --len;
    line.assign(buffer_, 0, len);
    buffer_.erase(0, end + 1);
    // The erase shifted the remaining bytes to index 0, so the scan position must start over.
    scanned_ = 0;
    return true;
}

// True when the line completes the reply being assembled.
bool ReplyParser::AcceptLine(const std::string& line) {
    // Counts every line of the reply, the opening line included.
    ++current_.lines;
    if (inMultiLine_) {
        // Continuation lines may carry any text, even other codes; only "xyz " of the
        // opening code ends the reply.
        bool closes = StartsWithCode(line) && CodeOf(line) == current_.code && (line.size() == 3 || line[3] == ' ');
        if (closes) inMultiLine_ = false;
        return closes;
    }
    // An opening line is three digits followed by nothing, a space or a hyphen; "220x" marks the
    // stream malformed.
    if (!StartsWithCode(line) || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
        malformed_ = true;
        return false;
    }
    current_.code = CodeOf(line);
    current_.firstLine = line;
    // "230-Welcome" opens a multi-line reply, while "230 OK" completes at once.
    inMultiLine_ = line.size() > 3 && line[3] == '-';
    return !inMultiLine_;
}

std::optional<Reply> ReplyParser::Next() {
    std::string line;
    while (!malformed_ && TakeLine(line)) {
        if (AcceptLine(line)) {
            // Moving out and resetting current_ starts the next reply with a zero line count.
            Reply done = std::move(current_);
            current_ = Reply{};
            return done;
        }
    }
    return std::nullopt;
}

}  // namespace tessel::bench
