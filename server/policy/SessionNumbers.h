#pragma once
// Session numbers shown in every log line of a session: 1 to 999999, then
// from 1 again.
#include <string>

namespace tessel::server::policy {

class TSessionNumbers {
public:
    static constexpr int kLast = 999999;

    // Starts after the given number (tests start near the wrap).
    explicit TSessionNumbers(int last = 0) : last_(last) {}

    int GetUserID() {
        last_ = last_ >= kLast ? 1 : last_ + 1;
        return last_;
    }
    // "(000042)"
    static std::string Format(int number);
    std::string NextSessionId() { return Format(GetUserID()); }

private:
    int last_;
};

}  // namespace tessel::server::policy
