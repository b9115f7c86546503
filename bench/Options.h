#pragma once
// Command-line options of the form --name value or --name=value, with typed look-ups
// that reject malformed values and names no mode asked for.
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessel::bench {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Options {
public:
    Options(const std::vector<std::string>& args);  // throws UsageError

    std::string Text(const std::string& name, const std::string& fallback);
    long Number(const std::string& name, long fallback, long min, long max);
    // A number of seconds (fractions allowed) above 0 and at most maxSeconds.
    std::chrono::milliseconds Duration(const std::string& name, double fallbackSeconds, double maxSeconds);
    bool Flag(const std::string& name);
    // Throws UsageError naming the first option that no look-up consumed.
    void RejectUnused() const;

private:
    const std::string* Find(const std::string& name);

    std::map<std::string, std::optional<std::string>> values_;  // empty: given without a value
    std::set<std::string> used_;
};

}  // namespace tessel::bench
