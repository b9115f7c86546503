#pragma once
// FTP replies as a client sees them: one line "xyz text", or a multi-line reply that opens
// with "xyz-" and runs until a line starting with the same code and a space.
#include <cstddef>
#include <optional>
#include <string>

namespace tessel::bench {

struct Reply {
    int code = 0;
    std::string firstLine;  // kept for failure reports
    int lines = 0;
};

class ReplyParser {
public:
    // A peer that never ends its reply must not grow the buffer without bound.
    static constexpr std::size_t kMaxPending = 64 * 1024;

    void Feed(const char* data, std::size_t len);
    // The next complete reply, if one has arrived; check Malformed() when this is empty.
    std::optional<Reply> Next();
    bool Malformed() const { return malformed_; }
    void Reset();

private:
    bool TakeLine(std::string& line);
    bool AcceptLine(const std::string& line);

    std::string buffer_;
    std::size_t scanned_ = 0;
    Reply current_;
    bool inMultiLine_ = false;
    bool malformed_ = false;
};

}  // namespace tessel::bench
